#pragma once
// What the export module and the programs that load it agree on. libical
// and the ICU libraries it pulls in sit in a module of their own, loaded
// only when an export runs, so that a conversion does not pay for loading
// them at every start. The boundary is plain C: the module and a program
// need not share one C++ runtime.

#include <cstddef>

namespace ovw {

// The module's file name, found by the loader's ordinary search.
constexpr const char* kExportModuleName = "libovw_export_ical.so";
// The variable that names another module file.
constexpr const char* kExportModuleVariable = "OVW_EXPORT_MODULE";

// 2: the range's days reach past 2078. 3: the request says whether a file at
// the target may be replaced, and whether the target is an upload's. 4: the
// request may ask for counts only, and the counts come back.
constexpr int kExportModuleVersion = 4;

// Results of OvwExportRun.
constexpr int kExportResultWritten = 0;
constexpr int kExportResultNothing = 1;
constexpr int kExportResultBadChoice = 2;  // unknown time zone or code set; the error names it
constexpr int kExportResultFileError = 3;  // the error holds the message
constexpr int kExportResultVersion = 4;

}  // namespace ovw

extern "C" {

struct OvwExportRequest {
    int version;
    int type;  // ovw::Edition
    const char* source;
    const char* target;  // "-": standard output
    unsigned from;       // the range's days (RangeDay)
    unsigned to;
    int codePage;                    // 437, 850, ... or 1252
    const char* timezone;            // empty: floating times
    const char* stamp;               // empty: now
    int replaceExisting;             // non-zero: a file at the target may be replaced
    int forUpload;                   // non-zero: the target is an upload's scratch file
    int countOnly;                   // non-zero: nothing is written, the items are counted
    struct OvwExportCounts* counts;  // receives what was written; may be null
};

// What the run wrote, or would write when counting only.
struct OvwExportCounts {
    long appointments;
    long repeating;
    long toDos;
    unsigned first;  // RangeDay; the range's "no day" when nothing dated was written
    unsigned last;
    long notes;
    long missingNotes;
};

// The run's status lines go back through these.
struct OvwExportStatus {
    void* context;
    void (*write)(void* context, const char* text, std::size_t length);
    void (*endLine)(void* context);
};

using OvwExportRunFn = int (*)(const OvwExportRequest* request, const OvwExportStatus* status, char* error,
                               std::size_t errorSize);
}
