#pragma once
// The command language of the cardfile application, answered from a cardfile
// in the text format of cardfile_store.h. Kept apart from the bus so that the
// answers are plain functions of the open cardfile.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/dde/dde_contract.h"
#include "tools/cardfile/cardfile_store.h"

namespace ovw::cardfile {

inline constexpr std::uint32_t kAckPositive = dde::kAckPositive;
inline constexpr std::uint32_t kAckNegative = dde::kAckNegative;

enum class Outcome { Data, NoConversation, NoData };

struct RequestAnswer {
    Outcome outcome;
    std::string data;
};

class CardfileServer {
public:
    // False (with the reason in error) when the cardfile cannot be read.
    bool Open(const std::filesystem::path& path, std::string& error);

    const std::filesystem::path& OpenPath() const { return path_; }

    RequestAnswer Request(std::string_view topic, std::string_view item) const;
    // nullopt: the topic is not taken.
    std::optional<std::uint32_t> Execute(std::string_view topic, std::string_view command);
    std::optional<std::uint32_t> Poke(std::string_view topic, std::string_view item, std::string_view data);

    // Why the last refused "[open]" or save failed, once; "" when nothing failed since.
    std::string TakeError() { return std::exchange(error_, {}); }

private:
    bool TakesTopic(std::string_view topic) const;
    const Card* FindCard(std::string_view index) const;
    Card* FindCard(std::string_view index);
    // Number (from 1) of the card with this index, or else of the first whose index begins with it.
    std::optional<std::size_t> CardNumber(std::string_view index) const;

    std::filesystem::path path_;
    Cardfile cardfile_;
    std::string error_;
};

}  // namespace ovw::cardfile
