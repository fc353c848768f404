// Merge data file macros: MERGECREATE and MERGEUPDATE.

#include "addin/src/merge.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "addin/include/ovwami.h"
#include "addin/src/cardfile.h"
#include "addin/src/macros.h"
#include "addin/src/texts.h"
#include "common/regular_file.h"
#include "platform/dde/dde_client.h"
#include "platform/profile/profile_store.h"

namespace ovw::addin {
namespace {

constexpr std::string_view kNameAlphabet = "123456ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::size_t kMaxDirectoryLength = 143;
constexpr std::size_t kDocumentLineLength = 255;
constexpr std::size_t kMergedIndexLength = 54;
constexpr const char* kLineEnd = "\r\n";
// Unguessable names tried when the name of the moment is taken.
constexpr int kFurtherNames = 16;
// A merged document's data file is read whole; none of a cardfile's merges comes near this.
constexpr std::size_t kMaxDataFileBytes = std::size_t {256} << 20;

// The index of card n by the mode's command word, then its fields; false
// when a request did not take place.
bool WriteRecord(std::FILE* file, const char* topic, std::string_view commandWord, int n) {
    const std::string command = std::string(commandWord) + std::to_string(n);
    bool tookPlace = true;
    const std::string_view index = RequestTrimmed(Texts().index.data(), kIndexReplySize, topic, command, &tookPlace);
    if (!tookPlace) return false;
    const std::string_view fields = RequestCardFields(topic, index, &tookPlace);
    if (!tookPlace) return false;
    WriteRecordLine(file, index, fields);
    return true;
}

bool ClearNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// A text of a record with every character that would end a field, a record
// or a line written as a blank; TABs become field separators when asked.
std::string DataFileText(std::string_view text, bool tabsSeparate) {
    std::string out(text);
    for (char& c : out)
        if (c == '~' || c == '|' || c == '\r' || c == '\n' || (c == '\t' && !tabsSeparate)) c = ' ';
    return tabsSeparate ? TabsToTildes(out) : out;
}

bool IsAbsoluteDirectoryText(std::string_view dir) {
    return !dir.empty() && dir.front() == '/' && dir.size() <= kMaxDirectoryLength;
}

// Could no other user replace what is in dir? Each directory from dir up to
// the root must belong to this user or to root, and a world-writable one must
// have the sticky bit; dir itself may not be another user's link.
bool NoOtherUserCanReplaceFilesIn(const std::string& dir) {
    const uid_t me = ::geteuid();
    auto trusted = [me](const struct stat& info) {
        const bool owner = info.st_uid == me || info.st_uid == 0;
        const bool sharedWithoutSticky = (info.st_mode & S_IWOTH) && !(info.st_mode & S_ISVTX);
        return owner && !sharedWithoutSticky;
    };
    struct stat own {};
    if (::lstat(dir.c_str(), &own) == 0 && S_ISLNK(own.st_mode) && !trusted(own)) return false;
    std::error_code error;
    std::filesystem::path at = std::filesystem::canonical(dir, error);
    if (error) return true;  // nothing there: creating the file fails on its own
    for (;;) {
        struct stat info {};
        if (::stat(at.c_str(), &info) != 0 || !trusted(info)) return false;
        if (at == at.root_path()) return true;
        at = at.parent_path();
    }
}

bool Usable(const std::string& dir) { return IsAbsoluteDirectoryText(dir) && NoOtherUserCanReplaceFilesIn(dir); }

// Eight symbols of the name alphabet from the system's random source; "" when it has none.
std::string UnguessableName() {
    std::array<unsigned char, 8> bytes {};
    if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return {};
    std::string name;
    for (const unsigned char b : bytes) name += kNameAlphabet[b & 31u];
    return name + ".OVA";
}

// Opens path for writing, for the user only. Without exclusive, a file the
// user made under the name before (a regular file with no other link) is
// emptied and reused; anything else there fails with EEXIST. Opening does not
// wait, so that a FIFO planted at the name cannot hold the caller.
int OpenDataFile(const std::string& path, bool exclusive) {
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (exclusive ? O_EXCL : 0);
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) return -1;
    struct stat info {};
    const bool usable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
                        info.st_uid == ::geteuid() && ClearNonBlocking(fd) && ::fchmod(fd, 0600) == 0 &&
                        ::ftruncate(fd, 0) == 0;
    if (usable) return fd;
    ::close(fd);
    errno = EEXIST;
    return -1;
}

std::string TrimmedRight(std::string text) {
    TrimTrailing(text.data());
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}

// One line of a document as the word processor's macros read it: at most 255
// characters, the rest of a longer line skipped.
bool ReadDocumentLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kDocumentLineLength) line.resize(kDocumentLineLength);
    return true;
}

