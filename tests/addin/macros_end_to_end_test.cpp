// The merge, update and fill-in macros end to end: the library loaded and
// called through its exports, the substitute cardfile server as a process on
// a private bus.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "addin/include/ovwami.h"
#include "platform/profile/profile_store.h"
#include "tests/addin/macro_fixture.h"
#include "tests/addin/support.h"
#include "tools/cardfile/cardfile_store.h"

namespace {

using ovw::test::CardfileServerProcess;
using ovw::test::ChildProcess;
using ovw::test::PrivateBus;
using ovw::test::ReadFile;
using ovw::test::TempDir;
using ovw::test::WriteFile;

// Four cards in index order. The flag set on JONES and SMITH alone makes them the cards that
// Selection 2 picks, and the last name of WILSON holds both separators of the data file.
ovw::cardfile::Cardfile SmallCardfile() {
    ovw::cardfile::Cardfile cards;
    cards.fields = {"Title", "First", "Last"};
    cards.cards = {{"ADAMS", false, {"Ms", "Carol", "Adams"}, {}, {}},
                   {"JONES", true, {"Mrs", "Ann", "Jones"}, {}, {}},
                   {"SMITH", true, {"Dr", "John", "Smith"}, {}, {}},
                   {"WILSON", false, {"Mr", "Tom", "Wil~son|Jr"}, {}, {}}};
    return cards;
}

// The header is two records: the bare separators, then the column names with OVWIndex in front of
// the cardfile's own fields.
constexpr const char* kHeader = "~|\r\nOVWIndex~Title~First~Last|\r\n";
constexpr const char* kAdams = "ADAMS~Ms~Carol~Adams|\r\n";
constexpr const char* kJones = "JONES~Mrs~Ann~Jones|\r\n";
constexpr const char* kSmith = "SMITH~Dr~John~Smith|\r\n";
// The data file has no escape: a "~" or "|" of a value is written as a blank.
constexpr const char* kWilson = "WILSON~Mr~Tom~Wil son Jr|\r\n";

class MacrosTest : public ovw::test::MacroFixture {
protected:
    void SetUp() override {
        MacroFixture::SetUp();
        // The file has to be on disk before the server process is started with its path.
        ASSERT_TRUE(ovw::cardfile::SaveCardfile(cardfile_, SmallCardfile()));
        server_.emplace(cardfile_);
        Set("Cardfile", cardfile_);
    }
    // Reads the notes back from the cardfile on disk, so a test sees what was saved and not what a
    // macro reported. An unknown index gives an empty list, just as a card without notes does.
    std::vector<std::string> Notes(const std::string& index) {
        const auto loaded = ovw::cardfile::LoadCardfile(cardfile_);
        for (const auto& card : loaded.cardfile->cards)
            if (card.index == index) return card.notes;
        return {};
    }
    // A merged document whose "[recfile]" line names dataFile.
    std::string Document(const std::string& dataFile) {
        // The name is fixed, so a second call overwrites the document of the first; a test has to
        // use one document before it asks for the next.
        const auto path = (windows_ / "letter.sam").string();
        WriteFile(path, "[ver]\r\n\t4\r\n[recfile]\r\n\t" + dataFile + "\r\n[text]\r\nDear ...\r\n");
        return path;
    }
};

TEST_F(MacrosTest, MergeCreateWritesTheChosenCardsByteForByte) {
    struct Case {
        const char* selection;
        const char* from;
        const char* to;
        std::string records;
    };
    // Selection 1 takes every card, 2 the flagged ones and 3 a range. Case and trailing blanks do
    // not matter in the range: "JONES  " to "smith" finds JONES and SMITH.
    const Case cases[] = {
        {"1", "", "", std::string(kAdams) + kJones + kSmith + kWilson},
        {"2", "", "", std::string(kJones) + kSmith},
        {"3", "JONES  ", "smith", std::string(kJones) + kSmith},
        {"3", "SMITH", "JONES", ""},   // first after last
        {"3", "NOBODY", "SMITH", ""},  // no range in the reply
        {"9", "", "", ""},             // no such mode
    };
    for (const auto& c : cases) {
        Set("Selection", c.selection);
        Set("RangeFrom", c.from);
        Set("RangeTo", c.to);
        // A choice that matches no card is still a success and leaves a file with the header
        // alone. The clock stands still, so each round gets the same file name and replaces the
        // file of the round before.
        ASSERT_EQ(library_.mergeCreate(dataFile_, cardfileBuffer_), 0) << c.selection << c.from;
        EXPECT_EQ(std::string(dataFile_), (temp_ / "RIDR2FST.OVA").string());
        EXPECT_EQ(std::string(cardfileBuffer_), cardfile_);
        EXPECT_EQ(ReadFile(dataFile_), kHeader + c.records) << c.selection << " " << c.from << "-" << c.to;
    }
}

TEST_F(MacrosTest, MergeCreateWithoutSelectionDeletesTheFile) {
    // No Selection is set here, which gives -1 and not the -2 of a failure. The cardfile name is
    // still filled in, while the data path is emptied because its file is gone.
    ASSERT_EQ(library_.mergeCreate(dataFile_, cardfileBuffer_), -1);
    EXPECT_STREQ(dataFile_, "");
    EXPECT_EQ(std::string(cardfileBuffer_), cardfile_);
    EXPECT_FALSE(std::filesystem::exists(temp_ / "RIDR2FST.OVA"));
}

TEST_F(MacrosTest, DataFileThatCannotBeCreated) {
    Set("Selection", "1");
    ::setenv("TEMP", (temp_ / "missing").c_str(), 1);
    // A TEMP that does not exist is an error, not a reason to turn to another directory.
    EXPECT_EQ(library_.mergeCreate(dataFile_, cardfileBuffer_), -2);
    EXPECT_STREQ(dataFile_, "");
    // Filled beforehand, so that the empty string below can come only from the macro.
    char directory[OVW_DIRECTORY_SIZE] = "x";
    EXPECT_EQ(library_.fillIn(dataFile_, directory), -2);
    EXPECT_STREQ(dataFile_, "");
    EXPECT_STREQ(directory, "");
}

TEST_F(MacrosTest, WithoutACardfileApplicationNoDataFileIsLeft) {
    server_.reset();
    Set("Selection", "1");
    EXPECT_EQ(library_.mergeCreate(dataFile_, cardfileBuffer_), -2);
    EXPECT_STREQ(dataFile_, "");
    Set("Index", "SMI");
    char directory[OVW_DIRECTORY_SIZE] = "x";
    EXPECT_EQ(library_.fillIn(dataFile_, directory), -2);
    EXPECT_STREQ(dataFile_, "");
    EXPECT_STREQ(directory, "");
    EXPECT_TRUE(std::filesystem::is_empty(temp_.path()));
}

TEST_F(MacrosTest, FillInWritesTheSearchedCardUnderTheStoredIndex) {
    // Part of an index in lower case is enough to find SMITH. The record then begins with "smi" as
    // it stands in the settings and not with the card's own index, while the other values come
    // from the card.
    Set("Index", "smi");
    char directory[OVW_DIRECTORY_SIZE];
    ASSERT_EQ(library_.fillIn(dataFile_, directory), 0);
    EXPECT_EQ(std::string(directory), temp_.path().string() + "/");
    EXPECT_EQ(ReadFile(dataFile_), std::string(kHeader) + "smi~Dr~John~Smith|\r\n");
}

TEST_F(MacrosTest, MergeUpdatePostsOneCommentPerRecordAfterAnEmptyLine) {
    Set("Comment", "sent brochure");
    const auto data = (temp_ / "merged.ova").string();
    // An empty line marks the record after it as one to post. SMITH and JONES have one before
    // them; ADAMS follows JONES directly and gets nothing. The markup around JONES has to be
    // removed before the index can match a card.
    WriteFile(data,
              "~|\r\nOVWIndex~Title~First~Last|\r\n\r\nSMITH~Dr~John~Smith|\r\n\r\n"
              "<+!>JONES<-!>~Mrs~Ann~Jones|\r\nADAMS~Ms~Carol~Adams|\r\n");
    const std::string document = Document(data);
    ASSERT_EQ(library_.mergeUpdate("Letter", document.c_str(), cardfile_.c_str()), 0);
    // The note is made of the label, the date of the fixed clock (1993-12-19 as 12/19/93), the
    // document's path and the Comment setting.
    const std::string posted = "[Letter]: 12/19/93, " + document + ", sent brochure";
    EXPECT_EQ(Notes("SMITH"), std::vector<std::string> {posted});
    EXPECT_EQ(Notes("JONES"), std::vector<std::string> {posted});
    EXPECT_TRUE(Notes("ADAMS").empty()) << "no empty line before it";
}

TEST_F(MacrosTest, MergeUpdateKeepsGoingAfterARefusedComment) {
    const auto data = (temp_ / "merged.ova").string();
    // The refused record comes first, so the note on SMITH shows that the macro went on; the
    // failure is still what the call returns.
    WriteFile(data, "OVWIndex~Name|\r\n\r\nNOBODY~x|\r\n\r\nSMITH~y|\r\n");
    const std::string document = Document(data);
    EXPECT_EQ(library_.mergeUpdate("L", document.c_str(), cardfile_.c_str()), -6);
    EXPECT_EQ(Notes("SMITH").size(), 1u);
}

TEST_F(MacrosTest, MergeUpdateResultCodes) {
    const auto data = (temp_ / "merged.ova").string();
    WriteFile(data, "OVWIndex~Name|\r\n\r\nSMITH~y|\r\n");
    const auto noRecfile = (windows_ / "plain.sam").string();
    WriteFile(noRecfile, "[text]\r\nno data file here\r\n");
    // Shares its path with the two documents made further down, so the check that uses it has to
    // come before they are written.
    const std::string missingData = Document((temp_ / "gone.ova").string());
    EXPECT_EQ(library_.mergeUpdate("L", (windows_ / "missing.sam").c_str(), cardfile_.c_str()), -8);
    EXPECT_EQ(library_.mergeUpdate("L", noRecfile.c_str(), cardfile_.c_str()), -7);
    EXPECT_EQ(library_.mergeUpdate("L", missingData.c_str(), cardfile_.c_str()), -7);
    EXPECT_EQ(library_.mergeUpdate("L", windows_.path().c_str(), cardfile_.c_str()), -8) << "a directory as document";
    const std::string directoryData = Document(temp_.path().string());
    EXPECT_EQ(library_.mergeUpdate("L", directoryData.c_str(), cardfile_.c_str()), -7) << "a directory as data file";
    const std::string document = Document(data);
    EXPECT_EQ(library_.mergeUpdate("L", document.c_str(), (cards_ / "other.ovc").c_str()), -5);
    EXPECT_TRUE(Notes("SMITH").empty());
}

TEST_F(MacrosTest, UpdateCardPostsTheCommentToTheChosenCard) {
    Set("Index", "SMITH");
    Set("Comment", "called back");
    // The document's name is only text for the note: the test creates nothing at that path and the
    // call still succeeds.
    ASSERT_EQ(library_.updateCard("Call", "/docs/smith.sam"), 0);
    EXPECT_EQ(Notes("SMITH"), std::vector<std::string> {"[Call]: 12/19/93, /docs/smith.sam, called back"});
    Set("Index", "NOBODY");
    EXPECT_EQ(library_.updateCard("Call", "x"), -6);
}

TEST_F(MacrosTest, UpdateCardOpensTheCardfileFirstOrGivesUp) {
    const auto other = (cards_ / "other.ovc").string();
    ASSERT_TRUE(ovw::cardfile::SaveCardfile(other, SmallCardfile()));
    // The server was started on cardfile_, so the note can reach the other file only if the macro
    // has that one opened first. ADAMS exists in both files, which is why both are checked.
    Set("Cardfile", other);
    Set("Index", "ADAMS");
    ASSERT_EQ(library_.updateCard("Note", "d"), 0);
    EXPECT_EQ(ovw::cardfile::LoadCardfile(other).cardfile->cards[0].notes.size(), 1u);
    EXPECT_TRUE(Notes("ADAMS").empty());

    Set("Cardfile", (cards_ / "missing.ovc").string());
    EXPECT_EQ(library_.updateCard("Note", "d"), -5);
}

TEST_F(MacrosTest, HostRunnerPrintsTheResultAndTheBuffers) {
    Set("Selection", "2");
    // The runner inherits the environment of this process, hence the same TEMP and clock. 11 is
    // the ordinal of the merge.
    ChildProcess runner({OVWAMI_RUNNER_PATH, "--library", OVWAMI_LIBRARY_PATH, "11"});
    const std::string output = runner.RestOfOutput();
    EXPECT_EQ(runner.Wait(), 0);
    const auto path = (temp_ / "RIDR2FST.OVA").string();
    EXPECT_EQ(output, "result=0 (success)\ndata_file=" + path + "\ncardfile=" + cardfile_ + "\n");
    EXPECT_EQ(ReadFile(path), std::string(kHeader) + kJones + kSmith);
    EXPECT_EQ(library_.wep(0), 1);
}

TEST_F(MacrosTest, InstallWithoutADisplayReportsThatNoDialogCouldBeShown) {
    Set("WinFaxSwitch", "1");
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) ::unsetenv(name);
    const std::string command =
        std::string("'") + OVWAMI_RUNNER_PATH + "' --library '" + OVWAMI_LIBRARY_PATH + "' INSTALL 0 2>&1";
    ChildProcess runner({"/bin/sh", "-c", command});
    EXPECT_EQ(runner.RestOfOutput(),
              "result=-256 (the dialog did not end with OK)\n"
              "ovwami: no display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset): INSTALL could not "
              "show its dialog\n")
        << "0xFF00: low byte 0, high byte 0xFF";
    EXPECT_EQ(runner.Wait(), 1);
    EXPECT_EQ(ovw::profile::GetPrivateProfileString("Macro", "WinFaxSwitch", "", 9, "ORVELLA.INI"), "1");
}

