// Finding a file whose name a copy of its folder wrote in another case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "converter/support/locate_file.h"
#include "tests/support/temp_dir.h"

namespace ovw {
namespace {

namespace fs = std::filesystem;

// Runs in a folder of its own with PATH naming one folder of its own, so that
// the search's later places hold only what a test puts there.
class LocateFileCaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        oldDir_ = fs::current_path();
        if (const char* path = std::getenv("PATH")) oldPath_ = path;
        fs::create_directories(dir_ / "cwd");
        fs::create_directories(dir_ / "path");
        fs::current_path(dir_ / "cwd");
        ::setenv("PATH", dir_.file("path").c_str(), 1);
    }
    void TearDown() override {
        fs::current_path(oldDir_);
        if (oldPath_) ::setenv("PATH", oldPath_->c_str(), 1);
        else ::unsetenv("PATH");
    }
    // Puts the names into `folder` (made fresh): one ending in "/" is a
    // folder, any other a file.
    std::string Fill(const std::string& folder, const std::vector<std::string>& names) {
        const fs::path root = dir_ / folder;
        fs::create_directories(root);
        for (const std::string& name : names) {
            if (name.back() == '/') fs::create_directories(root / name);
            else {
                fs::create_directories((root / name).parent_path());
                std::ofstream(root / name) << "x";
            }
        }
        return root.string() + "/";
    }
    test::TempDir dir_;
    fs::path oldDir_;
    std::optional<std::string> oldPath_;
};

struct MatchCase {
    const char* what;
    std::vector<std::string> present;
    const char* asked;
    const char* found;  // none: nothing found
    std::vector<std::string> ambiguous;
};

const MatchCase kMatches[] = {
    {"the exact name", {"NOTIZ.TPN"}, "NOTIZ.TPN", "NOTIZ.TPN", {}},
    {"one name in another case", {"notiz.tpn", "other.tpn"}, "NOTIZ.TPN", "notiz.tpn", {}},
    {"a mixed-case name asked for", {"NOTIZ.TPN"}, "Notiz.tpn", "NOTIZ.TPN", {}},
    {"two in other cases", {"notiz.tpn", "Notiz.TPN"}, "NOTIZ.TPN", nullptr, {"Notiz.TPN", "notiz.tpn"}},
    {"three in other cases",
     {"notiz.tpn", "Notiz.TPN", "NOTIZ.tpn"},
     "NOTIZ.TPN",
     nullptr,
     {"NOTIZ.tpn", "Notiz.TPN", "notiz.tpn"}},
    {"the exact name beside another case", {"NOTIZ.TPN", "notiz.tpn"}, "NOTIZ.TPN", "NOTIZ.TPN", {}},
    {"the exact name beside two other cases", {"NOTIZ.TPN", "notiz.tpn", "Notiz.TPN"}, "NOTIZ.TPN", "NOTIZ.TPN", {}},
    {"a folder in another case", {"notiz.tpn/"}, "NOTIZ.TPN", nullptr, {}},
    {"a folder and a file in other cases", {"notiz.tpn/", "Notiz.TPN"}, "NOTIZ.TPN", "Notiz.TPN", {}},
    {"a folder of the exact name", {"NOTIZ.TPN/", "notiz.tpn"}, "NOTIZ.TPN", "notiz.tpn", {}},
    // Letters of a code page above 0x7F compare as they are.
    {"non-ASCII letters in another case", {"\xE4rger.tpn"}, "\xC4RGER.TPN", nullptr, {}},
    {"longer and shorter names", {"notiz.tpn.bak", "notiz.tp"}, "NOTIZ.TPN", nullptr, {}},
    // Only the last component is matched ignoring case.
    {"a folder on the way in another case", {"sub/notiz.tpn"}, "SUB/NOTIZ.TPN", nullptr, {}},
    {"a file below a folder as given", {"sub/notiz.tpn"}, "sub/NOTIZ.TPN", "sub/notiz.tpn", {}},
    {"nothing", {}, "NOTIZ.TPN", nullptr, {}},
};

