// The folder scan of the window: a user types a folder, scans it, leaves
// the calendars to rescue checked and exports them into another folder,
// each as `ovconv export` writes it, with the sub-folders kept.
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "converter/ovwfile/target_writer.h"
#include "converter/ui/window/scan_dialog.h"
#include "tests/converter/ui/window/gui_helpers.h"
#include "tests/support/program_run.h"
#include "tools/plusgen/plus_file.h"
#include "tools/rescuetree/rescue_tree.h"
#include "tools/samplegen/classic_file.h"
#include "tools/v2gen/v2_table_file.h"

namespace ovw {
namespace {

namespace fs = std::filesystem;

using Column = ScanDialog::Column;

// One row of the list as the user sees it.
struct Row {
    std::string path;
    std::string edition;
    long appointments = 0, repeating = 0, toDos = 0;
    std::string first, last;
    long notes = 0, missingNotes = 0;
    // Without a check box: exported with its calendar.
    bool checkable = true;
    bool checked = true;

    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& r, std::ostream* out) {
    *out << r.path << " " << r.edition << " appointments=" << r.appointments << " repeating=" << r.repeating
         << " todos=" << r.toDos << " " << r.first << ".." << r.last << " notes=" << r.notes
         << " missing=" << r.missingNotes << (r.checkable ? r.checked ? " [x]" : " [ ]" : " (no box)");
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// The export's lines, without the stamp of the moment it ran.
std::vector<std::string> IcsLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.starts_with("DTSTAMP")) lines.push_back(line);
    return lines;
}

long Count(const std::string& text, const std::string& what) {
    long n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Every regular file below a folder, as paths relative to it.
std::set<std::string> FilesBelow(const fs::path& folder) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.insert(entry.path().lexically_relative(folder).generic_string());
    return files;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    test::WriteWhole(path, bytes);
}

class ScanDialogTest : public ::testing::Test {
protected:
    void SetUp() override { Open(ExportChoices {}); }
    void Open(const ExportChoices& shared) {
        dialog = std::make_unique<ScanDialog>(shared);
        dialog->show();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    }

    // An old folder: calendars of the three DOS editions at three depths,
    // a 2.0 table with a note and a to-do, and two files that are none.
    // 0x9B is a cent sign in code page 437 and an o with a stroke in 850.
    std::string MakeOldFolder() {
        const std::string old = dir.file("old");
        std::istringstream classic("1995-03-10 10:00 Dentist\n1995-07-04 -     Bj\x9Brn's party\n");
        WriteBytes(old + "/WORK.APP", samples::EncodeClassicFile(samples::ParseClassicDescription(classic)));
        std::istringstream plus(
            "day 1995-06-01 Summer fair\n"
            "  at 10:00 Open the stand\n"
            "repeat weekly mon 1995-01-02 1995-12-25 19:00 Choir\n");
        WriteBytes(old + "/home/FAMILY.APP", samples::EncodePlusFile(samples::ParsePlusDescription(plus)));
        fs::create_directories(old + "/home/office");
        v2gen::WriteTableFromText(
            "appointment date=06/01/1996 time=10:00 minutes=60 text=\"Open the stand\" note=STAND\n"
            "note name=STAND text=\"Bring the banner.\"\n"
            "todo date=05/20/1996 due=none priority=1 text=\"Order leaflets\"\n",
            old + "/home/office/OFFICE.DB");
        std::ofstream(old + "/readme.txt") << "Copied from the old office PC.\n";
        std::ofstream(old + "/home/LETTER.APP") << "Dear Sir, the calendar is attached.\n";
        return old;
    }

    void Scan(const std::string& folder, bool subFolders) {
        if (dialog->chk_SubFolders->isChecked() != subFolders) {
            dialog->chk_SubFolders->setFocus(Qt::TabFocusReason);
            QTest::keyClick(dialog->chk_SubFolders, Qt::Key_Space);
        }
        ASSERT_EQ(dialog->chk_SubFolders->isChecked(), subFolders);
        dialog->fld_Folder->clear();
        QTest::keyClicks(dialog->fld_Folder, QString::fromStdString(folder));
        QTest::mouseClick(dialog->pb_Scan, Qt::LeftButton);
    }

