// Drives the real ovconv binary as a user or a script would.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <sys/wait.h>

#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tools/plusgen/plus_file.h"
#include "tools/samplegen/classic_file.h"
#include "tools/v2gen/v2_table_file.h"

namespace {

using ovw::samples::ClassicRecord;

using Result = ovw::test::RunResult;
using ovw::test::ReadWhole;

// Checks the command line of ovconv from outside: its exit status, the exact text on both output
// streams, and which files stand in the folder afterwards. A test puts sample calendars into the
// fixture's temporary folder, starts the program there through Run, and compares the Result with
// literal text, so a changed message has to be changed here too. GoogleTest builds a new fixture
// for each test, so tests share no files, but runs within one test do, and a target left by one
// run affects the next. Written calendars are checked by their bytes or by a second run with the
// dump command.
class CliTest : public ::testing::Test {
protected:
    // The program's path is quoted but args is not, so the shell splits args into words and a test
    // can pass a space or an empty word with its own single quotes. The input goes into a file
    // named stdin in the test's folder; the stream is a temporary that closes at the end of its
    // statement, so the text is on disk before the program starts.
    Result Run(const std::string& args, const std::string& input = "") {
        const std::string in = dir_.file("stdin");
        std::ofstream(in) << input;
        return ovw::test::RunInFolder(dir_, std::string("'") + OVCONV_PATH + "' " + args, in);
    }
    void MakeClassic(const std::string& name, const std::vector<ClassicRecord>& records) {
        ovw::test::WriteWhole(dir_.file(name), ovw::samples::EncodeClassicFile(records));
    }
    // 850 day entries of 1995: five more than a run's table holds.
    void MakeOverfullClassic(const std::string& name) {
        // There are 12 * 28 = 336 dates, and days stop at 28 so that each month has them. The slot
        // i / 336 goes up by one each time the dates start again: entry 335 is 12/28 in slot 0,
        // entry 336 is 01/01 in slot 1, and entry 849 is 07/10 in slot 2. No two entries share a
        // date and a slot.
        std::vector<ClassicRecord> records;
        // Each in a slot of its own: a day entry, then 08:00 and 08:30.
        for (int i = 0; i < 850; ++i)
            records.push_back({1995, 1 + i / 28 % 12, 1 + i % 28, i / 336, "Day " + std::to_string(i)});
        MakeClassic(name, records);
    }
    ovw::test::TempDir dir_;
};

// No TARGET is given, so the name comes from the source: the first four letters of "workdays",
// upper-cased, then EVEN.OVW. The temporary file has the same stem with the ending .~OV.
TEST_F(CliTest, AClassicRunPrintsTheStatusLinesAndWritesTheDefaultTarget) {
    MakeClassic("workdays.APP", {{1995, 1, 2, 5, "Meeting"}, {1995, 1, 3, 0, "Holiday"}});
    Result r = Run("convert --type classic --from 01/01/1995 --to 12/31/1995 workdays.APP");
    EXPECT_EQ(r.exit, 0) << r.err;
    // The whole output is compared, so an added, missing or reordered line fails the test. Run
    // supplies empty input, so the run must finish with 0 after the closing request although no
    // key is pressed.
    const std::string expected =
        "OVWCnvt 1.00: Orvella DOS 1.x to Orvella Windows Calendar Conversion Utility\n"
        "OVWCnvt 1.00: CALendar Appointments being sorted ....\n"
        "OVWCnvt 1.00: DOS Calendar Processed:    2 Appointments/ToDo's\n"
        "OVWCnvt 1.00: OVW Calendar File Created: WORKEVEN.OVW\n"
        "OVWCnvt 1.00: Temporary File Created:    WORKEVEN.~OV\n"
        "OVWCnvt 1.00: Temporary File Erased.\n"
        "OVWCnvt 1.00: DOS Calendar Conversion Completed\n"
        "OVWCnvt 1.00: OV DOS Calendar Conversion Completed\n"
        "\n"
        "      **** Press <Enter> Key to Continue\n";
    EXPECT_EQ(r.out, expected);
    // The source keeps its case; only the derived name is upper-cased.
    EXPECT_TRUE(std::filesystem::exists(dir_.file("workdays.APP")));
    EXPECT_TRUE(std::filesystem::exists(dir_.file("WORKEVEN.OVW")));

    // Slot 5 of the sample record is 10:00, as slot 1 is 08:00 and each step adds 30 minutes. The
    // calendar file divides a day into 96 quarter hours counted from 1, so 10:00 is 10 * 4 + 1 =
    // 41.
    Result dump = Run("dump WORKEVEN.OVW");
    EXPECT_EQ(dump.exit, 0) << dump.err;
    EXPECT_NE(dump.out.find("slot 41 10:00 [80 80 A2 80] text \"Meeting\""), std::string::npos) << dump.out;
}

// The only entry is from 1991 and the range is 1995, so the run counts 0 entries. That ends with
// 1, which is distinct from the 2 of a refused command line.
TEST_F(CliTest, NothingInRangeEndsWithNotCreated) {
    MakeClassic("OLD.APP", {{1991, 5, 5, 0, "Long ago"}});
    Result r = Run("convert --type classic --from 01/01/1995 --to 12/31/1995 OLD.APP OUT.OVW");
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.out.find("OVWCnvt 1.00: DOS Calendar Processed:    0 Appointments/ToDo's\n"
                         "OVWCnvt 1.00: Orvella for Windows Calendar NOT Created\n"),
              std::string::npos)
        << r.out;
    // An empty result must not leave an empty calendar behind under the target's name.
    EXPECT_FALSE(std::filesystem::exists(dir_.file("OUT.OVW")));
}

