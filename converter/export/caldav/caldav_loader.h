#pragma once
// Uploads an exported .ics through the CalDAV module, loaded on first use,
// and checks the choices of an upload before anything is exported or sent.

#include <optional>
#include <string>

namespace ovw::caldav {

struct CalDavChoices {
    std::string url;     // the calendar collection
    std::string user;    // empty: the login comes from ~/.netrc
    std::string caFile;  // a private CA's certificates; empty: the system's
    long timeoutSeconds = 30;
    bool overwrite = false;
    bool quiet = false;  // no progress lines or bar, only problems and the summary
    // --prune: remove this calendar's resources the export no longer holds.
    // The end of the calendar's UIDs goes with it (CalendarUidSuffix), set
    // once the source's edition is known.
    bool prune = false;
    std::string pruneSuffix {};
    int jobs = 1;  // the connections that upload at once
};

// Longer waits than a day are surely a typing error.
constexpr long kMaxTimeoutSeconds = 86400;
// More connections at once than this gain nothing on a server that writes
// one resource at a time, and look like an attack to one that does not.
constexpr int kMaxJobs = 8;

// The password from OVCONV_CALDAV_PASSWORD, or none (then ~/.netrc is used).
std::optional<std::string> PasswordFromEnvironment();

// What makes the choices unusable, or nothing: the URL must be http or
// https without a login, password, query or fragment in it (a password
// there would show in process lists and shell histories), the time-out from
// 1 second to a day, the CA file readable, a password from the environment
// needs a login, and a login needs a password, from the environment or its
// ~/.netrc entry for the URL's host, and no ':' (no password beside it);
// the connections from 1 to kMaxJobs.
std::optional<std::string> CalDavChoicesProblem(const CalDavChoices& choices);

// A warning for choices that work but expose the password: plain http to
// a host not all of whose addresses are this machine's.
std::optional<std::string> CalDavChoicesWarning(const CalDavChoices& choices);

enum class UploadResult { Complete, Incomplete, BadChoice };

// Progress and the summary go to standard error. problem is set for
// BadChoice; a failure to read the file throws FileError.
UploadResult UploadIcsThroughModule(const std::string& icsPath, const CalDavChoices& choices, std::string& problem);

}  // namespace ovw::caldav
