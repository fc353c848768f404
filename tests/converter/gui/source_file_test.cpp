// A file named on ovconv-gui's command line: the window opens with it as the
// source and the conversion type its content shows, and the program takes at
// most one such file.
#include <QComboBox>
#include <QImage>
#include <QProcess>
#include <fstream>
#include <sstream>

#include "converter/frontend/source_type.h"
#include "tests/converter/gui/gui_helpers.h"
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
        run.type = ConversionType::V2;
        run.source = File("OFFICE.DB");
        run.target = File("OFFIEVEN.OVW");
        run.startText = "01/01/1995";
        run.endText = "12/31/1999";
        test::CaptureSink sink;
        RunConversion(run, sink);
        // Text that none of the editions wrote.
        std::ofstream(File("notes.txt")) << "Meeting notes: bring the budget figures and the room plan.\n";
    }
    std::string File(const std::string& name) const { return dir_.file(name); }

private:
    const test::TempDir& dir_;
};

class SourceFileTest : public test::MainWindowTest {};

TEST_F(SourceFileTest, TheFilesContentChoosesTheConversionType) {
    SourceFiles files(dir);
    ASSERT_TRUE(std::ifstream(files.File("OFFITASK.OVW")).good()) << "the 2.0 conversion wrote no to-do file";
    ASSERT_FALSE(DetectSourceType(files.File("notes.txt"))) << "the unknown file looks like a DOS calendar";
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
    window->pb_Convert->click();
    ASSERT_TRUE(*typed);
    std::ifstream in(files.File("OFFIEVEN.ics"), std::ios::binary);
    const std::string ics((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(ics.find("SUMMARY:Open the stand"), std::string::npos) << ics;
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
