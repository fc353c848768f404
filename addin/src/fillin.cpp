// Fill-in and fax macros: FILLIN, WINFAX and dialog 7006.

#include <unistd.h>

#include <algorithm>
#include <string>

#include "addin/src/cardfile.h"
#include "addin/src/dialog_controls.h"
#include "addin/src/dialogs.h"
#include "addin/src/macros.h"
#include "addin/src/merge.h"
#include "addin/src/settings.h"
#include "addin/src/texts.h"
#include "platform/dde/dde_client.h"

namespace ovw::addin {
namespace {

// The buffer size counts the closing NUL, so the longest directory that fits is one character
// shorter.
constexpr std::size_t kDirectoryLength = OVW_DIRECTORY_SIZE - 1;

// The card's first three fields, separated by single blanks.
std::string RecipientName(std::string fields) {
    // Turns "Ms\tAnn\tLee\tParis" into "Ms Ann Lee": the first two tabs become blanks and the
    // third ends the text. With fewer than three tabs nothing is cut off.
    std::size_t at = 0;
    for (int tab = 1; tab <= 3; ++tab) {
        at = fields.find('\t', at);
        if (at == std::string::npos) break;
        if (tab == 3) {
            fields.resize(at);
            break;
        }
        fields[at] = ' ';
    }
    return fields;
}

}  // namespace

// Returns 0 with the data file's path and folder filled in. Past the null check, each failure
// return leaves both texts empty.
std::int16_t FillIn(char* dataFile, char* directory) {
    if (!dataFile || !directory) return OVW_NO_DATA_FILE;
    dataFile[0] = '\0';
    directory[0] = '\0';
    const dde::TaskDeadline deadline;
    FileHandle file = CreateMergeDataFile(dataFile);
    if (!file) return OVW_NO_DATA_FILE;
    // A directory cut to the caller's buffer would name another directory.
    const std::string_view path(dataFile);
    const std::size_t slash = path.rfind('/');
    // For "/tmp/A.OVA" this is "/tmp/", slash included. It is a view into dataFile, so it must be
    // copied out before that buffer changes.
    const std::string_view folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
    if (folder.size() > kDirectoryLength) {
        DiscardDataFile(std::move(file), dataFile);
        return OVW_NO_DATA_FILE;
    }

    // One flag goes through all the requests and is tested once at the end; a record built from a
    // failed reply is then removed with its file.
    bool tookPlace = true;
    const char* topic = WriteDataFileHead(file.get(), &tookPlace);
    auto& texts = Texts();
    // The record carries the index as set; its fields are those of the first
    // card a search for it finds.
    CopyText(texts.index, ReadSetting("Index", kIndexLength));
    // A copy of its own, because the next request writes its reply into texts.index, where this
    // text came from.
    const std::string index(View(texts.index));
    std::string found(RequestTrimmed(texts.index.data(), kIndexReplySize, topic,
                                     dde::BracedItem(dde::kSearchItem, index), &tookPlace));
    // Without a tab, find gives npos and min keeps the whole length.
    found.resize(std::min(found.size(), found.find('\t')));
    const std::string_view fields = RequestCardFields(topic, found, &tookPlace);
    WriteRecordLine(file.get(), index, fields);
    if (!tookPlace || !CloseDataFile(std::move(file))) {
        ::unlink(dataFile);
        dataFile[0] = '\0';
        return OVW_NO_DATA_FILE;
    }
    CopyText(directory, OVW_DIRECTORY_SIZE, folder);
    return 0;
}

// The answers travel through the settings: the dialog procedure stores Name and Number on OK, and
// they are read back here.
std::int16_t WinFax(OVW_HWND owner, char* name, char* number, const char* title) {
    const CallerTextsScope scope(title);
    LoadCardfileTopic();
    CopyText(Texts().index, ReadSetting("Index", kIndexLength));
    // A dialog that could not open also ends here, with name and number left untouched.
    if (RunDialog(kWinFaxDialog, owner, &WinFaxProc) != IDOK) return OVW_CANCELLED;
    CopyText(name, OVW_NAME_SIZE, ReadSetting("Name", kIndexLength));
    std::string digits = ReadSetting("Number", kIndexLength);
    // The fax program wants the number from its first digit on.
    const std::size_t first = digits.find_first_of("0123456789");
    // "+49 30" gives "49 30"; a text without digits gives an empty number.
    CopyText(number, OVW_NAME_SIZE,
             first == std::string::npos ? std::string_view() : std::string_view(digits).substr(first));
    return 0;
}

std::uint16_t WinFaxProc(OVW_HWND handle, std::uint16_t message, std::uint16_t wparam, std::int32_t) {
    DialogWindow* dialog = FindDialog(handle);
    if (!dialog) return 0;
    if (message == WM_INITDIALOG) {
        CenterWithCallerTitle(*dialog);
        auto& texts = Texts();
        const char* topic = LoadCardfileTopic();
        CopyText(texts.index, ReadSetting("Index", kIndexLength));
        const std::string index(View(texts.index));
        dialog->SetItemText(kNameField, RecipientName(std::string(RequestCardFields(topic, index))));
        const std::string phones(
            RequestTrimmed(texts.reply.data(), kLongReplySize, topic, dde::BracedItem(dde::kPhonesItem, index)));
        dialog->ClearList(kNumberList);
        for (const auto& phone : SplitTabList(phones)) dialog->AddListItem(kNumberList, phone);
        dialog->SelectListItem(kNumberList, 0);
        // By the Windows convention, returning 0 from WM_INITDIALOG keeps the focus set here.
        dialog->FocusItem(kNameField, true);
        return 0;
    }
    if (message != WM_COMMAND) return 0;
    return OkOrCancel(*dialog, wparam, [&] {
        WriteSetting("Name", dialog->ItemText(kNameField, kIndexLength));
        WriteSetting("Number", dialog->ItemText(kNumberList, kIndexLength));
    });
}

}  // namespace ovw::addin
