#pragma once
// Zero-terminated text helpers and the working texts that every export shares.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ovw::addin {

// Copies at most size - 1 characters of text into dest and terminates it.
void CopyText(char* dest, std::size_t size, std::string_view text);

template <std::size_t N>
void CopyText(std::array<char, N>& dest, std::string_view text) {
    CopyText(dest.data(), N, text);
}

template <std::size_t N>
std::string_view View(const std::array<char, N>& text) {
    return std::string_view(text.data());
}

// The library's working texts. Their sizes set the lengths used by every
// macro; each export fills what it needs at the start of its call.
struct WorkingTexts {
    std::array<char, 145> cardfileName;
    std::array<char, 145> currentFile;
    std::array<char, 1025> comment;
    std::array<char, 4005> fieldNames;
    std::array<char, 55> index;
    std::array<char, 55> rangeFrom;
    std::array<char, 55> rangeTo;
    std::array<char, 32768> reply;
};

WorkingTexts& Texts();
void ClearWorkingTexts();

// The texts a dialog export was given, for its dialog procedure; they are
// valid only while that export runs.
struct CallerTexts {
    const char* title = nullptr;
    const char* noReply = nullptr;
    const char* blankReply = nullptr;
};
CallerTexts& Caller();

// Keeps a dialog export's texts for its dialog procedure, and forgets them
// when the export returns.
class CallerTextsScope {
public:
    explicit CallerTextsScope(const char* title, const char* noReply = nullptr, const char* blankReply = nullptr) {
        Caller() = {title, noReply, blankReply};
    }
    ~CallerTextsScope() { Caller() = {}; }
    CallerTextsScope(const CallerTextsScope&) = delete;
    CallerTextsScope& operator=(const CallerTextsScope&) = delete;
};

// A text the caller may have left out (a null pointer) as an empty one.
inline std::string_view OrEmpty(const char* text) { return text ? std::string_view(text) : std::string_view(); }

// Replaces every TAB by "~" (the field separator of merge data files).
std::string TabsToTildes(std::string_view text);

// The pieces of text + TAB, each ended by a TAB, in order.
std::vector<std::string> SplitTabList(std::string_view text);

}  // namespace ovw::addin