// The path of the merge data file a merged document names, on the line after
// "[recfile]" without its first character; nullopt when there is none.
std::optional<std::string> RecordFileOf(std::istream& document) {
    std::string line;
    while (ReadDocumentLine(document, line))
        if (line.find("[recfile]") != std::string::npos) {
            if (!ReadDocumentLine(document, line) || line.empty()) return std::nullopt;
            return line.substr(1);
        }
    return std::nullopt;
}

// The index of a record's first line, or "" when the line names none.
std::string RecordIndex(std::string line) {
    if (!line.empty() && line.front() == '<') {
        const std::size_t close = line.find('>');
        if (close != std::string::npos) line.erase(0, close + 1);
    }
    const std::size_t tilde = line.find('~');
    line = tilde == std::string::npos ? std::string() : line.substr(0, tilde);
    StripMarkup(line);
    if (line.size() > kMergedIndexLength) line.resize(kMergedIndexLength);
    return line;
}

// Opens a file for reading only when it is a regular file: a stream would
// open a directory too, and then read nothing from it.
bool OpenRegularFile(std::ifstream& in, const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    in.open(path, std::ios::binary);
    return static_cast<bool>(in);
}

// The merge data file a document names, when it is a regular file of this
// user's: in a shared directory another user could have put one there.
std::optional<std::istringstream> OpenOwnDataFile(const std::string& path) {
    files::ReadResult read = files::ReadRegularFile(path, kMaxDataFileBytes);
    if (read.status != files::ReadStatus::Ok || read.owner != ::geteuid()) return std::nullopt;
    return std::istringstream(std::move(read.text));
}

}  // namespace

std::string MergeFileName(const SystemTime& t) {
    const int yy = t.year % 100;
    const std::array<int, 8> symbols = {
        yy / 4,
        (yy % 4) * 8 + t.month / 2,
        (t.month % 2) * 16 + t.day / 2,
        (t.day % 2) * 16 + t.hour / 2,
        (t.hour % 2) * 16 + t.minute / 4,
        (t.minute % 4) * 8 + t.second / 8,
        (t.second % 8) * 4 + t.hundredths / 32,
        t.hundredths % 32,
    };
    std::string name;
    for (int symbol : symbols) name += kNameAlphabet[static_cast<std::size_t>(symbol) & 31u];
    return name + ".OVA";
}

std::string MergeDirectory() {
    if (const char* temp = std::getenv("TEMP"); temp && *temp && Usable(temp)) return temp;
    // The Windows directory is often only a name here (it holds ORVELLA.INI
    // once written), so it is used only when it exists.
    const std::string windows = profile::WindowsDirectory().string();
    std::error_code error;
    if (Usable(windows) && std::filesystem::is_directory(windows, error)) return windows;
    return "/tmp";
}

FileHandle CreateMergeDataFile(char* path) {
    std::string directory = MergeDirectory();
    if (directory.back() != '/') directory += '/';
    // The name of the moment can be foreseen in a shared directory, and taken.
    std::string full = directory + MergeFileName(Now());
    int fd = OpenDataFile(full, false);
    for (int attempt = 0; fd < 0 && errno != ENOENT && errno != ENOTDIR && attempt < kFurtherNames; ++attempt) {
        const std::string name = UnguessableName();
        if (name.empty()) break;
        full = directory + name;
        fd = OpenDataFile(full, true);
    }
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!file) {
        if (fd >= 0) ::close(fd);
        path[0] = '\0';
        return nullptr;
    }
    CopyText(path, OVW_DATA_PATH_SIZE, full);
    return FileHandle(file);
}

