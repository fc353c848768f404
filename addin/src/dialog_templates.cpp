/*
 * Describes the add-in's dialogs as constant tables, in dialog units, and finds them by number. A
 * dialog's entry points to its table of controls, which the window code walks from first to last
 * to build the window. The order of rows therefore carries meaning: a plain label serves the
 * control right after it, so its "&" letter moves the focus there. The helpers at the end place an
 * open dialog and caption it for the calling export.
 */
#include "addin/src/dialogs.h"

#include "addin/src/dialog_controls.h"
#include "addin/src/texts.h"

namespace ovw::addin {
namespace {

using K = ControlKind;

// The version label is built hidden and appears only after a ShowItem call.
constexpr ControlTemplate kInstall[] = {
    {K::Icon, kIcon, "", 5, 10, 18, 20},
    {K::Label, kNoControl,
     "This procedure installs menu items which allow you to access Orvella for Windows cardfiles from Ami Pro", 30, 5,
     100, 35, kWraps},
    {K::CheckBox, kWinFaxCheck, "Install &Winfax macros", 35, 40, 85, 10},
    {K::DefaultButton, IDOK, "OK", 135, 5, 40, 14},
    {K::Button, IDCANCEL, "Cancel", 135, 21, 40, 14},
    {K::RightLabel, kVersionLabel, "0.0.0.0", 120, 42, 55, 8, kHidden},
};

// The Cardfile fields keep the case of what is typed: paths name
// files on a file system that tells cases apart.
constexpr ControlTemplate kSelectCard[] = {
    {K::Label, kNoControl, "Card&file:", 5, 7, 28, 8},   {K::Edit, kCardfileField, "", 35, 5, 145, 12},
    {K::Label, kNoControl, "&Index:", 5, 22, 28, 8},     {K::Edit, kIndexField, "", 35, 20, 145, 12},
    {K::Label, kNoControl, "&Card:", 5, 37, 28, 8},      {K::DropDownList, kCardList, "", 35, 35, 145, 70},
    {K::DefaultButton, IDOK, "OK", 185, 5, 40, 14},      {K::Button, IDCANCEL, "Cancel", 185, 21, 40, 14},
    {K::Button, kBrowse, "&Browse...", 185, 37, 40, 14},
};

// The labels have numbers here, unlike those of Select card, because only numbered controls can be
// reached by EnableItem or found by ItemAt.
constexpr ControlTemplate kSelectCards[] = {
    {K::Label, kCardfileLabel, "Card&file:", 15, 7, 28, 8},
    {K::Edit, kCardfileField, "", 45, 5, 145, 12},
    {K::Radio, kAll, "&All", 5, 20, 60, 12},
    {K::Radio, kMarked, "&Marked", 5, 40, 60, 12},
    {K::Radio, kRange, "Index &range", 5, 60, 60, 12},
    {K::Label, kFromLabel, "Fr&om:", 15, 77, 28, 8},
    {K::Edit, kFromField, "", 45, 75, 145, 12},
    {K::Label, kToLabel, "&To:", 15, 92, 28, 8},
    {K::Edit, kToField, "", 45, 90, 145, 12},
    {K::DefaultButton, IDOK, "OK", 195, 5, 40, 14},
    {K::Button, IDCANCEL, "Cancel", 195, 21, 40, 14},
    {K::Button, kBrowse, "&Browse...", 195, 37, 40, 14},
};

// The explanatory label stands last so that it does not come between "Co&mment:" and its field and
// take over as the field's label.
constexpr ControlTemplate kEnterComment[] = {
    {K::Label, kNoControl, "Co&mment:", 5, 22, 33, 8},
    {K::Edit, kCommentField, "", 40, 20, 145, 12, kAutoHScroll},
    {K::DefaultButton, IDOK, "OK", 190, 5, 40, 14},
    {K::Button, IDCANCEL, "Cancel", 190, 21, 40, 14},
    {K::Label, kNoControl, "Enter any comments you want to post to the card", 5, 7, 180, 8},
};

// The list's height of 70 runs past the dialog's 40 units; the window code gives the closed list
// its natural height instead.
constexpr ControlTemplate kWinFax[] = {
    {K::Label, kNoControl, "&Name:", 5, 7, 28, 8},    {K::Edit, kNameField, "", 35, 5, 145, 12},
    {K::Label, kNoControl, "Nu&mber:", 5, 22, 28, 8}, {K::DropDownList, kNumberList, "", 35, 20, 145, 70},
    {K::DefaultButton, IDOK, "OK", 185, 5, 40, 14},   {K::Button, IDCANCEL, "Cancel", 185, 21, 40, 14},
};

// Each span takes its length from the array, so a new control row needs no count changed here.
constexpr DialogTemplate kDialogs[] = {
    {kInstallDialog, "Install Orvella macros", 180, 55, kInstall},
    {kSelectCardDialog, "Select card", 230, 55, kSelectCard},
    {kSelectCardsDialog, "Select cards", 240, 110, kSelectCards},
    {kEnterCommentDialog, "Enter comment", 235, 40, kEnterComment},
    {kWinFaxDialog, "Verify recipient info", 230, 40, kWinFax},
};

}  // namespace

const DialogTemplate* FindDialogTemplate(int id) {
    for (const auto& dialog : kDialogs)
        if (dialog.id == id) return &dialog;
    return nullptr;
}

void CenterDialog(DialogWindow& dialog) { dialog.Center(); }

// The template's caption is replaced in every case, whatever title the export received.
void CenterWithCallerTitle(DialogWindow& dialog) {
    CenterDialog(dialog);
    dialog.SetCaption(OrEmpty(Caller().title));
}

}  // namespace ovw::addin
