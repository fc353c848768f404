#include "converter/frontend/source_type.h"

#include <array>
#include <span>

#include "common/byte_cursor.h"
#include "common/files.h"
#include "converter/appt/dates.h"
#include "converter/frontend/options.h"
#include "platform/tableengine/table_file_format.h"

namespace ovw {
namespace {

// A 2.0 calendar is a data table of the engine's format with a header of
// sizes that fit the file.
bool LooksLikeTable(std::span<const std::uint8_t> head, std::uint64_t fileSize) {
    if (head.size() < kTableCommonHeaderSize) return false;
    ByteCursor in(head);
    const std::uint16_t recordSize = in.u16le();
    const std::uint16_t headerSize = in.u16le();
    const std::uint8_t fileType = in.u8();
    const std::uint8_t blockKiB = in.u8();
    const std::uint8_t version = head[kTableVersionAt];
    return recordSize > 0 && headerSize >= kTableCommonHeaderSize && headerSize <= fileSize &&
           (fileType == kTableIndexedData || fileType == kTablePlainData) && blockKiB >= 1 &&
           blockKiB <= kTableMaxBlockKiB && version >= kTableOldestVersion && version <= kTableNewestVersion;
}

// An OV+ calendar is a chain of records, each starting with its length
// (a 32-bit word that counts itself) and at most the reader's buffer long;
// the first is the file header. A Classic file's first four bytes are a
// year, month, day (never 0) and slot, which as such a word are at least
// 0x10000: above every record length, so the two tests never both pass.
constexpr std::uint32_t kPlusLengthWord = 4;
constexpr std::uint32_t kPlusLongestRecord = 65518;

bool PlausibleRecordLength(std::uint32_t length, std::uint64_t room) {
    return length >= kPlusLengthWord && length <= kPlusLongestRecord && length <= room;
}

bool LooksLikePlus(InputFile& file, std::span<const std::uint8_t> head, std::uint64_t fileSize) {
    if (head.size() < kPlusLengthWord) return false;
    const std::uint32_t first = GetU32(head, 0);
    if (!PlausibleRecordLength(first, fileSize)) return false;
    // A second record, when the file goes on, must fit what is left.
    if (fileSize - first < kPlusLengthWord) return true;
    std::array<std::uint8_t, kPlusLengthWord> next {};
    file.seek(first);
    file.readExact(next);
    return PlausibleRecordLength(GetU32(next, 0), fileSize - first);
}

// An OV Classic calendar is a run of 31-byte records: year - 1900, month,
// day, time slot, text length and text; its first record holds a real day.
constexpr std::size_t kClassicRecord = 31;
constexpr int kClassicYearBase = 1900;

bool LooksLikeClassic(std::span<const std::uint8_t> head) {
    return head.size() >= kClassicRecord && DateOk(head[2], head[1], kClassicYearBase + head[0]);
}

// The DOS edition of an export type other than the Windows edition's.
ConversionType EditionOf(ExportType type) {
    switch (type) {
    case ExportType::Plus: return ConversionType::Plus;
    case ExportType::V2: return ConversionType::V2;
    case ExportType::Classic:
    case ExportType::Ovw: break;
    }
    return ConversionType::Classic;
}

}  // namespace

std::optional<ConversionType> DetectSourceType(const std::string& path) {
    InputFile file(path);
    const std::uint64_t size = file.size();
    std::array<std::uint8_t, kTableCommonHeaderSize> buffer {};
    const std::size_t got = file.read(buffer);
    std::span<const std::uint8_t> head(buffer.data(), got);
    if (LooksLikeTable(head, size)) return ConversionType::V2;
    if (LooksLikePlus(file, head, size)) return ConversionType::Plus;
    if (LooksLikeClassic(head)) return ConversionType::Classic;
    return std::nullopt;
}

std::string_view SourceTypeWords(ConversionType type) {
    switch (type) {
    case ConversionType::Classic: return "an OV Classic calendar";
    case ConversionType::Plus: return "an OV+ calendar";
    case ConversionType::V2: return "an OV 2.0 table";
    }
    return {};
}

ExportType ExportTypeOf(ConversionType type) {
    switch (type) {
    case ConversionType::Classic: return ExportType::Classic;
    case ConversionType::Plus: return ExportType::Plus;
    case ConversionType::V2: return ExportType::V2;
    }
    return ExportType::Classic;
}

std::optional<SourceTypeConflict> CheckSourceType(ExportType chosen, const std::string& source,
                                                  bool windowsEditionTold) {
    const bool windowsEdition = (windowsEditionTold || chosen == ExportType::Ovw) && LooksLikeOvwFile(source);
    if (chosen == ExportType::Ovw) {
        if (windowsEdition) return std::nullopt;
        std::optional<ConversionType> seen = DetectSourceType(source);
        return SourceTypeConflict {
            source + " has neither the calendar signature YWYCALE30 nor the to-do signature YWYTASK30",
            seen ? std::optional<ExportType>(ExportTypeOf(*seen)) : std::nullopt, "classic, plus or v2"};
    }
    if (windowsEdition)
        return SourceTypeConflict {source + " is a calendar or to-do file of the Windows edition", ExportType::Ovw,
                                   "ovw"};
    std::optional<ConversionType> seen = DetectSourceType(source);
    if (!seen || ExportTypeOf(*seen) == chosen) return std::nullopt;
    return SourceTypeConflict {source + " looks like " + std::string(SourceTypeWords(*seen)) + ", not " +
                                   std::string(SourceTypeWords(EditionOf(chosen))),
                               ExportTypeOf(*seen), ConversionTypeOptionName(*seen)};
}

}  // namespace ovw
