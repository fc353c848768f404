// The status window as a sink: how it shows the bytes it is handed, and how
// a wait for Enter ends.
#include <functional>
#include <string>

#include "converter/ui/window/console_status_sink.h"
#include "tests/converter/gui/gui_helpers.h"

namespace ovw {
namespace {

TEST(ConsoleStatusSinkTest, TextsShowAsUtf8WhenTheyAreAndAsLatin1Otherwise) {
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string shown;
    };
    const Case cases[] = {
        {"plain ASCII", "CAL.APP", u"CAL.APP"},
        {"a UTF-8 file name",
         "/data/Gr\xC3\xB6\xC3\x9F"
         "e/Caf\xC3\xA9.app",
         u"/data/Größe/Café.app"},
        {"a UTF-8 name beyond Latin-1", "/data/\xD0\x9A\xD0\xB0\xD0\xBB/\xE2\x82\xAC.app", u"/data/Кал/€.app"},
        {"a DOS text",
         "Caf\xE9 mit M\xFC"
         "de",
         u"Café mit Müde"},
        {"a lead byte without its follower", "\xC3(", u"Ã("},
        {"a sequence cut at the end", "Caf\xC3", u"CafÃ"},
        {"an overlong form", "\xC0\xAF", u"À¯"},
    };
    for (const Case& c : cases) {
        ConsoleStatusSink sink;
        sink.setTitle(c.bytes);
        sink.write(c.bytes);
        ASSERT_NE(sink.window(), nullptr) << c.what;
        EXPECT_EQ(sink.window()->toPlainText(), QString::fromStdU16String(c.shown)) << c.what;
        EXPECT_EQ(sink.window()->windowTitle(), QString::fromStdU16String(c.shown)) << c.what;
    }
}

// Enter, or the user closing the status window, lets the run go on; the
// program ending while the run waits stops it, and so does every later wait.
TEST(ConsoleStatusSinkTest, AWaitEndedByTheProgramEndingAbandonsTheRun) {
    struct Case {
        const char* what;
        std::function<void(ConsoleStatusSink&)> duringWait;
        bool abandoned;
    };
    const Case cases[] = {
        {"Enter typed", [](ConsoleStatusSink& s) { QTest::keyClick(s.window(), Qt::Key_Return); }, false},
        {"status window closed", [](ConsoleStatusSink& s) { s.window()->close(); }, false},
        {"Exit pressed", [](ConsoleStatusSink& s) { s.destroyWindow(); }, true},
        {"main window closed", [](ConsoleStatusSink& s) { s.programEnding(); }, true},
    };
    for (const Case& c : cases) {
        ConsoleStatusSink sink;
        sink.write("Press any key");
        auto acted = test::WhenReady([&sink] { return sink.waiting() && sink.window()->readingLine(); },
                                     [&sink, &c] { c.duringWait(sink); });
        if (c.abandoned) {
            EXPECT_THROW(sink.waitForEnter(), RunAbandoned) << c.what;
            EXPECT_THROW(sink.waitForEnter(), RunAbandoned) << c.what;
        } else {
            EXPECT_NO_THROW(sink.waitForEnter()) << c.what;
        }
        EXPECT_TRUE(*acted) << c.what;
        EXPECT_FALSE(sink.waiting()) << c.what;
    }
}

// The status window opens beside the main window and covers none of it,
// on whichever side the screen has room.
TEST(BesidePositionTest, TheFirstSideWithRoomTakesTheWindow) {
    const QRect main(100, 100, 541, 413);
    const QSize status(600, 400);
    struct Case {
        const char* what;
        QRect screen;
        QPoint at;
    };
    const Case cases[] = {
        {"room on the right", QRect(0, 0, 1920, 1080), QPoint(100 + 541 + 12, 100)},
        {"room only on the left", QRect(-800, 0, 1500, 1080), QPoint(100 - 12 - 600, 100)},
        {"room only below", QRect(0, 0, 1000, 1200), QPoint(100, 100 + 413 + 12)},
        {"no room anywhere", QRect(0, 0, 800, 600), QPoint(200, 100)},
    };
    for (const Case& c : cases) {
        const QPoint at = BesidePosition(main, status, c.screen);
        EXPECT_EQ(at, c.at) << c.what;
        if (std::string(c.what) != "no room anywhere") {
            EXPECT_FALSE(QRect(at, status).intersects(main)) << c.what;
        }
        EXPECT_TRUE(c.screen.contains(QRect(at, status))) << c.what;
    }
}

}  // namespace
}  // namespace ovw
