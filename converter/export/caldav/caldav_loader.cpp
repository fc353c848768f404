/*
 * Carries an upload across the plain C boundary of the module. The entry point is looked up, the
 * choices are laid out as a request of C strings and numbers, and the returned code becomes an
 * UploadResult or a FileError. The module handle is the only state kept between calls.
 */
#include "converter/export/caldav/caldav_loader.h"

#include <array>
#include <string>

#include "common/file_error.h"
#include "common/module_places.h"
#include "common/module_search.h"
#include "converter/export/caldav/caldav_module.h"

namespace ovw::caldav {
namespace {

constexpr std::size_t kErrorRoom = 1024;

// The static is set once, so a failed load is remembered too and later calls get null without a
// new search.
OvwCalDavUploadFileFn LoadEntry() {
    // Kept for the life of the process: libcurl is not made to be unloaded.
    static const ModuleHandle module = [] {
        std::string problem;
        return OpenModule(PlacesOfThisModule(kCalDavModuleVariable, kCalDavModuleName), {"OvwCalDavUploadFile"},
                          problem);
    }();
    return module ? ModuleEntry<OvwCalDavUploadFileFn>(module, "OvwCalDavUploadFile") : nullptr;
}

}  // namespace

UploadResult UploadIcsThroughModule(const std::string& icsPath, const CalDavChoices& c, std::string& problem) {
    OvwCalDavUploadFileFn run = LoadEntry();
    if (!run) {
        problem = std::string("the upload module ") + kCalDavModuleName + " cannot be loaded";
        return UploadResult::BadChoice;
    }
    // A suffix may be set while prune is off, so it is passed on only when prune is on. This
    // string must outlive the call, as the request holds just its pointer.
    const std::string prune = c.prune ? c.pruneSuffix : std::string();
    OvwCalDavRequest request {kCalDavModuleVersion, icsPath.c_str(),
                              c.url.c_str(),        c.user.c_str(),
                              c.caFile.c_str(),     c.timeoutSeconds,
                              c.overwrite ? 1 : 0,  c.quiet ? 1 : 0,
                              prune.c_str(),        c.jobs};
    // Zero-filled, so problem ends up empty when the module writes no message.
    std::array<char, kErrorRoom> error {};
    int result = run(&request, error.data(), error.size());
    problem = error.data();
    switch (result) {
    case kCalDavComplete: return UploadResult::Complete;
    case kCalDavBadChoice: return UploadResult::BadChoice;
    // The module reports a file failure as a code and a text; the exception is made here, on the
    // caller's side.
    case kCalDavFileError: throw FileError(icsPath, "read", problem);
    case kCalDavVersion: problem = "the upload module is of another version"; return UploadResult::BadChoice;
    default: return UploadResult::Incomplete;
    }
}

}  // namespace ovw::caldav