    void Export(const std::string& target) {
        dialog->fld_TargetFolder->clear();
        QTest::keyClicks(dialog->fld_TargetFolder, QString::fromStdString(target));
        QTest::mouseClick(dialog->pb_Export, Qt::LeftButton);
    }

    // The list's rows by their paths.
    std::map<std::string, Row> Rows() const {
        std::map<std::string, Row> rows;
        QTreeWidget* list = dialog->lst_Calendars;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            auto text = [item](Column c) { return item->text(c).toStdString(); };
            auto number = [item](Column c) { return item->text(c).toLong(); };
            Row r {text(ScanDialog::kPathColumn),           text(ScanDialog::kEditionColumn),
                   number(ScanDialog::kAppointmentsColumn), number(ScanDialog::kRepeatingColumn),
                   number(ScanDialog::kToDosColumn),        text(ScanDialog::kFirstColumn),
                   text(ScanDialog::kLastColumn),           number(ScanDialog::kNotesColumn),
                   number(ScanDialog::kMissingNotesColumn)};
            r.checkable = (item->flags() & Qt::ItemIsUserCheckable) != 0;
            r.checked = r.checkable && item->checkState(ScanDialog::kPathColumn) == Qt::Checked;
            rows[r.path] = r;
        }
        return rows;
    }

    QTreeWidgetItem* ItemOf(const std::string& path) const {
        const auto found =
            dialog->lst_Calendars->findItems(QString::fromStdString(path), Qt::MatchExactly, ScanDialog::kPathColumn);
        return found.isEmpty() ? nullptr : found.first();
    }

    // Unchecks a row as a user does from the keyboard.
    void Uncheck(const std::string& path) {
        QTreeWidgetItem* item = ItemOf(path);
        ASSERT_NE(item, nullptr) << path;
        dialog->lst_Calendars->setFocus(Qt::TabFocusReason);
        dialog->lst_Calendars->setCurrentItem(item);
        QTest::keyClick(dialog->lst_Calendars, Qt::Key_Space);
        ASSERT_EQ(item->checkState(ScanDialog::kPathColumn), Qt::Unchecked) << path;
    }

    // What `ovconv export SOURCE` writes, with the options given.
    std::string CommandLineExport(const std::string& source, const std::string& options = "") {
        const std::string target = dir.file("reference.ics");
        fs::remove(target);
        const test::RunResult r = test::RunInFolder(dir, Quoted(OVCONV_PATH) + " export -q " + options + " " +
                                                             Quoted(source) + " " + Quoted(target));
        EXPECT_EQ(r.exit, 0) << source << ": " << r.err;
        return test::ReadWhole(target);
    }

    std::string Report() const { return dialog->txt_Report->toPlainText().toStdString(); }

    test::TempDir dir;
    std::unique_ptr<ScanDialog> dialog;
};

// The rows of a rescue tree are the tree's own record of its calendars:
// counts, days and notes as their exports write them, a damaged calendar
// unchecked, the to-do file beside its calendar without a check box, and
// none of the files that are no calendar. Without sub-folders only the
// folder's own calendars are listed.
TEST_F(ScanDialogTest, TheRowsOfARescueTreeAreItsRecord) {
    const std::string root = dir.file("tree");
    const rescue::RescueTree tree = rescue::WriteRescueTree(root, rescue::TreeShape {7, 30, 12});
    std::set<std::string> calendarsOfToDos;
    for (const rescue::ExpectedCalendar& c : tree.calendars)
        if (c.edition == Edition::Ovw) calendarsOfToDos.insert(ToDoName(c.path));
    ASSERT_TRUE(std::any_of(tree.calendars.begin(), tree.calendars.end(), [](const auto& c) { return c.damaged; }));

    for (bool subFolders : {true, false}) {
        SCOPED_TRACE(subFolders ? "with sub-folders" : "without sub-folders");
        Scan(root, subFolders);
        std::map<std::string, Row> expected;
        for (const rescue::ExpectedCalendar& c : tree.calendars) {
            const std::string path = c.path.substr(root.size() + 1);
            if (!subFolders && path.find('/') != std::string::npos) continue;
            auto day = [](RangeDay d) { return d == kNoRangeDay ? std::string("-") : rescue::IsoDay(d); };
            const bool withCalendar = c.edition == Edition::OvwToDo && calendarsOfToDos.count(c.path) != 0;
            expected[path] = Row {path,
                                  std::string(NamesOf(c.edition).scanWord),
                                  c.appointments,
                                  c.repeating,
                                  c.toDos,
                                  day(c.first),
                                  day(c.last),
                                  c.notes,
                                  c.missingNotes,
                                  !withCalendar,
                                  !withCalendar && !c.damaged};
        }
        EXPECT_EQ(Rows(), expected);
        for (const auto& [path, row] : expected) {
            const QTreeWidgetItem* item = ItemOf(path);
            ASSERT_NE(item, nullptr) << path;
            const bool damaged = row.checkable && !row.checked;
            if (damaged || !row.checkable) {
                EXPECT_FALSE(item->text(ScanDialog::kWarningsColumn).isEmpty()) << path;
            }
        }
        EXPECT_EQ(dialog->pb_Export->isEnabled(), !expected.empty());
    }
}