TEST_F(CliTest, ChecksRefuseBadChoicesWithTheirMessages) {
    MakeClassic("CAL.APP", {{1995, 1, 2, 5, "Meeting"}});
    struct Case {
        std::string args;
        std::string message;
    };
    // The end must be later than the start, so equal dates are refused as well. When several rules
    // are broken the order of the checks shows: a start in 2100 with an end in 1995 gets the
    // message about the order of the dates, not one about the range.
    const Case cases[] = {
        {"--from 01/01/1995 --to 12/31/1995 MISSING.APP",
         "MISSING.APP: Input File does not Exist!\n\nPlease enter valid file name."},
        {"--from 03/03/1995 --to 03/03/1995 CAL.APP", " End Date Must be Greater Than Start Date!"},
        {"--from 05/01/1995 --to 04/01/1995 CAL.APP", " End Date Must be Greater Than Start Date!"},
        {"--from 12/31/1989 --to 12/31/1995 CAL.APP", " Start Date Must be Greater than 1989 !"},
        {"--from 01/01/1995 --to 01/01/2000 CAL.APP", " End Date Must be Less than 1999 !"},
        // Real dates that no day number holds still get the range messages.
        {"--from 01/01/1800 --to 12/31/1995 CAL.APP", " Start Date Must be Greater than 1989 !"},
        {"--from 1995-01-01 --to 2100-02-28 CAL.APP", " End Date Must be Less than 1999 !"},
        {"--from 2100-01-01 --to 1995-12-31 CAL.APP", " End Date Must be Greater Than Start Date!"},
    };
    for (const Case& c : cases) {
        Result r = Run("convert --type classic " + c.args + " T.OVW");
        EXPECT_EQ(r.exit, 2) << c.args;
        // The match is exact, including the space some messages start with, which makes two spaces
        // after "ovconv:".
        EXPECT_EQ(r.err, "ovconv: " + c.message + "\n") << c.args;
        // Empty standard output shows that the check came before the first status line.
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_FALSE(std::filesystem::exists(dir_.file("T.OVW")));
    }
}

// The first run has empty input, so nobody can agree to the replacement; the file must then keep
// its content and the message must name the option that allows it.
TEST_F(CliTest, AnExistingTargetIsKeptUnlessOverwriteIsGiven) {
    MakeClassic("CAL.APP", {{1995, 1, 2, 5, "Meeting"}});
    std::ofstream(dir_.file("T.OVW")) << "precious";
    Result kept = Run("convert --type classic CAL.APP T.OVW");
    EXPECT_EQ(kept.exit, 2);
    EXPECT_NE(kept.err.find("--overwrite"), std::string::npos);
    EXPECT_EQ(ReadWhole(dir_.file("T.OVW")), "precious");

    Result replaced = Run("convert --type classic --overwrite CAL.APP T.OVW");
    EXPECT_EQ(replaced.exit, 0) << replaced.err;
    // The nine bytes are the signature at the start of a calendar file, which proves that the old
    // text was replaced from its beginning.
    EXPECT_EQ(ReadWhole(dir_.file("T.OVW")).substr(0, 9), "YWYCALE30");
}

