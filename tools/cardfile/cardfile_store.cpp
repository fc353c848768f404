/*
 * Turns cardfile text into cards and back without disturbing what the user wrote. Loading keeps
 * the raw lines beside the parsed cards and records where new notes for each card belong and how
 * many it already had. Saving replays the raw lines and inserts the notes beyond that count, so a
 * change to another member of a loaded card, such as its values, does not reach the file. For a
 * loaded cardfile, cards, noteLine and notesRead run in parallel and must keep the same length and
 * order.
 */
#include "tools/cardfile/cardfile_store.h"

#include <limits>
#include <new>
#include <sstream>
#include <string_view>

#include "common/regular_file.h"

namespace ovw::cardfile {
namespace {

// Empty parts are kept so that positions still line up with the field names: "Mr<TAB><TAB>Smith"
// gives three parts, the middle one empty. An empty text gives one empty part, not an empty list.
std::vector<std::string> SplitTabs(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = text.find('\t', start);
        parts.emplace_back(text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return parts;
}

// A note is one line of the file, so line breaks in a posted text become blanks.
std::string OneLine(std::string_view text) {
    // A break left in a note would start a new line of the file, which the next load would refuse
    // as unknown or even take for a card.
    std::string line(text);
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return line;
}

}  // namespace

std::string JoinTabs(const std::vector<std::string>& parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) text += '\t';
        text += parts[i];
    }
    return text;
}

namespace {

bool IsCardLine(std::string_view key) {
    return key == "card" || key == "marked" || key == "values" || key == "phones" || key == "note";
}

// Reads the lines of text into cardfile; an error text (with the line number) when they are not a cardfile.
std::string ParseLines(const std::string& text, Cardfile& cardfile) {
    std::size_t start = 0;
    std::size_t number = 0;
    bool lastHasValues = false;
    std::size_t lastCardLine = 0;
    auto at = [&](std::size_t line, std::string_view what) { return std::to_string(line) + ": " + std::string(what); };
    // Text that ends in LF stops the loop right there, so the final LF does not count as one more,
    // empty line.
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const bool cutOff = end == std::string::npos;
        // The stored line keeps its CR, so a save can reproduce it. The views line, key and value
        // point into this string, which the next emplace_back may move; whatever has to last is
        // therefore copied into the card.
        cardfile.lines.emplace_back(text, start, cutOff ? std::string::npos : end - start);
        start = cutOff ? text.size() : end + 1;
        ++number;
        std::string_view line(cardfile.lines.back());
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
            // The first line alone decides which line end added notes get, even if later lines
            // differ.
            if (number == 1) cardfile.crLineEnds = true;
        }
        if (line.empty() || line.front() == '#') continue;
        // The blank after the colon may have been stripped by an editor.
        const std::size_t colon = line.find(':');
        // A line without a colon is all key, which is how the bare "marked" is recognised.
        const std::string_view key = colon == std::string_view::npos ? line : line.substr(0, colon);
        std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        // A missing LF may mean that the file was cut short: "phones: 555-12" looks complete but
        // may have lost digits. A last line without LF is tolerated if it is empty or a comment,
        // or for a file that has no card yet and whose line is not a card's.
        if (cutOff && (IsCardLine(key) || !cardfile.cards.empty()))
            return at(number, "the last card is cut off (the file ends inside this line)");
        if (key == "fields") {
            cardfile.fields = SplitTabs(value);
            continue;
        }
        if (key == "card") {
            cardfile.cards.push_back(Card {std::string(value), false, {}, {}, {}});
            // One entry joins each parallel list for every card, so that a card's position also
            // finds its note count and insertion line.
            cardfile.notesRead.push_back(0);
            cardfile.noteLine.push_back(number);
            lastHasValues = false;
            lastCardLine = number;
            continue;
        }
        if (cardfile.cards.empty()) return at(number, "a card line must come first");
        Card& card = cardfile.cards.back();
        if (key == "marked") {
            card.marked = true;
        } else if (key == "values") {
            // A repeated values line replaces the earlier one, as does a repeated phones line,
            // whereas note lines add up.
            card.values = SplitTabs(value);
            lastHasValues = true;
        } else if (key == "phones") {
            card.phones = SplitTabs(value);
        } else if (key == "note") {
            card.notes.emplace_back(value);
            ++cardfile.notesRead.back();
        } else {
            return at(number, "unknown line");
        }
        // New notes go after the card's last line of its own.
        cardfile.noteLine.back() = number;
    }
    // Catches a file cut off just after a complete line. Only the last card can suffer from that,
    // so an earlier card without a values line is accepted.
    if (!cardfile.cards.empty() && !lastHasValues)
        return at(lastCardLine, "the last card is cut off (it has no values line)");
    return {};
}

}  // namespace

