// The install macro and dialog 7001, shown offscreen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cstdlib>

#include "addin/src/macros.h"
#include "addin/src/settings.h"
#include "addin/src/version_resource.h"
#include "tests/addin/dialog_driver.h"
#include "tests/addin/support.h"

namespace ovw::addin {
namespace {

using ovw::test::Control;
using ovw::test::WhenDialogOpens;

// Runs the install macro with its dialog offscreen and checks its result, the WinFaxSwitch setting
// it leaves and what the controls showed. Install does not return while its dialog is open, so a
// test first hands its steps to WhenDialogOpens, whose timer runs them inside the dialog's event
// loop. The steps must end by closing the dialog, with button 1 for OK or 2 for Cancel, or the
// test would hang. What they see goes into locals that are checked after Install returns. The
// VersionText tests need no dialog.
class InstallDialogTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("OVW_WINDIR", dir_.path().c_str(), 1); }
    ovw::test::TempDir dir_;
};

TEST_F(InstallDialogTest, CheckBoxFollowsWinFaxSwitchAndOkWritesIt) {
    struct Case {
        const char* stored;  // nullptr: no setting
        bool ticked;
        bool click;  // toggle the check box before OK
        const char* written;
    };
    // A stored "7" ticks the box just as "1" does, and OK then writes "1": the new value comes
    // from the box, not from the old text. With no setting the box is clear, and OK still writes
    // "0".
    const Case cases[] = {{nullptr, false, false, "0"},
                          {"1", true, false, "1"},
                          {"7", true, false, "1"},
                          {"0", false, true, "1"},
                          {"1", true, true, "0"}};
    for (const auto& c : cases) {
        // Each round leaves a setting behind, so the file is removed to give the next one a known
        // start.
        std::filesystem::remove(dir_ / "ORVELLA.INI");
        if (c.stored) {
            ASSERT_TRUE(WriteSetting("WinFaxSwitch", c.stored));
        }
        // Starts as the opposite of what is expected, so the check fails if the steps never ran.
        bool seenTicked = !c.ticked;
        WhenDialogOpens(7001, [&](QDialog& dialog) {
            auto* box = Control<QCheckBox>(dialog, 3007);
            seenTicked = box->isChecked();
            if (c.click) QTest::mouseClick(box, Qt::LeftButton);
            Control<QPushButton>(dialog, 1)->click();
        });
        EXPECT_EQ(Install(0), 1);
        EXPECT_EQ(seenTicked, c.ticked) << (c.stored ? c.stored : "missing");
        EXPECT_EQ(ReadSetting("WinFaxSwitch", 10), c.written);
    }
}

TEST_F(InstallDialogTest, CancelWritesNothing) {
    ASSERT_TRUE(WriteSetting("WinFaxSwitch", "1"));
    WhenDialogOpens(7001, [](QDialog& dialog) {
        // The box is changed before Cancel, so the unchanged "1" below shows that the click alone
        // stores nothing.
        QTest::mouseClick(Control<QCheckBox>(dialog, 3007), Qt::LeftButton);
        Control<QPushButton>(dialog, 2)->click();
    });
    EXPECT_EQ(Install(0), 0);
    EXPECT_EQ(ReadSetting("WinFaxSwitch", 10), "1");

    WhenDialogOpens(7001, [](QDialog& dialog) { dialog.reject(); });  // Esc or the close box
    EXPECT_EQ(Install(0), 0);
}

