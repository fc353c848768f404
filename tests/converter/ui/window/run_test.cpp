// Whole conversion runs through the window: Convert, the status window with
// Enter typed into it, and the ways a run can end.
#include <QComboBox>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "common/status.h"
#include "converter/ovwfile/calendar_dump.h"
#include "converter/ovwfile/target_writer.h"
#include "tests/converter/ui/window/gui_helpers.h"
#include "tools/plusgen/plus_file.h"
#include "tools/samplegen/classic_file.h"
#include "tools/v2gen/v2_table_file.h"

namespace ovw {
namespace {

using Lines = std::vector<std::string>;

// Runs conversions and exports by pressing Convert and compares the status lines, the files
// written and the state of the window afterwards. The press returns only when the run has ended,
// so whatever must happen during the run, such as typing at a wait, answering a message box or
// leaving the program, is arranged beforehand as a callback. The callbacks report through shared
// values, which the tests read after the press to make sure that the expected wait or box really
// came. Choose fills in the form for the first conversion type, so a test of another entry picks
// it after that call.
const std::string kBanner = "OVWCnvt 1.00: Orvella DOS 1.x to Orvella Windows Calendar Conversion Utility";
const std::string kSorting = "OVWCnvt 1.00: CALendar Appointments being sorted ....";
const std::string kNotCreated = "OVWCnvt 1.00: Orvella for Windows Calendar NOT Created";
// What is typed at the prompt appears behind it on the same line, so an answer of "ok" is expected
// as this text followed by "ok".
const std::string kFinal = "      **** Press <Enter> Key to Continue";
const QString kTitle = "Orvella DOS to Orvella Windows Calendar Conversion Status";
const std::string kExportBanner = "OVWCnvt 1.00: Orvella Calendar to iCalendar Export";
const std::string kExportNotCreated = "OVWCnvt 1.00: iCalendar File NOT Created";

// Supplies source files, form input and typed answers for the runs. The answers are chained: one
// is scheduled at a time, and typing it schedules the next.
class RunTest : public test::MainWindowTest {
protected:
    // A Classic calendar made from a readable description.
    std::string MakeClassic(const std::string& description, const std::string& name = "CAL.APP") {
        std::istringstream in(description);
        auto bytes = samples::EncodeClassicFile(samples::ParseClassicDescription(in));
        std::string path = File(name);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before its path is handed out.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // Selects entry 0 before it fills the fields, as a change of entry may itself write the output
    // field. The dates span 1995 to 1999, and tests place appointments outside them to have them
    // left out.
    void Choose(const std::string& source, const std::string& target) {
        window->cmb_SelectConversion->setCurrentIndex(0);
        window->fld_InputFile->setText(QString::fromStdString(source));
        window->fld_OutputFile->setText(QString::fromStdString(target));
        window->fld_StartDate->setText("01/01/1995");
        window->fld_EndDate->setText("12/31/1999");
    }
    TextConsole* Console() const { return window->statusWindow().window(); }
    // Polled before the first run has opened a status window, so a null console counts as not
    // reading.
    bool ConsoleReading() const { return Console() && Console()->readingLine(); }

    // Types each text followed by Enter into the status window, one for each
    // wait, once the window asks for it.
    std::shared_ptr<int> TypeAtEachWait(std::vector<QString> answers) {
        // The counter is shared with the callbacks and serves both as the index of the next answer
        // and as the number of waits answered. Callers compare it with the number of waits they
        // expect.
        auto typed = std::make_shared<int>(0);
        ScheduleAnswer(std::make_shared<std::vector<QString>>(std::move(answers)), typed);
        return typed;
    }
    void ScheduleAnswer(std::shared_ptr<std::vector<QString>> answers, std::shared_ptr<int> typed) {
        // Ends the chain. With the answers "" and "x" the counter goes 0, 1, 2, and the third call
        // schedules nothing.
        if (static_cast<std::size_t>(*typed) >= answers->size()) return;
        test::WhenReady([this] { return ConsoleReading(); },
                        [this, answers, typed] {
                            // Noted before Enter is typed, since Enter lets the run go on and
                            // Convert may be enabled again. The list is not cleared between runs
                            // of one test.
                            duringWait.push_back(!window->pb_Convert->isEnabled());
                            QTest::keyClicks(Console(), answers->at(static_cast<std::size_t>(*typed)));
                            QTest::keyClick(Console(), Qt::Key_Return);
                            ++*typed;
                            // Comes after the counter has moved on; otherwise the same answer
                            // would be typed at the next wait.
                            ScheduleAnswer(answers, typed);
                        });
    }
    Lines StatusLines() const {
        Lines lines;
        // Text that ends in a line break yields an empty last element, which is why the expected
        // lists end in "".
        for (const QString& l : Console()->toPlainText().split('\n')) lines.push_back(l.toStdString());
        return lines;
    }
    // The closing lines of a successful conversion in their fixed order, from the creation of the
    // target to the final completion message. They hold for the DOS 1.x conversion, whose test
    // compares them one by one.
    Lines WrittenLines(const std::string& target) const {
        return {"OVWCnvt 1.00: OVW Calendar File Created: " + target,
                "OVWCnvt 1.00: Temporary File Created:    " + TemporaryName(target),
                "OVWCnvt 1.00: Temporary File Erased.", "OVWCnvt 1.00: DOS Calendar Conversion Completed",
                "OVWCnvt 1.00: OV DOS Calendar Conversion Completed"};
    }
    std::vector<bool> duringWait;  // whether Convert was disabled at each wait
};

TEST_F(RunTest, AClassicRunShowsItsStatusLinesAndWaitsForEnter) {
    // Three entries go in, but the one of 1989 lies before the start date set by Choose, so the
    // count line below says 2.
    std::string source = MakeClassic(
        "1995-03-10 10:00 Dentist\n"
        "1996-07-04 -     Independence Day\n"
        "1989-05-05 09:00 Before the range\n");
    std::string target = File("CALEVEN.OVW");
    Choose(source, target);
    auto typed = TypeAtEachWait({"ok"});
    QTest::mouseClick(window->pb_Convert, Qt::LeftButton);
    // Stops here if the run never asked for Enter, because the lines compared below include the
    // typed answer.
    ASSERT_EQ(*typed, 1);

    Lines expected = {kBanner, kSorting, "OVWCnvt 1.00: DOS Calendar Processed:    2 Appointments/ToDo's"};
    for (const std::string& l : WrittenLines(target)) expected.push_back(l);
    expected.insert(expected.end(), {"", kFinal + "ok", ""});
    EXPECT_EQ(StatusLines(), expected);
    EXPECT_EQ(Console()->windowTitle(), kTitle);
    EXPECT_EQ(duringWait, std::vector<bool>({true}));
    EXPECT_TRUE(window->pb_Convert->isEnabled());
    EXPECT_TRUE(FocusLandsOn(window->pb_Exit));

    std::ifstream in(target, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::ostringstream dump;
    // An empty result means that the dump read the whole file without an error. The texts are then
    // looked for in the dump, not in the raw bytes.
    EXPECT_EQ(DumpCalendarFile(bytes, dump), "");
    EXPECT_NE(dump.str().find("Dentist"), std::string::npos);
    EXPECT_NE(dump.str().find("Independence Day"), std::string::npos);

    // A second run, after the overwrite question, appends below the first.
    auto overwrite = test::AnswerMessage(QMessageBox::Ok);
    // The first chain ended with its only answer, so the second run needs a new one. This time
    // nothing is typed before Enter.
    typed = TypeAtEachWait({""});
    QTest::mouseClick(window->pb_Convert, Qt::LeftButton);
    ASSERT_TRUE(overwrite->has_value());
    ASSERT_EQ(*typed, 1);
    Lines both = expected;
    // The empty last line is where the second run starts writing, so it must not be counted twice.
    // One run gives 11 lines, two give 10 + 11 = 21.
    both.pop_back();
    both.insert(both.end(), expected.begin(), expected.end());
    // The copied lines still hold the first run's "ok". Index 19 of 21 is the second prompt, which
    // was answered with Enter alone.
    both[both.size() - 2] = kFinal;
    EXPECT_EQ(StatusLines(), both);
}

TEST_F(RunTest, EachConversionTypeRunsThroughTheWindow) {
    // Each source edition, picked in the combo box, is read by its own reader
    // and ends in a calendar holding its appointment.
    auto makePlus = [this](const std::string& name) {
        std::istringstream in("day 1995-06-01 Summer fair\n  at 10:00 Open the stand\n");
        auto bytes = samples::EncodePlusFile(samples::ParsePlusDescription(in));
        std::string path = File(name);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    };
    auto makeV2 = [this](const std::string& name) {
        std::string path = File(name);
        // The table holds an appointment and a to-do item, because this source ends in two files:
        // the calendar and the to-do file checked at the end of the test.
        v2gen::WriteTableFromText(
            "appointment date=06/01/1995 time=10:00 minutes=60 text=\"Open the stand\"\n"
            "todo date=05/20/1995 due=none priority=1 text=\"Order leaflets\"\n",
            path);
        return path;
    };
    struct Case {
        int index;
        std::string source;
        std::string banner;
    };
    const Case cases[] = {
        {0, MakeClassic("1995-06-01 10:00 Open the stand\n", "FAIR.APP"), kBanner},
        {1, makePlus("PLUS.APP"), "OVWCnvt 1.00: Orvella DOS Plus to Orvella Windows Calendar Conversion Utility"},
        {2, makeV2("V2.DB"), "OVWCnvt 1.00: Orvella DOS 2.x to Orvella Windows Calendar Conversion Utility"},
    };
    for (const Case& c : cases) {
        std::string target = File("OUT" + std::to_string(c.index) + ".OVW");
        Choose(c.source, target);
        // Set after Choose, which always goes back to entry 0.
        window->cmb_SelectConversion->setCurrentIndex(c.index);
        auto typed = TypeAtEachWait({""});
        window->pb_Convert->click();
        ASSERT_EQ(*typed, 1) << c.index;
        Lines lines = StatusLines();
        // The line is searched for and not expected at a fixed place, because the status window
        // also keeps the lines of the earlier cases.
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.banner), lines.end()) << c.index;
        EXPECT_NE(std::find(lines.begin(), lines.end(), "OVWCnvt 1.00: OV DOS Calendar Conversion Completed"),
                  lines.end())
            << c.index;
        std::ifstream in(target, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        std::ostringstream dump;
        EXPECT_EQ(DumpCalendarFile(bytes, dump), "") << c.index;
        EXPECT_NE(dump.str().find("Open the stand"), std::string::npos) << c.index;
    }
    // The 2.0 table's to-do item went to the to-do file beside the target
    // (the last four characters of OUT2 become TASK).
    EXPECT_TRUE(std::ifstream(File("TASK.OVW")).good());
}

// The export entries of the list write an .ics named after the source, for
// dates the Windows edition's file could not hold, and show the export's
// summary in the status window.
TEST_F(RunTest, EachExportEntryWritesAnIcsFile) {
    // One export entry of the list with a source it can read and the summary line its output must
    // contain.
    struct Case {
        int index;
        std::string source;
        const char* summary;
    };
    std::istringstream plusText("day 2005-06-01 Summer fair\n  at 10:00 Open the stand\n");
    auto plusBytes = samples::EncodePlusFile(samples::ParsePlusDescription(plusText));
    std::string plus = File("PLUS.APP");
    std::ofstream(plus, std::ios::binary)
        .write(reinterpret_cast<const char*>(plusBytes.data()), static_cast<std::streamsize>(plusBytes.size()));
    std::string v2 = File("V2.DB");
    v2gen::WriteTableFromText("todo date=05/20/1985 due=none priority=1 text=\"Order leaflets\"\n", v2);
    // A calendar file of the Windows edition, as the conversion writes it.
    std::string fair = MakeClassic("1995-06-01 10:00 Caf\x82 at the fair\n", "CAFE.APP");
    // The source for entry 6 is produced by a real conversion, so this run has to succeed before
    // the table of cases is used.
    std::string ovw = File("CAFEEVEN.OVW");
    Choose(fair, ovw);
    auto converted = TypeAtEachWait({""});
    window->pb_Convert->click();
    ASSERT_EQ(*converted, 1);
    // The dates 1989, 2005 and 1985 lie outside the range used for conversions. The last case also
    // shows that the conversion passes byte 0x82 on unchanged, since the export still finds it in
    // the calendar file.
    const Case cases[] = {
        {3, MakeClassic("1989-06-01 10:00 Open the stand\n", "FAIR.APP"), "SUMMARY:Open the stand"},
        {4, plus, "SUMMARY:Open the stand"},
        {5, v2, "SUMMARY:Order leaflets"},
        // Its bytes are read as Windows-1252: 0x82 is a low quotation mark.
        {6, ovw, "SUMMARY:Caf\xE2\x80\x9A at the fair"},
    };
    for (const Case& c : cases) {
        window->cmb_SelectConversion->setCurrentIndex(c.index);
        window->fld_InputFile->setText(QString::fromStdString(c.source));
        // Called outright, so the name is built from the source just set whether or not the entry
        // has changed. FAIR.APP becomes FAIR.ics in the same folder.
        window->SetDefaultTarget();
        std::string target = c.source.substr(0, c.source.rfind('.')) + ".ics";
        EXPECT_EQ(window->fld_OutputFile->text().toStdString(), target) << c.index;
        // Wide enough for every source in the table, from the to-do item of 1985 to the
        // appointment of 2005.
        window->fld_StartDate->setText("01/01/1980");
        window->fld_EndDate->setText("12/31/2030");
        auto typed = TypeAtEachWait({""});
        window->pb_Convert->click();
        ASSERT_EQ(*typed, 1) << c.index;
        Lines lines = StatusLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "OVWCnvt 1.00: iCalendar File Written: " + target), lines.end())
            << c.index;
        std::ifstream in(target, std::ios::binary);
        std::string ics((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(ics.find(c.summary), std::string::npos) << c.index;
    }
    // Back to a conversion, the default target is the Windows edition's file.
    window->cmb_SelectConversion->setCurrentIndex(0);
    // Leaving the export entries replaces the .ics name in the output field without a call to
    // SetDefaultTarget. Tests that pick an entry after Choose have to allow for this.
    EXPECT_TRUE(window->fld_OutputFile->text().endsWith("EVEN.OVW"));
}

TEST_F(RunTest, AnEmptyTableIsReportedAndNoTargetIsWritten) {
    std::string source = MakeClassic("1990-01-01 -  Out of range\n");
    std::string target = File("CALEVEN.OVW");
    Choose(source, target);
    window->fld_StartDate->setText("01/01/1995");
    auto typed = TypeAtEachWait({""});
    window->pb_Convert->click();
    ASSERT_EQ(*typed, 1);
    // The run still sorts and reports a count of 0, then says that no calendar was created and
    // waits at the usual prompt.
    EXPECT_EQ(StatusLines(), Lines({kBanner, kSorting, "OVWCnvt 1.00: DOS Calendar Processed:    0 Appointments/ToDo's",
                                    kNotCreated, "", kFinal, ""}));
    EXPECT_FALSE(std::ifstream(target).good());
}

TEST_F(RunTest, ATableOverTheLimitWaitsTwice) {
    std::string description;
    // The limit is 845 appointments, so 850 leave 5 to be skipped, and both numbers are checked in
    // the lines below.
    for (int i = 0; i < 850; ++i) description += "1995-03-10 10:00 Busy day\n";
    std::string source = MakeClassic(description);
    Choose(source, File("CALEVEN.OVW"));
    // The first answer is for the reader's wait after the warning, the second for the final
    // prompt. Only the second has text, so the two can be told apart in the lines.
    auto typed = TypeAtEachWait({"", "x"});
    window->pb_Convert->click();
    ASSERT_EQ(*typed, 2);
    Lines lines = StatusLines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[2], "  *** Warning: Appointment Limit Exceeded.   5 Appointment Records Skipped!");
    EXPECT_EQ(lines[3], ReaderWaitPrompt());
    EXPECT_EQ(lines[4], "OVWCnvt 1.00: DOS Calendar Processed:  845 Appointments/ToDo's");
    // The last line is the empty one after Enter, so the prompt is the one before it.
    EXPECT_EQ(lines[lines.size() - 2], kFinal + "x");
    EXPECT_EQ(duringWait, std::vector<bool>({true, true}));
}

// Leaving while the reader waits stops the run before anything is written:
// no target, no temporary or staging file, and an existing target as it was.
TEST_F(RunTest, LeavingAtTheReadersWaitWritesNothing) {
    std::string description;
    // Again more than the 845 the reader takes, since only a table over the limit makes it stop
    // and ask.
    for (int i = 0; i < 850; ++i) description += "1995-03-10 10:00 Busy day\n";
    struct Case {
        const char* what;
        bool exitPressed;  // else the main window is closed
        bool targetExists;
    };
    const Case cases[] = {
        {"Exit, new target", true, false},
        {"Exit, existing target", true, true},
        {"main window closed, new target", false, false},
        {"main window closed, existing target", false, true},
    };
    int folderNumber = 0;
    for (const Case& c : cases) {
        // The previous case left its window closed, so each one starts with a new window.
        Open({1995, 7, 4});
        // A folder for each case lets the listing below be compared as a whole, with no files from
        // other cases in it.
        std::string folder = "run" + std::to_string(folderNumber++);
        std::filesystem::create_directory(dir / folder);
        std::string source = MakeClassic(description, folder + "/CAL.APP");
        std::string target = File(folder + "/CALEVEN.OVW");
        if (c.targetExists) std::ofstream(target) << "precious";
        Choose(source, target);
        // The overwrite question appears only for an existing target. It has to be confirmed, or
        // the run would not get as far as the reader.
        if (c.targetExists) test::AnswerMessage(QMessageBox::Ok);
        // Leaves from inside the run, while Convert's click is still being handled. The callback
        // may hold the case by reference, because the click returns before the loop moves on.
        auto left = test::WhenReady([this] { return ConsoleReading(); },
                                    [this, &c] {
                                        if (c.exitPressed) QTest::mouseClick(window->pb_Exit, Qt::LeftButton);
                                        else window->close();
                                    });
        window->pb_Convert->click();
        ASSERT_TRUE(*left) << c.what;

        std::set<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir / folder))
            files.insert(entry.path().filename().string());
        std::set<std::string> expected = {"CAL.APP"};
        if (c.targetExists) expected.insert("CALEVEN.OVW");
        // Comparing the full set also catches a leftover file whose name the test does not know.
        EXPECT_EQ(files, expected) << c.what;
        // Asked for by its own name too, so the check holds even if the temporary file is placed
        // in another folder.
        EXPECT_FALSE(std::filesystem::exists(TemporaryName(target))) << c.what;
        if (c.targetExists) {
            std::ifstream in(target, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious") << c.what;
        }
        // The inactive status window ends with the reader's question.
        if (!c.exitPressed) {
            // Checked only after a close, because Exit removes the status window and there would
            // be no console to read.
            EXPECT_EQ(StatusLines().back(), ReaderWaitPrompt()) << c.what;
        }
    }
}

// A run that fails ends its status lines as a finished run does, with a
// closing line and the final prompt; the box names what failed, and the
// window is ready for another try once Enter was typed.
TEST_F(RunTest, AFailedRunEndsWithAClosingLineAndTheFinalPrompt) {
    const std::string source = MakeClassic("1995-03-10 10:00 Dentist\n");
    const std::string missingFolder = File("no such folder/OUT");
    // A failing run: the entry, the zone to set if not empty, the target, the pieces of text the
    // message box must contain and the complete status lines.
    struct Case {
        const char* what;
        int entry;
        const char* timezone;
        std::string target;
        std::vector<QString> inMessage;
        Lines lines;
    };
    // The status lines show how far each run came. The conversion fails after the source was read,
    // so its count is there; the export fails after its banner; the unknown zone is found before
    // even the banner is written.
    const Case cases[] = {
        {"conversion, target in a missing folder",
         0,
         "",
         missingFolder + ".OVW",
         {QString::fromStdString(missingFolder + ".OVW"), "No such file or directory"},
         {kBanner, kSorting, "OVWCnvt 1.00: DOS Calendar Processed:    1 Appointments/ToDo's", kNotCreated, "", kFinal,
          ""}},
        {"export, target in a missing folder",
         3,
         "",
         missingFolder + ".ics",
         {QString::fromStdString(missingFolder + ".ics"), "No such file or directory"},
         {kExportBanner, kExportNotCreated, kFinal, ""}},
        {"export, a time zone libical lacks",
         3,
         "Nowhere/Atlantis",
         File("OUT.ics"),
         {"unknown time zone 'Nowhere/Atlantis'"},
         {kExportNotCreated, kFinal, ""}},
    };
    for (const Case& c : cases) {
        // A new window starts with an empty status window, so the lines can be compared in full.
        Open({1995, 7, 4});
        Choose(source, c.target);
        window->cmb_SelectConversion->setCurrentIndex(c.entry);
        // Set once more after the entry was picked, because changing between conversion and export
        // can put a default name into this field.
        window->fld_OutputFile->setText(QString::fromStdString(c.target));
        if (*c.timezone) window->cmb_TimeZone->setCurrentText(c.timezone);
        // Two answers are needed: one closes the error box, the other types Enter at the final
        // prompt that a failed run shows as well.
        auto seen = test::AnswerMessage(QMessageBox::Ok);
        auto typed = TypeAtEachWait({""});
        window->pb_Convert->click();
        ASSERT_TRUE(seen->has_value()) << c.what;
        EXPECT_EQ((*seen)->icon, QMessageBox::Critical) << c.what;
        EXPECT_EQ((*seen)->caption, "Error") << c.what;
        for (const QString& part : c.inMessage)
            EXPECT_NE((*seen)->text.indexOf(part), -1) << c.what << ": " << (*seen)->text.toStdString();
        EXPECT_EQ(*typed, 1) << c.what;
        EXPECT_EQ(StatusLines(), c.lines) << c.what;
        EXPECT_FALSE(std::filesystem::exists(c.target)) << c.what;
        EXPECT_TRUE(window->pb_Convert->isEnabled()) << c.what;
        EXPECT_TRUE(FocusLandsOn(window->pb_Exit)) << c.what;
    }
}

// The export module is loaded once in a process, so a missing one is tried
// in a copy of this test program of its own, started with the module's
// variable naming no file.
TEST_F(RunTest, AnExportWithoutItsModuleEndsWithTheClosingLine) {
    const char* kChild = "OVW_GUI_TEST_WITHOUT_MODULE";
    // The parent takes this branch, starts the copy and returns; in the copy the variable is set,
    // so it goes on to the real test below.
    if (qEnvironmentVariableIsEmpty(kChild)) {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Without this mark the copy would take the parent's branch as well and start another
        // copy, without end.
        environment.insert(kChild, "1");
        environment.insert("OVW_EXPORT_MODULE", "/nonexistent/libovw_export_ical.so");
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess copy;
        copy.setProcessEnvironment(environment);
        copy.setProcessChannelMode(QProcess::MergedChannels);
        // The filter is built from the running test's own names, so the copy runs this one test
        // and follows a renaming.
        copy.start(QCoreApplication::applicationFilePath(),
                   {QString("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
        ASSERT_TRUE(copy.waitForFinished(120000));
        const std::string output = copy.readAll().toStdString();
        EXPECT_EQ(copy.exitCode(), 0) << output;
        // The exit code alone is not enough, since Google Test also ends with 0 when the filter
        // matches no test.
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return;
    }
    Choose(MakeClassic("1995-03-10 10:00 Dentist\n"), File("CAL.ics"));
    window->cmb_SelectConversion->setCurrentIndex(3);
    auto seen = test::AnswerMessage(QMessageBox::Ok);
    auto typed = TypeAtEachWait({""});
    window->pb_Convert->click();
    ASSERT_TRUE(seen->has_value());
    EXPECT_EQ((*seen)->text, "the export module libovw_export_ical.so cannot be loaded");
    EXPECT_EQ(*typed, 1);
    // Loading fails before the export banner is written, so only the closing line and the prompt
    // appear.
    EXPECT_EQ(StatusLines(), Lines({kExportNotCreated, kFinal, ""}));
    EXPECT_TRUE(window->pb_Convert->isEnabled());
}

// The export reads a DOS source in the code page chosen and writes its
// times in the zone chosen; the summary lines, longer than the status
// window is wide, are shown whole.
TEST_F(RunTest, AnExportTakesTheCodePageAndTheTimeZone) {
    // 0x9B is the o with a stroke in code page 850 and the cent sign in 437.
    const std::string source = MakeClassic(
        "1995-06-01 10:00 K\x9B"
        "benhavn trip\n",
        "TRIP.APP");
    // A folder name long enough for the file line to pass 80 columns.
    std::filesystem::create_directory(dir / "iCalendar files of the office");
    const std::string target = File("iCalendar files of the office/TRIP.ics");
    struct Case {
        int codePage;
        const char* timezone;  // typed into the field; empty: left as it is
        std::vector<std::string> inIcs;
        std::vector<std::string> notInIcs;
    };
    // Without a zone the start time is written bare and no zone definition appears; with one, the
    // same 10:00 carries the zone's name and the definition is included. The literals are split
    // after the hex escapes because the "be" that follows would otherwise be read as more hex
    // digits.
    const Case cases[] = {
        {437,
         "",
         {"SUMMARY:K\xC2\xA2"
          "benhavn trip\r\n",
          "DTSTART:19950601T100000\r\n"},
         {"TZID", "VTIMEZONE"}},
        {850,
         "Europe/Berlin",
         {"SUMMARY:K\xC3\xB8"
          "benhavn trip\r\n",
          "DTSTART;TZID=Europe/Berlin:19950601T100000\r\n", "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"},
         {}},
    };
    for (const Case& c : cases) {
        // The first case's file would bring up the overwrite question in the second, and a failed
        // write could pass unnoticed.
        std::filesystem::remove(target);
        Choose(source, target);
        window->cmb_SelectConversion->setCurrentIndex(3);
        window->fld_OutputFile->setText(QString::fromStdString(target));
        window->cmb_CodePage->setCurrentIndex(window->cmb_CodePage->findData(c.codePage));
        if (*c.timezone) {
            // The zone is typed with keys, as a user would do it, into the combo box's edit line.
            // It is cleared first so that the keys do not add to what is there.
            Enter(window->cmb_TimeZone);
            window->cmb_TimeZone->lineEdit()->clear();
            QTest::keyClicks(window->cmb_TimeZone->lineEdit(), c.timezone);
        }
        auto typed = TypeAtEachWait({""});
        window->pb_Convert->click();
        ASSERT_EQ(*typed, 1) << c.codePage;
        std::ifstream in(target, std::ios::binary);
        const std::string ics((std::istreambuf_iterator<char>(in)), {});
        for (const std::string& part : c.inIcs) EXPECT_NE(ics.find(part), std::string::npos) << part << "\n" << ics;
        for (const std::string& part : c.notInIcs) EXPECT_EQ(ics.find(part), std::string::npos) << part;
    }

    // Every row of the status window fits its width: nothing lies beyond
    // its right edge, the counts line and the file line included.
    const std::string counts =
        "OVWCnvt 1.00: Exported:      1 Appointments,      0 Repeating Appointments,      0 ToDo's";
    const std::string written = "OVWCnvt 1.00: iCalendar File Written: " + target;
    Lines lines = StatusLines();
    for (const std::string& line : {counts, written}) {
        // Makes sure that the lines really are longer than 80 columns; shorter ones would fit
        // without wrapping and the width check would show little.
        ASSERT_GT(line.size(), 80u);
        // The plain text holds unwrapped lines, so a line that is shown in several rows is still
        // found as one string.
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
    TextConsole* console = Console();
    EXPECT_EQ(console->horizontalScrollBar()->maximum(), 0);
    const qreal width = console->viewport()->width();
    // Each block is one status line, and its layout lists the rows it was wrapped into. Every row
    // is measured, because a single one that is too wide would run past the edge.
    for (QTextBlock block = console->document()->begin(); block.isValid(); block = block.next()) {
        QTextLayout* layout = block.layout();
        ASSERT_NE(layout, nullptr);
        for (int row = 0; row < layout->lineCount(); ++row)
            EXPECT_LE(layout->lineAt(row).naturalTextWidth(), width) << block.text().toStdString();
    }
}

TEST_F(RunTest, ExitWhileWaitingEndsTheRunAndRemovesTheStatusWindow) {
    Choose(MakeClassic("1995-03-10 10:00 Dentist\n"), File("CALEVEN.OVW"));
    QSignalSpy exits(window.get(), &TMain::exitRequested);
    // Turns null by itself when the console is deleted, which lets the test tell a destroyed
    // window from one that is merely hidden.
    QPointer<TextConsole> console;
    auto pressed = test::WhenReady([this] { return ConsoleReading(); },
                                   [&] {
                                       // Taken during the wait, because after Exit the status
                                       // window no longer hands out its console.
                                       console = Console();
                                       // The main window still answers while the run waits.
                                       Enter(window->fld_StartDate);
                                       EXPECT_TRUE(window->CalPanel->isVisible());
                                       QTest::mouseClick(window->pb_Exit, Qt::LeftButton);
                                   });
    // Nobody types Enter in this test, so that the click returns at all shows that Exit has ended
    // the wait.
    window->pb_Convert->click();
    ASSERT_TRUE(*pressed);
    EXPECT_EQ(exits.count(), 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->statusWindow().window(), nullptr);
    // The console is deleted through a posted event. With no event loop running here, that event
    // has to be delivered by hand before the pointer can turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(console.isNull());
}

TEST_F(RunTest, ClosingTheMainWindowLeavesAnInactiveStatusWindow) {
    Choose(MakeClassic("1995-03-10 10:00 Dentist\n"), File("CALEVEN.OVW"));
    QSignalSpy exits(window.get(), &TMain::exitRequested);
    auto closed = test::WhenReady([this] { return ConsoleReading(); }, [this] { window->close(); });
    window->pb_Convert->click();
    ASSERT_TRUE(*closed);
    // Closing the window and pressing Exit are different ways out: only Exit sends this signal,
    // and only Exit takes the status window away.
    EXPECT_EQ(exits.count(), 0);
    ASSERT_NE(Console(), nullptr);
    EXPECT_TRUE(Console()->isVisible());
    EXPECT_EQ(Console()->windowTitle(), "(Inactive " + kTitle + ")");
    EXPECT_EQ(StatusLines().back(), kFinal);
    // No more input is taken in an inactive window.
    QTest::keyClicks(Console(), "abc");
    // The prompt is still the last line and has no "abc" behind it, so the keys were ignored.
    EXPECT_EQ(StatusLines().back(), kFinal);
}

// The one overwrite question names the to-do file as well when it stands
// there, and is asked before anything is read; something at the target's
// name that is not a file stops the run with the system's kind of message.
TEST_F(RunTest, TheOverwriteQuestionCoversTheToDoFile) {
    std::string source = File("OFFICE.DB");
    v2gen::WriteTableFromText(
        "appointment date=06/01/1995 time=10:00 minutes=60 text=\"Open the stand\"\n"
        "todo date=05/20/1995 due=none priority=1 text=\"Order leaflets\"\n",
        source);
    // The to-do file's name is the target's with the last four characters of its stem replaced by
    // TASK, so OFFIEVEN.OVW gives OFFITASK.OVW.
    const std::string target = File("OFFIEVEN.OVW"), todo = File("OFFITASK.OVW");
    // Gives an empty string for a file that does not exist, which lets one comparison below cover
    // both the kept and the absent target.
    auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Case {
        const char* what;
        bool targetExists;
        QMessageBox::StandardButton answer;
        std::string question;
    };
    const Case cases[] = {
        {"to-do file, cancelled", false, QMessageBox::Cancel,
         "ToDo File Already Exist!\n\n" + todo + "\n\nDo you want to Overwrite?"},
        {"both, cancelled", true, QMessageBox::Cancel,
         "Output File and ToDo File Already Exist!\n\n" + target + "\n" + todo + "\n\nDo you want to Overwrite?"},
        {"both, confirmed", true, QMessageBox::Ok,
         "Output File and ToDo File Already Exist!\n\n" + target + "\n" + todo + "\n\nDo you want to Overwrite?"},
    };
    for (const Case& c : cases) {
        // Written anew for each case, as the to-do file has to exist every time and a confirmed
        // run replaces it.
        std::ofstream(todo) << "my to-do list";
        if (c.targetExists) std::ofstream(target) << "my calendar";
        Choose(source, target);
        window->cmb_SelectConversion->setCurrentIndex(2);
        auto seen = test::AnswerMessage(c.answer);
        // A cancelled question starts no run, so there is no wait to answer. A scheduled answer
        // would stay pending and could fire in a later case.
        auto typed = c.answer == QMessageBox::Ok ? TypeAtEachWait({""}) : std::make_shared<int>(0);
        window->pb_Convert->click();
        QApplication::processEvents();
        ASSERT_TRUE(seen->has_value()) << c.what;
        EXPECT_EQ((*seen)->text.toStdString(), c.question) << c.what;
        EXPECT_EQ((*seen)->buttons, QMessageBox::Ok | QMessageBox::Cancel) << c.what;
        if (c.answer == QMessageBox::Cancel) {
            EXPECT_EQ(*typed, 0) << c.what;
            EXPECT_EQ(slurp(todo), "my to-do list") << c.what;
            EXPECT_EQ(slurp(target), c.targetExists ? "my calendar" : "") << c.what;
            EXPECT_TRUE(FocusLandsOn(window->fld_OutputFile)) << c.what;
        } else {
            EXPECT_EQ(*typed, 1) << c.what;
            // The first nine characters differ between the two kinds of file, so they show that
            // each was replaced, and by the right kind.
            EXPECT_EQ(slurp(todo).substr(0, 9), "YWYTASK30") << c.what;
            EXPECT_EQ(slurp(target).substr(0, 9), "YWYCALE30") << c.what;
        }
        // Whether the target exists is up to each case, so none may inherit it from the one
        // before. The path must also be free for the folder created below.
        std::filesystem::remove(target);
    }

    // The confirmed run left a status window behind. A new main window has none, which gives the
    // null check below its meaning.
    Open({1995, 7, 4});
    std::filesystem::create_directory(target);
    Choose(source, target);
    window->cmb_SelectConversion->setCurrentIndex(2);
    auto seen = test::AnswerMessage(QMessageBox::Ok);
    window->pb_Convert->click();
    ASSERT_TRUE(seen->has_value());
    EXPECT_EQ((*seen)->icon, QMessageBox::Critical);
    // The to-do file of the last case is still there, yet the first box is this error and not the
    // overwrite question, so the target's kind is checked before the question is asked.
    EXPECT_EQ((*seen)->text.toStdString(), "cannot replace " + target + ": not a regular file");
    // The run is turned down before a status window is opened, so there are no status lines and no
    // prompt to answer.
    EXPECT_EQ(window->statusWindow().window(), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(target));
    EXPECT_TRUE(window->pb_Convert->isEnabled());
}

}  // namespace
}  // namespace ovw