LoadResult LoadCardfile(const std::filesystem::path& path) {
    try {
        const files::ReadResult read = files::ReadRegularFile(path, std::numeric_limits<std::size_t>::max());
        if (read.status != files::ReadStatus::Ok) return {std::nullopt, read.error};
        Cardfile cardfile;
        const std::string error = ParseLines(read.text, cardfile);
        // Puts the path before the line number, giving for instance "cards.txt:12: unknown line".
        if (!error.empty()) return {std::nullopt, path.string() + ":" + error};
        return {std::move(cardfile), {}};
    } catch (const std::bad_alloc&) {
        return {std::nullopt, path.string() + ": there is not enough memory to load it"};
    }
}

namespace {

std::string NoteLine(std::string_view note) { return "note: " + OneLine(note); }

// A cardfile made in memory, in the standard layout.
std::string FormatNew(const Cardfile& cardfile) {
    std::ostringstream out;
    out << "# Orvella cardfile (ovw-cardfile text format)\n";
    out << "fields: " << JoinTabs(cardfile.fields) << "\n";
    for (const Card& card : cardfile.cards) {
        out << "\ncard: " << OneLine(card.index) << "\n";
        if (card.marked) out << "marked\n";
        // Written even when there are no values, because a load refuses a file whose last card
        // lacks this line.
        out << "values: " << OneLine(JoinTabs(card.values)) << "\n";
        if (!card.phones.empty()) out << "phones: " << OneLine(JoinTabs(card.phones)) << "\n";
        for (const auto& note : card.notes) out << NoteLine(note) << "\n";
    }
    return out.str();
}

}  // namespace

std::string FormatCardfile(const Cardfile& cardfile) {
    // Without raw lines there is nothing to replay, and a cardfile made in memory has no noteLine
    // or notesRead entries for the loop below to use.
    if (cardfile.lines.empty()) return FormatNew(cardfile);
    const std::string lineEnd = cardfile.crLineEnds ? "\r\n" : "\n";
    std::string text;
    std::size_t card = 0;
    for (std::size_t line = 0; line <= cardfile.lines.size(); ++line) {
        // noteLine counts from 1: the new notes follow line noteLine.
        for (; card < cardfile.cards.size() && cardfile.noteLine[card] == line; ++card) {
            const auto& notes = cardfile.cards[card].notes;
            // notesRead and lines keep their values from the load, so each save writes again the
            // notes posted since then, including those an earlier save already wrote.
            for (std::size_t n = cardfile.notesRead[card]; n < notes.size(); ++n) text += NoteLine(notes[n]) + lineEnd;
        }
        // A CR is still part of the stored line, so LF is enough here.
        if (line < cardfile.lines.size()) text += cardfile.lines[line] + "\n";
    }
    return text;
}

bool SaveCardfile(const std::filesystem::path& path, const Cardfile& cardfile, std::string& error) {
    // Formatting builds the complete text in memory first, so running out of memory there is
    // reported before the file is touched.
    try {
        return files::ReplaceFile(path, FormatCardfile(cardfile), error);
    } catch (const std::bad_alloc&) {
        error = path.string() + ": there is not enough memory to save it";
        return false;
    }
}

bool SaveCardfile(const std::filesystem::path& path, const Cardfile& cardfile) {
    std::string error;
    return SaveCardfile(path, cardfile, error);
}

}  // namespace ovw::cardfile