TEST_F(CliTest, UsageErrorsNameTheProblemOnOneLine) {
    MakeClassic("CAL.APP", {{1995, 1, 2, 5, "Meeting"}});
    struct Case {
        std::string args;
        std::string problem;
    };
    // Dates need their full number of digits and must exist: 1/1/1995 lacks digits, and 02/29/1995
    // fails because 1995 is no leap year. 07/04/0096 is well formed, so it gets past that check
    // and is refused by the range of years for --today. An option left without its value is
    // reported with the word the help uses for that value.
    const Case cases[] = {
        {"", "no command given"},
        {"frobnicate", "unknown command 'frobnicate'"},
        {"help frobnicate", "unknown command 'frobnicate'"},
        {"help dump export", "help takes at most one COMMAND, not 'export'"},
        {"help --bogus", "unknown option '--bogus'"},
        {"--bogus", "unknown option '--bogus'"},
        {"dump", "dump needs exactly one FILE"},
        {"convert", "convert needs a SOURCE"},
        {"convert CAL.APP A.OVW B.OVW", "several sources need --output-dir DIR"},
        {"convert --type quattro CAL.APP", "unknown --type 'quattro' (classic, plus or v2)"},
        {"convert -z CAL.APP", "unknown option '-z'"},
        {"convert --overwrite=yes CAL.APP", "option '--overwrite' takes no value"},
        {"convert CAL.APP --to", "option '--to' needs a value DATE"},
        {"convert CAL.APP -t", "option '-t' needs a value TYPE"},
        {"convert --from 1/1/1995 CAL.APP", "--from needs a date MM/DD/YYYY or YYYY-MM-DD, not '1/1/1995'"},
        {"convert --from 01x01x1995 CAL.APP", "--from needs a date MM/DD/YYYY or YYYY-MM-DD, not '01x01x1995'"},
        {"convert --from '1 /01/1995' CAL.APP", "--from needs a date MM/DD/YYYY or YYYY-MM-DD, not '1 /01/1995'"},
        {"convert --to +1/+1/1995 CAL.APP", "--to needs a date MM/DD/YYYY or YYYY-MM-DD, not '+1/+1/1995'"},
        {"convert --to 1995-1-01 CAL.APP", "--to needs a date MM/DD/YYYY or YYYY-MM-DD, not '1995-1-01'"},
        {"convert --to 02/29/1995 CAL.APP", "--to needs a date MM/DD/YYYY or YYYY-MM-DD, not '02/29/1995'"},
        {"convert --today 07/04/0096 CAL.APP", "--today must lie in the years 1900 to 2078"},
        {"convert --today 1995-13-01 CAL.APP", "--today needs a date MM/DD/YYYY or YYYY-MM-DD, not '1995-13-01'"},
    };
    for (const Case& c : cases) {
        Result r = Run(c.args);
        EXPECT_EQ(r.exit, 2) << c.args;
        // A usage error adds the line pointing to --help, unlike the refusals in
        // ChecksRefuseBadChoicesWithTheirMessages, which end after their message.
        EXPECT_EQ(r.err, "ovconv: " + c.problem + "\nTry 'ovconv --help'.\n") << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
    // CALEVEN.OVW is the name a conversion of CAL.APP takes when no target is given; a stem
    // shorter than four letters is used whole.
    EXPECT_FALSE(std::filesystem::exists(dir_.file("CALEVEN.OVW")));
}

// The option names ("--type", "-t") of the option lines of a help text.
std::set<std::string> HelpOptions(const std::string& help) {
    // An option line has two spaces, then either a short name such as "-t, " or four spaces in its
    // place, then the long name. Both forms are four characters wide, so the long names line up in
    // the help. A change to that layout must be made here too, or options go unnoticed.
    static const std::regex line(R"(^  (?:(-[A-Za-z]), |    )(--[a-z][a-z-]*))");
    std::set<std::string> names;
    std::istringstream in(help);
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (!std::regex_search(text, m, line)) continue;
        // Without this check an option that has only a long name, such as --today, would add an
        // empty string to the set and spoil the comparison with the expected options.
        if (m[1].matched) names.insert(m[1]);
        names.insert(m[2]);
    }
    return names;
}

// Whether the text names the option anywhere, as "--name" not followed by
// more of a name.
bool Mentions(const std::string& text, const std::string& option) {
    // The characters on both sides are matched explicitly because std::regex has no look-behind.
    // So "--to" is not found in "--today", where a "d" follows, nor "-t" in "--type", where a dash
    // comes before it. The option goes into the pattern unescaped, which works for names made of
    // letters and dashes.
    return std::regex_search(text, std::regex("(^|[^A-Za-z0-9-])" + option + "($|[^A-Za-z0-9-])"));
}