// The runner's own exit status: 0 for a result of 0 or more, 1 for a
// failure code, 2 for a command line it cannot use.
TEST_F(MacrosTest, HostRunnerExitStatusFollowsTheResult) {
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string begins;  // of standard output and error together
    };
    const std::string missing = (cards_ / "missing.ovc").string();
    // The last case names both a missing document and a missing cardfile: -8 and not -5 shows that
    // the document is looked at first.
    const Case cases[] = {
        {{"--help"}, 0, "Usage: ovwami [--library PATH] EXPORT|ORDINAL [ARGUMENT...]\n"},
        {{"-V"}, 0, "ovwami 1.00\n"},
        {{}, 2, "ovwami: no export given\nTry 'ovwami --help'.\n"},
        {{"NOSUCH"}, 2, "ovwami: no export NOSUCH\nTry 'ovwami --help'.\n"},
        {{"--bogus", "WEP"}, 2, "ovwami: unknown option '--bogus'\n"},
        {{"--library"}, 2, "ovwami: option '--library' needs a value PATH\n"},
        {{"--library", OVWAMI_LIBRARY_PATH, "WEP", "0"}, 0, "result=1\n"},
        {{"--library", OVWAMI_LIBRARY_PATH, "MERGEUPDATE", "Letter", "/no/such.sam", missing},
         1,
         "result=-8 (the document cannot be opened)\n"},
    };
    for (const Case& c : cases) {
        std::string command = std::string("'") + OVWAMI_RUNNER_PATH + "'";
        for (const auto& a : c.args) command += " '" + a + "'";
        ChildProcess runner({"/bin/sh", "-c", command + " 2>&1"});
        const std::string output = runner.RestOfOutput();
        EXPECT_EQ(runner.Wait(), c.exit) << command << "\n" << output;
        // rfind with position 0 can match only at the start, so this tests for a prefix and leaves
        // the rest of the output, such as the body of the help text, open.
        EXPECT_EQ(output.rfind(c.begins, 0), 0u) << command << "\n" << output;
    }
    EXPECT_EQ(library_.wep(0), 1);
}

}  // namespace
