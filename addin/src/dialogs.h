#pragma once
// Dialogs as the dialog procedures see them: resource templates, a window
// whose controls are addressed by their numbers, and the messages a
// procedure receives. The Qt side (dialogs_qt.cpp) builds the windows.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "addin/include/ovwami.h"

namespace ovw::addin {

// Window messages and notifications the procedures handle.
inline constexpr std::uint16_t WM_INITDIALOG = 0x0110;
inline constexpr std::uint16_t WM_COMMAND = 0x0111;
inline constexpr std::uint16_t WM_LBUTTONDOWN = 0x0201;
inline constexpr std::uint16_t EN_CHANGE = 0x0300;
inline constexpr std::uint16_t BN_CLICKED = 0;
inline constexpr std::uint16_t MK_LBUTTON = 0x0001;
inline constexpr std::uint16_t MK_RBUTTON = 0x0002;
inline constexpr std::uint16_t MK_SHIFT = 0x0004;
inline constexpr std::uint16_t MK_CONTROL = 0x0008;
inline constexpr std::uint16_t MK_MBUTTON = 0x0010;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int kNoControl = -1;  // labels without a number

enum class ControlKind { Label, RightLabel, Icon, Edit, DropDownList, DefaultButton, Button, Radio, CheckBox };

enum ControlFlags : std::uint32_t {
    kNoFlags = 0,
    kUpperCase = 1,    // typing is converted to upper case
    kAutoHScroll = 2,  // the field scrolls; without it typing stops at its width
    kHidden = 4,
    kWraps = 8,
};

struct ControlTemplate {
    ControlKind kind;
    int id;
    std::string_view text;
    int x, y, width, height;  // dialog units
    std::uint32_t flags = kNoFlags;
};

struct DialogTemplate {
    int id;
    std::string_view caption;
    int width, height;  // dialog units
    std::span<const ControlTemplate> controls;
};

inline constexpr std::string_view kDialogFont = "MS Sans Serif";
inline constexpr int kDialogFontPoints = 8;

// The dialog resources 7001, 7002, 7004, 7005 and 7006; nullptr for others.
const DialogTemplate* FindDialogTemplate(int id);

inline std::uint32_t MakeLong(std::uint16_t low, std::uint16_t high) {
    return static_cast<std::uint32_t>(low) | static_cast<std::uint32_t>(high) << 16;
}
inline std::uint16_t HighWord(std::int32_t value) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) >> 16);
}
inline std::uint16_t LowWord(std::int32_t value) { return static_cast<std::uint16_t>(value); }

// An open dialog, as its procedure works on it.
class DialogWindow {
public:
    virtual ~DialogWindow() = default;
    virtual void SetCaption(std::string_view text) = 0;
    // Text of an edit field or label, or the selected item of a list; at most
    // maxLength characters.
    virtual std::string ItemText(int id, std::size_t maxLength) = 0;
    virtual void SetItemText(int id, std::string_view text) = 0;
    virtual void ClearList(int id) = 0;
    virtual void AddListItem(int id, std::string_view text) = 0;
    virtual void SelectListItem(int id, int index) = 0;
    virtual void EnableItem(int id, bool enabled) = 0;
    virtual void ShowItem(int id, bool shown) = 0;
    virtual bool IsChecked(int id) = 0;
    virtual void SetChecked(int id, bool checked) = 0;
    // Focus to a control (its whole text selected when asked); 0 is the dialog.
    virtual void FocusItem(int id, bool selectAll) = 0;
    // Number of the control under a point in dialog pixels, or 0.
    virtual int ItemAt(int x, int y) = 0;
    // Centres the dialog on the screen (CenterDialog).
    virtual void Center() = 0;
    virtual void End(int result) = 0;
};

// Shows dialog templateId modally and sends its messages to proc. Returns the
// value given to End, or -1 when the dialog cannot be shown.
int RunDialog(int templateId, OVW_HWND owner, OVW_DLGPROC proc);

// The open dialog with this handle, or nullptr.
DialogWindow* FindDialog(OVW_HWND handle);

// Centres a dialog on the screen.
void CenterDialog(DialogWindow& dialog);

// Centres a dialog and captions it with the title its export was given.
void CenterWithCallerTitle(DialogWindow& dialog);

// OK keeps what the dialog shows (keep) and ends the dialog with IDOK; Cancel
// ends it with IDCANCEL. Returns 1 when command was one of the two, else 0.
template <typename Keep>
std::uint16_t OkOrCancel(DialogWindow& dialog, std::uint16_t command, Keep keep) {
    if (command == IDOK) {
        keep();
        dialog.End(IDOK);
        return 1;
    }
    if (command == IDCANCEL) {
        dialog.End(IDCANCEL);
        return 1;
    }
    return 0;
}

}  // namespace ovw::addin