// The calendars left checked, and no other, become .ics files below the
// target folder in the sub-folders of their sources, each as the command
// line's export of it with the main window's code page and time zone; the
// closing table names each one written.
TEST_F(ScanDialogTest, TheChosenCalendarsAreExportedAsTheCommandLineExportsThem) {
    ExportChoices shared;
    shared.codePage = 850;
    shared.timezone = "Europe/Berlin";
    Open(shared);
    const std::string options = "--codepage 850 --timezone Europe/Berlin";
    const std::string old = MakeOldFolder();
    Scan(old, true);
    const std::map<std::string, Row> rows = Rows();
    ASSERT_EQ(rows.size(), 3u) << Report();
    EXPECT_EQ(rows.at("WORK.APP"),
              (Row {"WORK.APP", "classic", 2, 0, 0, "1995-03-10", "1995-07-04", 0, 0, true, true}));
    EXPECT_EQ(rows.at("home/FAMILY.APP").edition, "plus");
    EXPECT_EQ(rows.at("home/FAMILY.APP").repeating, 1);
    EXPECT_EQ(rows.at("home/office/OFFICE.DB"),
              (Row {"home/office/OFFICE.DB", "v2", 1, 0, 1, "1996-05-20", "1996-06-01", 1, 0, true, true}));
    // Each row's counts are what the export of its calendar holds.
    for (const auto& [path, row] : rows) {
        const std::string ics = CommandLineExport(old + "/" + path);
        EXPECT_EQ(row.appointments + row.repeating, Count(ics, "BEGIN:VEVENT")) << path;
        EXPECT_EQ(row.repeating, Count(ics, "RRULE:")) << path;
        EXPECT_EQ(row.toDos, Count(ics, "BEGIN:VTODO")) << path;
    }

    Uncheck("home/FAMILY.APP");
    const fs::path out = dir / "out";
    fs::create_directory(out);
    Export(out.string());
    EXPECT_EQ(FilesBelow(out), (std::set<std::string> {"WORK.ics", "home/office/OFFICE.ics"})) << Report();
    for (const char* path : {"WORK.APP", "home/office/OFFICE.DB"}) {
        const std::string target = (out / DefaultIcsName(path)).string();
        EXPECT_EQ(IcsLines(test::ReadWhole(target)), IcsLines(CommandLineExport(old + "/" + path, options))) << path;
        EXPECT_NE(Report().find(target), std::string::npos) << Report();
    }
    EXPECT_EQ(Report().find("FAMILY"), std::string::npos) << Report();
    EXPECT_NE(Report().find("Every chosen calendar was written."), std::string::npos) << Report();
}

