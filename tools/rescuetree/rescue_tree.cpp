#include "tools/rescuetree/rescue_tree.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

#include "common/file_error.h"
#include "common/files.h"
#include "converter/ovwfile/target_writer.h"
#include "tools/rescuetree/tree_calendars.h"

namespace ovw::rescue {
namespace {

namespace fs = std::filesystem;

// A folder of the tree; with `parents` the folders on the way too.
void MakeFolder(const std::string& path, bool parents) {
    std::error_code error;
    if (parents) fs::create_directories(path, error);
    else fs::create_directory(path, error);
    if (error) throw FileError(path, "cannot create", error.value());
}

// About this many files share a folder; the folders nest this deep at most.
constexpr int kFilesPerFolder = 50;
constexpr int kDeepestFolder = 3;
// The calendars and files every tree holds (see the header): eight files
// of calendars, their four note files and the to-do file.
constexpr int kCoreCalendars = 9;
constexpr int kCoreFiles = 13;
// The most note files an extra 2.0 table brings.
constexpr int kMostExtraNotes = 2;
// Random bytes are drawn again when they happen to start like a calendar;
// a few draws always do, so this many failing means something is wrong.
constexpr int kDrawsOfRandomBytes = 100;
constexpr int kLongestRandomFile = 4096;
// Fewer bytes than the shortest thing any edition is told by (an OV+
// record's length word).
constexpr int kLongestCalendarPrefix = 3;

enum class Style { Lower, Upper, Capitalised };

std::string Styled(std::string text, Style style) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char& c = text[i];
        const bool upper = style == Style::Upper || (style == Style::Capitalised && i == 0);
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string Folded(std::string text) { return Styled(std::move(text), Style::Lower); }

int Pick(Random& random, int low, int high) {
    return low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1));
}

Style AnyStyle(Random& random) { return static_cast<Style>(random() % 3); }

template <std::size_t N>
const char* AnyOf(Random& random, const char* const (&choices)[N]) {
    return choices[random() % N];
}

std::string RandomStem(Random& random, int shortest, int longest) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
    std::string stem(1, static_cast<char>('a' + random() % 26));
    for (int n = Pick(random, shortest, longest) - 1; n > 0; --n) stem += kLetters[random() % (sizeof kLetters - 1)];
    return stem;
}

// A folder of the tree and the names taken in it, case folded: no two of
// its entries differ only in case, as on the disks the tree stands for,
// and no file stands where a note or to-do file's name, in any case,
// would find it.
struct Folder {
    std::string relative;  // "" for the root
    int depth = 0;
    std::set<std::string> taken;
};

// A folder for the scratch tables that the Windows edition's files are
// converted from, removed with them.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "ovw-rescue-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw FileError(pattern, "cannot create", errno);
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

enum class Decoy { RandomBytes, RandomNamedLikeCalendar, Text, Empty, CalendarPrefix };

class TreeWriter {
public:
    TreeWriter(const std::string& root, const TreeShape& shape) : root_(root), shape_(shape), random_(shape.seed) {
        while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
    }

    RescueTree run() {
        makeFolders();
        coreCalendars();
        extraCalendars();
        decoys();
        checkFileCount();
        std::sort(tree_.calendars.begin(), tree_.calendars.end(),
                  [](const ExpectedCalendar& a, const ExpectedCalendar& b) { return a.path < b.path; });
        std::sort(tree_.decoys.begin(), tree_.decoys.end());
        tree_.files = written_;
        return std::move(tree_);
    }

private:
    std::string pathOf(const Folder& folder, const std::string& name) const {
        return root_ + "/" + (folder.relative.empty() ? "" : folder.relative + "/") + name;
    }

    Folder& folder(const std::string& relative) {
        for (Folder& f : folders_)
            if (f.relative == relative) return f;
        throw std::logic_error("no folder " + relative);
    }