// Each command's help shows its usage line, its description and exactly its
// own options, wherever --help stands and however it is asked for; nothing
// of the options that only other commands take.
TEST_F(CliTest, EachCommandsHelpShowsItsOwnOptionsOnly) {
    const std::set<std::string> common = {"-h", "--help", "-V", "--version"};
    // The set is taken by value, so the caller's set stays as it was and the common options are
    // added to a copy.
    auto with = [&](std::set<std::string> own) {
        own.insert(common.begin(), common.end());
        return own;
    };
    struct Case {
        std::string command;
        std::string usage;
        std::string describes;
        std::set<std::string> options;
        bool explainsDates;
    };
    // These are the options that convert and export share; export adds its own to them below. A
    // new shared option belongs here, and one for export alone in exportOwn.
    const std::set<std::string> both = {"-t",      "--type",       "-f", "--from",      "-T", "--to",
                                        "--today", "--codepage",   "-y", "--overwrite", "-q", "--quiet",
                                        "-o",      "--output-dir", "-r", "--recursive"};
    std::set<std::string> exportOwn = {"-z",       "--timezone", "--caldav", "--user",
                                       "--cacert", "--timeout",  "--jobs",   "--prune"};
    exportOwn.insert(both.begin(), both.end());
    const Case cases[] = {
        {"convert", "Usage: ovconv convert [OPTION]... SOURCE [TARGET]\n", "writes the Windows edition's calendar file",
         with(both), true},
        {"export", "Usage: ovconv export [OPTION]... SOURCE [TARGET.ics|-]\n", "as one iCalendar file", with(exportOwn),
         true},
        {"scan", "Usage: ovconv scan [OPTION]... PATH...\n", "Finds the calendars among the files and folders",
         with({"-r", "--recursive", "--json"}), false},
        {"dump", "Usage: ovconv dump FILE\n", "Shows a calendar or to-do file as text", common, false},
    };
    // The union of all commands' options serves twice: a command's help must not name those
    // outside its own set, and the general help must list exactly this set.
    std::set<std::string> every;
    for (const Case& c : cases) every.insert(c.options.begin(), c.options.end());

    MakeClassic("CAL.APP", {{1995, 1, 2, 5, "Meeting"}});
    for (const Case& c : cases) {
        // CAL.APP exists, so a program that acted on the file before noticing --help would leave a
        // calendar behind. The last spelling shows that --help wins over an earlier -V.
        const std::string asked[] = {c.command + " --help", c.command + " -h", "help " + c.command,
                                     c.command + " CAL.APP --help", c.command + " -V --help"};
        std::string help;
        for (const std::string& args : asked) {
            Result r = Run(args);
            EXPECT_EQ(r.exit, 0) << args;
            EXPECT_EQ(r.err, "") << args;
            // The first answer becomes the reference, and the other four ways of asking must give
            // the same text.
            if (help.empty()) help = r.out;
            EXPECT_EQ(r.out, help) << args;
        }
        // With position 0, rfind can match only at the start, so this tests a prefix. The usage
        // text already ends with a line break, so the added one demands an empty line after it.
        EXPECT_EQ(help.rfind(c.usage + "\n", 0), 0u) << help;
        EXPECT_EQ(help.find("  or:  "), std::string::npos) << "another command's usage line:\n" << help;
        EXPECT_NE(help.find(c.describes), std::string::npos) << help;
        EXPECT_EQ(HelpOptions(help), c.options) << c.command;
        for (const std::string& option : every) {
            if (c.options.contains(option)) continue;
            // This searches the descriptions too, where HelpOptions sees only the option lines, so
            // a mention of another command's option in running text also fails.
            EXPECT_FALSE(Mentions(help, option)) << c.command << " names " << option;
        }
        // Comparing two truth values checks both directions: convert and export must explain the
        // date format, and scan and dump must not.
        EXPECT_EQ(help.find("DATE is MM/DD/YYYY or YYYY-MM-DD.\n") != std::string::npos, c.explainsDates) << help;
        EXPECT_NE(help.find("\nExit status: 0 "), std::string::npos) << help;
        EXPECT_FALSE(std::filesystem::exists(dir_.file("CALEVEN.OVW")));
        EXPECT_FALSE(std::filesystem::exists(dir_.file("CAL.ics")));
    }

    // Before any command, and from "help" alone, the overview: every
    // command's usage line and all their options.
    Result overview = Run("--help");
    EXPECT_EQ(overview.exit, 0);
    // substr(7) drops "Usage: ", because in the general help a command's usage line may follow "
    // or:  " instead. The rest must still match through the end of the line.
    for (const Case& c : cases) EXPECT_NE(overview.out.find(c.usage.substr(7)), std::string::npos) << c.command;
    EXPECT_EQ(HelpOptions(overview.out), every);
    // In the last spelling --help stands before the command, so the general help appears and not
    // that of convert.
    for (const char* args : {"-h", "help", "help --help", "--help convert"}) {
        Result r = Run(args);
        EXPECT_EQ(r.exit, 0) << args;
        EXPECT_EQ(r.out, overview.out) << args;
    }
}