bool CloseDataFile(FileHandle file) {
    const bool written = std::fflush(file.get()) == 0 && !std::ferror(file.get());
    return std::fclose(file.release()) == 0 && written;
}

void DiscardDataFile(FileHandle file, char* path) {
    file.reset();
    ::unlink(path);
    path[0] = '\0';
}

void WriteText(std::FILE* file, std::string_view text) { std::fwrite(text.data(), 1, text.size(), file); }

const char* WriteDataFileHead(std::FILE* file, bool* tookPlace) {
    WriteText(file, "~|");
    WriteText(file, kLineEnd);
    const char* topic = LoadCardfileTopic();
    auto& texts = Texts();
    RequestTrimmed(texts.fieldNames.data(), kFieldFormatsReplySize, topic, dde::kFieldFormatsItem, tookPlace);
    WriteText(file, "OVWIndex~" + DataFileText(View(texts.fieldNames), true) + "|" + kLineEnd);
    return topic;
}

void WriteRecordLine(std::FILE* file, std::string_view index, std::string_view fields) {
    WriteText(file, DataFileText(index, false));
    WriteText(file, "~");
    WriteText(file, DataFileText(fields, true));
    WriteText(file, "|");
    WriteText(file, kLineEnd);
}

void StripMarkup(std::string& text) {
    if (text.size() > kDocumentLineLength) text.resize(kDocumentLineLength);
    enum class State { Text, Open, Skip, Add64, Add128 } state = State::Text;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        switch (state) {
        case State::Text:
            if (c == '<') {
                text.erase(at, 1);
                state = State::Open;
            } else {
                ++at;
            }
            break;
        case State::Open:
            if (c == '<') {
                ++at;
                state = State::Text;
            } else if (c == ';') {
                text[at++] = '>';
                state = State::Skip;
            } else if (c == '[') {
                ++at;
                state = State::Skip;
            } else if (c == '/') {
                text.erase(at, 1);
                state = State::Add64;
            } else if (c == '\\') {
                text.erase(at, 1);
                state = State::Add128;
            } else {
                state = State::Skip;
            }
            break;
        case State::Skip:
            text.erase(at, 1);
            if (c == '>') state = State::Text;
            break;
        case State::Add64:
        case State::Add128:
            text[at] = static_cast<char>(static_cast<unsigned char>(c) + (state == State::Add64 ? 64 : 128));
            ++at;
            state = State::Skip;
            break;
        }
    }
}

std::int16_t ReplyNumber(std::string_view reply) {
    std::size_t at = 0;
    while (at < reply.size() && reply[at] == ' ') ++at;
    bool negative = false;
    if (at < reply.size() && (reply[at] == '+' || reply[at] == '-')) negative = reply[at++] == '-';
    int base = 10;
    if (at < reply.size() && reply[at] == '$') {
        base = 16;
        ++at;
    }
    if (at == reply.size()) return 0;
    long value = 0;
    for (; at < reply.size(); ++at) {
        const char c = reply[at];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return 0;
        value = value * base + digit;
        if (value > 32768) return 0;
    }
    if (negative) value = -value;
    if (value < -32768 || value > 32767) return 0;
    return static_cast<std::int16_t>(value);
}

