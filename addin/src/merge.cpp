// Merge data file macros: MERGECREATE and MERGEUPDATE.

#include "merge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cardfile.h"
#include "macros.h"
#include "ovwami.h"
#include "profile_store.h"
#include "texts.h"

namespace ovw::addin {
namespace {

constexpr std::string_view kNameAlphabet = "123456ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::size_t kMaxDirectoryLength = 143;
constexpr std::size_t kDocumentLineLength = 255;
constexpr std::size_t kMergedIndexLength = 54;
constexpr const char* kLineEnd = "\r\n";

// The index of card n by the mode's command word, then its fields.
void WriteRecord(std::FILE* file, const char* topic, std::string_view commandWord, int n) {
    const std::string command = std::string(commandWord) + std::to_string(n);
    const std::string_view index = RequestTrimmed(Texts().index.data(), kIndexReplySize, topic, command);
    WriteRecordLine(file, index, RequestCardFields(topic, index));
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

bool ClearNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Opens a file for reading only when it is a regular file: a stream would
// open a directory too, and then read nothing from it.
bool OpenRegularFile(std::ifstream& in, const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    in.open(path, std::ios::binary);
    return static_cast<bool>(in);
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
    if (const char* temp = std::getenv("TEMP"); temp && *temp && std::string_view(temp).size() <= kMaxDirectoryLength)
        return temp;
    // The Windows directory is often only a name here (it holds ORVELLA.INI
    // once written), so it is used only when it exists.
    const std::string windows = profile::WindowsDirectory().string();
    std::error_code error;
    if (!windows.empty() && windows.size() <= kMaxDirectoryLength && std::filesystem::is_directory(windows, error))
        return windows;
    return "/tmp";
}

FileHandle CreateMergeDataFile(char* path) {
    std::string directory = MergeDirectory();
    if (directory.back() != '/') directory += '/';
    const std::string full = directory + MergeFileName(Now());
    CopyText(path, OVW_DATA_PATH_SIZE, full);

    // The name can be foreseen in a shared directory, so the file is opened
    // without following a link and checked before it is emptied; opening does
    // not wait, so that a FIFO planted at the name cannot hold the caller.
    const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    struct stat info {};
    const bool usable = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
                        info.st_uid == ::geteuid() && ClearNonBlocking(fd) && ::fchmod(fd, 0600) == 0 &&
                        ::ftruncate(fd, 0) == 0;
    std::FILE* file = usable ? ::fdopen(fd, "wb") : nullptr;
    if (!file) {
        if (fd >= 0) ::close(fd);
        path[0] = '\0';
        return nullptr;
    }
    return FileHandle(file);
}

void WriteText(std::FILE* file, std::string_view text) { std::fwrite(text.data(), 1, text.size(), file); }

const char* WriteDataFileHead(std::FILE* file) {
    WriteText(file, "~|");
    WriteText(file, kLineEnd);
    const char* topic = LoadCardfileTopic();
    auto& texts = Texts();
    RequestTrimmed(texts.fieldNames.data(), kFieldFormatsReplySize, topic, "get fieldformats");
    WriteText(file, "OVWIndex~" + TabsToTildes(View(texts.fieldNames)) + "|" + kLineEnd);
    return topic;
}

void WriteRecordLine(std::FILE* file, std::string_view index, std::string_view fields) {
    WriteText(file, index);
    WriteText(file, "~");
    WriteText(file, TabsToTildes(fields));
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
    FileHandle file = CreateMergeDataFile(dataFile);
    if (!file) {
        CopyText(cardfile, OVW_CARDFILE_SIZE, "");
        return -2;
    }
    const char* topic = WriteDataFileHead(file.get());
    CopyText(cardfile, OVW_CARDFILE_SIZE, topic);
    auto& texts = Texts();

    std::array<char, kCountReplySize> count{};
    switch (ReadSettingInt("Selection")) {
        case 0:
            file.reset();
            ::unlink(dataFile);
            dataFile[0] = '\0';
            return -1;
        case 1: {
            const int total = ReplyNumber(RequestTrimmed(count.data(), kCountReplySize, topic, "get total"));
            for (int n = 1; n <= total; ++n) WriteRecord(file.get(), topic, "search# ", n);
            break;
        }
        case 2: {
            const int total = ReplyNumber(RequestTrimmed(count.data(), kCountReplySize, topic, "get totalmark"));
            for (int n = 1; n <= total; ++n) WriteRecord(file.get(), topic, "searchmark# ", n);
            break;
        }
        case 3: {
            CopyText(texts.rangeFrom, TrimmedRight(ReadSetting("RangeFrom", kIndexLength)));
            CopyText(texts.rangeTo, TrimmedRight(ReadSetting("RangeTo", kIndexLength)));
            const std::string command = "get Card_Range from index {" + std::string(View(texts.rangeFrom)) + "} - {" +
                                        std::string(View(texts.rangeTo)) + "}";
            std::array<char, kRangeReplySize> range{};
            const std::string_view reply = RequestTrimmed(range.data(), kRangeReplySize, topic, command);
            const std::size_t tab = reply.find('\t');
            // Without both numbers there is no range to write.
            if (tab == std::string_view::npos) break;
            const int first = ReplyNumber(reply.substr(0, tab));
            const int last = ReplyNumber(reply.substr(tab + 1));
            for (int n = first; n <= last; ++n) WriteRecord(file.get(), topic, "search# ", n);
            break;
        }
        default:
            break;
    }
    return 0;
}

std::int16_t MergeUpdate(const char* label, const char* document, const char* cardfile) {
    const std::string labelText = label ? label : "";
    const std::string documentName = document ? document : "";
    const std::string topic = cardfile ? cardfile : "";

    std::optional<std::string> recordFile;
    {
        std::ifstream documentFile;
        if (!OpenRegularFile(documentFile, documentName)) return -8;
        recordFile = RecordFileOf(documentFile);
    }
    if (!recordFile) return -7;
    std::ifstream data;
    if (!OpenRegularFile(data, *recordFile)) return -7;

    if (!IsOpenCardfile(topic) && !OpenCardfile(topic)) return -5;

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
        const std::string item = "send index {" + index + "}";
        if (!CardfilePoke(topic.c_str(), item.c_str(), posted.c_str())) result = -6;
    }
    return result;
}

}  // namespace ovw::addin