TEST_F(CliTest, VersionExitsZeroWhereverItStands) {
    // No file named FILE is made here, so the version must be printed before dump tries to open
    // its argument.
    for (const char* args : {"--version", "-V", "convert -V", "dump FILE -V", "help -V"}) {
        Result r = Run(args);
        EXPECT_EQ(r.exit, 0) << args;
        EXPECT_EQ(r.out, "ovconv 1.00\n") << args;
    }
}

// Every spelling of the same choices writes the same calendar.
TEST_F(CliTest, OptionSpellingsAreEquivalent) {
    // The entry of 1996 makes the dates matter: a spelling whose end date was ignored would let it
    // in, and the bytes would differ from the reference.
    MakeClassic("CAL.APP", {{1995, 1, 2, 5, "Meeting"}, {1996, 3, 4, 0, "Outside"}});
    ASSERT_EQ(Run("convert --type classic --from 01/01/1995 --to 12/31/1995 CAL.APP REF.OVW").exit, 0);
    const std::string reference = ReadWhole(dir_.file("REF.OVW"));
    // Type names are accepted in any case, a short option may have its value attached, and options
    // may follow the file names. In the last line both values given first are wrong, plus and
    // 12/31/1996, so the output matches only if the later ones replace them.
    const char* spellings[] = {
        "convert --type=classic --from=01/01/1995 --to=12/31/1995 CAL.APP OUT.OVW",
        "convert -t classic -f 1995-01-01 -T 1995-12-31 CAL.APP OUT.OVW",
        "convert -tCLASSIC -f01/01/1995 -T12/31/1995 CAL.APP OUT.OVW",
        "convert CAL.APP OUT.OVW --to 12/31/1995 --type Classic --from 01/01/1995",
        "convert --from 01/01/1995 --to 12/31/1995 CAL.APP OUT.OVW",  // the type told by the content
        "convert -q -y -t classic -f 01/01/1995 -T 12/31/1995 -- CAL.APP OUT.OVW",
        // Given again, an option's last value holds.
        "convert -t plus --type=classic -T 12/31/1996 -f 01/01/1995 --to 12/31/1995 CAL.APP OUT.OVW",
    };
    for (const char* args : spellings) {
        // Most spellings lack the overwrite option and would be refused if the previous output
        // were still there. On the first pass there is no file yet, and remove then just returns
        // false.
        std::filesystem::remove(dir_.file("OUT.OVW"));
        Result r = Run(args);
        EXPECT_EQ(r.exit, 0) << args << r.err;
        EXPECT_EQ(ReadWhole(dir_.file("OUT.OVW")), reference) << args;
    }
    // After "--" a name that starts with a dash is a file name.
    MakeClassic("-x.APP", {{1995, 1, 2, 5, "Meeting"}});
    Result dashed = Run("convert -t classic -f 01/01/1995 -T 12/31/1995 -- -x.APP OUT2.OVW");
    EXPECT_EQ(dashed.exit, 0) << dashed.err;
    EXPECT_TRUE(std::filesystem::exists(dir_.file("OUT2.OVW")));
}