std::int16_t MergeCreate(char* dataFile, char* cardfile) {
    if (!dataFile || !cardfile) return OVW_NO_DATA_FILE;
    const dde::TaskDeadline deadline;
    FileHandle file = CreateMergeDataFile(dataFile);
    if (!file) {
        CopyText(cardfile, OVW_CARDFILE_SIZE, "");
        return OVW_NO_DATA_FILE;
    }
    // Every transaction must take place: a record missed or left blank would
    // make a merge that looks complete and is not.
    bool tookPlace = true;
    const char* topic = WriteDataFileHead(file.get(), &tookPlace);
    CopyText(cardfile, OVW_CARDFILE_SIZE, topic);
    auto& texts = Texts();

    std::array<char, kCountReplySize> count {};
    switch (ReadSettingInt("Selection")) {
    case 0: DiscardDataFile(std::move(file), dataFile); return OVW_CANCELLED;
    case 1: {
        const int total =
            ReplyNumber(RequestTrimmed(count.data(), kCountReplySize, topic, dde::kTotalItem, &tookPlace));
        for (int n = 1; tookPlace && n <= total; ++n)
            tookPlace = WriteRecord(file.get(), topic, dde::kCardNumberItem, n);
        break;
    }
    case 2: {
        const int total =
            ReplyNumber(RequestTrimmed(count.data(), kCountReplySize, topic, dde::kTotalMarkedItem, &tookPlace));
        for (int n = 1; tookPlace && n <= total; ++n)
            tookPlace = WriteRecord(file.get(), topic, dde::kMarkedCardNumberItem, n);
        break;
    }
    case 3: {
        CopyText(texts.rangeFrom, TrimmedRight(ReadSetting("RangeFrom", kIndexLength)));
        CopyText(texts.rangeTo, TrimmedRight(ReadSetting("RangeTo", kIndexLength)));
        const std::string command = dde::BracedItem(dde::kCardRangeItem, std::string(View(texts.rangeFrom)) +
                                                                             std::string(dde::kCardRangeSplit) +
                                                                             std::string(View(texts.rangeTo)));
        std::array<char, kRangeReplySize> range {};
        const std::string_view reply = RequestTrimmed(range.data(), kRangeReplySize, topic, command, &tookPlace);
        const std::size_t tab = reply.find('\t');
        // Without both numbers there is no range to write.
        if (tab == std::string_view::npos) break;
        const int first = ReplyNumber(reply.substr(0, tab));
        const int last = ReplyNumber(reply.substr(tab + 1));
        for (int n = first; tookPlace && n <= last; ++n)
            tookPlace = WriteRecord(file.get(), topic, dde::kCardNumberItem, n);
        break;
    }
    default: break;
    }
    if (!tookPlace) {
        DiscardDataFile(std::move(file), dataFile);
        return OVW_NO_DATA_FILE;
    }
    if (!CloseDataFile(std::move(file))) {
        ::unlink(dataFile);
        dataFile[0] = '\0';
        return OVW_NO_DATA_FILE;
    }
    return 0;
}

std::int16_t MergeUpdate(const char* label, const char* document, const char* cardfile) {
    const std::string labelText = label ? label : "";
    const std::string documentName = document ? document : "";
    const std::string topic = cardfile ? cardfile : "";
    const dde::TaskDeadline deadline;

    std::optional<std::string> recordFile;
    {
        std::ifstream documentFile;
        if (!OpenRegularFile(documentFile, documentName)) return OVW_NO_DOCUMENT;
        recordFile = RecordFileOf(documentFile);
    }
    if (!recordFile) return OVW_NO_MERGE_FILE;
    std::optional<std::istringstream> dataFile = OpenOwnDataFile(*recordFile);
    if (!dataFile) return OVW_NO_MERGE_FILE;
    std::istream& data = *dataFile;

    if (!IsOpenCardfile(topic) && !OpenCardfile(topic)) return OVW_CARDFILE_NOT_OPEN;

    std::string line;
    while (ReadDocumentLine(data, line))
        if (line.find("OVWIndex") != std::string::npos) break;

    std::int16_t result = 0;
    bool afterBlank = false;
    auto& texts = Texts();
    while (ReadDocumentLine(data, line)) {
        if (line.empty()) {
            afterBlank = true;
            continue;
        }
        if (!afterBlank) continue;
        afterBlank = false;
        const std::string index = RecordIndex(line);
        if (index.empty()) continue;
        CopyText(texts.index, index);
        CopyText(texts.comment, ReadSetting("Comment", kCommentLength));
        const std::string posted = BuildPostedText(labelText, documentName, View(texts.comment));
        const std::string item = dde::BracedItem(dde::kSendIndexItem, index);
        const PokeOutcome outcome = CardfilePokeOutcome(topic.c_str(), item.c_str(), posted.c_str());
        if (outcome != PokeOutcome::Acknowledged) result = OVW_NOT_ACKNOWLEDGED;
        // A server that no longer answers will not take the rest either.
        if (outcome == PokeOutcome::Failed) break;
    }
    return result;
}

}  // namespace ovw::addin
