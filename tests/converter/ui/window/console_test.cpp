// The status window as a sink: how it shows the bytes it is handed, and how
// a wait for Enter ends.
#include <functional>
#include <string>

#include "converter/ui/window/console_status_sink.h"
#include "tests/converter/ui/window/gui_helpers.h"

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
// on whichever side the screen has room; where no side has room for all of
// it, it gives up width (its lines wrap) or height (it scrolls) before it
// covers the main window, and it is always wholly on the screen.
TEST(StatusWindowPlaceTest, TheFirstSideWithRoomTakesTheWindow) {
    const QRect main(100, 100, 541, 413);
    const QSize status(600, 400);
    struct Case {
        const char* what;
        QRect anchor;
        QSize size;
        QRect screen;
        QRect place;
        bool beside;  // covers none of the anchor
    };
    const Case cases[] = {
        {"room on the right", main, status, QRect(0, 0, 1920, 1080), QRect(100 + 541 + 12, 100, 600, 400), true},
        {"room only on the left", main, status, QRect(-800, 0, 1500, 1080), QRect(100 - 12 - 600, 100, 600, 400), true},
        {"room only below", main, status, QRect(0, 0, 1000, 1200), QRect(100, 100 + 413 + 12, 600, 400), true},
        {"on the right, moved up", QRect(100, 700, 541, 300), status, QRect(0, 0, 1920, 1080),
         QRect(653, 1080 - 400, 600, 400), true},
        {"narrowed on the right", QRect(0, 100, 541, 413), status, QRect(0, 0, 1024, 768),
         QRect(553, 100, 1024 - 553, 400), true},
        {"narrowed on the left", QRect(483, 100, 541, 413), status, QRect(0, 0, 1024, 768),
         QRect(0, 100, 483 - 12, 400), true},
        {"cut short below", main, status, QRect(0, 0, 800, 800), QRect(100, 525, 600, 800 - 525), true},
        {"no room anywhere", main, status, QRect(0, 0, 800, 600), QRect(200, 100, 600, 400), false},
        {"larger than the screen", QRect(0, 0, 541, 413), QSize(1200, 900), QRect(0, 0, 1024, 768),
         QRect(0, 0, 1024, 768), false},
    };
    for (const Case& c : cases) {
        const QRect place = StatusWindowPlace(c.anchor, c.size, c.screen);
        EXPECT_EQ(place, c.place) << c.what;
        EXPECT_TRUE(c.screen.contains(place)) << c.what;
        EXPECT_EQ(!place.intersects(c.anchor), c.beside) << c.what;
    }
}

// The main window goes where the status window, placed beside it later,
// has room: both wholly on the screen and apart, side by side, one above
// the other, or the status window narrowed on a screen too small for both.
TEST(StatusWindowPlaceTest, TheMainWindowLeavesRoomForTheStatusWindow) {
    const QSize main(541, 461);
    const QSize status(670, 450);
    struct Case {
        QRect screen;
        const char* arrangement;
    };
    const Case cases[] = {
        {QRect(0, 0, 1280, 900), "side by side"},
        {QRect(0, 0, 1920, 1080), "side by side"},
        {QRect(100, 30, 800, 1000), "one above the other"},
        {QRect(0, 0, 1024, 768), "status narrowed"},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.screen.width()) + "x" + std::to_string(c.screen.height());
        const QRect mainPlace(MainWindowPlace(main, status, c.screen), main);
        const QRect statusPlace = StatusWindowPlace(mainPlace, status, c.screen);
        EXPECT_TRUE(c.screen.contains(mainPlace)) << what;
        EXPECT_TRUE(c.screen.contains(statusPlace)) << what;
        EXPECT_FALSE(mainPlace.intersects(statusPlace)) << what;
        std::string arrangement = statusPlace.top() > mainPlace.bottom() ? "one above the other"
                                  : statusPlace.size() == status         ? "side by side"
                                                                         : "status narrowed";
        EXPECT_EQ(arrangement, c.arrangement) << what;
        // A pair that fits is in the middle of the screen.
        if (arrangement != "status narrowed") {
            const QRect pair = mainPlace.united(statusPlace);
            EXPECT_LE(std::abs(pair.center().x() - c.screen.center().x()), 1) << what;
            EXPECT_LE(std::abs(pair.center().y() - c.screen.center().y()), 1) << what;
        }
    }
}

}  // namespace
}  // namespace ovw