TEST_F(CliTest, TheContentTellsTheTypeAndContradictsAWrongOne) {
    MakeClassic("CAL.APP", {{1995, 1, 2, 5, "Meeting"}});
    ovw::samples::PlusCalendar plus;
    ovw::samples::PlusDay day;
    day.date = {1995, 1, 2};
    day.text = "Meeting";
    plus.days.push_back(day);
    ovw::test::WriteWhole(dir_.file("PLUS.APP"), ovw::samples::EncodePlusFile(plus));
    ovw::v2gen::WriteTableFromText("appointment date=01/05/1995 time=09:00 minutes=30 text=\"Dentist\"\n",
                                   dir_.file("OFFICE.DB"));
    struct Case {
        const char* file;
        const char* type;
        const char* words;
    };
    const Case cases[] = {
        {"CAL.APP", "classic", "an OV Classic calendar"},
        {"PLUS.APP", "plus", "an OV+ calendar"},
        {"OFFICE.DB", "v2", "an OV 2.0 table"},
    };
    for (const Case& c : cases) {
        // No type is given, so the run succeeds only if it recognises the edition by content. The
        // fixed --today keeps the run independent of the date on which the test is started.
        Result r = Run(std::string("convert --today 07/04/1996 -f 01/01/1995 -T 12/31/1995 ") + c.file + " OUT.OVW");
        EXPECT_EQ(r.exit, 0) << c.file << r.err << r.out;
        std::filesystem::remove(dir_.file("OUT.OVW"));
        for (const Case& wrong : cases) {
            // Cases are told apart by address, so both loops must take their elements by
            // reference; with a copy this would never be true. The three files with two wrong
            // types each give six refusals.
            if (&wrong == &c) continue;
            Result refused = Run(std::string("convert -t ") + wrong.type + " " + c.file + " OUT.OVW");
            EXPECT_EQ(refused.exit, 2) << c.file << " as " << wrong.type;
            EXPECT_EQ(refused.err, std::string("ovconv: ") + c.file + " looks like " + c.words + ", not " +
                                       wrong.words + " (give --type " + c.type + ")\n");
            EXPECT_FALSE(std::filesystem::exists(dir_.file("OUT.OVW")));
        }
    }
    // Content that shows no edition needs --type, and is then read as told.
    std::ofstream(dir_.file("JUNK.APP")) << "hello";
    Result unknown = Run("convert JUNK.APP OUT.OVW");
    EXPECT_EQ(unknown.exit, 2);
    EXPECT_EQ(unknown.err,
              "ovconv: cannot tell which edition wrote JUNK.APP; give --type classic, plus or v2\n"
              "Try 'ovconv --help'.\n");
    // Once the type is given the run goes ahead and ends with 1, the status of a run without a
    // result, instead of the usage error 2.
    EXPECT_EQ(Run("convert -t classic JUNK.APP OUT.OVW").exit, 1);
}

TEST_F(CliTest, QuietKeepsOnlyWarningsAndErrors) {
    MakeClassic("CAL.APP", {{1995, 1, 2, 5, "Meeting"}});
    // The file is opened for appending, so the valid record stays and four stray bytes follow it.
    // They are too few for a record, and the run must warn, ignore them and still succeed.
    std::ofstream(dir_.file("CAL.APP"), std::ios::binary | std::ios::app) << "tail";
    Result r = Run("convert -q -t classic CAL.APP T.OVW");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "  *** Warning: Calendar File Ends in a Partial Record of 4 Bytes; it was Ignored.\n") << r.out;
    EXPECT_TRUE(std::filesystem::exists(dir_.file("T.OVW")));

    MakeClassic("OLD.APP", {{1991, 5, 5, 0, "Long ago"}});
    Result empty = Run("convert --quiet -t classic --from 01/01/1995 --to 12/31/1995 OLD.APP T2.OVW");
    // With nothing printed, the exit status is the only sign that no calendar was made.
    EXPECT_EQ(empty.exit, 1);
    EXPECT_EQ(empty.out, "");
}

// A quiet run asks for no key: the readers' "Press any key" after a warning
// is left out, while a wait whose own text is the warning keeps that line.
TEST_F(CliTest, QuietShowsNoRequestToPressAKey) {
    MakeOverfullClassic("BIG.APP");
    // 850 entries against a table of 845 leave 5 out. The exact comparison shows that no request
    // for a key follows the warning.
    Result full = Run("convert -q -t classic BIG.APP BIG.OVW");
    EXPECT_EQ(full.exit, 4) << full.err;
    EXPECT_EQ(full.out, "  *** Warning: Appointment Limit Exceeded.   5 Appointment Records Skipped!\n");

    ovw::samples::PlusCalendar plus;
    // The sample has no days and now no repeats record either, which brings up the warning. Only
    // the output is compared here, not the exit status.
    plus.repeatsRecord = false;
    ovw::test::WriteWhole(dir_.file("NOREP.APP"), ovw::samples::EncodePlusFile(plus));
    Result noRepeats = Run("convert -q -t plus NOREP.APP NOREP.OVW");
    EXPECT_EQ(noRepeats.out, "  *** Warning: - No Repeating Appointments Found. Possible Bad .APP File.\n");
}

TEST_F(CliTest, AppointmentsLeftOutAtTheTableLimitExitWithFour) {
    MakeOverfullClassic("BIG.APP");
    Result r = Run("convert -t classic BIG.APP BIG.OVW");
    // Status 4 means that the calendar was written but is incomplete; the signature check at the
    // end of the test confirms that the file is there.
    EXPECT_EQ(r.exit, 4) << r.err;
    EXPECT_NE(r.out.find("Appointment Limit Exceeded.   5 Appointment Records Skipped!"), std::string::npos) << r.out;
    EXPECT_EQ(r.err,
              "ovconv: BIG.OVW lacks 5 appointments of BIG.APP (5 over the limit of 845 appointments a run "
              "reads); narrow the date range, or use 'ovconv export', which keeps everything\n");
    EXPECT_EQ(ReadWhole(dir_.file("BIG.OVW")).substr(0, 9), "YWYCALE30");
}

