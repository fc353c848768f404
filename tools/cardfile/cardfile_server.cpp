/*
 * Answers requests, commands and pokes from one cardfile held in memory. Open swaps in a new path
 * and its cards together, after the load has succeeded, so a failed load leaves the earlier
 * cardfile answering. A topic normally has to name the open file; the topic for current
 * information and the open command are the exceptions. Poke is the one operation that changes a
 * card, and it writes the file before it acknowledges. A failed open command or save leaves its
 * reason in error_ until TakeError fetches it.
 */
#include "tools/cardfile/cardfile_server.h"

#include <charconv>

#include "common/text.h"
#include "platform/dde/cardfile_words.h"

namespace ovw::cardfile {
namespace {

// The rest of the item must be a number to its last character: after the prefix, "12" gives 12,
// while "", "12x", "-1" and a value too large for size_t give nullopt.
std::optional<std::size_t> Number(std::string_view item, std::string_view prefix) {
    if (!item.starts_with(prefix)) return std::nullopt;
    const std::string_view digits = item.substr(prefix.size());
    std::size_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return n;
}

bool Oversized(std::string_view text) { return text.size() > dde::kMaxTextBytes; }

RequestAnswer Answer(std::string data) { return {Outcome::Data, std::move(data)}; }
const RequestAnswer kNoData {Outcome::NoData, {}};

// Works on the text of the path alone: "/a/b/../c" becomes "/a/c", but links are not followed, so
// two names that reach one file through a link stay different. If no absolute path can be formed,
// the path comes back unchanged.
std::filesystem::path Resolve(const std::filesystem::path& path) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal();
}

}  // namespace

bool CardfileServer::Open(const std::filesystem::path& path, std::string& error) {
    LoadResult loaded = LoadCardfile(path);
    if (!loaded.cardfile) {
        error = loaded.error;
        return false;
    }
    // Stored in resolved form because TakesTopic compares it with a topic resolved in the same
    // way.
    path_ = Resolve(path);
    cardfile_ = std::move(*loaded.cardfile);
    return true;
}

bool CardfileServer::TakesTopic(std::string_view topic) const {
    if (Oversized(topic)) return false;
    // The full path is accepted in either case of letters. A topic spelled differently, such as a
    // relative name, gets its chance below, where the resolved paths have to match exactly.
    if (EqualNoCase(topic, path_.string())) return true;
    return !topic.empty() && Resolve(std::filesystem::path(topic)) == path_;
}

const Card* CardfileServer::FindCard(std::string_view index) const {
    for (const Card& card : cardfile_.cards)
        if (EqualNoCase(card.index, index)) return &card;
    return nullptr;
}

Card* CardfileServer::FindCard(std::string_view index) {
    // The const overload does the search; the cast only gives back the write access that this
    // non-const object has anyway.
    return const_cast<Card*>(static_cast<const CardfileServer*>(this)->FindCard(index));
}

std::optional<std::size_t> CardfileServer::CardNumber(std::string_view index) const {
    const auto& cards = cardfile_.cards;
    // Two passes let an exact index win over an earlier card that merely begins with the text:
    // with SMITHSON as card 1 and SMITH as card 2, "SMITH" gives 2.
    for (std::size_t i = 0; i < cards.size(); ++i)
        if (EqualNoCase(cards[i].index, index)) return i + 1;
    for (std::size_t i = 0; i < cards.size(); ++i)
        if (StartsWithNoCase(cards[i].index, index)) return i + 1;
    return std::nullopt;
}

