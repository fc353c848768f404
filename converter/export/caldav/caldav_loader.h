#pragma once
// Uploads an exported .ics through the CalDAV module, loaded on first use.

#include <string>

namespace ovw::caldav {

struct CalDavChoices {
    std::string url;
    std::string user;
    std::string caFile;
    long timeoutSeconds = 30;
    bool overwrite = false;
};

enum class UploadResult { Complete, Incomplete, BadChoice };

// Progress and the summary go to standard error. problem is set for
// BadChoice (and for an Incomplete upload that could not begin); a failure
// to read the file throws FileError.
UploadResult UploadIcsThroughModule(const std::string& icsPath, const CalDavChoices& choices, std::string& problem);

}  // namespace ovw::caldav