    // A new folder below `parent`; false when its name is taken there.
    bool addFolder(std::size_t parent, const std::string& name) {
        if (!folders_[parent].taken.insert(Folded(name)).second) return false;
        Folder f;
        f.relative = folders_[parent].relative.empty() ? name : folders_[parent].relative + "/" + name;
        f.depth = folders_[parent].depth + 1;
        MakeFolder(root_ + "/" + f.relative, false);
        folders_.push_back(std::move(f));
        return true;
    }

    void makeFolders() {
        std::error_code error;
        if (fs::exists(root_, error) && !fs::is_empty(root_, error))
            throw std::invalid_argument(root_ + " is not empty: the tree's record would not hold");
        MakeFolder(root_, true);
        folders_.push_back(Folder {});
        for (const char* name : {"home", "office", "projects", "old", "broken", "windows"}) addFolder(0, name);
        for (int n = shape_.files / kFilesPerFolder; n > 0;) {
            const std::size_t parent = random_() % folders_.size();
            if (folders_[parent].depth >= kDeepestFolder) continue;
            if (addFolder(parent, Styled(RandomStem(random_, 3, 9), AnyStyle(random_)))) --n;
        }
    }

    Folder& anyFolder() { return folders_[random_() % folders_.size()]; }

    // The path of a new file; none when its name, in any case, is taken.
    std::optional<std::string> claim(Folder& folder, const std::string& name) {
        if (!folder.taken.insert(Folded(name)).second) return std::nullopt;
        return pathOf(folder, name);
    }

    std::string claimed(Folder& folder, const std::string& name) {
        std::optional<std::string> path = claim(folder, name);
        if (!path) throw std::logic_error("the tree names " + name + " twice");
        return *path;
    }

    void record(const std::string& path, Edition edition, const Tally& t, bool damaged = false) {
        ExpectedCalendar c;
        c.path = path;
        c.edition = edition;
        c.appointments = t.appointments;
        c.repeating = t.repeating;
        c.toDos = t.toDos;
        c.first = t.first;
        c.last = t.last;
        c.notes = t.notes;
        c.missingNotes = t.missingNotes;
        c.damaged = damaged;
        tree_.calendars.push_back(c);
        calendarFiles_.push_back(path);
        ++written_;
    }

    void made(const std::string& path, Edition edition, const Made& m, bool damaged = false) {
        record(path, edition, m.tally, damaged);
        written_ += static_cast<int>(m.extraFiles.size());
    }

    void classic(Folder& f, const std::string& name) {
        const std::string path = claimed(f, name);
        made(path, Edition::Classic, WriteClassic(path, random_));
    }

    void plus(Folder& f, const std::string& name) {
        const std::string path = claimed(f, name);
        made(path, Edition::Plus, WritePlus(path, random_));
    }

    void v2(Folder& f, const std::string& name, const std::vector<V2Note>& notes) {
        const std::string path = claimed(f, name);
        // A missing note's name is kept free too, so that no other file
        // turns up under it.
        for (const V2Note& note : notes) claimed(f, note.fileName.empty() ? note.rowName + ".TPN" : note.fileName);
        made(path, Edition::V2, WriteV2(path, random_, notes));
    }

    void windows(Folder& f, const std::string& name) {
        const std::string path = claimed(f, name);
        const std::string toDoName = fs::path(ToDoName(path)).filename().string();
        const std::string toDoPath = claimed(f, toDoName);
        const MadeWindows m = WriteWindowsPair(path, scratch_.path(), random_);
        if (m.toDoPath != toDoPath) throw std::logic_error("the to-do file of " + path + " is " + m.toDoPath);
        record(path, Edition::Ovw, m.calendar);
        record(toDoPath, Edition::OvwToDo, m.toDos);
    }

