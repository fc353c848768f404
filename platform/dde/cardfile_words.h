#pragma once
// The cardfile application's words on the conversation: its service and
// topic names, the items the add-in requests and pokes, and the command that
// opens a cardfile. The add-in builds them and the substitute server reads
// them from this one place.

#include <optional>
#include <string>
#include <string_view>

namespace ovw::dde {

inline constexpr std::string_view kCardfileService = "Orvella";
// The topic whose "filename" item names the open cardfile; every other topic
// is a cardfile's name.
inline constexpr std::string_view kCurrentInfoTopic = "CurrentInfo";
inline constexpr std::string_view kFileNameItem = "filename";

inline constexpr std::string_view kFieldFormatsItem = "get fieldformats";
inline constexpr std::string_view kTotalItem = "get total";
inline constexpr std::string_view kTotalMarkedItem = "get totalmark";
// Followed by a card's number, from 1: among all cards, among the marked.
inline constexpr std::string_view kCardNumberItem = "search# ";
inline constexpr std::string_view kMarkedCardNumberItem = "searchmark# ";
// Followed by the cardfile's name.
inline constexpr std::string_view kOpenCommand = "[open] ";

// Items that carry an index text in braces after their prefix.
inline constexpr std::string_view kCardRangeItem = "get Card_Range from index {";  // first} - {last}
inline constexpr std::string_view kCardRangeSplit = "} - {";
inline constexpr std::string_view kPhonesItem = "get phone# from index {";
inline constexpr std::string_view kCardFieldsItem = "get index {";
inline constexpr std::string_view kSearchItem = "search {";
inline constexpr std::string_view kSendIndexItem = "send index {";  // poked: the comment
inline constexpr std::string_view kBraceEnd = "}";

// prefix + text + "}".
inline std::string BracedItem(std::string_view prefix, std::string_view text) {
    std::string item(prefix);
    item += text;
    item += kBraceEnd;
    return item;
}

// The text between prefix and the closing "}" that ends item; none when
// item is not such an item.
inline std::optional<std::string_view> BracedText(std::string_view item, std::string_view prefix) {
    if (!item.starts_with(prefix) || !item.ends_with(kBraceEnd) || item.size() < prefix.size() + kBraceEnd.size())
        return std::nullopt;
    return item.substr(prefix.size(), item.size() - prefix.size() - kBraceEnd.size());
}

}  // namespace ovw::dde
