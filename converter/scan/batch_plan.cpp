/*
 * Turns the operands of a batch into a list of sources, hands out output paths that do not collide
 * within the batch, and sums up the finished runs. The `below` that BatchSources gives a source
 * found in a folder has the form that targetFor and MakeFoldersBelow take, so the output can
 * mirror the source folders. Names given out are remembered only inside a BatchTargets object, so
 * one object has to serve the whole batch. BatchTable and BatchExitStatus both work from the same
 * finished results.
 */
#include "converter/scan/batch_plan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "common/text.h"
#include "converter/ovwfile/target_writer.h"
#include "converter/scan/calendar_scan.h"
#include "converter/support/locate_file.h"

namespace ovw {
namespace {

// Only A to Z change, whatever the locale. The bytes of other UTF-8 letters pass through, so names
// that differ only in the case of an accented letter stay different.
std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The folders between `operand` and the file at `path` found below it.
std::string FoldersBelow(const std::string& operand, const std::string& path) {
    // For operand "d" and path "d/a/b/x", start moves from 1 to 2, rest is "a/b/x" and the result
    // is "a/b/". An operand that already ends in '/' needs no such step. The min() keeps substr
    // from throwing when the path is shorter than the operand.
    std::size_t start = operand.size();
    if (start < path.size() && path[start] == '/') ++start;
    const std::string rest = path.substr(std::min(start, path.size()));
    const std::size_t slash = rest.rfind('/');
    return slash == std::string::npos ? std::string() : rest.substr(0, slash + 1);
}

// stat follows links, so a link to a folder counts as a folder. A path that cannot be looked at
// counts as none, and BatchSources then treats it as a file.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A to-do file whose calendar is also a source: that calendar's export
// reads it.
bool ReadWithItsCalendar(const BatchSource& source, const std::vector<BatchSource>& all) {
    // An edition of none never equals OvwToDo, so a to-do file given by name is kept even when its
    // calendar is a source. The paths are compared as plain text: two spellings of one folder do
    // not match.
    if (source.edition != Edition::OvwToDo) return false;
    return std::any_of(all.begin(), all.end(), [&](const BatchSource& other) {
        return other.edition == Edition::Ovw && ToDoName(other.path) == source.path;
    });
}

// "a.b.ics" with 2 becomes "a.b-2.ics" and "cal" becomes "cal-2". A dot in first place starts no
// extension, so ".ics" becomes ".ics-2".
std::string WithNumber(const std::string& name, int n) {
    const std::size_t dot = name.rfind('.');
    const std::size_t at = dot == std::string::npos || dot == 0 ? name.size() : dot;
    return name.substr(0, at) + "-" + std::to_string(n) + name.substr(at);
}

}  // namespace

std::vector<BatchSource> BatchSources(const std::vector<std::string>& operands, bool recursive, bool dosOnly,
                                      std::vector<std::string>& problems) {
    std::vector<BatchSource> sources;
    for (const std::string& operand : operands) {
        if (!IsFolder(operand)) {
            // A copied folder may have changed the case of the name given.
            sources.push_back({MatchFileName(operand).path.value_or(operand), "", std::nullopt});
            continue;
        }
        ScanChoices choices;
        choices.paths = {operand};
        choices.recursive = recursive;
        choices.readCalendars = false;
        for (const ScannedCalendar& found : ScanCalendars(choices, problems)) {
            // dosOnly filters only what a folder yields; a file operand has no edition yet and
            // stays in.
            if (dosOnly && !IsDosEdition(found.edition)) continue;
            sources.push_back({found.path, FoldersBelow(operand, found.path), found.edition});
        }
    }
    // The filter runs after all operands are expanded and looks at the full list, so a to-do file
    // is dropped even when its calendar comes later.
    std::vector<BatchSource> kept;
    for (const BatchSource& source : sources)
        if (!ReadWithItsCalendar(source, sources)) kept.push_back(source);
    return kept;
}

BatchTargets::BatchTargets(std::string folder) : folder_(std::move(folder)) {
    if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
}

// Compares with the names this object gave out before and does not look at the disk. After
// "Cal.ics", "cal.ics" becomes "cal-2.ics" and "CAL.ICS" then becomes "CAL-3.ICS". Equal names
// under different `below` folders do not clash.
std::optional<std::string> BatchTargets::targetFor(const std::string& below, const std::string& name,
                                                   bool renameTaken) {
    // Case is ignored: the folder may be on a disk that ignores it, and two
    // names that differ only in case would puzzle anyone who copies them.
    std::string chosen = name;
    for (int n = 2; taken_.count(LowerAscii(below + chosen)) != 0; ++n) {
        if (!renameTaken) return std::nullopt;
        // Numbers the name asked for, not the last try, which would grow into "cal-2-3.ics".
        chosen = WithNumber(name, n);
    }
    // The name chosen is reserved, not the one asked for, so a later source really called
    // "cal-2.ics" has to move on too.
    taken_.insert(LowerAscii(below + chosen));
    return folder_ + below + chosen;
}

std::optional<std::string> MakeFoldersBelow(const std::string& folder, const std::string& below) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    std::size_t start = 0;
    while (start < below.size()) {
        const std::size_t slash = below.find('/', start);
        const std::size_t end = slash == std::string::npos ? below.size() : slash;
        // The path must have no trailing '/' when lstat sees it: with one, a link would be
        // followed and pass as a folder. The slash is added once the check is done.
        path += below.substr(start, end - start);
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return path + ": is not a folder (a link or a file is there)";
        } else if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
            // A folder that appeared since the first lstat (EEXIST) is no failure here; the next
            // branch looks again at what is there. Folders made before a failure stay.
            return path + ": cannot make the folder: " + std::strerror(errno);
        } else if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            // Another program put something there between the two looks.
            return path + ": is not a folder (a link or a file is there)";
        }
        path += '/';
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> OutputFolderProblem(const std::string& folder) {
    // stat, unlike the lstat in MakeFoldersBelow, follows links: the output folder itself may be a
    // link to a folder.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return folder + ": " + (errno == ENOENT ? std::string("no such folder (make it first)") : std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return folder + ": is not a folder";
    return std::nullopt;
}

