// Staged files and the run's scratch file: what stands at their names before
// and after, when all goes well and when it does not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>

#include "common/file_error.h"
#include "common/files.h"
#include "tests/support/temp_dir.h"

namespace ovw {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class StagedFileTest : public ::testing::Test {
protected:
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_.path())) names.insert(e.path().filename().string());
        return names;
    }
    std::string File(const std::string& name) const { return dir_.file(name); }
    test::TempDir dir_;
};

// Two files moved into place one after the other: when the second cannot
// be, undoing the first puts back what stood there, or frees the name again.
TEST_F(StagedFileTest, UndoPutsBackWhatTheFirstCommitReplaced) {
    struct Case {
        const char* what;
        bool calendarExisted;
    };
    for (const Case& c : {Case {"replaced", true}, Case {"new", false}}) {
        fs::remove_all(File("CAL.OVW"));
        fs::remove_all(File("TASK.OVW"));
        if (c.calendarExisted) std::ofstream(File("CAL.OVW")) << "old calendar";
        StagedFile calendar(File("CAL.OVW"), c.calendarExisted ? ExistingFile::Replace : ExistingFile::Keep);
        StagedFile todo(File("TASK.OVW"), ExistingFile::Keep);
        calendar.write(Bytes("new calendar"));
        todo.write(Bytes("new to-dos"));
        calendar.close();
        todo.close();
        calendar.commit();
        // Someone puts a folder at the to-do file's name meanwhile.
        fs::create_directory(File("TASK.OVW"));
        EXPECT_THROW(todo.commit(), FileError) << c.what;
        calendar.undo();
        if (c.calendarExisted) {
            EXPECT_EQ(Slurp(File("CAL.OVW")), "old calendar") << c.what;
        } else {
            EXPECT_FALSE(fs::exists(File("CAL.OVW"))) << c.what;
        }
    }
    // The staged files are gone with their owners.
    EXPECT_EQ(Names(), (std::set<std::string> {"TASK.OVW"}));
}

TEST_F(StagedFileTest, KeepNeverReplacesAFileThatAppearedMeanwhile) {
    StagedFile file(File("CAL.OVW"), ExistingFile::Keep);
    file.write(Bytes("mine"));
    std::ofstream(File("CAL.OVW")) << "theirs";
    try {
        file.commit();
        FAIL() << "commit replaced a file nobody agreed to replace";
    } catch (const FileError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot create " + File("CAL.OVW") + ": File exists");
    }
    EXPECT_EQ(Slurp(File("CAL.OVW")), "theirs");
}

TEST_F(StagedFileTest, AReplacedFileLeavesNothingBehindAndKeepsItsMode) {
    std::ofstream(File("CAL.OVW")) << "old";
    fs::permissions(File("CAL.OVW"), static_cast<fs::perms>(0604));
    {
        StagedFile file(File("CAL.OVW"), ExistingFile::Replace);
        file.write(Bytes("new"));
        file.commit();
        file.finish();
    }
    EXPECT_EQ(Slurp(File("CAL.OVW")), "new");
    struct stat st {};
    ASSERT_EQ(::stat(File("CAL.OVW").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    EXPECT_EQ(Names(), (std::set<std::string> {"CAL.OVW"}));
}

// The scratch file removes only itself: a file put at its name after it was
// created stays.
TEST_F(StagedFileTest, AScratchFileRemovesOnlyItself) {
    {
        ScratchFile scratch(File("CAL.~OV"));
        scratch.write(Bytes("day records"));
        scratch.rewind();
        std::vector<std::uint8_t> back(11);
        scratch.readExact(back);
        EXPECT_EQ(std::string(back.begin(), back.end()), "day records");
        fs::rename(File("CAL.~OV"), File("moved"));
        std::ofstream(File("CAL.~OV")) << "someone else's";
    }
    EXPECT_EQ(Slurp(File("CAL.~OV")), "someone else's");
    EXPECT_EQ(Names(), (std::set<std::string> {"CAL.~OV", "moved"}));
}

}  // namespace
}  // namespace ovw