// The files at the targets are replaced only after one question that names
// them all; a No keeps them and fails their rows. A target that holds a
// calendar is never written over and not asked about, and a target folder
// that is not there is refused before anything is written.
TEST_F(ScanDialogTest, ExistingTargetsAreReplacedOnlyAfterOneQuestion) {
    const std::string old = MakeOldFolder();
    const fs::path out = dir / "out";
    Scan(old, true);
    ASSERT_EQ(Rows().size(), 3u) << Report();

    auto seen = test::AnswerMessage(QMessageBox::Ok);
    Export(out.string());
    ASSERT_TRUE(seen->has_value());
    EXPECT_EQ((*seen)->icon, QMessageBox::Warning);
    EXPECT_NE((*seen)->text.toStdString().find("no such folder"), std::string::npos) << (*seen)->text.toStdString();
    EXPECT_FALSE(fs::exists(out));

    struct Case {
        QMessageBox::StandardButton answer;
        bool replaced;
    };
    const std::string kept = "Notes typed before the rescue.\n";
    const std::string calendar = test::ReadWhole(old + "/WORK.APP");
    const std::vector<std::string> replaceable = {"WORK", "home/FAMILY"};
    for (const Case c : {Case {QMessageBox::No, false}, Case {QMessageBox::Yes, true}}) {
        SCOPED_TRACE(c.replaced ? "Yes" : "No");
        fs::remove_all(out);
        for (const std::string& name : replaceable)
            WriteBytes((out / (name + ".ics")).string(), std::vector<std::uint8_t>(kept.begin(), kept.end()));
        WriteBytes((out / "home/office/OFFICE.ics").string(),
                   std::vector<std::uint8_t>(calendar.begin(), calendar.end()));

        // Every question is answered while the answerer lives, so that a
        // second one cannot hang the test; the first is kept.
        int questions = 0;
        std::string asked;
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            if (++questions == 1) asked = box->text().toStdString();
            box->button(c.answer)->click();
        });
        answerer.start(10);
        Export(out.string());
        EXPECT_EQ(questions, 1);
        for (const std::string& name : replaceable)
            EXPECT_NE(asked.find((out / (name + ".ics")).string()), std::string::npos) << asked;
        EXPECT_EQ(asked.find("OFFICE.ics"), std::string::npos) << asked;
        EXPECT_NE(asked.find("Replace existing files?"), std::string::npos) << asked;

        for (const std::string& name : replaceable) {
            const std::string target = (out / (name + ".ics")).string();
            const std::string written = test::ReadWhole(target);
            if (c.replaced) {
                EXPECT_EQ(IcsLines(written), IcsLines(CommandLineExport(old + "/" + name + ".APP"))) << name;
            } else {
                EXPECT_EQ(written, kept) << name;
                EXPECT_NE(Report().find("failed: " + target + " exists; it was kept"), std::string::npos) << Report();
            }
        }
        EXPECT_EQ(test::ReadWhole((out / "home/office/OFFICE.ics").string()), calendar);
        EXPECT_NE(Report().find("A calendar is never written over."), std::string::npos) << Report();
        EXPECT_NE(Report().find("Some calendars were not written"), std::string::npos) << Report();
    }
}

class ScanFolderButtonTest : public test::MainWindowTest {};

// The button sits in the free middle of the bottom row, and its dialog
// exports with the main window's DOS code page (also while the Windows
// edition's entry shows Windows-1252) and time zone.
TEST_F(ScanFolderButtonTest, TheButtonOpensTheDialogWithTheWindowsExportChoices) {
    QPushButton* button = window->pb_ScanFolder;
    EXPECT_TRUE(window->rect().contains(button->geometry()));
    for (QWidget* other : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (other != button && other->isVisible()) {
            EXPECT_FALSE(other->geometry().intersects(button->geometry())) << other->objectName().toStdString();
        }

    window->cmb_CodePage->setCurrentIndex(window->cmb_CodePage->findData(850));
    window->cmb_TimeZone->setCurrentText("Europe/Berlin");
    window->cmb_SelectConversion->setCurrentIndex(window->cmb_SelectConversion->count() - 1);
    ASSERT_EQ(window->cmb_CodePage->currentData().toInt(), kWindows1252);
    std::optional<ExportChoices> shared;
    auto opened = test::AnswerNext<ScanDialog>([&shared](ScanDialog& d) {
        shared = d.shared();
        d.pb_Close->click();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(*opened);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->codePage, 850);
    EXPECT_EQ(shared->timezone, "Europe/Berlin");
}

}  // namespace
}  // namespace ovw
