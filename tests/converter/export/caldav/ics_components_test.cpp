// An .ics read back into the components an export sink received.

#include <gtest/gtest.h>

#include <sstream>

#include "converter/export/caldav/ics_components.h"
#include "tests/converter/export/caldav/upload_samples.h"

namespace ovw::test {
namespace {

TEST(IcsComponents, GivesBackWhatTheExportWrote) {
    std::istringstream in(IcsText(Sample()));
    RecordingSink r;
    caldav::ReadIcsComponents(in, r);
    EXPECT_EQ(r.begins, 1);
    EXPECT_EQ(r.ends, 1);
    EXPECT_EQ(r.zone, kZone);
    const auto sent = Sample();
    ASSERT_EQ(r.got.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(r.got[i].uid, sent[i].uid);
        EXPECT_EQ(r.got[i].kind, sent[i].kind);
        EXPECT_EQ(r.got[i].text, sent[i].text);
    }
}

// Folded UIDs, a UID inside a nested alarm, bare LF line ends, lower-case
// names and components the upload does not send.
TEST(IcsComponents, FoldsNestingAndLineEnds) {
    std::istringstream in(
        "BEGIN:VCALENDAR\nVERSION:2.0\n"
        "BEGIN:VJOURNAL\nUID:journal\nEND:VJOURNAL\n"
        "begin:vevent\nUID:first-\n part\nBEGIN:VALARM\nUID:alarm\nEND:VALARM\nSUMMARY:x\nend:vevent\n"
        "BEGIN:VTODO\nUID;X-P=1:todo\nEND:VTODO\n"
        "BEGIN:VEVENT\nSUMMARY:no uid\nEND:VEVENT\n"
        "END:VCALENDAR\n");
    RecordingSink r;
    caldav::ReadIcsComponents(in, r);
    ASSERT_EQ(r.got.size(), 3u);
    EXPECT_EQ(r.got[0].uid, "first-part");
    EXPECT_EQ(r.got[0].kind, "VEVENT");
    EXPECT_EQ(r.got[0].text,
              "begin:vevent\r\nUID:first-\r\n part\r\nBEGIN:VALARM\r\nUID:alarm\r\nEND:VALARM\r\nSUMMARY:x\r\n"
              "end:vevent\r\n");
    EXPECT_EQ(r.got[1].uid, "todo");
    EXPECT_EQ(r.got[1].kind, "VTODO");
    EXPECT_EQ(r.got[2].uid, "");
    EXPECT_TRUE(r.zone.empty());
}

}  // namespace
}  // namespace ovw::test
