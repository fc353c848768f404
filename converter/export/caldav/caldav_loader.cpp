#include "caldav_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "caldav_module.h"
#include "common/file_error.h"

namespace ovw::caldav {
namespace {

constexpr std::size_t kErrorRoom = 1024;

// The folder of the running program, without its final "/".
std::string ProgramFolder() {
    std::string path(4096, '\0');
    ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
    path.resize(static_cast<std::size_t>(length));
    return path.substr(0, path.find_last_of('/'));
}

// The file the variable names, if it is set, and nothing else; otherwise,
// for a program of the build tree, the module built with it, and for an
// installed one the module installed beside it; then the loader's search.
std::vector<std::string> ModuleCandidates() {
    if (const char* named = std::getenv(kCalDavModuleVariable); named && *named) return {named};
    std::vector<std::string> candidates;
    const std::string folder = ProgramFolder();
#if defined(OVW_CALDAV_MODULE_BUILT_AT) && defined(OVW_BUILD_TREE)
    if (folder.rfind(OVW_BUILD_TREE "/", 0) == 0) candidates.emplace_back(OVW_CALDAV_MODULE_BUILT_AT);
#endif
#ifdef OVW_CALDAV_MODULE_INSTALLED_AT
    if (candidates.empty() && !folder.empty())
        candidates.push_back(folder + "/" OVW_CALDAV_MODULE_INSTALLED_AT "/" + kCalDavModuleName);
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
                             c.caFile.c_str(),     c.timeoutSeconds, c.overwrite ? 1 : 0, c.quiet ? 1 : 0};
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
