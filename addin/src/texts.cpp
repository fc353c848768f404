/*
 * Holds the process-wide working texts and caller texts, and the helpers that copy, convert and
 * split text for them. Neither object is guarded by a lock, so callers share one set.
 */
#include "addin/src/texts.h"

#include <algorithm>
#include <cstring>

namespace ovw::addin {

void CopyText(char* dest, std::size_t size, std::string_view text) {
    if (size == 0) return;
    const std::size_t n = std::min(text.size(), size - 1);
    // An empty view may have a null data pointer, which memcpy must not be given.
    if (n > 0) std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

WorkingTexts& Texts() {
    static WorkingTexts texts {};
    return texts;
}

void ClearWorkingTexts() { Texts() = WorkingTexts {}; }

CallerTexts& Caller() {
    static CallerTexts texts;
    return texts;
}

std::string TabsToTildes(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c == '\t') c = '~';
    return result;
}

// "A<TAB>B" gives "A" and "B", "A<TAB>" gives "A" and an empty piece, and an empty text gives one
// empty piece.
std::vector<std::string> SplitTabList(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = text.find('\t', start);
        if (tab == std::string_view::npos) break;
        pieces.emplace_back(text.substr(start, tab - start));
        start = tab + 1;
    }
    // The text itself has no closing TAB; its last piece ends at the end.
    pieces.emplace_back(text.substr(start));
    return pieces;
}

}  // namespace ovw::addin
