// What a conversion run may touch, driven through the real ovconv binary:
// it writes only the calendar and to-do file it was asked for, never through
// a link, never over the source, never over a file nobody agreed to replace,
// and never leaves a file its own dump rejects.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "converter/ovwfile/calendar_dump.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tools/samplegen/classic_file.h"
#include "tools/v2gen/v2_table_file.h"

namespace {

namespace fs = std::filesystem;
using ovw::samples::ClassicRecord;

using Result = ovw::test::RunResult;
using ovw::test::ReadWhole;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The dump's verdict on a file: empty when consistent.
std::string DumpProblem(const std::string& path) {
    std::string bytes = ReadWhole(path);
    std::ostringstream ignored;
    return ovw::DumpCalendarFile({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, ignored);
}

fs::file_type TypeAt(const std::string& path) { return fs::symlink_status(path).type(); }

unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// A calendar with one appointment and one to-do, with a 5000-character note
// on the to-do when asked, so that the to-do file is the larger one.
std::string OfficeDescription(bool longToDoNote = false) {
    std::string d =
        "appointment date=01/05/1995 time=09:30 minutes=30 text=\"Dentist\"\n"
        "todo date=03/15/1995 due=04/01/1995 priority=2 text=\"Call\"";
    if (longToDoNote) d += " note=LONG\nnote name=LONG size=5000";
    return d + "\n";
}

class RunSafetyTest : public ::testing::Test {
protected:
    // Runs a shell script in the test's folder; $OVCONV names the program.
    Result Sh(const std::string& script) {
        const std::string file = dir_.file(".script");
        std::ofstream(file) << script << "\n";
        return ovw::test::RunInFolder(dir_, std::string("OVCONV='") + OVCONV_PATH + "' sh '" + file + "'", "/dev/null",
                                      ".");
    }
    Result Ovconv(const std::string& args) { return Sh("exec \"$OVCONV\" " + args); }

    void MakeClassic(const std::string& name,
                     const std::vector<ClassicRecord>& records = {{1995, 1, 2, 5, "Meeting"}}) {
        ovw::test::WriteWhole(dir_.file(name), ovw::samples::EncodeClassicFile(records));
    }
    void MakeV2(const std::string& name, const std::string& description) {
        ovw::v2gen::WriteTableFromText(description, dir_.file(name));
    }
    void Put(const std::string& name, const std::string& text) { std::ofstream(dir_.file(name)) << text; }
    std::string Read(const std::string& name) { return ReadWhole(dir_.file(name)); }
    std::string File(const std::string& name) { return dir_.file(name); }
    // Every name in the folder but the runner's own files.
    std::set<std::string> Names() {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_.path()))
            if (e.path().filename().string().rfind(".s", 0) != 0) names.insert(e.path().filename().string());
        return names;
    }

    ovw::test::TempDir dir_;
};

// Whatever stands at the temporary file's name belongs to someone else: the
// run refuses it by name, writes nothing and leaves it as it was.
TEST_F(RunSafetyTest, ATemporaryFileAlreadyThereIsRefusedAndLeftAlone) {
    MakeClassic("src.APP");
    struct Case {
        const char* what;
        std::string make;  // shell commands that put something at SRCEVEN.~OV
        fs::file_type type;
    };
    const Case cases[] = {
        {"link to a victim file", "ln -s victim SRCEVEN.~OV", fs::file_type::symlink},
        {"dangling link", "ln -s nowhere SRCEVEN.~OV", fs::file_type::symlink},
        {"leftover of an earlier run", "echo leftover > SRCEVEN.~OV", fs::file_type::regular},
        {"directory", "mkdir SRCEVEN.~OV", fs::file_type::directory},
    };
    for (const Case& c : cases) {
        Put("victim", "victim's own");
        ASSERT_EQ(Sh(c.make).exit, 0) << c.what;
        for (const char* overwrite : {"", "--overwrite "}) {
            Result r = Ovconv(std::string("convert --type classic ") + overwrite + "src.APP SRCEVEN.OVW");
            EXPECT_EQ(r.exit, 3) << c.what;
            EXPECT_EQ(r.err,
                      "ovconv: cannot create SRCEVEN.~OV: File exists; another run is using it, or an earlier "
                      "run left it behind\n")
                << c.what;
            EXPECT_EQ(r.out, "") << c.what;
        }
        EXPECT_EQ(TypeAt(File("SRCEVEN.~OV")), c.type) << c.what;
        EXPECT_EQ(Read("victim"), "victim's own") << c.what;
        if (c.type == fs::file_type::regular) {
            EXPECT_EQ(Read("SRCEVEN.~OV"), "leftover\n");
        }
        EXPECT_EQ(Names(), (std::set<std::string> {"src.APP", "victim", "SRCEVEN.~OV"})) << c.what;
        fs::remove_all(File("SRCEVEN.~OV"));
    }
}

