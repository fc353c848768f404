// Browse in the Select card dialog with the stand-in dialog library present.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>

#include "addin/src/macros.h"
#include "addin/src/settings.h"
#include "tests/addin/dialog_driver.h"
#include "tests/addin/support.h"

namespace ovw::addin {
namespace {

using ovw::test::Control;
using ovw::test::WhenDialogOpens;

// The steps for both dialogs run inside nested modal event loops, so each is armed before the call
// that blocks on its dialog.
TEST(Browse, ChosenFileGoesIntoTheCardfileFieldAndStartsASearch) {
    ovw::test::TempDir dir;
    ::setenv("OVW_WINDIR", dir.path().c_str(), 1);
    ovw::test::PrivateBus bus;
    ovw::test::ScriptedServer server;
    const auto chosen = (dir / "names.ovc").string();
    ovw::test::WriteFile(chosen, "");
    // The server takes no other card topic, so a search still aimed at start.ovc could not bring
    // back SMITH.
    server.SetTopic(chosen);
    server.SetRequestReply("search {}", "SMITH");
    WriteSetting("Cardfile", (dir / "start.ovc").string());

    QString startDirectory, title, field;
    WhenDialogOpens(7002, [&](QDialog& dialog) {
        // This text differs from the saved Cardfile setting, so the directory check below shows
        // that Browse starts from the setting's folder, not from the field.
        Control<QLineEdit>(dialog, 1001)->setText("TYPED BUT NOT THE START");
        WhenDialogOpens("OpenDlg", [&](QDialog& open) {
            auto& files = static_cast<QFileDialog&>(open);
            title = files.windowTitle();
            startDirectory = files.directory().absolutePath();
            files.selectFile(QString::fromStdString(chosen));
            // Queued, so the dialog closes only after these steps have returned to its event loop;
            // invoking by name also reaches accept, which QFileDialog declares protected.
            QMetaObject::invokeMethod(&files, "accept", Qt::QueuedConnection);
        });
        Control<QPushButton>(dialog, 101)->click();
        // Read after click() returns, when the Open dialog has closed and its choice should be in
        // the field.
        field = Control<QLineEdit>(dialog, 1001)->text();
        Control<QPushButton>(dialog, 1)->click();
    });
    EXPECT_EQ(SelectCard(0, "t", "(none)", "(blank)"), 0);
    EXPECT_EQ(title, "Open");
    EXPECT_EQ(startDirectory.toStdString(), dir.path().string());
    EXPECT_EQ(field.toStdString(), chosen);
    EXPECT_EQ(ReadSetting("Index", 53), "SMITH") << "the new cardfile was searched";
    EXPECT_EQ(ReadSetting("Cardfile", 143), chosen);
}

}  // namespace
}  // namespace ovw::addin