// Two OV+ repeats meet on 09/24/1995, the later one inside the earlier
// one's time: the calendar holds one of them, and the run says which it
// left out and ends with 4.
TEST_F(CliTest, AnAppointmentInATakenSlotIsNamedAndExitsWithFour) {
    // September 1995 has Sundays on the 3rd, 10th, 17th and 24th, so "5 sun" falls on the last of
    // them, the 24th, the same day as the first repeat. 15:45 lies between 13:15 and 16:30, so the
    // two collide.
    std::istringstream description(
        "repeat monthly 24 1995-06-24 never 15:45 R0x\n"
        "repeat monthly 5 sun 1994-06-08 1996-11-09 13:15-16:30 13:15 R1x\n");
    ovw::test::WriteWhole(dir_.file("PAIR.APP"),
                          ovw::samples::EncodePlusFile(ovw::samples::ParsePlusDescription(description)));
    Result r = Run("convert -t plus --from 09/01/1995 --to 09/30/1995 PAIR.APP PAIR.OVW");
    EXPECT_EQ(r.exit, 4) << r.err;
    // The count covers both appointments read, including the one that is later left out for its
    // slot.
    EXPECT_NE(r.out.find(": DOS Calendar Processed:    2 Appointments/ToDo's"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  *** Warning: Appointments in a Slot Already Taken.   1 Appointment Records Skipped!\n"
                         "      09/24/1995 15:45 R0x\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err,
              "ovconv: PAIR.OVW lacks 1 appointments of PAIR.APP (1 in a time slot an earlier appointment of the "
              "day takes); narrow the date range, or use 'ovconv export', which keeps everything\n");
}

TEST_F(CliTest, FileFailuresExitWithThree) {
    MakeClassic("CAL.APP", {{1995, 1, 2, 5, "Meeting"}});
    // A target's folder that does not exist is named before the source is
    // read, as a failed check.
    Result r = Run("convert --type classic CAL.APP no-such-dir/T.OVW");
    // A missing folder counts as a failed check with status 2, while the failed write further down
    // ends with 3.
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err, "ovconv: no-such-dir: no such folder (make it first)\n");

    // A write that fails while the calendar goes into its hidden staging
    // file names the target: a file size limit of a few KiB lets the small
    // day-record file through and stops the calendar, which is over 6 KiB.
    const std::string command = "cd '" + dir_.path().string() + "' && trap '' XFSZ && ulimit -f 4 && '" + OVCONV_PATH +
                                "' convert -q -t classic CAL.APP T.OVW </dev/null 2>ERR";
    // The limit must be set in the shell that starts the program, so this goes around Run.
    // Ignoring XFSZ is inherited by the program and turns the signal, which would kill it, into a
    // failed write that it can report. The command stands inside double quotes and so uses only
    // single quotes itself.
    const int status = std::system(("sh -c \"" + command + "\"").c_str());
    // std::system returns a wait status, not the exit status. A run ended by a signal becomes -1
    // and cannot pass for 3.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 3);
    EXPECT_EQ(ReadWhole(dir_.file("ERR")), "ovconv: cannot write T.OVW: File too large\n");
    EXPECT_FALSE(std::filesystem::exists(dir_.file("T.OVW")));
}