// Only a regular file (or a link ending at one) may be replaced; anything
// else at the target's or the to-do file's name stops the run before it
// reads, --overwrite or not. (A folder as TARGET takes the calendar inside.)
TEST_F(RunSafetyTest, ATargetThatIsNotARegularFileIsRefused) {
    MakeClassic("src.APP");
    MakeV2("office.DB", OfficeDescription());
    struct Case {
        const char* what;
        std::string make;
        std::string type, target, refused;
    };
    const Case cases[] = {
        {"FIFO", "mkfifo T.OVW", "classic", "T.OVW", "T.OVW"},
        {"dangling link", "ln -s nowhere T.OVW", "classic", "T.OVW", "T.OVW"},
        {"link loop", "ln -s T.OVW T.OVW.2 && ln -s T.OVW.2 T.OVW", "classic", "T.OVW", "T.OVW"},
        {"link to a device", "ln -s /dev/null T.OVW", "classic", "T.OVW", "T.OVW"},
        {"FIFO at the to-do file", "mkfifo OFFITASK.OVW", "v2 --today 07/04/1996", "OFFIEVEN.OVW", "OFFITASK.OVW"},
        {"directory at the to-do file", "mkdir OFFITASK.OVW", "v2 --today 07/04/1996", "OFFIEVEN.OVW", "OFFITASK.OVW"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Sh(c.make).exit, 0) << c.what;
        auto before = Names();
        for (const char* overwrite : {"", "--overwrite "}) {
            std::string source = c.type == "classic" ? "src.APP " : "office.DB ";
            Result r = Ovconv("convert --type " + c.type + " " + overwrite + source + c.target);
            EXPECT_EQ(r.exit, 3) << c.what << " " << overwrite;
            EXPECT_EQ(r.err, "ovconv: cannot replace " + c.refused + ": not a regular file\n") << c.what;
            EXPECT_EQ(r.out, "") << c.what;
        }
        EXPECT_EQ(Names(), before) << c.what;
        Sh("rm -rf T.OVW T.OVW.2 d OFFITASK.OVW");
    }
}

// A link to a regular file counts as an existing target: asked about, and
// when replaced the link gives way to a new file, while the file it pointed
// to is never written through it.
TEST_F(RunSafetyTest, ALinkToAFileIsReplacedNotWrittenThrough) {
    MakeClassic("src.APP");
    Put("real.OVW", "real");
    fs::create_symlink("real.OVW", File("T.OVW"));
    Result kept = Ovconv("convert --type classic src.APP T.OVW");
    EXPECT_EQ(kept.exit, 2);
    EXPECT_EQ(kept.err, "ovconv: T.OVW exists; it was kept (give --overwrite to replace it)\n");
    Result replaced = Ovconv("convert --type classic --overwrite src.APP T.OVW");
    EXPECT_EQ(replaced.exit, 0) << replaced.err;
    EXPECT_EQ(TypeAt(File("T.OVW")), fs::file_type::regular);
    EXPECT_EQ(DumpProblem(File("T.OVW")), "");
    EXPECT_EQ(Read("real.OVW"), "real");
}

