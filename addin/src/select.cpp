// Card selection and update macros: dialogs 7002 (Select card), 7004 (Select
// cards), 7005 (Enter comment) and UPDATECARD.

#include <string>

#include "addin/src/browse.h"
#include "addin/src/cardfile.h"
#include "addin/src/dialog_controls.h"
#include "addin/src/dialogs.h"
#include "addin/src/macros.h"
#include "addin/src/settings.h"
#include "addin/src/texts.h"
#include "platform/dde/dde_client.h"

namespace ovw::addin {
namespace {

// The Cardfile field as a dialog opens: the setting, else the cardfile
// application's default cardfile.
std::string StartingCardfile() {
    std::string cardfile = ReadSetting("Cardfile", kCardfileDialogLength);
    return cardfile.empty() ? ReadDefaultCardfile() : cardfile;
}

// Runs on each change of either edit field. It searches the cardfile named in the dialog for the
// typed index and refills the card list with the matches, or with the caller's text when there are
// none to show.
void LiveSearch(DialogWindow& dialog) {
    auto& texts = Texts();
    CopyText(texts.cardfileName, dialog.ItemText(kCardfileField, kCardfileDialogLength));
    const std::string command = dde::BracedItem(dde::kSearchItem, dialog.ItemText(kIndexField, kIndexLength));
    CardfileRequest(texts.reply.data(), kLongReplySize, texts.cardfileName.data(), command.c_str());
    std::string found;
    // An empty buffer counts as no reply and shows the caller's noReply text. A reply that is
    // empty once trimmed shows blankReply instead.
    if (texts.reply[0] == '\0') {
        found = OrEmpty(Caller().noReply);
    } else {
        found = TrimTrailing(texts.reply.data());
        if (found.empty()) found = OrEmpty(Caller().blankReply);
    }
    dialog.ClearList(kCardList);
    // SplitTabList returns at least one piece even for an empty text, so the list has an entry to
    // select at position 0.
    for (const auto& card : SplitTabList(found)) dialog.AddListItem(kCardList, card);
    dialog.SelectListItem(kCardList, 0);
}

// The commands dialogs 7002 and 7004 share: Browse, OK (which keeps the
// Cardfile field, then what keep keeps) and Cancel.
template <typename Keep>
std::uint16_t CardfileDialogCommand(DialogWindow& dialog, std::uint16_t command, Keep keep) {
    if (command == kBrowse) {
        BrowseForCardfile(dialog);
        return 1;
    }
    return OkOrCancel(dialog, command, [&] {
        WriteSetting("Cardfile", dialog.ItemText(kCardfileField, kCardfileDialogLength));
        keep();
    });
}

// The two range fields and their labels change together, so they are enabled just while the range
// option is chosen.
void EnableRange(DialogWindow& dialog, bool enabled) {
    for (int id : {kFromField, kToField, kFromLabel, kToLabel}) dialog.EnableItem(id, enabled);
}

}  // namespace

std::int16_t SelectCard(OVW_HWND owner, const char* title, const char* noReply, const char* blankReply) {
    // The scope has to outlive RunDialog: SelectCardProc and LiveSearch read the three texts
    // through Caller().
    CallerTextsScope scope(title, noReply, blankReply);
    if (RunDialog(kSelectCardDialog, owner, &SelectCardProc) != IDOK) return OVW_CANCELLED;
    // The dialog hands its choice back through the Index setting, not through RunDialog. Comparing
    // it with the caller's texts tells a real card from a replacement entry. A null text compares
    // as empty, so an empty index then also gives OVW_REPLACEMENT_CHOSEN.
    const std::string index = ReadSetting("Index", kIndexLength);
    if (index == OrEmpty(blankReply) || index == OrEmpty(noReply)) return OVW_REPLACEMENT_CHOSEN;
    return 0;
}

std::uint16_t SelectCardProc(OVW_HWND handle, std::uint16_t message, std::uint16_t wparam, std::int32_t lparam) {
    DialogWindow* dialog = FindDialog(handle);
    if (!dialog) return 0;
    if (message == WM_INITDIALOG) {
        CenterWithCallerTitle(*dialog);
        // Each of these changes a field's text, and so runs a live search.
        dialog->SetItemText(kCardfileField, StartingCardfile());
        // Set after the cardfile, so that the search for this index already runs against the right
        // cardfile.
        dialog->SetItemText(kIndexField, ReadSetting("Index", kIndexLength));
        dialog->FocusItem(kIndexField, true);
        // By the Windows convention, 0 in reply to WM_INITDIALOG says that the procedure has
        // placed the focus itself.
        return 0;
    }
    if (message != WM_COMMAND) return 0;
    switch (wparam) {
    case kCardfileField:
    case kIndexField:
        // The high word of lparam carries the notification code. Notifications other than
        // EN_CHANGE are answered without a search.
        if (HighWord(lparam) == EN_CHANGE) LiveSearch(*dialog);
        return 1;
    default:
        // What is kept as Index is the text of the card list, not what was typed in the index
        // field, so a partly typed index still yields the full entry.
        return CardfileDialogCommand(*dialog, wparam,
                                     [&] { WriteSetting("Index", dialog->ItemText(kCardList, kIndexLength)); });
    }
}

std::int16_t SelectCards(OVW_HWND owner, const char* title) {
    CallerTextsScope scope(title);
    if (RunDialog(kSelectCardsDialog, owner, &SelectCardsProc) != IDOK) return OVW_CANCELLED;
    // By now the dialog has saved its settings, so they stay changed even when the result is -5.
    return EnsureCardfileOpen() ? 0 : -5;
}

std::uint16_t SelectCardsProc(OVW_HWND handle, std::uint16_t message, std::uint16_t wparam, std::int32_t) {
    DialogWindow* dialog = FindDialog(handle);
    if (!dialog) return 0;
    if (message == WM_INITDIALOG) {
        CenterWithCallerTitle(*dialog);
        dialog->SetItemText(kCardfileField, StartingCardfile());
        dialog->FocusItem(kAll, false);
        dialog->SetChecked(kAll, true);
        return 0;
    }
    if (message != WM_COMMAND) return 0;
    switch (wparam) {
    case kAll:
    case kMarked:
        // All cards and marked cards need no bounds, so the range is disabled and the focus
        // returns to the cardfile. Choosing the range does the opposite and moves to its first
        // field.
        EnableRange(*dialog, false);
        dialog->FocusItem(kCardfileField, false);
        return 1;
    case kRange:
        EnableRange(*dialog, true);
        dialog->FocusItem(kFromField, false);
        return 1;
    default:
        return CardfileDialogCommand(*dialog, wparam, [&] {
            WriteSetting("RangeFrom", dialog->ItemText(kFromField, kIndexLength));
            WriteSetting("RangeTo", dialog->ItemText(kToField, kIndexLength));
            // Stored as "1" for all cards, "2" for marked cards and "3" for the range, which is
            // the fallback when neither button is checked. RangeFrom and RangeTo are written in
            // each case, so a reader must look at Selection first.
            const char* selection = dialog->IsChecked(kAll) ? "1" : dialog->IsChecked(kMarked) ? "2" : "3";
            WriteSetting("Selection", selection);
        });
    }
}

std::int16_t EnterComment(OVW_HWND owner, const char* title) {
    CallerTextsScope scope(title);
    return RunDialog(kEnterCommentDialog, owner, &EnterCommentProc) == IDOK ? 0 : -1;
}

std::uint16_t EnterCommentProc(OVW_HWND handle, std::uint16_t message, std::uint16_t wparam, std::int32_t) {
    DialogWindow* dialog = FindDialog(handle);
    if (!dialog) return 0;
    if (message == WM_INITDIALOG) {
        CenterWithCallerTitle(*dialog);
        dialog->FocusItem(kCommentField, false);
        return 0;
    }
    if (message != WM_COMMAND) return 0;
    return OkOrCancel(*dialog, wparam, [&] {
        auto& texts = Texts();
        // The setting is written from the working copy, so both hold the same text, cut to the
        // same length.
        CopyText(texts.comment, dialog->ItemText(kCommentField, kCommentLength));
        WriteSetting("Comment", View(texts.comment));
    });
}

// Posts one line of text to the card whose index was saved last. Index and comment come from the
// settings, where SelectCard and EnterComment left them, so those run first. Returns 0,
// OVW_CARDFILE_NOT_OPEN, or -6 when the poke fails.
std::int16_t UpdateCard(const char* label, const char* document) {
    const dde::TaskDeadline deadline;
    auto& texts = Texts();
    CopyText(texts.index, ReadSetting("Index", kIndexLength));
    CopyText(texts.comment, ReadSetting("Comment", kCommentLength));
    if (!EnsureCardfileOpen()) return OVW_CARDFILE_NOT_OPEN;
    // A null label or document becomes an empty text, and the punctuation around it stays.
    const std::string posted = BuildPostedText(OrEmpty(label), OrEmpty(document), View(texts.comment));
    const std::string item = dde::BracedItem(dde::kSendIndexItem, View(texts.index));
    return CardfilePoke(texts.cardfileName.data(), item.c_str(), posted.c_str()) ? 0 : -6;
}

}  // namespace ovw::addin