    void coreCalendars() {
        classic(folder(""), "cal.app");
        classic(folder("home"), "CAL.APP");
        plus(folder("office"), "CAL.APP");
        plus(folder(""), "Plus.App");
        v2(folder("projects"), "Work.Db",
           {{"NOTIZ", "notiz.tpn", "Bring the minutes."},
            {"PLAN", "Plan.Tpn", "The plan for the quarter."},
            {"TODO1", "TODO1.TPN", "Call back before noon."}});
        v2(folder("old"), "MISSING.DB", {{"GONE", "", ""}, {"HERE", "HERE.TPN", "This note is there."}});
        const std::string cut = claimed(folder("broken"), "CUT.DB");
        made(cut, Edition::V2, WriteCutV2(cut, random_), true);
        windows(folder("windows"), "HOMEEVEN.OVW");
    }

    // A name of a calendar file in any case: the stem and the extension
    // styled each on its own, as DOS tools and copies left them.
    std::string calendarName(const char* extension) {
        return Styled(RandomStem(random_, 3, 8), AnyStyle(random_)) + Styled(extension, AnyStyle(random_));
    }

    void extraV2(Folder& f, int remainingCalendars) {
        // Each calendar still to come takes a file at least.
        const int spare = shape_.files - written_ - remainingCalendars;
        const int count = std::min(Pick(random_, 0, kMostExtraNotes), spare - 1);
        // Note names of up to the column's eight characters, free in the folder.
        std::vector<V2Note> notes;
        while (static_cast<int>(notes.size()) < count) {
            const std::string name = Styled(RandomStem(random_, 2, 8), Style::Upper);
            const bool named =
                std::any_of(notes.begin(), notes.end(), [&](const V2Note& n) { return n.rowName == name; });
            if (!named && !f.taken.count(Folded(name + ".TPN")))
                notes.push_back({name, name + ".TPN", "A note of a row."});
        }
        for (;;) {
            const std::string name = calendarName(".db");
            if (f.taken.count(Folded(name))) continue;
            v2(f, name, notes);
            return;
        }
    }

    // The name the conversion gives, in any case: four letters and EVEN.
    void extraWindows(Folder& f) {
        for (;;) {
            const std::string name =
                Styled(RandomStem(random_, 4, 4) + "even", AnyStyle(random_)) + Styled(".ovw", AnyStyle(random_));
            const std::string toDo = fs::path(ToDoName(pathOf(f, name))).filename().string();
            if (f.taken.count(Folded(name)) || f.taken.count(Folded(toDo))) continue;
            windows(f, name);
            return;
        }
    }

    void extraSingleFile(Folder& f, const char* extension, bool plusEdition) {
        for (;;) {
            const std::string name = calendarName(extension);
            if (f.taken.count(Folded(name))) continue;
            plusEdition ? plus(f, name) : classic(f, name);
            return;
        }
    }

    // Of eight draws one is a pair of the Windows edition (when two
    // calendars are left), three a 2.0 table, two each an OV+ and an OV
    // Classic calendar.
    void extraCalendars() {
        constexpr unsigned kDraws = 8, kWindowsPair = 0, kLastV2 = 3, kLastPlus = 5;
        for (int left = shape_.calendars - kCoreCalendars; left > 0;) {
            Folder& f = anyFolder();
            const unsigned draw = random_() % kDraws;
            if (draw == kWindowsPair && left >= 2) {
                extraWindows(f);
                left -= 2;
                continue;
            }
            --left;
            if (draw <= kLastV2) extraV2(f, left);
            else extraSingleFile(f, ".app", draw <= kLastPlus);
        }
    }

    Decoy decoyKind(int number) {
        // The first decoys are one of each kind, so that a small tree has them all.
        constexpr Decoy kFirst[] = {Decoy::RandomNamedLikeCalendar,
                                    Decoy::RandomNamedLikeCalendar,
                                    Decoy::RandomNamedLikeCalendar,
                                    Decoy::Text,
                                    Decoy::Empty,
                                    Decoy::CalendarPrefix};
        if (number < static_cast<int>(std::size(kFirst))) return kFirst[number];
        // Then, of twenty, nine random files under other names, three random
        // ones named like calendars, four texts, two empty files and two
        // calendars' first bytes.
        constexpr unsigned kDraws = 20, kRandom = 9, kNamedLikeCalendar = 12, kText = 16, kEmpty = 18;
        const unsigned draw = random_() % kDraws;
        if (draw < kRandom) return Decoy::RandomBytes;
        if (draw < kNamedLikeCalendar) return Decoy::RandomNamedLikeCalendar;
        if (draw < kText) return Decoy::Text;
        return draw < kEmpty ? Decoy::Empty : Decoy::CalendarPrefix;
    }