// The overwrite question and --overwrite cover the to-do file as well, and
// the answer is given before anything is read or written.
TEST_F(RunSafetyTest, AnExistingToDoFileIsKeptUnlessOverwriteIsGiven) {
    MakeV2("office.DB", OfficeDescription());
    struct Case {
        const char* what;
        bool calendarExists;
        std::string kept;
    };
    const Case cases[] = {
        {"to-do file only", false, "ovconv: OFFITASK.OVW exists; it was kept (give --overwrite to replace it)\n"},
        {"both", true,
         "ovconv: OFFIEVEN.OVW and OFFITASK.OVW exist; they were kept (give --overwrite to replace them)\n"},
    };
    for (const Case& c : cases) {
        Put("OFFITASK.OVW", "mine");
        if (c.calendarExists) Put("OFFIEVEN.OVW", "my calendar");
        Result r = Ovconv("convert --type v2 office.DB OFFIEVEN.OVW");
        EXPECT_EQ(r.exit, 2) << c.what;
        EXPECT_EQ(r.err, c.kept) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(Read("OFFITASK.OVW"), "mine") << c.what;
        EXPECT_EQ(fs::exists(File("OFFIEVEN.OVW")), c.calendarExists) << c.what;
        if (c.calendarExists) {
            EXPECT_EQ(Read("OFFIEVEN.OVW"), "my calendar") << c.what;
        }

        Result replaced = Ovconv("convert --type v2 --overwrite office.DB OFFIEVEN.OVW");
        EXPECT_EQ(replaced.exit, 0) << c.what << replaced.err;
        EXPECT_EQ(Read("OFFITASK.OVW").substr(0, 9), "YWYTASK30") << c.what;
        EXPECT_EQ(DumpProblem(File("OFFIEVEN.OVW")), "") << c.what;
        fs::remove(File("OFFIEVEN.OVW"));
    }
    // A calendar-only conversion never writes a to-do file, so one standing
    // there is no reason to ask.
    Put("SRCTASK.OVW", "mine");
    MakeClassic("src.APP");
    EXPECT_EQ(Ovconv("convert --type classic src.APP SRCEVEN.OVW").exit, 0);
    EXPECT_EQ(Read("SRCTASK.OVW"), "mine");
}