std::string BatchLine(std::string_view message) {
    std::string line;
    for (char c : message) {
        if (c == '\n' || c == '\r') {
            // A run of line ends gives one blank, so "a\r\nb" becomes "a b"; line ends at the very
            // start give none.
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else {
            line += c;
        }
    }
    return line;
}

std::string BatchTable(const std::vector<BatchResult>& results) {
    std::size_t width = 6;
    std::vector<std::string> sources;
    for (const BatchResult& r : results) {
        // The width is taken from the text as shown, because TerminalText can change its length: a
        // byte of no UTF-8 sequence grows to three.
        sources.push_back(TerminalText(r.source));
        width = std::max(width, sources.back().size());
    }
    std::string out = PadBlanks("SOURCE", width) + "  EDITION   WRITTEN  TARGET\n";
    for (std::size_t i = 0; i < results.size(); ++i) {
        const BatchResult& r = results[i];
        std::string line = PadBlanks(sources[i], width) + "  " +
                           PadBlanks(r.edition ? NamesOf(*r.edition).scanWord : std::string_view("-"), 8) + "  ";
        const std::string count = r.failure.empty() ? std::to_string(r.written) : "-";
        // Aligns the count to the right below WRITTEN: "42" gets 5 blanks. The min() keeps the
        // unsigned subtraction from wrapping for a count of more than 7 characters, which is
        // printed whole.
        line += std::string(7 - std::min<std::size_t>(7, count.size()), ' ') + count + "  ";
        line += !r.failure.empty() ? "(failed)" : r.nothing ? "(nothing to write)" : TerminalText(r.target);
        out += line + "\n";
        if (!r.failure.empty()) out += "    failed: " + TerminalText(r.failure) + "\n";
        for (const std::string& w : r.warnings) out += "    warning: " + TerminalText(w) + "\n";
    }
    return out;
}

int BatchExitStatus(const std::vector<BatchResult>& results) {
    bool anyWritten = false, anyWarned = false;
    for (const BatchResult& r : results) {
        // A failure outranks whatever the other runs did, so the loop can stop here. Warnings of a
        // run that found nothing to write do not lead to 4: a batch of only such runs gives 1, and
        // an empty batch gives 0.
        if (!r.failure.empty()) return 3;
        anyWritten = anyWritten || !r.nothing;
        anyWarned = anyWarned || (!r.nothing && !r.warnings.empty());
    }
    if (anyWarned) return 4;
    return anyWritten || results.empty() ? 0 : 1;
}

}  // namespace ovw
