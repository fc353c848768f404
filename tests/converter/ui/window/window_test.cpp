// The main window: its controls, the file dialogs, the default target name
// and the checks made before a run.
#include <QCalendarWidget>
#include <QComboBox>
#include <QCompleter>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <filesystem>
#include <fstream>

#include "converter/ui/window/bevel_panel.h"
#include "converter/ui/window/spin_button.h"
#include "tests/converter/ui/window/gui_helpers.h"

namespace ovw {
namespace {

using test::AnswerMessage;
using test::AnswerNext;

// The stream is a temporary, so it is closed and its bytes are on disk when the statement ends,
// before a test clicks anything. An existing file is cut to the new bytes. A failed open goes
// unreported, so the folder must already exist.
void Touch(const std::string& path, const std::string& bytes = "x") { std::ofstream(path, std::ios::binary) << bytes; }

// A file that can't be opened reads as an empty string, so comparing with known content also fails
// when the file has been removed.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Adds nothing to the shared fixture; the separate name gives these tests their own suite.
class WindowTest : public test::MainWindowTest {};

TEST_F(WindowTest, FormCreateSetsTheDefaults) {
    EXPECT_EQ(window->windowTitle(), "Orvella DOS to Orvella Windows Calendar Conversion Utility");
    EXPECT_EQ(window->size(), QSize(541, 461));
    // Qt has no flag for a fixed size: equal minimum and maximum sizes are what keep the user from
    // resizing the window.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

    // Later tests choose entries by index, so they rest on this order: 0 to 2 are the conversions
    // to OVW, 3 to 6 the exports to iCalendar. A new entry in the middle would shift them all.
    ASSERT_EQ(window->cmb_SelectConversion->count(), 7);
    EXPECT_EQ(window->cmb_SelectConversion->itemText(0), "OV Classic Calendar to OVW Calendar");
    EXPECT_EQ(window->cmb_SelectConversion->itemText(1), "OV+ Calendar to OVW Calendar");
    EXPECT_EQ(window->cmb_SelectConversion->itemText(2), "OV 2.0 Calendar/ToDo to OVW Calendar");
    // The exports follow the conversions.
    EXPECT_EQ(window->cmb_SelectConversion->itemText(3), "OV Classic Calendar to iCalendar (.ics)");
    EXPECT_EQ(window->cmb_SelectConversion->itemText(4), "OV+ Calendar to iCalendar (.ics)");
    EXPECT_EQ(window->cmb_SelectConversion->itemText(5), "OV 2.0 Calendar/ToDo to iCalendar (.ics)");
    EXPECT_EQ(window->cmb_SelectConversion->itemText(6), "OVW Calendar/ToDo to iCalendar (.ics)");
    EXPECT_FALSE(window->cmb_SelectConversion->isEditable());
    EXPECT_EQ(window->cmb_SelectConversion->currentIndex(), 2);

    // The range runs from 1 January of the opening day's year to that day. These constants hold
    // only while the fixture opens the window on 4 July 1995 and not on the clock's date.
    EXPECT_EQ(window->fld_StartDate->text(), "01/01/1995");
    EXPECT_EQ(window->fld_EndDate->text(), "07/04/1995");
    EXPECT_TRUE(window->fld_StartDate->isReadOnly());
    EXPECT_TRUE(window->fld_EndDate->isReadOnly());
    EXPECT_FALSE(window->CalPanel->isVisible());
    // The end date counts as the active field even though the picker is hidden and the focus is on
    // the conversion list.
    EXPECT_EQ(window->activeField(), TMain::DateField::End);
    EXPECT_EQ(QApplication::focusWidget(), window->cmb_SelectConversion);
    EXPECT_EQ(window->Calendar->firstDayOfWeek(), Qt::Sunday);
    EXPECT_EQ(window->GroupBox1->palette().color(QPalette::Window), QColor(192, 192, 192));

    // The exports' choices start at code page 437 and floating times.
    EXPECT_EQ(window->cmb_CodePage->currentData().toInt(), 437);
    EXPECT_FALSE(window->cmb_CodePage->isEditable());
    EXPECT_EQ(window->cmb_TimeZone->currentText(), "floating local time");
    EXPECT_TRUE(window->cmb_TimeZone->isEditable());
}

TEST_F(WindowTest, ControlsSitWhereTheFormPlacesThemWithTheirCaptions) {
    struct Placed {
        QWidget* control;
        QRect client;
        QString caption;
    };
    TMain& w = *window;
    w.CalPanel->show();  // its children report their place only when shown
    // Each rectangle is x, y, width and height, measured from the window's top left corner and not
    // from the control's parent. An empty caption means that the caption is not compared.
    const Placed table[] = {
        {w.GroupBox1, {10, 24, 516, 162}, ""},
        {w.Label1, {18, 40, 110, 16}, "&Conversion Type"},
        {w.cmb_SelectConversion, {20, 63, 351, 24}, ""},
        {w.pb_SelectInput, {20, 100, 163, 30}, "Select &Source File ..."},
        {w.fld_InputFile, {200, 103, 311, 25}, ""},
        {w.pb_SelectOutput, {20, 140, 166, 30}, "Select &Target File ..."},
        {w.fld_OutputFile, {200, 144, 311, 25}, ""},
        {w.Panel1, {10, 195, 175, 100}, ""},
        {w.Label2, {20, 200, 76, 17}, "Date Range"},
        {w.Label3, {20, 227, 37, 16}, "&From:"},
        {w.Label4, {20, 259, 20, 16}, "T&o:"},
        {w.fld_StartDate, {65, 223, 100, 24}, ""},
        {w.fld_EndDate, {65, 254, 100, 24}, ""},
        {w.CalPanel, {188, 195, 305, 153}, ""},
        {w.FullDate, {204, 203, 161, 16}, ""},
        {w.Calendar, {191, 224, 209, 120}, ""},
        {w.SpinButton1, {398, 225, 20, 41}, ""},
        {w.Month, {420, 239, 60, 16}, "-/+ Month"},
        {w.SpinButton2, {398, 304, 20, 40}, ""},
        {w.Label5, {420, 321, 51, 16}, "-/+ Year"},
        {w.Panel2, {10, 356, 516, 40}, ""},
        {w.Label6, {20, 368, 72, 16}, "Code &Page:"},
        {w.cmb_CodePage, {95, 364, 170, 24}, ""},
        {w.Label7, {280, 368, 72, 16}, "Time &Zone:"},
        {w.cmb_TimeZone, {355, 364, 161, 24}, ""},
        {w.pb_Convert, {10, 404, 125, 30}, "Convert"},
        {w.pb_Exit, {402, 404, 125, 30}, "Exit"},
    };
    for (const Placed& p : table) {
        // Mapping through the parents puts nested controls and direct children on the same scale.
        // The picker panel is expected at 188, 195 and its calendar at 191, 224, which is 3 to the
        // right and 29 down inside the panel.
        QRect at(p.control->mapTo(&w, QPoint(0, 0)), p.control->size());
        EXPECT_EQ(at, p.client) << p.control->objectName().toStdString();
        QString caption;
        // Labels and push buttons return their text with the ampersand of the shortcut still in
        // it, so the table spells it out too. Other controls leave the caption empty.
        if (auto* label = qobject_cast<QLabel*>(p.control)) caption = label->text();
        if (auto* button = qobject_cast<QPushButton*>(p.control)) caption = button->text();
        if (!p.caption.isEmpty()) {
            EXPECT_EQ(caption, p.caption) << p.control->objectName().toStdString();
        }
    }
    // A label can't take the focus itself: its shortcut letter moves the focus to its buddy.
    // Without these links Alt+F, for example, would not reach the start date.
    EXPECT_EQ(w.Label1->buddy(), w.cmb_SelectConversion);
    EXPECT_EQ(w.Label3->buddy(), w.fld_StartDate);
    EXPECT_EQ(w.Label4->buddy(), w.fld_EndDate);
    EXPECT_EQ(w.Label6->buddy(), w.cmb_CodePage);
    EXPECT_EQ(w.Label7->buddy(), w.cmb_TimeZone);
    // The file buttons are no tab stops; Convert and Exit carry icons.
    EXPECT_EQ(w.pb_SelectInput->focusPolicy(), Qt::ClickFocus);
    EXPECT_EQ(w.pb_SelectOutput->focusPolicy(), Qt::ClickFocus);
    EXPECT_FALSE(w.pb_Convert->icon().isNull());
    EXPECT_FALSE(w.pb_Exit->icon().isNull());
}

// The code page and the time zone are choices of the iCalendar entries
// alone; the Windows edition's entry reads Windows-1252 and shows it, and
// the DOS code page chosen before comes back after it.
TEST_F(WindowTest, TheExportChoicesApplyOnlyToTheIcsEntries) {
    TMain& w = *window;
    QStringList pages;
    for (int i = 0; i < w.cmb_CodePage->count(); ++i) pages << w.cmb_CodePage->itemText(i);
    EXPECT_EQ(pages, QStringList({"437 (US)", "850 (Western Europe)", "852 (Central Europe)", "860 (Portuguese)",
                                  "863 (Canadian French)", "865 (Nordic)", "1252 (Windows)"}));
    // An export of a DOS edition comes first, as the code page is open to change there. Choosing
    // 850 rather than the initial 437 lets the rows below tell a remembered choice from a reset to
    // the default.
    w.cmb_SelectConversion->setCurrentIndex(4);
    w.cmb_CodePage->setCurrentIndex(w.cmb_CodePage->findData(850));
    // One step of the walk through the entries: the entry to select, which of the two choices must
    // then be enabled, and the code page that must show.
    struct Case {
        int entry;
        bool choices;  // the code page and the time zone can be changed
        bool codePage;
        int shown;
    };
    // The order of the rows matters, because each starts from the state the one before left. Entry
    // 3 shows 850, entry 6 switches to 1252, entry 5 brings 850 back; the last two rows repeat the
    // switch and return to a conversion, where 850 shows again although the list is disabled.
    const Case cases[] = {
        {0, false, false, 850}, {1, false, false, 850}, {2, false, false, 850}, {3, true, true, 850},
        {6, true, false, 1252}, {5, true, true, 850},   {6, true, false, 1252}, {2, false, false, 850},
    };
    for (const Case& c : cases) {
        w.cmb_SelectConversion->setCurrentIndex(c.entry);
        EXPECT_EQ(w.cmb_TimeZone->isEnabled(), c.choices) << c.entry;
        EXPECT_EQ(w.cmb_CodePage->isEnabled(), c.codePage) << c.entry;
        EXPECT_EQ(w.cmb_CodePage->currentData().toInt(), c.shown) << c.entry;
    }
    // Windows-1252 is no choice for a DOS edition's source.
    auto* items = qobject_cast<QStandardItemModel*>(w.cmb_CodePage->model());
    // The cast gives null if the list ever gets another kind of model, and the next check would
    // then dereference it.
    ASSERT_NE(items, nullptr);
    // The last row left entry 2 selected, so this looks at the list as a DOS source sees it: 1252
    // is still listed, but its item is disabled.
    EXPECT_FALSE(items->item(w.cmb_CodePage->findData(1252))->isEnabled());
}

// The time zones offered are those the command line's completion offers
// for --timezone, after floating local times; typing part of a name offers
// the zones that hold it.
TEST_F(WindowTest, TheTimeZonesAreThoseTheCompletionOffers) {
    QProcess bash;
    // After the -c script, the first argument becomes $0 and the second $1. The path therefore
    // arrives as $1 and needs no quoting inside the script. The && keeps the function from being
    // called when the completion file can't be read.
    bash.start("bash", {"-c", "source \"$1\" && _ovconv_zones", "bash", OVW_SOURCE_DIR "/packaging/completion/ovconv"});
    // Also false when bash can't be started, so a machine without bash fails here and not with a
    // puzzling difference between lists.
    ASSERT_TRUE(bash.waitForFinished(60000));
    QStringList offered = QString::fromUtf8(bash.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // The shell's order may differ from Qt's, so the list is sorted by QString's own comparison
    // before it is matched with TimeZoneNames, which has to return its names in that order.
    offered.sort();
    // Without this floor, a system with no zone data could give two empty lists, and the
    // comparison below would pass without testing anything.
    ASSERT_GT(offered.size(), 300) << "the system has no zoneinfo folder";
    EXPECT_EQ(TimeZoneNames(), offered);

    QStringList listed;
    for (int i = 0; i < window->cmb_TimeZone->count(); ++i) listed << window->cmb_TimeZone->itemText(i);
    EXPECT_EQ(listed, QStringList {"floating local time"} + offered);

    // The time zone can be changed only for the exports, so one of them has to be selected before
    // the field can take the focus and the typing.
    window->cmb_SelectConversion->setCurrentIndex(3);
    Enter(window->cmb_TimeZone);
    window->cmb_TimeZone->lineEdit()->clear();
    // The keys go through the line edit as real typing does, because setting the text directly
    // would not start the completer.
    QTest::keyClicks(window->cmb_TimeZone->lineEdit(), "berl");
    QCompleter* completer = window->cmb_TimeZone->completer();
    ASSERT_NE(completer, nullptr);
    QStringList completions;
    // setCurrentRow returns false for the first row past the end, which ends the loop.
    for (int i = 0; completer->setCurrentRow(i); ++i) completions << completer->currentCompletion();
    // The typed text is lower case and stands in the middle of the name, so the match has to
    // ignore case and look beyond the start. Matching by prefix would find nothing.
    EXPECT_EQ(completions, QStringList({"Europe/Berlin"}));
}

TEST_F(WindowTest, EscPressesExit) {
    // A spy counts only the signals sent after it was made, so it has to exist before the key is
    // pressed.
    QSignalSpy exits(window.get(), &TMain::exitRequested);
    // The key is sent to a text field and not to the Exit button, which shows that Esc works while
    // the user is in another control.
    QTest::keyClick(window->fld_InputFile, Qt::Key_Escape);
    EXPECT_EQ(exits.count(), 1);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(WindowTest, TheSourceDialogFillsBothFieldsAndPreparesTheTargetDialog) {
    // Both .APP editions, types 0 and 1, must preselect the same filter, and type 2 the .DB one.
    // The full list of filters stays the same for every type.
    struct Case {
        int type;
        QString filter;
    };
    // The dialog shows the names without their patterns.
    const Case cases[] = {{0, "OV Classic/Plus (.APP)"}, {1, "OV Classic/Plus (.APP)"}, {2, "Orvella 2.0 (.DB)"}};
    const QString source = QString::fromStdString(File("WorkDays.app"));
    Touch(source.toStdString());
    for (const Case& c : cases) {
        window->cmb_SelectConversion->setCurrentIndex(c.type);
        // A bare name, so that the dialog can be seen to start from the field's present text: its
        // selected path must end in this name.
        window->fld_InputFile->setText("old.app");
        // Emptied in each round, so that the target found afterwards can't be left over from the
        // round before.
        window->fld_OutputFile->clear();
        // The answer has to be set up before the click, because the click does not return until
        // the dialog is closed. The lambda holds references to the row and the source, which
        // outlive the click.
        auto answered = AnswerNext<QFileDialog>([&](QFileDialog& d) {
            EXPECT_EQ(d.windowTitle(), "Select Source File: Input");
            EXPECT_TRUE(d.testOption(QFileDialog::DontUseNativeDialog));
            EXPECT_EQ(d.nameFilters(), QStringList({"OV Classic/Plus (.APP) (*.APP)", "Orvella 2.0 (.DB) (*.DB)"}));
            EXPECT_EQ(d.selectedNameFilter(), c.filter) << c.type;
            EXPECT_TRUE(d.selectedFiles().value(0).endsWith("/old.app")) << d.selectedFiles().value(0).toStdString();
            test::ChooseFile(d, source);
        });
        window->pb_SelectInput->click();
        // The expectations inside the lambda run only if a dialog appeared. Without this check a
        // button that opens nothing would skip them silently.
        ASSERT_TRUE(*answered);
        // The source keeps its case; the target takes the derived name.
        EXPECT_EQ(window->fld_InputFile->text(), source);
        // From WorkDays.app come the first four characters in upper case, WORK, followed by
        // EVEN.OVW, in the folder of the source.
        EXPECT_EQ(window->fld_OutputFile->text(), QString::fromStdString(File("WORKEVEN.OVW")));
    }

    // The target dialog opens on the derived name; a cancel leaves it there.
    auto answered = AnswerNext<QFileDialog>([&](QFileDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Select Target File: Output");
        EXPECT_EQ(d.nameFilters(), QStringList({"OVWindows 1.x (.OVW) (*.OVW)"}));
        EXPECT_EQ(d.selectedFiles().value(0), QString::fromStdString(File("WORKEVEN.OVW")));
        d.reject();
    });
    // The button derives the name from the source again before it opens the dialog. So this text
    // is gone even after a cancel, and the field ends with WORKEVEN.OVW.
    window->fld_OutputFile->setText("typed over");
    window->pb_SelectOutput->click();
    ASSERT_TRUE(*answered);
    EXPECT_EQ(window->fld_OutputFile->text(), QString::fromStdString(File("WORKEVEN.OVW")));

    // A confirmed target dialog hands over the chosen name.
    const QString chosen = QString::fromStdString(File("Chosen.OVW"));
    answered = AnswerNext<QFileDialog>([&](QFileDialog& d) { test::ChooseFile(d, chosen); });
    window->pb_SelectOutput->click();
    ASSERT_TRUE(*answered);
    // A chosen name is taken as it is: Chosen.OVW keeps its mixed case, unlike a derived name.
    EXPECT_EQ(window->fld_OutputFile->text(), chosen);
}

// Names of any length go to the dialogs and back whole: a cut name would
// name another file, or a folder.
TEST_F(WindowTest, LongFileNamesPassThroughTheDialogsWhole) {
    // The folder name has 90 characters, 60 letters and 30 more from the phrase. That makes a long
    // path while the single name stays within the 255 bytes that common file systems allow.
    const std::string folder = File(std::string(60, 'f') + " calendars of the whole office");
    std::filesystem::create_directory(folder);
    const QString source = QString::fromStdString(folder + "/Workdays of the year.app");
    const QString target = QString::fromStdString(folder + "/WORKEVEN.OVW");
    // Guards the test's own premise. The folder name, a slash and WORKEVEN.OVW already make 103
    // characters, whatever folder they lie in.
    ASSERT_GT(target.size(), 100);
    Touch(source.toStdString());

    auto answered = AnswerNext<QFileDialog>([&](QFileDialog& d) { test::ChooseFile(d, source); });
    window->pb_SelectInput->click();
    ASSERT_TRUE(*answered);
    EXPECT_EQ(window->fld_InputFile->text(), source);

    // The target dialog opens on the whole derived name; a cancel keeps it.
    answered = AnswerNext<QFileDialog>([&](QFileDialog& d) {
        EXPECT_EQ(d.selectedFiles().value(0), target);
        d.reject();
    });
    window->pb_SelectOutput->click();
    ASSERT_TRUE(*answered);
    EXPECT_EQ(window->fld_OutputFile->text(), target);

    // The source dialog opens again on the whole source name.
    answered = AnswerNext<QFileDialog>([&](QFileDialog& d) {
        EXPECT_EQ(d.selectedFiles().value(0), source);
        d.reject();
    });
    window->pb_SelectInput->click();
    // The field is not compared after this cancel, since cancelling the source dialog replaces the
    // name, as the next test shows.
    ASSERT_TRUE(*answered);
}

// The two dialogs treat a cancel differently: the target keeps its name, while the source field
// loses the one it had.
TEST_F(WindowTest, CancellingTheSourceDialogLeavesNoFileSelected) {
    window->fld_InputFile->setText(QString::fromStdString(File("CAL.APP")));
    auto answered = AnswerNext<QFileDialog>([](QFileDialog& d) { d.reject(); });
    window->pb_SelectInput->click();
    ASSERT_TRUE(*answered);
    EXPECT_EQ(window->fld_InputFile->text(), "No File Selected");

    // The replacement text is ordinary field content. Convert takes it for a file name, finds no
    // such file and refuses, so no separate check for a missing choice is needed.
    auto seen = AnswerMessage(QMessageBox::Ok);
    window->pb_Convert->click();
    ASSERT_TRUE(seen->has_value());
    EXPECT_EQ((*seen)->text, "Input File does not Exist!\n\nPlease enter valid file name.");
}

TEST_F(WindowTest, EnteringTheTargetFieldDerivesANameOnlyWhenItIsNearlyEmpty) {
    // The limit lies between two and three characters: "ab" is replaced and "abc" is kept. Where
    // the source does not exist, even a short text stays.
    struct Case {
        bool sourceExists;
        QString before;
        QString after;
    };
    const QString derived = QString::fromStdString(File("AEVEN.OVW"));
    const Case cases[] = {
        {true, "", derived},
        {true, "ab", derived},
        {true, "abc", "abc"},
        {false, "ab", "ab"},
    };
    for (const Case& c : cases) {
        // The two kinds of row use different names, so the a.app made by an earlier row can't make
        // the source of the last one exist.
        std::string source = File(c.sourceExists ? "a.app" : "missing.app");
        if (c.sourceExists) Touch(source);
        window->fld_InputFile->setText(QString::fromStdString(source));
        window->fld_OutputFile->setText(c.before);
        // Entering the source field first makes the next line a real change of focus. From the
        // second row on the target field already has the focus, and entering it again would not be
        // an event.
        Enter(window->fld_InputFile);
        Enter(window->fld_OutputFile);
        EXPECT_EQ(window->fld_OutputFile->text(), c.after) << c.before.toStdString() << " " << c.sourceExists;
        EXPECT_EQ(window->fld_InputFile->text(), QString::fromStdString(source));
    }
}

TEST_F(WindowTest, DefaultTargetNamesKeepTheDirectoryAndTakeFourCharacters) {
    struct Case {
        const char* source;
        const char* target;
    };
    // The folder keeps its case and only the file name is rebuilt. A stem shorter than four
    // characters is used whole, A giving AEVEN.OVW; notes.v1.app gives NOTE and loses everything
    // after it; a backslash separates folders as a slash does.
    const Case cases[] = {
        {"/data/A.APP", "/data/AEVEN.OVW"},
        {"/data/Cal Files/workdays.app", "/data/Cal Files/WORKEVEN.OVW"},
        {"notes.v1.app", "NOTEEVEN.OVW"},
        {"C:\\CALDATA\\WORKDAYS.APP", "C:\\CALDATA\\WORKEVEN.OVW"},
    };
    for (const Case& c : cases) {
        window->fld_InputFile->setText(c.source);
        // Called directly, without the focus or a dialog. No row creates its source, so the name
        // comes from the text alone.
        window->SetDefaultTarget();
        EXPECT_EQ(window->fld_OutputFile->text(), c.target) << c.source;
        EXPECT_EQ(window->fld_InputFile->text(), c.source);
    }
}

// Each failed check: its message, icon and buttons, where the focus goes,
// and that the status window never opened.
TEST_F(WindowTest, ChecksRefuseARunWithTheirMessagesAndMoveTheFocus) {
    struct Case {
        const char* what;
        bool sourceExists;
        const char* start;
        const char* end;
        QString message;
        // A pointer to a member lets the table name a field of the window without holding a
        // pointer to the control itself.
        QLineEdit* TMain::*focus;
    };
    // Each row breaks one rule and leaves the others satisfied, so the message can come from one
    // check only. The messages are compared whole, leading spaces included. The year rows use the
    // days just outside the accepted years, 12/31/1989 and 01/01/2000.
    const Case cases[] = {
        {"no source", false, "01/01/1995", "07/04/1995", "Input File does not Exist!\n\nPlease enter valid file name.",
         &TMain::fld_InputFile},
        {"equal dates", true, "03/03/1995", "03/03/1995", " End Date Must be Greater Than Start Date!",
         &TMain::fld_EndDate},
        {"end before start", true, "03/03/1995", "03/02/1995", " End Date Must be Greater Than Start Date!",
         &TMain::fld_EndDate},
        {"start in 1989", true, "12/31/1989", "07/04/1995", " Start Date Must be Greater than 1989 !",
         &TMain::fld_StartDate},
        {"end in 2000", true, "01/01/1995", "01/01/2000", " End Date Must be Less than 1999 !", &TMain::fld_EndDate},
    };
    for (const Case& c : cases) {
        std::string source = File(c.sourceExists ? "CAL.APP" : "NONE.APP");
        if (c.sourceExists) Touch(source);
        window->fld_InputFile->setText(QString::fromStdString(source));
        // No row creates this file, so the overwrite question can't appear in place of the
        // expected warning.
        window->fld_OutputFile->setText(QString::fromStdString(File("OUT.OVW")));
        window->fld_StartDate->setText(c.start);
        window->fld_EndDate->setText(c.end);
        // Puts the focus on a control that no row expects, so that finding it on the right field
        // afterwards proves that the refusal moved it.
        Enter(window->cmb_SelectConversion);
        auto seen = AnswerMessage(QMessageBox::Ok);
        window->pb_Convert->click();
        QApplication::processEvents();
        ASSERT_TRUE(seen->has_value()) << c.what;
        EXPECT_EQ((*seen)->caption, "Warning") << c.what;
        EXPECT_EQ((*seen)->text, c.message) << c.what;
        EXPECT_EQ((*seen)->icon, QMessageBox::Warning) << c.what;
        EXPECT_EQ((*seen)->buttons, QMessageBox::StandardButtons(QMessageBox::Ok)) << c.what;
        // Smart pointers do not provide the ->* operator, so the window is dereferenced first and
        // the member pointer applied to the result.
        EXPECT_TRUE(FocusLandsOn((*window).*c.focus)) << c.what;
        // A date field that takes the focus shows the picker on its date.
        EXPECT_EQ(window->CalPanel->isVisible(), c.focus != &TMain::fld_InputFile) << c.what;
        EXPECT_EQ(window->statusWindow().window(), nullptr) << c.what;
        EXPECT_TRUE(window->pb_Convert->isEnabled()) << c.what;
    }
}

// 1 January of this year to today passes the checks only within the years
// they accept; outside them the window starts with the whole accepted range,
// and that range converts.
TEST_F(WindowTest, StartUpDatesAreARangeTheChecksAccept) {
    struct Case {
        CivilDate today;
        const char* start;
        const char* end;
    };
    // The first three rows lie within 1990 to 1999 and run from 1 January to the day itself. The
    // others, starting one day before and one day after those years, fall back to 01/01/1990
    // through 12/31/1999.
    const Case cases[] = {
        {{1995, 7, 4}, "01/01/1995", "07/04/1995"}, {{1999, 12, 31}, "01/01/1999", "12/31/1999"},
        {{1990, 3, 1}, "01/01/1990", "03/01/1990"}, {{1989, 12, 31}, "01/01/1990", "12/31/1999"},
        {{2000, 1, 1}, "01/01/1990", "12/31/1999"}, {{2026, 12, 21}, "01/01/1990", "12/31/1999"},
    };
    for (const Case& c : cases) {
        Open(c.today);
        EXPECT_EQ(window->fld_StartDate->text(), c.start) << c.today.year;
        EXPECT_EQ(window->fld_EndDate->text(), c.end) << c.today.year;
    }
    Touch(File("CAL.APP"));
    RunChoices choices;
    choices.source = File("CAL.APP");
    choices.target = File("NEW.OVW");
    // The window is still the one opened for the last row, in 2026, so the range read here is the
    // whole accepted one, with both of its outer days.
    choices.range = ParseRange(window->fld_StartDate->text().toStdString(), window->fld_EndDate->text().toStdString());
    // An empty result means that no check objected. Calling the checks directly tests the range
    // without starting a conversion.
    EXPECT_FALSE(CheckRunChoices(choices, [](std::string_view) { return false; }).has_value());
}

// The year is an accepted one, so the fallback range does not apply: start and end are both
// 01/01/1995. The end must be later than the start, so the user has to change a date before
// converting.
TEST_F(WindowTest, OnTheFirstOfJanuaryTheDefaultRangeIsRefused) {
    Open({1995, 1, 1});
    Touch(File("CAL.APP"));
    window->fld_InputFile->setText(QString::fromStdString(File("CAL.APP")));
    window->fld_OutputFile->setText(QString::fromStdString(File("OUT.OVW")));
    EXPECT_EQ(window->fld_StartDate->text(), window->fld_EndDate->text());
    auto seen = AnswerMessage(QMessageBox::Ok);
    window->pb_Convert->click();
    ASSERT_TRUE(seen->has_value());
    EXPECT_EQ((*seen)->text, " End Date Must be Greater Than Start Date!");
}

TEST_F(WindowTest, CancellingTheOverwriteQuestionKeepsTheTarget) {
    Touch(File("CAL.APP"));
    // Recognisable content, so that a target emptied or rewritten before the answer would show at
    // the end. The dates stay at their defaults, which pass the checks, so the run gets as far as
    // the question.
    Touch(File("OUT.OVW"), "precious");
    window->fld_InputFile->setText(QString::fromStdString(File("CAL.APP")));
    window->fld_OutputFile->setText(QString::fromStdString(File("OUT.OVW")));
    auto seen = AnswerMessage(QMessageBox::Cancel);
    window->pb_Convert->click();
    QApplication::processEvents();
    ASSERT_TRUE(seen->has_value());
    EXPECT_EQ((*seen)->text,
              QString::fromStdString(File("OUT.OVW")) + "\n\nOutput File Already Exist!\n\nDo you want to Overwrite?");
    EXPECT_EQ((*seen)->icon, QMessageBox::Warning);
    EXPECT_EQ((*seen)->buttons, QMessageBox::Ok | QMessageBox::Cancel);
    // A cancel takes the user back to the target field, where another name can be given.
    EXPECT_TRUE(FocusLandsOn(window->fld_OutputFile));
    EXPECT_EQ(Slurp(File("OUT.OVW")), "precious");
    EXPECT_EQ(window->statusWindow().window(), nullptr);
}

}  // namespace
}  // namespace ovw
