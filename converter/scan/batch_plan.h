#pragma once
// A batch of calendars into one folder: the sources the operands name (files
// as given, folders through the scan), a target for each that no other
// source of the batch shares, and the closing table of what each run did.
// The command line and the window both run their batches through it.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "converter/formats/edition.h"

namespace ovw {

struct BatchSource {
    std::string path;
    // The folders between the folder operand it was found in and its file,
    // as "a/b/" (empty for a file given, or found in the operand itself):
    // kept below the output folder.
    std::string below;
    // None for a file given whose edition is not told yet.
    std::optional<Edition> edition;
};

// The sources of the operands, in their order: a file as given (or as its
// name matches ignoring case, when it is not there exactly), a folder's
// calendars as the scan finds them (below its sub-folders too when
// recursive; only those of the DOS editions when dosOnly). A to-do file of
// the Windows edition found beside its calendar is left out: the calendar's
// export holds its to-dos. Paths that cannot be read are named in
// `problems`.
std::vector<BatchSource> BatchSources(const std::vector<std::string>& operands, bool recursive, bool dosOnly,
                                      std::vector<std::string>& problems);

// The targets of one batch in one folder.
class BatchTargets {
public:
    explicit BatchTargets(std::string folder);
    // folder + below + name. A name another source of the batch has, also in
    // another case, gets "-2", "-3", ... before its extension when
    // `renameTaken`, else none is given.
    std::optional<std::string> targetFor(const std::string& below, const std::string& name, bool renameTaken = true);

private:
    std::string folder_;
    std::set<std::string> taken_;
};

// Makes the folders of `below` inside `folder`, one by one; never through a
// link. Returns the problem, or none.
std::optional<std::string> MakeFoldersBelow(const std::string& folder, const std::string& below);

// Why a folder cannot take a batch's files: missing, or no folder. None when
// it can.
std::optional<std::string> OutputFolderProblem(const std::string& folder);

// What one source's run did.
struct BatchResult {
    std::string source;
    std::optional<Edition> edition;
    std::string target;    // empty when none was written
    long written = 0;      // items written
    bool nothing = false;  // the source held nothing to write
    // The run's warnings: items it could not take, missing notes, damage.
    std::vector<std::string> warnings;
    // Why nothing was written, when the run failed.
    std::string failure;
};

// A message (lines ended by '\n' or '\r') as one line of the closing table.
std::string BatchLine(std::string_view message);

// SOURCE, EDITION, WRITTEN, TARGET, one line per source, each warning and
// failure on a line of its own below it.
std::string BatchTable(const std::vector<BatchResult>& results);

// 3 when any run failed, else 4 when any wrote with warnings, else 1 when
// none wrote anything, else 0.
int BatchExitStatus(const std::vector<BatchResult>& results);

}  // namespace ovw
