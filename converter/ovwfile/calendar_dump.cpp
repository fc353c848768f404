/*
 * Prints a file while it is being walked. DumpCalendarFile passes a Dumper to WalkCalendarFile,
 * and its callbacks write what the walk finds to the stream at once. The file kind arrives before
 * the years and days and decides how day words and interprets the slots. A reported inconsistency
 * is stored and ends the walk, so what was printed before it stays in the stream and its text
 * becomes the return value.
 */
#include "converter/ovwfile/calendar_dump.h"

#include <cstdio>
#include <optional>

#include "converter/ovwfile/calendar_file.h"
#include "converter/ovwfile/calendar_format.h"
#include "converter/support/codepage.h"

namespace ovw {
namespace {

std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string s;
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A blank precedes all bytes but the first; blank, two digits and the closing zero just
        // fill the four-byte buffer.
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        s += buf;
    }
    return s;
}

bool Plain(std::span<const std::uint8_t> header) {
    for (auto b : header)
        if (b != kSlotBase) return false;
    return true;
}

// Prints what the walk finds and stops at the first inconsistency. Texts of
// the Windows edition are in Windows-1252; they are shown as UTF-8.
class Dumper : public CalendarFileVisitor {
public:
    explicit Dumper(std::ostream& out) : out_(out), ansi_(Windows1252ToUtf8()) {}

    void fileKind(CalendarFileKind kind) override {
        todo_ = kind == CalendarFileKind::ToDo;
        out_ << "signature: " << (todo_ ? kToDoSignature : kCalendarSignature)
             << (todo_ ? " (to-do file)" : " (calendar file)") << "\n";
    }
    void year(int year, std::uint32_t indexOffset) override {
        out_ << "year " << year << ": day index at " << indexOffset << "\n";
    }
    void day(const FileDay& d) override;
    bool damaged(const std::string& problem) override {
        problem_ = problem;
        return false;
    }
    void consistent() override { out_ << "ok\n"; }

    const std::string& problem() const { return problem_; }

private:
    std::ostream& out_;
    std::optional<Utf8Translation> ansi_;
    bool todo_ = false;
    std::string problem_;
};

void Dumper::day(const FileDay& d) {
    char date[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", d.year, d.month, d.day);
    out_ << "  " << date << " (day " << d.dayOfYear << "): record " << d.record.size() << " bytes, " << d.slots.size()
         << (todo_ ? " records" : " slots") << "\n";
    // Without a translation the pointer is null, and QuotedBytes then shows bytes from 0x80 on as
    // \xNN.
    const Utf8Translation* ansi = ansi_ ? &*ansi_ : nullptr;
    for (std::size_t i = 0; i < d.slots.size(); ++i) {
        const FileSlot& p = d.slots[i];
        bool free = p.text.empty() && p.note.empty();
        // Only a slot with no text, no note and a bare base header is left out, so a free slot
        // with a mark still shows.
        if (free && Plain(p.header)) continue;
        char label[64];
        // The numbers count skipped slots too: index 37 is slot 38, at 37 / 4 = 9 hours and 37 % 4
        // = 1 quarter, so 09:15.
        if (todo_) std::snprintf(label, sizeof label, "record %zu", i + 1);
        else std::snprintf(label, sizeof label, "slot %zu %02zu:%02zu", i + 1, i / 4, (i % 4) * 15);
        if (!todo_ && free && p.header[1] & kSlotCovered) {
            out_ << "    " << label << " covered [" << Hex(p.header) << "]\n";
            continue;
        }
        out_ << "    " << label << " [" << Hex(p.header) << "] text " << QuotedBytes(p.text, ansi);
        if (!p.note.empty()) out_ << " note " << QuotedBytes(p.note, ansi);
        out_ << "\n";
    }
}

}  // namespace

std::string DumpCalendarFile(std::span<const std::uint8_t> file, std::ostream& out) {
    Dumper dumper(out);
    WalkCalendarFile(file, dumper);
    return dumper.problem();
}

}  // namespace ovw
