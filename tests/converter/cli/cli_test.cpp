// Drives the real ovconv binary as a user or a script would.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include "tests/support/temp_dir.h"
#include "tools/samplegen/classic_file.h"

namespace {

using ovw::samples::ClassicRecord;

struct Result {
    int exit = -1;
    std::string out, err;
};

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class CliTest : public ::testing::Test {
protected:
    Result Run(const std::string& args, const std::string& input = "") {
        std::string in = dir_.file("stdin"), out = dir_.file("stdout"), err = dir_.file("stderr");
        std::ofstream(in) << input;
        std::string cmd = std::string("cd '") + dir_.path().string() + "' && '" + OVCONV_PATH + "' " + args + " <'" +
                          in + "' >'" + out + "' 2>'" + err + "'";
        int status = std::system(cmd.c_str());
        Result r;
        r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = Slurp(out);
        r.err = Slurp(err);
        return r;
    }
    void MakeClassic(const std::string& name, const std::vector<ClassicRecord>& records) {
        auto bytes = ovw::samples::EncodeClassicFile(records);
        std::ofstream(dir_.file(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ovw::test::TempDir dir_;
};

TEST_F(CliTest, AClassicRunPrintsTheStatusLinesAndWritesTheDefaultTarget) {
    MakeClassic("workdays.APP", {{1995, 1, 2, 5, "Meeting"}, {1995, 1, 3, 0, "Holiday"}});
    Result r = Run("convert --type classic --from 01/01/1995 --to 12/31/1995 workdays.APP");
    EXPECT_EQ(r.exit, 0) << r.err;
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

    Result dump = Run("dump WORKEVEN.OVW");
    EXPECT_EQ(dump.exit, 0) << dump.err;
    EXPECT_NE(dump.out.find("slot 41 10:00 [80 80 A2 80] text \"Meeting\""), std::string::npos) << dump.out;
}

TEST_F(CliTest, NothingInRangeEndsWithNotCreated) {
    MakeClassic("OLD.APP", {{1991, 5, 5, 0, "Long ago"}});
    Result r = Run("convert --type classic --from 01/01/1995 --to 12/31/1995 OLD.APP OUT.OVW");
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.out.find("OVWCnvt 1.00: DOS Calendar Processed:    0 Appointments/ToDo's\n"
                         "OVWCnvt 1.00: Orvella for Windows Calendar NOT Created\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir_.file("OUT.OVW")));
}

TEST_F(CliTest, ChecksRefuseBadChoicesWithTheirMessages) {
    MakeClassic("CAL.APP", {{1995, 1, 2, 5, "Meeting"}});
    struct Case { std::string args; std::string message; };
    const Case cases[] = {
        {"--from 01/01/1995 --to 12/31/1995 MISSING.APP", "Input File does not Exist!\n\nPlease enter valid file name."},
        {"--from 03/03/1995 --to 03/03/1995 CAL.APP", " End Date Must be Greater Than Start Date!"},
        {"--from 05/01/1995 --to 04/01/1995 CAL.APP", " End Date Must be Greater Than Start Date!"},
        {"--from 12/31/1989 --to 12/31/1995 CAL.APP", " Start Date Must be Greater than 1989 !"},
        {"--from 01/01/1995 --to 01/01/2000 CAL.APP", " End Date Must be Less than 1999 !"},
    };
    for (const Case& c : cases) {
        Result r = Run("convert --type classic " + c.args + " T.OVW");
        EXPECT_EQ(r.exit, 2) << c.args;
        EXPECT_EQ(r.err, "ovconv: " + c.message + "\n") << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_FALSE(std::filesystem::exists(dir_.file("T.OVW")));
    }
}

TEST_F(CliTest, AnExistingTargetIsKeptUnlessOverwriteIsGiven) {
    MakeClassic("CAL.APP", {{1995, 1, 2, 5, "Meeting"}});
    std::ofstream(dir_.file("T.OVW")) << "precious";
    Result kept = Run("convert --type classic CAL.APP T.OVW");
    EXPECT_EQ(kept.exit, 2);
    EXPECT_NE(kept.err.find("--overwrite"), std::string::npos);
    EXPECT_EQ(Slurp(dir_.file("T.OVW")), "precious");

    Result replaced = Run("convert --type classic --overwrite CAL.APP T.OVW");
    EXPECT_EQ(replaced.exit, 0) << replaced.err;
    EXPECT_EQ(Slurp(dir_.file("T.OVW")).substr(0, 9), "YWYCALE30");
}

TEST_F(CliTest, UsageErrorsAndHelp) {
    const char* bad[] = {"", "convert CAL.APP", "convert --type quattro CAL.APP", "convert --type classic",
                         "convert --type classic --from 1/1/1995 CAL.APP",
                         "convert --type classic --today 07/04/0096 CAL.APP", "frobnicate", "dump"};
    for (const char* args : bad) {
        Result r = Run(args);
        EXPECT_EQ(r.exit, 2) << args;
        EXPECT_NE(r.err.find("Usage:"), std::string::npos) << args;
    }
    Result help = Run("--help");
    EXPECT_EQ(help.exit, 0);
    EXPECT_NE(help.out.find("ovconv convert --type classic|plus|v2"), std::string::npos);
    EXPECT_EQ(Run("--version").exit, 0);
}

TEST_F(CliTest, FileFailuresExitWithThree) {
    MakeClassic("CAL.APP", {{1995, 1, 2, 5, "Meeting"}});
    Result r = Run("convert --type classic CAL.APP no-such-dir/T.OVW");
    EXPECT_EQ(r.exit, 3);
    EXPECT_NE(r.err.find("no-such-dir"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
}

TEST_F(CliTest, CodePageTranslatesDosTextsToWindows1252OnlyWhenGiven) {
    // Code page 850: e acute, a box line and o slash.
    const std::string dos = "Caf\x82 \xC4\xC4 \x9B";
    MakeClassic("CAL.APP", {{1995, 1, 2, 5, dos}});
    Result plain = Run("convert --type classic CAL.APP SAME.OVW");
    ASSERT_EQ(plain.exit, 0) << plain.err;
    std::filesystem::rename(dir_.file("SAME.OVW"), dir_.file("ASIS.OVW"));
    Result r = Run("convert --type classic --codepage 850 CAL.APP SAME.OVW");
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, plain.out);
    std::filesystem::rename(dir_.file("SAME.OVW"), dir_.file("ANSI.OVW"));
    std::string asIs = Slurp(dir_.file("ASIS.OVW")), ansi = Slurp(dir_.file("ANSI.OVW"));
    EXPECT_NE(asIs.find(dos + "\x7F"), std::string::npos) << "bytes copied unchanged by default";
    EXPECT_NE(ansi.find("Caf\xE9 ?? \xF8\x7F"), std::string::npos);
    EXPECT_EQ(asIs.size(), ansi.size());

    Result dump = Run("dump ANSI.OVW");
    EXPECT_NE(dump.out.find("text \"Caf\xC3\xA9 ?? \xC3\xB8\""), std::string::npos) << dump.out;

    for (const char* bad : {"--codepage 1252", "--codepage", "--codepage cp437"}) {
        Result u = Run(std::string("convert --type classic ") + bad + " CAL.APP OTHER.OVW");
        EXPECT_EQ(u.exit, 2) << bad;
        EXPECT_NE(u.err.find("437, 850, 852, 860, 863 or 865"), std::string::npos) << u.err;
    }
}

TEST_F(CliTest, DumpNamesTheFirstInconsistency) {
    MakeClassic("CAL.APP", {{1995, 1, 2, 5, "Meeting"}});
    ASSERT_EQ(Run("convert --type classic CAL.APP T.OVW").exit, 0);
    std::string bytes = Slurp(dir_.file("T.OVW"));
    struct Case { std::size_t at; char value; std::size_t cut; const char* problem; };
    const Case cases[] = {
        {0, 'X', 0, "unknown signature"},
        {28, 87, 0, "index at 87, expected 86"},
        {6308 + 2 * 6 + 5, 0x7F, 0, "slots, expected 96"},
        {0, 'Y', bytes.size() - 1, "record runs past the end of the file"},
    };
    for (const Case& c : cases) {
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