TEST_F(CliTest, CodePageTranslatesDosTextsToWindows1252OnlyWhenGiven) {
    // Code page 850: e acute, a box line and o slash.
    const std::string dos = "Caf\x82 \xC4\xC4 \x9B";
    MakeClassic("CAL.APP", {{1995, 1, 2, 5, dos}});
    Result plain = Run("convert --type classic CAL.APP SAME.OVW");
    ASSERT_EQ(plain.exit, 0) << plain.err;
    // Both runs write to the same name, so their status lines can be compared word for word.
    // Moving the first result away also keeps the second run from meeting an existing target.
    std::filesystem::rename(dir_.file("SAME.OVW"), dir_.file("ASIS.OVW"));
    Result r = Run("convert --type classic --codepage 850 CAL.APP SAME.OVW");
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, plain.out);
    std::filesystem::rename(dir_.file("SAME.OVW"), dir_.file("ANSI.OVW"));
    std::string asIs = ReadWhole(dir_.file("ASIS.OVW")), ansi = ReadWhole(dir_.file("ANSI.OVW"));
    EXPECT_NE(asIs.find(dos + "\x7F"), std::string::npos) << "bytes copied unchanged by default";
    // E acute and o slash have a place in Windows-1252, at E9 and F8, but the box lines have none
    // and become one question mark each. One byte stays one byte, so the two files have the same
    // size.
    EXPECT_NE(ansi.find("Caf\xE9 ?? \xF8\x7F"), std::string::npos);
    EXPECT_EQ(asIs.size(), ansi.size());

    // The dump prints UTF-8, so the single byte E9 in the file appears as C3 A9.
    Result dump = Run("dump ANSI.OVW");
    EXPECT_NE(dump.out.find("text \"Caf\xC3\xA9 ?? \xC3\xB8\""), std::string::npos) << dump.out;

    // In the second case the option takes the next word, CAL.APP, as its value. All three must be
    // answered with the list of accepted code pages.
    for (const char* bad : {"--codepage 1252", "--codepage", "--codepage cp437"}) {
        Result u = Run(std::string("convert --type classic ") + bad + " CAL.APP OTHER.OVW");
        EXPECT_EQ(u.exit, 2) << bad;
        EXPECT_NE(u.err.find("437, 850, 852, 860, 863 or 865"), std::string::npos) << u.err;
    }
}

TEST_F(CliTest, ExportTellsTheWindowsEditionsFilesByTheirSignature) {
    MakeClassic("CAL.APP", {{1995, 1, 2, 5, "Caf\x82 talk"}});
    // The conversion with code page 437 stores the text in Windows-1252, so the export must turn
    // byte E9, not the DOS byte 82, into UTF-8.
    ASSERT_EQ(Run("convert --type classic --codepage 437 CAL.APP T.OVW").exit, 0);
    struct Case {
        const char* args;
        int exit;
        const char* out;  // in the calendar on standard output
        const char* err;
    };
    // The type is accepted in any case, and a type that contradicts the signature is refused in
    // both directions. The target "-" sends the calendar to standard output, where the test can
    // search it.
    const Case cases[] = {
        {"T.OVW -", 0, "SUMMARY:Caf\xC3\xA9 talk\r\n", ""},
        {"--type OVW T.OVW -", 0, "SUMMARY:Caf\xC3\xA9 talk\r\n", ""},
        {"--type classic T.OVW -", 2, "", "T.OVW is a calendar or to-do file of the Windows edition (give --type ovw)"},
        {"--type ovw CAL.APP -", 2, "", "CAL.APP has neither the calendar signature YWYCALE30 nor the to-do signature"},
        {"--type ovw --codepage 850 T.OVW -", 2, "", "--codepage does not apply to --type ovw"},
        // The content tells the edition when no type is given, and it
        // takes no code page either.
        {"--codepage 850 T.OVW -", 2, "", "--codepage does not apply to --type ovw"},
        {"--type v3 T.OVW -", 2, "", "unknown --type 'v3' (classic, plus or v2)"},
    };
    for (const Case& c : cases) {
        Result r = Run(std::string("export --quiet --today 07/04/1996 ") + c.args);
        EXPECT_EQ(r.exit, c.exit) << c.args << "\n" << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << c.args << "\n" << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << "\n" << r.err;
    }
}

TEST_F(CliTest, DumpNamesTheFirstInconsistency) {
    MakeClassic("CAL.APP", {{1995, 1, 2, 5, "Meeting"}});
    ASSERT_EQ(Run("convert --type classic CAL.APP T.OVW").exit, 0);
    std::string bytes = ReadWhole(dir_.file("T.OVW"));
    // Each case changes the byte at one position and, when cut is not 0, shortens the file to that
    // many bytes.
    struct Case {
        std::size_t at;
        char value;
        std::size_t cut;
        const char* problem;
    };
    // The last case writes the Y that already stands at position 0, so its only damage is the
    // missing final byte.
    const Case cases[] = {
        {0, 'X', 0, "unknown signature"},
        {28, 87, 0, "index at 87, expected 86"},
        {6308 + 2 * 6 + 5, 0x7F, 0, "slots, expected 96"},
        {0, 'Y', bytes.size() - 1, "record runs past the end of the file"},
    };
    for (const Case& c : cases) {
        // Each case starts from the intact bytes, so damage does not add up and the reported
        // problem belongs to this case alone.
        std::string damaged = bytes;
        damaged[c.at] = c.value;
        if (c.cut) damaged.resize(c.cut);
        std::ofstream(dir_.file("BAD.OVW"), std::ios::binary) << damaged;
        Result r = Run("dump BAD.OVW");
        EXPECT_EQ(r.exit, 1) << c.problem;
        EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
    }
}

}  // namespace