    std::string decoyExtension(Decoy kind, int number) {
        static constexpr const char* kCalendarLike[] = {".APP", ".DB", ".OVW"};
        static constexpr const char* kOther[] = {".EXE", ".COM", ".DAT", ".BAK", ".jpg", ".zip",
                                                 ".doc", ".WK1", ".bin", ".TXT", ""};
        static constexpr const char* kText[] = {".APP", ".APP", ".app", ".txt", ".BAT", ".INI"};
        static constexpr const char* kEmpty[] = {".APP", ".DB", ".OVW", ".tmp", ""};
        switch (kind) {
        case Decoy::RandomNamedLikeCalendar:
            return number < 3 ? kCalendarLike[number] : Styled(AnyOf(random_, kCalendarLike), AnyStyle(random_));
        case Decoy::RandomBytes: return AnyOf(random_, kOther);
        case Decoy::Text: return AnyOf(random_, kText);
        case Decoy::Empty: return AnyOf(random_, kEmpty);
        case Decoy::CalendarPrefix: return Styled(AnyOf(random_, kCalendarLike), AnyStyle(random_));
        }
        return "";
    }

    // A new decoy's path: never a name a to-do file or a note is looked
    // for under.
    std::string decoyPath(Decoy kind, int number) {
        for (;;) {
            Folder& f = anyFolder();
            std::string stem = Styled(RandomStem(random_, 2, 10), AnyStyle(random_));
            if (Folded(stem).ends_with("task")) continue;
            if (std::optional<std::string> path = claim(f, stem + decoyExtension(kind, number))) return *path;
        }
    }

    std::vector<std::uint8_t> randomBytes() {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(Pick(random_, 1, kLongestRandomFile)));
        for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random_());
        return bytes;
    }

    std::string text() {
        static constexpr const char* kLines[] = {
            "Shopping list",           "milk, bread, coffee", "Call the bank about the loan",
            "Meeting notes 3/14",      "[settings]",          "path=C:\\OV",
            "REM start the organiser", "Phone numbers:",      "Jones 555-0134"};
        std::string out;
        for (int n = Pick(random_, 1, 30); n > 0; --n) out += std::string(AnyOf(random_, kLines)) + "\r\n";
        return out;
    }

    std::vector<std::uint8_t> calendarPrefix() {
        const std::string& source = calendarFiles_[random_() % calendarFiles_.size()];
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(Pick(random_, 1, kLongestCalendarPrefix)));
        InputFile in(source);
        in.readExact(bytes);
        return bytes;
    }

    void writeDecoy(const std::string& path, Decoy kind) {
        auto write = [&](std::span<const std::uint8_t> bytes) {
            OutputFile out(path);
            out.write(bytes);
            out.close();
        };
        switch (kind) {
        case Decoy::RandomBytes:
        case Decoy::RandomNamedLikeCalendar:
            // Drawn again until no edition is seen in them, by the same
            // detection as every front end's.
            for (int draw = 0;; ++draw) {
                if (draw == kDrawsOfRandomBytes) throw std::logic_error("random bytes keep looking like a calendar");
                write(randomBytes());
                if (!DetectEdition(path)) break;
            }
            break;
        case Decoy::Text: {
            const std::string t = text();
            write({reinterpret_cast<const std::uint8_t*>(t.data()), t.size()});
            break;
        }
        case Decoy::Empty: write({}); break;
        case Decoy::CalendarPrefix: write(calendarPrefix()); break;
        }
        if (DetectEdition(path)) throw std::logic_error(path + " was to be no calendar but looks like one");
    }

    void decoys() {
        const int count = shape_.files - written_;
        if (count < 0) throw std::logic_error("the calendars took more files than the tree has");
        for (int number = 0; number < count; ++number) {
            const Decoy kind = decoyKind(number);
            const std::string path = decoyPath(kind, number);
            writeDecoy(path, kind);
            tree_.decoys.push_back(path);
            ++written_;
        }
    }

    // The record counts every file the tree holds, and nothing else lies
    // in it (no work file of a conversion).
    void checkFileCount() {
        int found = 0;
        std::error_code error;
        for (fs::recursive_directory_iterator it(root_, error), end; !error && it != end; it.increment(error))
            found += it->is_regular_file(error);
        if (error) throw FileError(root_, "cannot read", error.value());
        if (found != written_ || written_ != shape_.files)
            throw std::logic_error("the tree holds " + std::to_string(found) + " files, not " +
                                   std::to_string(shape_.files));
        for (const ExpectedCalendar& c : tree_.calendars) {
            const std::optional<Edition> seen = DetectEdition(c.path);
            if (!seen || *seen != c.edition) throw std::logic_error(c.path + " does not look like its edition");
        }
    }

    std::string root_;
    TreeShape shape_;
    Random random_;
    ScratchFolder scratch_;
    std::vector<Folder> folders_;
    std::vector<std::string> calendarFiles_;
    RescueTree tree_;
    int written_ = 0;
};

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}

