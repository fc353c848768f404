// The progress display away from a terminal: one plain line per component,
// problems shown with their control bytes made harmless, and the summary.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "converter/export/caldav/upload_progress.h"

namespace ovw::test {
namespace {

using caldav::Outcome;

using Mode = caldav::ProgressDisplay::Mode;

// Runs drive against a display in the given mode and returns each byte it wrote. The inner scope
// destroys the display while the stream is still open, so a destructor that writes or flushes has
// somewhere to go.
std::string Shown(const std::function<void(caldav::ProgressDisplay&)>& drive, Mode mode) {
    char* buffer = nullptr;
    std::size_t size = 0;
    // The stream sets buffer and size only on a flush or a close, so both are read after fclose.
    // The memory then belongs to the caller and is freed once the string holds its copy.
    std::FILE* out = open_memstream(&buffer, &size);
    {
        caldav::ProgressDisplay display(out, mode);
        drive(display);
    }
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// One component for each of three outcomes. The UID with an escape sequence goes in by three ways,
// as a problem, as a finished component and in the summary's list, and each must show 1B as "?"
// and keep the plain "[2J".
TEST(UploadProgress, PlainLinesAndSummary) {
    std::string text = Shown(
        [](caldav::ProgressDisplay& d) {
            d.started(3);
            d.finished(1, "u1", Outcome::Created);
            d.problem("UID u\x1b[2J: PUT: HTTP/1.1 507 Insufficient Storage");
            d.finished(2, "u\x1b[2J", Outcome::Failed);
            d.finished(3, "u3", Outcome::AlreadyThere);
            // The test fills in the summary's counts by hand, and replaced keeps its default,
            // which the expected line shows as 0.
            caldav::UploadSummary s;
            s.created = 1;
            s.alreadyThere = 1;
            s.failed = 1;
            s.failedUids = {"u\x1b[2J"};
            d.ended(s);
        },
        Mode::Lines);
    EXPECT_EQ(text,
              "caldav: uploading 3 components\n"
              "caldav: 1/3 created: UID u1\n"
              "caldav: UID u?[2J: PUT: HTTP/1.1 507 Insufficient Storage\n"
              "caldav: 2/3 failed: UID u?[2J\n"
              "caldav: 3/3 already there: UID u3\n"
              "caldav: 1 created, 1 already there, 0 replaced, 1 failed\n"
              "caldav: failed: UID u?[2J\n");
}

// A terminal obeys C1 controls as it does C0 ones: 0x9B alone is a CSI to
// one of 8 bits, U+009B (C2 9B) to one of UTF-8. Well-formed text of
// other characters is shown as it is.
TEST(UploadProgress, NoControlCharacterReachesTheTerminal) {
    struct Case {
        const char* sent;
        const char* shown;
    } cases[] = {
        {"a\x1b[2Jb", "a?[2Jb"},
        {"a\x9b"
         "2Jb",
         "a?2Jb"},
        {"a\xc2\x9b"
         "2Jb",
         "a??2Jb"},
        {"\xc2\x85\xc2\x80\xc2\x9f", "??????"},
        {"\x7f\r\n\t", "????"},
        {"Z\xc3\xbcrich Caf\xc3\xa9 Stra\xc3\x9f"
         "e \xc4\x9b \xc2\xa0 \xe2\x82\xac \xf0\x9f\x93\x85",
         "Z\xc3\xbcrich Caf\xc3\xa9 Stra\xc3\x9f"
         "e \xc4\x9b \xc2\xa0 \xe2\x82\xac \xf0\x9f\x93\x85"},
        {"\xc0\x9b", "??"},            // an overlong ESC-like form
        {"\xe0\x82\x9b", "???"},       // an overlong U+009B
        {"\xed\xa0\x80", "???"},       // a surrogate
        {"\xe2\x82", "??"},            // cut short
        {"\xf4\x90\x80\x80", "????"},  // past U+10FFFF
    };
    // In Quiet mode with no summary the problem line is the whole output, so the text can be
    // compared in full.
    for (const auto& c : cases) {
        std::string text = Shown([&](caldav::ProgressDisplay& d) { d.problem(c.sent); }, Mode::Quiet);
        EXPECT_EQ(text, std::string("caldav: ") + c.shown + "\n") << c.shown;
    }
}

// The bar's full text is not compared, just the parts that hold for each run: the count 2/2 after
// the closing bracket, and "/s" with a line break right before the summary. Without that break the
// summary would continue the bar's line.
TEST(UploadProgress, TerminalBarEndsBeforeTheSummary) {
    std::string text = Shown(
        [](caldav::ProgressDisplay& d) {
            d.started(2);
            d.finished(1, "u1", Outcome::Created);
            d.finished(2, "u2", Outcome::Replaced);
            caldav::UploadSummary s;
            s.created = 1;
            s.replaced = 1;
            d.ended(s);
        },
        Mode::Terminal);
    EXPECT_NE(text.find("] 2/2 "), std::string::npos) << text;
    EXPECT_NE(text.find("/s\ncaldav: 1 created, 0 already there, 1 replaced, 0 failed\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("UID u1"), std::string::npos) << "no per-component lines on a terminal";
}

// The calls to started and finished leave no trace here, not even for the failed component; its
// UID shows through problem and through the summary's list.
TEST(UploadProgress, QuietShowsProblemsAndTheSummaryOnly) {
    std::string text = Shown(
        [](caldav::ProgressDisplay& d) {
            d.started(2);
            d.finished(1, "u1", Outcome::Created);
            d.problem("UID u2: PUT: HTTP/1.1 403 Forbidden");
            d.finished(2, "u2", Outcome::Failed);
            caldav::UploadSummary s;
            s.created = 1;
            s.failed = 1;
            s.failedUids = {"u2"};
            d.ended(s);
        },
        Mode::Quiet);
    EXPECT_EQ(text,
              "caldav: UID u2: PUT: HTTP/1.1 403 Forbidden\n"
              "caldav: 1 created, 0 already there, 0 replaced, 1 failed\n"
              "caldav: failed: UID u2\n");
}

// 25 failed UIDs give 22 lines: the totals at index 0, u0 to u19 at 1 to 20, and one line for the
// remaining 5. SummaryLines returns them without the "caldav: " prefix and line end seen in the
// display's output.
TEST(UploadProgress, LongFailureListsAreCut) {
    caldav::UploadSummary s;
    for (int i = 0; i < 25; ++i) s.failedUids.push_back("u" + std::to_string(i));
    s.failed = 25;
    auto lines = caldav::SummaryLines(s);
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines[20], "failed: UID u19");
    EXPECT_EQ(lines[21], "failed: 5 more UIDs");
}

}  // namespace
}  // namespace ovw::test
