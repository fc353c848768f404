#pragma once
// What the CalDAV upload module and the programs that load it agree on.
// libcurl and the many libraries it pulls in sit in a module of their own,
// loaded only when an upload runs, so that no other run of the command line
// pays for loading them. The boundary is plain C.

#include <cstddef>

namespace ovw::caldav {

constexpr const char* kCalDavModuleName = "libovw_caldav_upload.so";
// The variable that names another module file.
constexpr const char* kCalDavModuleVariable = "OVW_CALDAV_MODULE";
// 3: the prune; 4: the connections at once.
constexpr int kCalDavModuleVersion = 4;

// Results of OvwCalDavUploadFile.
constexpr int kCalDavComplete = 0;    // every component is on the server
constexpr int kCalDavIncomplete = 3;  // some or all failed; the summary said which
constexpr int kCalDavBadChoice = 2;   // the error says what cannot be used
constexpr int kCalDavFileError = 5;   // the error holds the message
constexpr int kCalDavVersion = 4;

}  // namespace ovw::caldav

extern "C" {

struct OvwCalDavRequest {
    int version;
    const char* icsPath;  // the export to upload
    const char* url;
    const char* user;    // empty: from ~/.netrc
    const char* caFile;  // empty: the system's certificates
    long timeoutSeconds;
    int overwrite;
    int quiet;                // no progress, only problems and the summary
    const char* pruneSuffix;  // empty: no prune; else the end of this calendar's UIDs
    int jobs;                 // the connections that upload at once
};

// Progress and the summary go to standard error.
using OvwCalDavUploadFileFn = int (*)(const OvwCalDavRequest* request, char* error, std::size_t errorSize);
}
