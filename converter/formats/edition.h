#pragma once
// The editions whose files the tools read: the three DOS editions and the
// Windows edition's calendar and to-do files. One table holds each
// edition's names (its --type word, the words a message names it with, its
// entries in the window's list, the name its UIDs carry, its word in a
// scan), and one
// detection tells an edition from a file's first bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ovw {

enum class Edition : std::uint8_t { Classic = 0, Plus = 1, V2 = 2, Ovw = 3, OvwToDo = 4 };

struct EditionNames {
    Edition edition;
    // The --type word; the Windows edition's two files share "ovw".
    std::string_view typeWord;
    // How a message names a file of it: "an OV Classic calendar".
    std::string_view words;
    // The window's list entries that read it; empty where none does (the
    // Windows edition's files have no conversion, and the to-do file is
    // read through the calendar's entry).
    std::string_view conversionEntry;
    std::string_view exportEntry;
    // The name the export's UIDs carry.
    std::string_view uidName;
    // The word the scan's table and JSON name it by.
    std::string_view scanWord;
};

// Every edition, in the order of the enum.
std::span<const EditionNames> Editions();
const EditionNames& NamesOf(Edition edition);

// The DOS editions the conversion reads.
bool IsDosEdition(Edition edition);
// The two files of the Windows edition.
bool IsWindowsEdition(Edition edition);
// The edition whose entries read a file of this edition: the calendar's for
// the to-do file, else itself.
Edition EntryEditionOf(Edition edition);

// A --type word, in any case: classic, plus, v2 or ovw (the Windows
// edition's calendar, which also reads its to-do file).
std::optional<Edition> EditionOfTypeWord(std::string_view word);

// The edition a file's content shows, from one read of its first bytes;
// none when it shows none of them (an empty or damaged file). Throws
// FileError when it cannot be read.
std::optional<Edition> DetectEdition(const std::string& path);

// The same for a file found among unrelated ones (a scan of a folder),
// where a stray file must not pass for a calendar: an OV Classic calendar,
// told by its first record alone above, must also show real days in most
// of its first records. Reads at most a few hundred bytes.
std::optional<Edition> DetectFoundCalendar(const std::string& path);

// A source whose content contradicts the edition chosen for it. Both front
// ends show `message` as it is and add how to choose `instead` in their
// own terms (an option value, an entry of the window's list).
struct EditionConflict {
    // Names the source and what it is: "CAL.APP looks like an OV+ calendar,
    // not an OV Classic calendar", "T.OVW is a calendar or to-do file of the
    // Windows edition", "CAL.APP has neither the calendar signature
    // YWYCALE30 nor the to-do signature YWYTASK30".
    std::string message;
    // The edition that reads the source; none when it is no file of the
    // Windows edition and its DOS edition cannot be told either.
    std::optional<Edition> instead;
    // The --type value(s) the command line names instead: "plus", "ovw",
    // or "classic, plus or v2" for a source that is no file of the Windows
    // edition.
    std::string_view typeOption;
};

// Checks the edition chosen for an existing source against its content
// (`seen`, as DetectEdition told it). A file of the Windows edition is told
// by its signature when `windowsEditionTold` (the export reads them;
// ovconv convert leaves them to its reader); a source whose DOS edition
// cannot be told passes, and its reader reports what it finds.
std::optional<EditionConflict> CheckEdition(Edition chosen, std::optional<Edition> seen, const std::string& source,
                                            bool windowsEditionTold = true);

}  // namespace ovw
