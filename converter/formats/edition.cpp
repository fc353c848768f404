#include "converter/formats/edition.h"

#include <algorithm>
#include <array>

#include "common/byte_cursor.h"
#include "common/files.h"
#include "common/text.h"
#include "converter/formats/classic_format.h"
#include "converter/formats/ovw_signatures.h"
#include "converter/formats/plus_format.h"
#include "converter/support/dates.h"
#include "platform/tableengine/table_file_format.h"

namespace ovw {
namespace {

constexpr EditionNames kEditions[] = {
    {Edition::Classic, "classic", "an OV Classic calendar", "OV Classic Calendar to OVW Calendar",
     "OV Classic Calendar to iCalendar (.ics)", "classic", "classic"},
    {Edition::Plus, "plus", "an OV+ calendar", "OV+ Calendar to OVW Calendar", "OV+ Calendar to iCalendar (.ics)",
     "plus", "plus"},
    {Edition::V2, "v2", "an OV 2.0 table", "OV 2.0 Calendar/ToDo to OVW Calendar",
     "OV 2.0 Calendar/ToDo to iCalendar (.ics)", "v2", "v2"},
    {Edition::Ovw, "ovw", "a calendar file of the Windows edition", "", "OVW Calendar/ToDo to iCalendar (.ics)", "ovw",
     "ovw"},
    {Edition::OvwToDo, "ovw", "a to-do file of the Windows edition", "", "", "ovw", "ovw-todo"},
};

// The command line's words for the DOS editions together.
constexpr std::string_view kDosTypeWords = "classic, plus or v2";

// The first bytes the detection reads: enough for the table's common
// header, a Classic record and a signature.
constexpr std::size_t kHeadSize =
    std::max({kTableCommonHeaderSize, kClassicRecordSize, kCalendarSignature.size(), kToDoSignature.size()});

std::optional<Edition> SignatureEdition(std::span<const std::uint8_t> head) {
    std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    if (text.starts_with(kCalendarSignature)) return Edition::Ovw;
    if (text.starts_with(kToDoSignature)) return Edition::OvwToDo;
    return std::nullopt;
}

// A 2.0 calendar is a data table of the engine's format with a header of
// sizes that fit the file.
bool LooksLikeTable(std::span<const std::uint8_t> head, PeekFile& file) {
    if (head.size() < kTableCommonHeaderSize) return false;
    ByteCursor in(head);
    const std::uint16_t recordSize = in.u16le();
    const std::uint16_t headerSize = in.u16le();
    const std::uint8_t fileType = in.u8();
    const std::uint8_t blockKiB = in.u8();
    const std::uint8_t version = head[kTableVersionAt];
    // The file's size last: most files fail before it is asked for.
    return recordSize > 0 && headerSize >= kTableCommonHeaderSize &&
           (fileType == kTableIndexedData || fileType == kTablePlainData) && blockKiB >= 1 &&
           blockKiB <= kTableMaxBlockKiB && version >= kTableOldestVersion && version <= kTableNewestVersion &&
           headerSize <= file.size();
}

// An OV+ calendar is a chain of records, each starting with its length
// and at most the reader's buffer long; the first is the file header. A
// Classic file's first four bytes are a year, month, day (never 0) and
// slot, which as such a word are at least 0x10000: above every record
// length, so the two tests never both pass.
bool PlausibleRecordLength(std::uint32_t length, std::uint64_t room) {
    return length >= kPlusLengthWord && length <= kPlusLongestRecord && length <= room;
}

bool LooksLikePlus(PeekFile& file, std::span<const std::uint8_t> head) {
    if (head.size() < kPlusLengthWord) return false;
    const std::uint32_t first = GetU32(head, 0);
    if (!PlausibleRecordLength(first, kPlusLongestRecord)) return false;
    const std::uint64_t fileSize = file.size();
    if (!PlausibleRecordLength(first, fileSize)) return false;
    // A second record, when the file goes on, must fit what is left.
    if (fileSize - first < kPlusLengthWord) return true;
    std::array<std::uint8_t, kPlusLengthWord> next {};
    if (file.readAt(first, next) != next.size()) return false;
    return PlausibleRecordLength(GetU32(next, 0), fileSize - first);
}

// An OV Classic calendar is a run of fixed records whose first holds a
// real day.
bool LooksLikeClassic(std::span<const std::uint8_t> head) {
    return head.size() >= kClassicRecordSize && DateOk(head[2], head[1], kClassicYearBase + head[0]);
}

// One stray file in about 170 has a first record that passes for a day;
// of eight records, two in a row seldom do by chance. The eight of a
// calendar of fewer records are all it has.
constexpr std::size_t kClassicRecordsLookedAt = 8;

bool MostRecordsAreDays(std::span<const std::uint8_t> records) {
    const std::size_t whole = std::min(records.size() / kClassicRecordSize, kClassicRecordsLookedAt);
    std::size_t days = 0;
    for (std::size_t i = 0; i < whole; ++i)
        if (LooksLikeClassic(records.subspan(i * kClassicRecordSize, kClassicRecordSize))) ++days;
    // A calendar of one record has only the first to show.
    return whole > 0 && days * 2 > whole && (whole == 1 || days >= 2);
}

// The first bytes both detections read in one go: the common head, and
// for a found file the records the Classic check looks at.
constexpr std::size_t kFoundHeadSize = std::max(kHeadSize, kClassicRecordsLookedAt* kClassicRecordSize);

std::optional<Edition> EditionOfHead(PeekFile& file, std::span<const std::uint8_t> head) {
    if (auto windows = SignatureEdition(head)) return windows;
    if (LooksLikeTable(head, file)) return Edition::V2;
    if (LooksLikePlus(file, head)) return Edition::Plus;
    if (LooksLikeClassic(head)) return Edition::Classic;
    return std::nullopt;
}

}  // namespace

std::span<const EditionNames> Editions() { return kEditions; }

const EditionNames& NamesOf(Edition edition) { return kEditions[static_cast<std::size_t>(edition)]; }

bool IsDosEdition(Edition edition) {
    return edition == Edition::Classic || edition == Edition::Plus || edition == Edition::V2;
}

bool IsWindowsEdition(Edition edition) { return edition == Edition::Ovw || edition == Edition::OvwToDo; }

Edition EntryEditionOf(Edition edition) { return edition == Edition::OvwToDo ? Edition::Ovw : edition; }

std::optional<Edition> EditionOfTypeWord(std::string_view word) {
    for (const EditionNames& e : kEditions)
        if (EqualNoCase(e.typeWord, word)) return e.edition;
    return std::nullopt;
}

std::optional<Edition> DetectEdition(const std::string& path) {
    PeekFile file(path);
    std::array<std::uint8_t, kHeadSize> buffer {};
    const std::size_t got = file.readAt(0, buffer);
    return EditionOfHead(file, std::span<const std::uint8_t>(buffer.data(), got));
}

std::optional<Edition> DetectFoundCalendar(const std::string& path) {
    PeekFile file(path);
    std::array<std::uint8_t, kFoundHeadSize> buffer {};
    const std::size_t got = file.readAt(0, buffer);
    const std::span<const std::uint8_t> head(buffer.data(), got);
    std::optional<Edition> seen = EditionOfHead(file, head);
    if (seen == Edition::Classic && !MostRecordsAreDays(head)) return std::nullopt;
    return seen;
}

std::optional<EditionConflict> CheckEdition(Edition chosen, std::optional<Edition> seen, const std::string& source,
                                            bool windowsEditionTold) {
    chosen = EntryEditionOf(chosen);
    const bool windowsEdition = seen && IsWindowsEdition(*seen);
    // What the DOS detection shows: a file of the Windows edition shows
    // none of the DOS editions.
    const std::optional<Edition> dos = windowsEdition ? std::nullopt : seen;
    if (chosen == Edition::Ovw) {
        if (windowsEdition) return std::nullopt;
        return EditionConflict {source + " has neither the calendar signature " + std::string(kCalendarSignature) +
                                    " nor the to-do signature " + std::string(kToDoSignature),
                                dos, kDosTypeWords};
    }
    if (windowsEdition && windowsEditionTold)
        return EditionConflict {source + " is a calendar or to-do file of the Windows edition", Edition::Ovw, "ovw"};
    if (!dos || *dos == chosen) return std::nullopt;
    return EditionConflict {source + " looks like " + std::string(NamesOf(*dos).words) + ", not " +
                                std::string(NamesOf(chosen).words),
                            dos, NamesOf(*dos).typeWord};
}

}  // namespace ovw