TEST_F(InstallDialogTest, CtrlClickOnTheIconRevealsTheVersion) {
    struct Case {
        Qt::KeyboardModifiers keys;
        bool onIcon;
        bool revealed;
    };
    // Ctrl must be the only modifier. Ctrl with Shift reveals nothing, so testing for the Ctrl bit
    // alone would be too loose.
    const Case cases[] = {{Qt::ControlModifier, true, true},
                          {Qt::NoModifier, true, false},
                          {Qt::ControlModifier | Qt::ShiftModifier, true, false},
                          {Qt::ControlModifier, false, false}};
    for (const auto& c : cases) {
        bool visible = !c.revealed;
        QString text;
        QRect label, area;
        Qt::Alignment alignment;
        WhenDialogOpens(7001, [&](QDialog& dialog) {
            auto* icon = Control<QLabel>(dialog, 4008);
            const QPoint at = c.onIcon ? icon->geometry().center() : QPoint(dialog.width() / 2, dialog.height() - 3);
            // The click goes to the dialog itself, at a point in the dialog's coordinates, and not
            // to the icon's label.
            QTest::mouseClick(&dialog, Qt::LeftButton, c.keys, at);
            auto* version = Control<QLabel>(dialog, 9101);
            // Read while the dialog is open, because a child of a hidden window never counts as
            // visible.
            visible = version->isVisible();
            text = version->text();
            label = version->geometry();
            area = dialog.rect();
            alignment = version->alignment();
            Control<QPushButton>(dialog, 2)->click();
        });
        EXPECT_EQ(Install(0), 0);
        EXPECT_EQ(visible, c.revealed) << int(c.keys) << " on icon " << c.onIcon;
        if (c.revealed) {
            EXPECT_EQ(text, "2.0.0.10");
            EXPECT_TRUE(alignment & Qt::AlignRight);
            EXPECT_GT(label.left(), area.width() / 2);
            EXPECT_GT(label.top(), area.height() / 2);
        }
    }
}

TEST_F(InstallDialogTest, DialogIsCentredAndLaidOutInDialogUnits) {
    QRect frame, ok, cancel, screen;
    int dialog_width = 0;
    QString caption;
    WhenDialogOpens(7001, [&](QDialog& dialog) {
        frame = dialog.frameGeometry();
        caption = dialog.windowTitle();
        dialog_width = dialog.width();
        ok = Control<QPushButton>(dialog, 1)->geometry();
        cancel = Control<QPushButton>(dialog, 2)->geometry();
        screen = QGuiApplication::primaryScreen()->geometry();
        EXPECT_TRUE(Control<QPushButton>(dialog, 1)->isDefault());
        Control<QPushButton>(dialog, 2)->click();
    });
    Install(0);
    EXPECT_EQ(caption, "Install Orvella macros");
    // One pixel of tolerance covers the rounding when an odd remainder is halved.
    EXPECT_NEAR(frame.left(), (screen.width() - frame.width()) / 2, 1);
    EXPECT_NEAR(frame.top(), (screen.height() - frame.height()) / 2, 1);
    // OK at (135, 5) and Cancel at (135, 21), both 40 x 14 units.
    EXPECT_EQ(ok.left(), cancel.left());
    EXPECT_EQ(ok.size(), cancel.size());
    // Ratios do not depend on the size of a dialog unit in pixels. The tops differ by 21 - 5 = 16
    // units against a height of 14, about 1.14, and the left edge is at 135 of 180 units, or 0.75.
    EXPECT_NEAR(double(cancel.top() - ok.top()) / ok.height(), 16.0 / 14.0, 0.1);
    EXPECT_NEAR(double(ok.left()) / dialog_width, 135.0 / 180.0, 0.02);
}

TEST(VersionText, ReadsTheFileVersionOfTheResource) {
    char buffer[16];
    EXPECT_STREQ(VersionText(buffer), "2.0.0.10");
    struct Case {
        std::uint32_t ms, ls;
        const char* text;
    };
    // Each 32-bit number holds two parts, high half first: 0x00010002 gives 1.2. A part keeps at
    // most three digits, so 0x03E8 = 1000 becomes 100 and 0xFFFF = 65535 becomes 655.
    const Case cases[] = {{0x00010002, 0x00030004, "1.2.3.4"}, {0x03E80000, 0xFFFF0007, "100.0.655.7"}};
    for (const auto& c : cases) EXPECT_EQ(VersionTextOf(MakeVersionResource(c.ms, c.ls, 9, 9)), c.text);
}

TEST(VersionText, EmptyForAnythingButAVersionBlock) {
    auto block = MakeVersionResource(0x00020000, 10, 0, 0);
    auto wrongKey = block;
    wrongKey[4] = 'X';
    EXPECT_EQ(VersionTextOf(wrongKey), "");
    EXPECT_EQ(VersionTextOf(std::span(block).first(30)), "");
    EXPECT_EQ(VersionTextOf({}), "");
}

}  // namespace
}  // namespace ovw::addin