TEST_F(LocateFileCaseTest, ANameNotFoundExactlyIsMatchedIgnoringCaseInItsFolder) {
    int n = 0;
    for (const MatchCase& c : kMatches) {
        const std::string folder = Fill("case" + std::to_string(n++), c.present);
        std::vector<std::string> ambiguous;
        for (const std::string& name : c.ambiguous) ambiguous.push_back(folder + name);
        const std::optional<std::string> found = c.found ? std::optional<std::string>(folder + c.found) : std::nullopt;

        const LocatedFile matched = MatchFileName(folder + c.asked);
        EXPECT_EQ(matched.path, found) << c.what;
        EXPECT_EQ(matched.ambiguous, ambiguous) << c.what;
        const LocatedFile searched = SearchFile(folder + c.asked);
        EXPECT_EQ(searched.path, found) << c.what;
        EXPECT_EQ(searched.ambiguous, ambiguous) << c.what;
        EXPECT_EQ(LocateFile(folder + c.asked), found) << c.what;
    }
}

// Each place of the search is tried exactly, then ignoring case, before the
// next; an ambiguous name ends the search where it is, as the file meant may
// be either of the two, and not the one further on.
TEST_F(LocateFileCaseTest, EachPlaceOfTheSearchIsMatchedIgnoringCaseInItsTurn) {
    Fill("cwd", {"NOTIZ.TPN", "CAL.DB"});
    const std::string pair = Fill("pair", {"notiz.tpn", "Notiz.TPN"});
    const LocatedFile ambiguous = SearchFile(pair + "NOTIZ.TPN");
    EXPECT_EQ(ambiguous.path, std::nullopt);
    EXPECT_EQ(ambiguous.ambiguous, (std::vector<std::string> {pair + "Notiz.TPN", pair + "notiz.tpn"}));
    EXPECT_EQ(LocateFile(pair + "NOTIZ.TPN"), std::nullopt);

    const std::string chosen = Fill("chosen", {"cal.db"});
    EXPECT_EQ(SearchFile(chosen + "CAL.DB").path, chosen + "cal.db");

    // The 8.3 name, in the current folder and on PATH.
    Fill("cwd", {"longfile.app"});
    EXPECT_EQ(SearchFile(chosen + "LONGFILENAME.APP").path, "longfile.app");
    const std::string path = Fill("path", {"Shortnam.App"});
    EXPECT_EQ(SearchFile(chosen + "SHORTNAMEDFILE.APP").path, path + "Shortnam.App");
    Fill("path", {"shortnam.app"});
    EXPECT_EQ(SearchFile(chosen + "SHORTNAMEDFILE.APP").ambiguous,
              (std::vector<std::string> {path + "Shortnam.App", path + "shortnam.app"}));
}

// A series of look-ups lists a folder once: a name added later in another
// case is not seen, while exact names are always looked at anew, and so is
// whether a listed name is still a file.
TEST_F(LocateFileCaseTest, ASeriesOfLookUpsListsEachFolderOnce) {
    const std::string notes = Fill("notes", {"one.tpn"});
    FolderListings listings;
    EXPECT_EQ(SearchFile(notes + "ONE.TPN", listings).path, notes + "one.tpn");
    Fill("notes", {"two.tpn"});
    EXPECT_EQ(SearchFile(notes + "TWO.TPN", listings).path, std::nullopt);
    EXPECT_EQ(SearchFile(notes + "TWO.TPN").path, notes + "two.tpn");
    Fill("notes", {"TWO.TPN"});
    EXPECT_EQ(SearchFile(notes + "TWO.TPN", listings).path, notes + "TWO.TPN");
    fs::remove(notes + "one.tpn");
    EXPECT_EQ(SearchFile(notes + "ONE.TPN", listings).path, std::nullopt);
}

TEST(AmbiguousNameText, NamesEveryCandidate) {
    EXPECT_EQ(AmbiguousNameText("N.TPN", {"a/n.tpn", "a/N.tpn"}),
              "N.TPN is Ambiguous: a/n.tpn and a/N.tpn Match it Ignoring Case");
    EXPECT_EQ(AmbiguousNameText("N.TPN", {"N.tpn", "n.TPN", "n.tpn"}),
              "N.TPN is Ambiguous: N.tpn, n.TPN and n.tpn Match it Ignoring Case");
}

}  // namespace
}  // namespace ovw
