#include "caldav_loader.h"

#include <dlfcn.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "caldav_module.h"
#include "converter/support/file_error.h"

namespace ovw::caldav {
namespace {

constexpr std::size_t kErrorRoom = 1024;

// The file the variable names, if it is set, and nothing else; otherwise
// the module's place in the build tree, then the loader's search by name.
std::vector<std::string> ModuleCandidates() {
    if (const char* named = std::getenv(kCalDavModuleVariable); named && *named) return {named};
    std::vector<std::string> candidates;
#ifdef OVW_CALDAV_MODULE_BUILT_AT
    candidates.emplace_back(OVW_CALDAV_MODULE_BUILT_AT);
#endif
    candidates.emplace_back(kCalDavModuleName);
    return candidates;
}

OvwCalDavUploadFileFn LoadEntry() {
    // Kept for the life of the process: libcurl is not made to be unloaded.
    static OvwCalDavUploadFileFn entry = [] {
        for (const std::string& candidate : ModuleCandidates()) {
            void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
            if (!handle) continue;
            if (auto run = reinterpret_cast<OvwCalDavUploadFileFn>(dlsym(handle, "OvwCalDavUploadFile"))) return run;
            dlclose(handle);
        }
        return static_cast<OvwCalDavUploadFileFn>(nullptr);
    }();
    return entry;
}

}  // namespace

UploadResult UploadIcsThroughModule(const std::string& icsPath, const CalDavChoices& c, std::string& problem) {
    OvwCalDavUploadFileFn run = LoadEntry();
    if (!run) {
        problem = std::string("the upload module ") + kCalDavModuleName + " cannot be loaded";
        return UploadResult::BadChoice;
    }
    OvwCalDavRequest request{kCalDavModuleVersion, icsPath.c_str(), c.url.c_str(), c.user.c_str(),
                             c.caFile.c_str(),     c.timeoutSeconds, c.overwrite ? 1 : 0};
    std::array<char, kErrorRoom> error{};
    int result = run(&request, error.data(), error.size());
    problem = error.data();
    switch (result) {
    case kCalDavComplete: return UploadResult::Complete;
    case kCalDavBadChoice: return UploadResult::BadChoice;
    case kCalDavFileError: throw FileError(icsPath, "read", problem);
    case kCalDavVersion:
        problem = "the upload module is of another version";
        return UploadResult::BadChoice;
    default: return UploadResult::Incomplete;
    }
}

}  // namespace ovw::caldav
