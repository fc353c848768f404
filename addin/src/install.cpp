// The install macro and its dialog 7001.

#include "addin/src/dialog_controls.h"
#include "addin/src/dialogs.h"
#include "addin/src/macros.h"
#include "addin/src/settings.h"
#include "addin/src/version_resource.h"

namespace ovw::addin {
namespace {

// Left button with Ctrl, and no other button or key.
constexpr std::uint16_t kRevealKeys = MK_LBUTTON | MK_CONTROL;

}  // namespace

// Gives 1 for OK, 0 for any other way of closing, and 0xFF00 (-256 as a signed value) when the
// dialog could not run, the same value the export gives on an exception.
std::int16_t Install(OVW_HWND owner) {
    const int result = RunDialog(kInstallDialog, owner, &InstallProc);
    if (result == -1) return static_cast<std::int16_t>(0xFF00);
    return result == IDOK ? 1 : 0;
}

std::uint16_t InstallProc(OVW_HWND handle, std::uint16_t message, std::uint16_t wparam, std::int32_t lparam) {
    DialogWindow* dialog = FindDialog(handle);
    if (!dialog) return 0;
    switch (message) {
    case WM_INITDIALOG:
        CenterDialog(*dialog);
        dialog->SetChecked(kWinFaxCheck, ReadSettingInt("WinFaxSwitch") != 0);
        return 1;
    case WM_LBUTTONDOWN:
        if (wparam == kRevealKeys) {
            // The position is packed with x in the low word and y in the high word. Both are
            // signed, so 0xFFFF has to become -1 and not 65535.
            const auto x = static_cast<std::int16_t>(LowWord(lparam));
            const auto y = static_cast<std::int16_t>(HighWord(lparam));
            if (dialog->ItemAt(x, y) == kIcon) {
                char version[16];
                dialog->SetItemText(kVersionLabel, VersionText(version));
                dialog->ShowItem(kVersionLabel, true);
            }
        }
        return 1;
    case WM_COMMAND:
        // Stored as "1" or "0" because WM_INITDIALOG reads the setting back as a number and ticks
        // the box for anything but zero.
        OkOrCancel(*dialog, wparam, [&] { WriteSetting("WinFaxSwitch", dialog->IsChecked(kWinFaxCheck) ? "1" : "0"); });
        return 1;
    default: return 0;
    }
}

}  // namespace ovw::addin
