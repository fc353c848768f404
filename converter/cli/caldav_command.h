#pragma once
// `ovconv export ... --caldav URL`: the export goes into a private
// temporary file, and its components from there to the calendar
// collection at URL through the upload module.

#include <functional>
#include <optional>
#include <string>

#include "converter/export/caldav/caldav_loader.h"
#include "converter/frontend/options.h"

namespace ovw {

constexpr OptionSpec kCalDavOption {"caldav", 0, "URL",
                                    "send every event and to-do to the CalDAV calendar collection at URL instead of "
                                    "writing a file (--overwrite replaces what is there)"};
constexpr OptionSpec kCalDavUserOption {"user", 0, "NAME",
                                        "the login on the CalDAV server, without ':'; the password comes from "
                                        "OVCONV_CALDAV_PASSWORD or the server's ~/.netrc line for that login"};
constexpr OptionSpec kCalDavCaCertOption {"cacert", 0, "FILE", "the certificates of a private CA for the server"};
constexpr OptionSpec kCalDavTimeoutOption {"timeout", 0, "SECONDS", "the bound of each request (default 30)"};
constexpr OptionSpec kCalDavJobsOption {"jobs", 0, "N", "upload over N connections at once, from 1 to 8 (default 1)"};
constexpr OptionSpec kCalDavPruneOption {"prune", 0, "",
                                         "after a complete upload, remove this calendar's resources whose UIDs the "
                                         "export no longer holds (an edited or removed item's), and no other"};

// The upload's choices from the options, or the usage problem; none at all
// when --caldav was not given.
std::optional<UsageError> ReadCalDavOptions(const ParsedOptions& options,
                                            std::optional<caldav::CalDavChoices>& choices);

// Runs exportTo(target) on a file in a private temporary folder; when it
// returns 0 (written), uploads that file. Returns the exit status: the
// export's own when it wrote nothing, else 0 every component is on the
// server, 3 some failed, 2 the upload could not begin.
int ExportToCalDav(std::string_view program, const caldav::CalDavChoices& choices,
                   const std::function<int(const std::string& target)>& exportTo);

}  // namespace ovw