void AppendJsonDay(std::string& out, RangeDay day) {
    if (day == kNoRangeDay) out += "null";
    else AppendJsonString(out, IsoDay(day));
}

}  // namespace

int FewestCalendars() { return kCoreCalendars; }
int FewestFiles() { return kCoreFiles; }

RescueTree WriteRescueTree(const std::string& root, const TreeShape& shape) {
    if (shape.calendars < kCoreCalendars)
        throw std::invalid_argument("a tree holds at least " + std::to_string(kCoreCalendars) + " calendars");
    // Every calendar past the ones every tree holds takes a file at least.
    const int fewestFiles = kCoreFiles + (shape.calendars - kCoreCalendars);
    if (shape.files < fewestFiles)
        throw std::invalid_argument("a tree of " + std::to_string(shape.calendars) + " calendars holds at least " +
                                    std::to_string(fewestFiles) + " files");
    return TreeWriter(root, shape).run();
}

std::string IsoDay(RangeDay day) {
    if (day == kNoRangeDay) return "";
    const DMY d = DateOfRangeDay(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return text;
}

std::string RecordJson(const RescueTree& tree) {
    std::string out = "{\"files\": " + std::to_string(tree.files) + ", \"calendars\": [";
    for (std::size_t i = 0; i < tree.calendars.size(); ++i) {
        const ExpectedCalendar& c = tree.calendars[i];
        out += i == 0 ? "\n  {\"path\": " : ",\n  {\"path\": ";
        AppendJsonString(out, c.path);
        out += ", \"edition\": \"" + std::string(NamesOf(c.edition).scanWord) + "\"";
        out += ", \"appointments\": " + std::to_string(c.appointments);
        out += ", \"repeating\": " + std::to_string(c.repeating);
        out += ", \"todos\": " + std::to_string(c.toDos);
        out += ", \"first\": ";
        AppendJsonDay(out, c.first);
        out += ", \"last\": ";
        AppendJsonDay(out, c.last);
        out += ", \"notes\": " + std::to_string(c.notes);
        out += ", \"missing_notes\": " + std::to_string(c.missingNotes);
        out += c.damaged ? ", \"damaged\": true}" : ", \"damaged\": false}";
    }
    out += "\n], \"decoys\": [";
    for (std::size_t i = 0; i < tree.decoys.size(); ++i) {
        out += i == 0 ? "\n  " : ",\n  ";
        AppendJsonString(out, tree.decoys[i]);
    }
    out += "\n]}\n";
    return out;
}

}  // namespace ovw::rescue