// Usage errors found before the source is read: nothing is written and no
// status line appears.
TEST_F(RunSafetyTest, NamesThatWouldDestroyTheSourceOrTheCalendarAreUsageErrors) {
    MakeClassic("same.APP");
    MakeClassic("WORK.~OV");
    MakeClassic("src.APP");
    MakeV2("office.DB", OfficeDescription());
    MakeV2("OFFITASK.OVW", OfficeDescription());
    fs::create_directory(File("sub"));
    fs::create_symlink("src.APP", File("LINK.OVW"));
    fs::create_hard_link(File("src.APP"), File("HARD.OVW"));
    const std::string isSource = " is the Input File!\n\nPlease enter another file name.\n";
    const std::string isToDo =
        "ovconv: Output File has the Name of its own ToDo File!\n\nPlease enter another file name.\n";
    struct Case {
        std::string args, err;
    };
    const Case cases[] = {
        {"--type classic --overwrite same.APP same.APP", "ovconv: Output File same.APP" + isSource},
        {"--type classic --overwrite src.APP LINK.OVW", "ovconv: Output File LINK.OVW" + isSource},
        {"--type classic --overwrite src.APP HARD.OVW", "ovconv: Output File HARD.OVW" + isSource},
        {"--type classic --overwrite src.APP ./src.APP", "ovconv: Output File ./src.APP" + isSource},
        {"--type classic WORK.~OV WORK.OVW", "ovconv: Temporary File WORK.~OV" + isSource},
        {"--type v2 --overwrite OFFITASK.OVW OFFIEVEN.OVW", "ovconv: ToDo File OFFITASK.OVW" + isSource},
        {"--type v2 office.DB ABCDTASK.OVW", isToDo},
        {"--type v2 office.DB TASK.OVW", isToDo},
        {"--type v2 office.DB sub/TASK.OVW", isToDo},
        {"--type classic src.APP ''", "ovconv: Output File Name is Missing!\n\nPlease enter valid file name.\n"},
    };
    auto before = Names();
    std::string sources = Read("same.APP") + Read("WORK.~OV") + Read("OFFITASK.OVW");
    for (const Case& c : cases) {
        Result r = Ovconv("convert " + c.args);
        EXPECT_EQ(r.exit, 2) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
    EXPECT_EQ(Names(), before);
    EXPECT_EQ(Read("same.APP") + Read("WORK.~OV") + Read("OFFITASK.OVW"), sources);
    EXPECT_EQ(TypeAt(File("LINK.OVW")), fs::file_type::symlink);

    // The to-do file's name only matters where the run can write one.
    Result classic = Ovconv("convert --type classic src.APP ABCDTASK.OVW");
    EXPECT_EQ(classic.exit, 0) << classic.err;
    EXPECT_EQ(Read("ABCDTASK.OVW").substr(0, 9), "YWYCALE30");
}

// Writing the files fails part-way (a file size limit stands in for a full
// disk): the run exits 3 naming the file that could not be written, never
// the hidden staging file, and the old calendar and to-do file are as they
// were, since neither is replaced before both are complete.
TEST_F(RunSafetyTest, AFailureWhileWritingLeavesTheOldFilesAndNamesTheTarget) {
    MakeV2("office.DB", OfficeDescription(true));
    struct Case {
        const char* what;
        int limit;  // bytes a file may hold
        std::string failed;
    };
    // The temporary file holds 583 bytes, the calendar 6891 and the to-do file 12,656.
    const Case cases[] = {
        {"calendar too large", 4000, "OFFIEVEN.OVW"},
        {"to-do file too large", 10000, "OFFITASK.OVW"},
    };
    for (const Case& c : cases) {
        Put("OFFIEVEN.OVW", "old calendar");
        Put("OFFITASK.OVW", "old to-do list");
        Result r = Sh("trap '' XFSZ; exec prlimit --fsize=" + std::to_string(c.limit) +
                      " \"$OVCONV\" convert --type v2 --today 07/04/1996 --overwrite office.DB OFFIEVEN.OVW");
        EXPECT_EQ(r.exit, 3) << c.what << r.err;
        EXPECT_EQ(r.err, "ovconv: cannot write " + c.failed + ": File too large\n") << c.what;
        EXPECT_EQ(Read("OFFIEVEN.OVW"), "old calendar") << c.what;
        EXPECT_EQ(Read("OFFITASK.OVW"), "old to-do list") << c.what;
        EXPECT_EQ(Names(), (std::set<std::string> {"office.DB", "LONG.TPN", "OFFIEVEN.OVW", "OFFITASK.OVW"})) << c.what;
    }
}

// To-dos dated outside the years the packed date holds are left out with a
// warning; to-dos from 2044 on, which sort before everything else, no longer
// start the calendar, while an earlier to-do still opens it with its own
// year. Either way both files pass the dump.
TEST_F(RunSafetyTest, ToDosOfAnyDateGiveFilesTheDumpAccepts) {
    struct Case {
        std::string date;
        bool warned;
        std::string firstYear;
    };
    const Case cases[] = {{"05/20/1967", true, "1995"},
                          {"01/01/0001", true, "1995"},
                          {"01/01/1980", false, "1980"},
                          {"03/03/2050", false, "1995"},
                          {"12/31/2044", false, "1995"}};
    for (const Case& c : cases) {
        MakeV2("T7.DB",
               "appointment date=01/05/1995 time=09:30 minutes=30 text=\"Dentist\"\n"
               "todo date=" +
                   c.date +
                   " due=04/01/1995 priority=2 text=\"Call\"\n"
                   "todo date=03/15/1995 due=04/01/1995 priority=0 text=\"Write\"\n");
        Result r = Ovconv("convert --type v2 --today 07/04/1996 --overwrite T7.DB");
        EXPECT_EQ(r.exit, 0) << c.date << r.err;
        const std::string warning = "  *** Warning: ToDo Dated " + c.date + " is Outside 1980 to 2107. ToDo Skipped!\n";
        EXPECT_EQ(Contains(r.out, warning), c.warned) << c.date << "\n" << r.out;
        EXPECT_NE(r.out.find(c.warned ? "Processed:    2" : "Processed:    3"), std::string::npos) << r.out;
        EXPECT_EQ(DumpProblem(File("T7EVEN.OVW")), "") << c.date;
        EXPECT_EQ(DumpProblem(File("T7TASK.OVW")), "") << c.date;
        Result dump = Ovconv("dump T7EVEN.OVW");
        EXPECT_EQ(dump.exit, 0) << c.date << dump.err;
        EXPECT_TRUE(Contains(dump.out, "year " + c.firstYear + ": day index at 86\n")) << c.date << dump.out;
    }
}

// A source that exists but cannot be read fails as a file operation, the
// same for every edition.
TEST_F(RunSafetyTest, AnUnreadableSourceExitsThreeForEveryType) {
    MakeClassic("CAL.APP");
    MakeV2("CAL.DB", OfficeDescription());
    Sh("cp CAL.APP PLUS.APP; chmod 000 CAL.APP PLUS.APP CAL.DB; chmod 777 .");
    // Root reads everything; the run then goes as an unprivileged user.
    const std::string as = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    for (const char* run : {"classic CAL.APP", "plus PLUS.APP", "v2 CAL.DB"}) {
        Result r = Sh("exec " + as + "\"$OVCONV\" convert --type " + run + " OUT.OVW");
        EXPECT_EQ(r.exit, 3) << run << r.out;
        EXPECT_TRUE(Contains(r.err, "Permission denied")) << run << r.err;
        EXPECT_TRUE(Contains(r.err, std::string(run).substr(std::string(run).find(' ') + 1))) << r.err;
        EXPECT_FALSE(fs::exists(File("OUT.OVW")));
    }
}

// dump looks only at regular files and never reads a whole huge one.
TEST_F(RunSafetyTest, DumpRefusesWhatIsNotARegularFileAndCopesWithHugeOnes) {
    Sh("mkfifo P.OVW; mkdir D.OVW; truncate -s 8G HUGE.OVW");
    for (const char* name : {"P.OVW", "D.OVW"}) {
        Result r = Sh(std::string("exec timeout 20 \"$OVCONV\" dump ") + name);
        EXPECT_EQ(r.exit, 3) << name;
        EXPECT_EQ(r.err, std::string("ovconv: cannot open ") + name + ": not a regular file\n");
    }
    Result huge = Ovconv("dump HUGE.OVW");
    EXPECT_EQ(huge.exit, 1) << huge.err;
    EXPECT_EQ(huge.out, "file: HUGE.OVW (8589934592 bytes)\n");
    EXPECT_TRUE(Contains(huge.err, "unknown signature")) << huge.err;
}

TEST_F(RunSafetyTest, TheDefaultTargetTakesFourCharactersNotFourBytes) {
    struct Case {
        std::string source, target;
    };
    const Case cases[] = {
        {"ééééé.APP", "ééééEVEN.OVW"},
        {"日本語の手帳.APP", "日本語のEVEN.OVW"},
        {"a€b😀cd.APP", "A€B😀EVEN.OVW"},
        // Bytes that are no UTF-8 count one each.
        {"\xE9t\xE9s.APP", "\xE9T\xE9SEVEN.OVW"},
        {"ab\xC3.APP",
         "AB\xC3"
         "EVEN.OVW"},
    };
    for (const Case& c : cases) {
        MakeClassic(c.source);
        Result r = Ovconv("convert --type classic '" + c.source + "'");
        EXPECT_EQ(r.exit, 0) << c.source << r.err;
        EXPECT_TRUE(fs::exists(File(c.target))) << c.source;
        fs::remove(File(c.target));
    }
}

// A replaced file keeps its permission bits; a new one gets 0666 less the umask.
TEST_F(RunSafetyTest, PermissionBitsOfReplacedFilesCarryOver) {
    MakeV2("office.DB", OfficeDescription());
    Result fresh = Sh("umask 027; exec \"$OVCONV\" convert --type v2 office.DB OFFIEVEN.OVW");
    ASSERT_EQ(fresh.exit, 0) << fresh.err;
    EXPECT_EQ(ModeOf(File("OFFIEVEN.OVW")), 0640u);
    EXPECT_EQ(ModeOf(File("OFFITASK.OVW")), 0640u);

    fs::permissions(File("OFFIEVEN.OVW"), static_cast<fs::perms>(0604));
    fs::permissions(File("OFFITASK.OVW"), static_cast<fs::perms>(0660));
    Result replaced = Sh("umask 077; exec \"$OVCONV\" convert --type v2 --overwrite office.DB OFFIEVEN.OVW");
    ASSERT_EQ(replaced.exit, 0) << replaced.err;
    EXPECT_EQ(ModeOf(File("OFFIEVEN.OVW")), 0604u);
    EXPECT_EQ(ModeOf(File("OFFITASK.OVW")), 0660u);
}

TEST_F(RunSafetyTest, AStandardOutputThatCannotBeWrittenFailsTheRun) {
    MakeClassic("src.APP");
    Result convert = Sh("exec \"$OVCONV\" convert --type classic src.APP >/dev/full");
    EXPECT_EQ(convert.exit, 3);
    EXPECT_EQ(convert.err, "ovconv: cannot write standard output: No space left on device\n");
    Result dump = Sh("exec \"$OVCONV\" dump SRCEVEN.OVW >/dev/full");
    EXPECT_EQ(dump.exit, 3);
    EXPECT_EQ(dump.err, "ovconv: cannot write standard output: No space left on device\n");
}

// One ovconv process started at once, with no input and its standard error
// kept in a file.
class Spawned {
public:
    Spawned(const std::vector<std::string>& args, std::string errFile) : errFile_(std::move(errFile)) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(OVCONV_PATH));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, OVCONV_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // The exit status, -1 when the process did not exit normally.
    int wait() {
        int status = 0;
        if (pid_ < 0 || waitpid(pid_, &status, 0) != pid_) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string err() const { return ReadWhole(errFile_); }

private:
    pid_t pid_ = -1;
    std::string errFile_;
};

// Many pairs of runs at the same moment, to one target or to two targets
// whose names share their first eight characters (and so one temporary
// file). A run either writes a whole target that the dump accepts and that
// holds its own calendar, or exits 3 naming the temporary file it found
// taken; nothing else is left in the folder.
TEST_F(RunSafetyTest, ConcurrentRunsNeverCorruptATarget) {
    std::vector<ClassicRecord> alpha, beta;
    for (int i = 0; i < 400; ++i) {
        alpha.push_back({1995, 1 + i % 12, 1 + i % 28, 1 + i % 32, "Alpha " + std::to_string(i)});
        beta.push_back({1996, 1 + i % 12, 1 + i % 28, 1 + i % 32, "Beta " + std::to_string(i)});
    }
    MakeClassic("A.APP", alpha);
    MakeClassic("B.APP", beta);
    const std::string common = "--today 07/04/1996";
    ASSERT_EQ(Ovconv("convert --type classic " + common + " A.APP REFA.OVW").exit, 0);
    ASSERT_EQ(Ovconv("convert --type classic " + common + " B.APP REFB.OVW").exit, 0);
    const std::string reference[2] = {Read("REFA.OVW"), Read("REFB.OVW")};
    ASSERT_EQ(DumpProblem(File("REFA.OVW")), "");
    ASSERT_NE(reference[0], reference[1]);

    struct Pair {
        bool sharedTarget;
        std::string folder;
        std::string targets[2];
    };
    constexpr int kPairsOfEachKind = 150;
    constexpr int kPairsAtOnce = 12;
    std::vector<Pair> pairs;
    for (int i = 0; i < kPairsOfEachKind; ++i) {
        std::string one = File("one" + std::to_string(i)), two = File("two" + std::to_string(i));
        pairs.push_back({true, one, {one + "/WORKEVEN.OVW", one + "/WORKEVEN.OVW"}});
        pairs.push_back({false, two, {two + "/WORKEVEN1.OVW", two + "/WORKEVEN2.OVW"}});
    }
    for (const Pair& p : pairs) fs::create_directory(p.folder);

    int lost = 0;
    for (std::size_t first = 0; first < pairs.size(); first += kPairsAtOnce) {
        std::size_t last = std::min(pairs.size(), first + kPairsAtOnce);
        std::vector<std::unique_ptr<Spawned>> runs;
        for (std::size_t i = first; i < last; ++i)
            for (int k = 0; k < 2; ++k)
                runs.push_back(std::make_unique<Spawned>(
                    std::vector<std::string> {"convert", "--type", "classic", "--today", "07/04/1996", "--overwrite",
                                              File(k == 0 ? "A.APP" : "B.APP"), pairs[i].targets[k]},
                    pairs[i].folder + "/.stderr" + std::to_string(k)));
        std::vector<int> exits;
        for (auto& r : runs) exits.push_back(r->wait());

        for (std::size_t i = first; i < last; ++i) {
            const Pair& p = pairs[i];
            const int* exit = &exits[(i - first) * 2];
            const Spawned* run[2] = {runs[(i - first) * 2].get(), runs[(i - first) * 2 + 1].get()};
            std::set<std::string> expectedNames = {".stderr0", ".stderr1"};
            for (int k = 0; k < 2; ++k) {
                ASSERT_TRUE(exit[k] == 0 || exit[k] == 3) << p.folder << " run " << k << ": " << run[k]->err();
                if (exit[k] == 3) {
                    ++lost;
                    EXPECT_TRUE(Contains(run[k]->err(), "cannot create " + p.folder + "/WORKEVEN.~OV: File exists"))
                        << run[k]->err();
                } else {
                    expectedNames.insert(fs::path(p.targets[k]).filename().string());
                }
            }
            ASSERT_TRUE(exit[0] == 0 || exit[1] == 0) << p.folder;
            for (int k = 0; k < 2; ++k) {
                if (exit[k] != 0) continue;
                ASSERT_EQ(DumpProblem(p.targets[k]), "") << p.targets[k];
                std::string written = ReadWhole(p.targets[k]);
                // With one target the later of two successful runs wins.
                bool either = p.sharedTarget && exit[0] == 0 && exit[1] == 0;
                EXPECT_TRUE(written == reference[k] || (either && written == reference[1 - k])) << p.targets[k];
            }
            std::set<std::string> names;
            for (const auto& e : fs::directory_iterator(p.folder)) names.insert(e.path().filename().string());
            EXPECT_EQ(names, expectedNames) << p.folder;
        }
    }
    std::printf("%d of %zu runs found the temporary file taken\n", lost, pairs.size() * 2);
}

}  // namespace
