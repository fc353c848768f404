// A file named on ovconv-gui's command line: the window opens with it as the
// source and the conversion type its content shows, and the program takes at
// most one such file.
#include <QComboBox>
#include <QImage>
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "converter/formats/edition.h"
#include "tests/converter/ui/window/gui_helpers.h"
#include "tests/support/capture_sink.h"
#include "tools/plusgen/plus_file.h"
#include "tools/samplegen/classic_file.h"
#include "tools/v2gen/v2_table_file.h"

namespace ovw {
namespace {

const QString kClassicConversion = "OV Classic Calendar to OVW Calendar";
const QString kPlusConversion = "OV+ Calendar to OVW Calendar";
const QString kV2Conversion = "OV 2.0 Calendar/ToDo to OVW Calendar";
const QString kClassicExport = "OV Classic Calendar to iCalendar (.ics)";
const QString kOvwExport = "OVW Calendar/ToDo to iCalendar (.ics)";

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One calendar of each kind in a folder: the three DOS editions' sources,
// and the calendar and to-do file that converting the 2.0 table writes.
class SourceFiles {
public:
    explicit SourceFiles(const test::TempDir& dir) : dir_(dir) {
        std::istringstream classic("1995-03-10 10:00 Dentist\n1995-07-04 -     Independence Day\n");
        WriteBytes(File("WORKDAYS.APP"), samples::EncodeClassicFile(samples::ParseClassicDescription(classic)));
        std::istringstream plus("day 1995-06-01 Summer fair\n  at 10:00 Open the stand\n");
        WriteBytes(File("FAMILY.APP"), samples::EncodePlusFile(samples::ParsePlusDescription(plus)));
        v2gen::WriteTableFromText(
            "appointment date=06/01/1995 time=10:00 minutes=60 text=\"Open the stand\"\n"
            "todo date=05/20/1995 due=none priority=1 text=\"Order leaflets\"\n",
            File("OFFICE.DB"));
        RunChoices run;
        run.type = Edition::V2;
        run.source = File("OFFICE.DB");
        run.target = File("OFFIEVEN.OVW");
        run.range = ParseRange("01/01/1995", "12/31/1999");
        test::CaptureSink sink;
        RunConversion(run, sink);
        // Text that none of the editions wrote.
        std::ofstream(File("notes.txt")) << "Meeting notes: bring the budget figures and the room plan.\n";
    }
    std::string File(const std::string& name) const { return dir_.file(name); }

private:
    const test::TempDir& dir_;
};

class SourceFileTest : public test::MainWindowTest {
protected:
    // Types Enter in the status window at the run's final wait; true once
    // it was typed.
    std::shared_ptr<bool> EnterAtTheFinalWait() {
        auto typed = std::make_shared<bool>(false);
        test::WhenReady(
            [this] {
                TextConsole* console = window->statusWindow().window();
                return console && console->readingLine();
            },
            [this, typed] {
                QTest::keyClick(window->statusWindow().window(), Qt::Key_Return);
                *typed = true;
            });
        return typed;
    }
};

TEST_F(SourceFileTest, TheFilesContentChoosesTheConversionType) {
    SourceFiles files(dir);
    ASSERT_TRUE(std::ifstream(files.File("OFFITASK.OVW")).good()) << "the 2.0 conversion wrote no to-do file";
    ASSERT_FALSE(DetectEdition(files.File("notes.txt"))) << "the unknown file looks like a DOS calendar";
    struct Case {
        const char* name;
        int entryBefore;  // -1: as the window starts (the 2.0 conversion)
        QString entry;
        const char* target;  // in the same folder; nullptr: the field stays empty
    };
    const Case cases[] = {
        {"WORKDAYS.APP", -1, kClassicConversion, "WORKEVEN.OVW"},
        {"FAMILY.APP", -1, kPlusConversion, "FAMIEVEN.OVW"},
        {"OFFICE.DB", -1, kV2Conversion, "OFFIEVEN.OVW"},
        // From another entry, so that a type left as it was cannot pass.
        {"OFFICE.DB", 0, kV2Conversion, "OFFIEVEN.OVW"},
        {"OFFIEVEN.OVW", -1, kOvwExport, "OFFIEVEN.ics"},
        {"OFFITASK.OVW", 3, kOvwExport, "OFFITASK.ics"},
        // An edition that cannot be told leaves the entry, and the target
        // is that entry's default, as after choosing the file in the dialog.
        {"notes.txt", -1, kV2Conversion, "NOTEEVEN.OVW"},
        {"notes.txt", 3, kClassicExport, "notes.ics"},
        // A missing file is only put in the field.
        {"GONE.APP", -1, kV2Conversion, nullptr},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.name) + " from entry " + std::to_string(c.entryBefore);
        Open({1995, 7, 4});
        if (c.entryBefore >= 0) window->cmb_SelectConversion->setCurrentIndex(c.entryBefore);
        const QString source = QString::fromStdString(files.File(c.name));
        window->TakeSourceFile(source);
        EXPECT_EQ(window->fld_InputFile->text(), source) << what;
        EXPECT_EQ(window->cmb_SelectConversion->currentText(), c.entry) << what;
        EXPECT_EQ(window->fld_OutputFile->text(), c.target ? QString::fromStdString(files.File(c.target)) : QString())
            << what;
    }
}

// The chosen entry is the one that reads the file: Convert on the Windows
// edition's calendar, as the window opened with it, writes its iCalendar file.
TEST_F(SourceFileTest, ConvertRunsTheChosenExport) {
    SourceFiles files(dir);
    window->TakeSourceFile(QString::fromStdString(files.File("OFFIEVEN.OVW")));
    auto typed = EnterAtTheFinalWait();
    window->pb_Convert->click();
    ASSERT_TRUE(*typed);
    std::ifstream in(files.File("OFFIEVEN.ics"), std::ios::binary);
    const std::string ics((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(ics.find("SUMMARY:Open the stand"), std::string::npos) << ics;
}

// Convert refuses an entry that the source's content contradicts before
// anything runs: the box says what the file is in the command line's words
// and names the entry that reads it, and the focus goes to the list. The
// entries that read the file run, and so does any entry for a file whose
// DOS edition cannot be told: its reader reports what it finds.
TEST_F(SourceFileTest, ConvertRefusesAnEntryTheContentContradicts) {
    SourceFiles files(dir);
    // The type each entry reads its source as.
    const Edition kEntryTypes[] = {Edition::Classic, Edition::Plus, Edition::V2, Edition::Classic,
                                   Edition::Plus,    Edition::V2,   Edition::Ovw};
    struct Case {
        const char* name;
        int conversion;  // the entries that read it; -1: none
        int exportEntry;
    };
    const Case cases[] = {
        {"WORKDAYS.APP", 0, 3},  {"FAMILY.APP", 1, 4},    {"OFFICE.DB", 2, 5},
        {"OFFIEVEN.OVW", -1, 6}, {"OFFITASK.OVW", -1, 6},
    };
    int runs = 0;
    for (const Case& c : cases) {
        Open({1995, 7, 4});
        const std::string source = files.File(c.name);
        // The refusals first: the status window must not open for any.
        for (int entry = 0; entry < 7; ++entry) {
            if (entry == c.conversion || entry == c.exportEntry) continue;
            const std::string what = std::string(c.name) + " as entry " + std::to_string(entry);
            window->cmb_SelectConversion->setCurrentIndex(entry);
            window->fld_InputFile->setText(QString::fromStdString(source));
            window->fld_OutputFile->setText(QString::fromStdString(files.File("REFUSED.OUT")));
            Enter(window->fld_StartDate);
            std::optional<EditionConflict> conflict = CheckEdition(kEntryTypes[entry], DetectEdition(source), source);
            ASSERT_TRUE(conflict.has_value()) << what;
            const int instead = c.conversion >= 0 && entry < 3 ? c.conversion : c.exportEntry;
            auto seen = test::AnswerMessage(QMessageBox::Ok);
            window->pb_Convert->click();
            QApplication::processEvents();
            ASSERT_TRUE(seen->has_value()) << what;
            EXPECT_EQ((*seen)->icon, QMessageBox::Warning) << what;
            EXPECT_EQ((*seen)->text, QString::fromStdString(conflict->message) + "\n\nPlease choose \"" +
                                         window->cmb_SelectConversion->itemText(instead) + "\" as Conversion Type.")
                << what;
            EXPECT_TRUE(FocusLandsOn(window->cmb_SelectConversion)) << what;
            EXPECT_EQ(window->statusWindow().window(), nullptr) << what;
            EXPECT_FALSE(std::filesystem::exists(files.File("REFUSED.OUT"))) << what;
        }
        for (int entry : {c.conversion, c.exportEntry}) {
            if (entry < 0) continue;
            window->cmb_SelectConversion->setCurrentIndex(entry);
            window->fld_InputFile->setText(QString::fromStdString(source));
            const std::string target = files.File("RUN" + std::to_string(runs++) + (entry < 3 ? ".OVW" : ".ics"));
            window->fld_OutputFile->setText(QString::fromStdString(target));
            auto typed = EnterAtTheFinalWait();
            window->pb_Convert->click();
            EXPECT_TRUE(*typed) << c.name << " as entry " << entry;
            EXPECT_TRUE(std::filesystem::exists(target)) << c.name << " as entry " << entry;
        }
    }

    // Content no edition shows is not refused for a DOS entry; the Windows
    // edition's entry tells by the signature, which it lacks.
    window->cmb_SelectConversion->setCurrentIndex(3);
    window->fld_InputFile->setText(QString::fromStdString(files.File("notes.txt")));
    window->fld_OutputFile->setText(QString::fromStdString(files.File("notes.ics")));
    auto typed = EnterAtTheFinalWait();
    window->pb_Convert->click();
    EXPECT_TRUE(*typed) << "notes.txt was refused";
    window->cmb_SelectConversion->setCurrentIndex(6);
    auto seen = test::AnswerMessage(QMessageBox::Ok);
    window->pb_Convert->click();
    QApplication::processEvents();
    ASSERT_TRUE(seen->has_value());
    EXPECT_EQ((*seen)->text, QString::fromStdString(files.File("notes.txt")) +
                                 " has neither the calendar signature YWYCALE30 nor the to-do signature YWYTASK30"
                                 "\n\nPlease choose the Conversion Type of the edition that wrote it.");
}

// The program passes its operand to the window: the first picture it takes
// differs from the one without a file, and is the same on every run.
TEST(SourceFileProgramTest, TheProgramOpensWithTheFileAndTakesOnlyOne) {
    test::TempDir dir;
    SourceFiles files(dir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("OVW_INSTANCE_LOCK", QString::fromStdString(dir.file("instance.lock")));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    auto run = [&](const QStringList& args, QByteArray* errors = nullptr) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(OVCONV_GUI_PROGRAM, QStringList {"--today", "07/04/1995"} + args);
        EXPECT_TRUE(process.waitForFinished(60000)) << args.join(' ').toStdString();
        if (errors) *errors = process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    auto picture = [&](const char* name, const QStringList& operands) {
        const QString file = QString::fromStdString(dir.file(name));
        EXPECT_EQ(run(QStringList {"--screenshot", file} + operands), 0) << name;
        return QImage(file);
    };
    const QString family = QString::fromStdString(files.File("FAMILY.APP"));
    const QImage plain = picture("plain.png", {});
    const QImage opened = picture("opened.png", {family});
    ASSERT_FALSE(plain.isNull());
    ASSERT_FALSE(opened.isNull());
    EXPECT_NE(plain, opened) << "the window did not show the file";
    EXPECT_EQ(picture("again.png", {"--", family}), opened);

    QByteArray errors;
    EXPECT_EQ(run({family, QString::fromStdString(files.File("OFFICE.DB"))}, &errors), 2);
    EXPECT_EQ(errors.toStdString(),
              "ovconv-gui: unexpected argument '" + files.File("OFFICE.DB") + "'\nTry 'ovconv-gui --help'.\n");
}

}  // namespace
}  // namespace ovw