RequestAnswer CardfileServer::Request(std::string_view topic, std::string_view item) const {
    if (topic == dde::kCurrentInfoTopic) {
        if (item == dde::kFileNameItem) return Answer(path_.string());
        return kNoData;
    }
    if (!TakesTopic(topic)) return {Outcome::NoConversation, {}};
    if (Oversized(item)) return kNoData;
    const auto& cards = cardfile_.cards;

    if (item == dde::kFieldFormatsItem) return Answer(JoinTabs(cardfile_.fields));
    if (item == dde::kTotalItem) return Answer(std::to_string(cards.size()));
    if (item == dde::kTotalMarkedItem) {
        std::size_t marked = 0;
        for (const Card& card : cards) marked += card.marked ? 1 : 0;
        return Answer(std::to_string(marked));
    }
    // An item with this prefix but no plain number after it is not refused here; it goes on to the
    // tests below.
    if (const auto n = Number(item, dde::kCardNumberItem)) {
        // Numbers count from 1; refusing 0 here keeps *n - 1 from wrapping round.
        if (*n < 1 || *n > cards.size()) return kNoData;
        return Answer(cards[*n - 1].index);
    }
    if (const auto n = Number(item, dde::kMarkedCardNumberItem)) {
        // Counts marked cards alone: with cards 2 and 5 marked, number 2 gives the index of card
        // 5. Number 0 matches nothing, since seen is at least 1 when it is compared.
        std::size_t seen = 0;
        for (const Card& card : cards)
            if (card.marked && ++seen == *n) return Answer(card.index);
        return kNoData;
    }
    if (const auto range = dde::BracedText(item, dde::kCardRangeItem)) {
        const std::size_t split = range->find(dde::kCardRangeSplit);
        if (split == std::string_view::npos) return kNoData;
        const auto first = CardNumber(range->substr(0, split));
        const auto last = CardNumber(range->substr(split + dde::kCardRangeSplit.size()));
        if (!first || !last) return kNoData;
        // The two ends are looked up independently and sent as found, so the first number can be
        // the larger one.
        return Answer(std::to_string(*first) + "\t" + std::to_string(*last));
    }
    if (const auto index = dde::BracedText(item, dde::kPhonesItem)) {
        const Card* card = FindCard(*index);
        // A card without telephone numbers gives an empty answer, which the caller can tell from
        // the missing data of an unknown card.
        return card ? Answer(JoinTabs(card->phones)) : kNoData;
    }
    if (const auto index = dde::BracedText(item, dde::kCardFieldsItem)) {
        const Card* card = FindCard(*index);
        return card ? Answer(JoinTabs(card->values)) : kNoData;
    }
    if (const auto text = dde::BracedText(item, dde::kSearchItem)) {
        std::vector<std::string> found;
        for (const Card& card : cards)
            if (StartsWithNoCase(card.index, *text)) found.push_back(card.index);
        if (found.empty()) return kNoData;
        return Answer(JoinTabs(found));
    }
    return kNoData;
}

std::optional<std::uint32_t> CardfileServer::Execute(std::string_view topic, std::string_view command) {
    // The topic of the open command names the cardfile to be opened, so every topic is taken.
    if (Oversized(topic) || Oversized(command)) return kAckNegative;
    if (command.starts_with(dde::kOpenCommand)) {
        // A cardfile that cannot be read whole is refused; the open one stays.
        return Open(std::filesystem::path(command.substr(dde::kOpenCommand.size())), error_) ? kAckPositive
                                                                                             : kAckNegative;
    }
    // Other commands are not carried out: a negative acknowledgement if the topic is taken,
    // nullopt if it is not.
    if (!TakesTopic(topic)) return std::nullopt;
    return kAckNegative;
}

std::optional<std::uint32_t> CardfileServer::Poke(std::string_view topic, std::string_view item,
                                                  std::string_view data) {
    if (!TakesTopic(topic)) return std::nullopt;
    if (Oversized(item) || Oversized(data)) return kAckNegative;
    const auto index = dde::BracedText(item, dde::kSendIndexItem);
    if (!index) return kAckNegative;
    Card* card = FindCard(*index);
    if (!card) return kAckNegative;
    // Clients that send the terminating zero along are understood as well.
    if (!data.empty() && data.back() == '\0') data.remove_suffix(1);
    card->notes.emplace_back(data);
    // The save writes the cardfile as it stands in memory, so the note has to be added first. When
    // the save fails it is taken out again; otherwise the next successful save would write a note
    // whose sender was told it was refused.
    if (!SaveCardfile(path_, cardfile_, error_)) {
        card->notes.pop_back();
        return kAckNegative;
    }
    return kAckPositive;
}

}  // namespace ovw::cardfile
