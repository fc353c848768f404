#pragma once
// The conversation with the cardfile application: service "Orvella", one
// conversation per transaction.

#include "platform/dde/cardfile_words.h"
#include <cstdint>
#include <string>
#include <string_view>

namespace ovw::addin {

inline constexpr std::string_view kService = dde::kCardfileService;
inline constexpr std::string_view kCurrentInfoTopic = dde::kCurrentInfoTopic;

// Reply sizes of the command language.
inline constexpr std::uint16_t kFieldFormatsReplySize = 4004;
inline constexpr std::uint16_t kLongReplySize = 32767;
inline constexpr std::uint16_t kIndexReplySize = 54;
inline constexpr std::uint16_t kCountReplySize = 10;
inline constexpr std::uint16_t kRangeReplySize = 20;
inline constexpr std::uint16_t kFileNameReplySize = 144;

// Stores at most replySize - 1 characters of the reply, always terminated;
// the empty string when the request got no answer. Returns reply.
char* CardfileRequest(char* reply, std::uint16_t replySize, const char* topic, const char* item);
// As CardfileRequest; false when the request did not take place (no bus or
// server, a time-out, a topic not taken). A server without data for the item
// gives an empty reply and true.
bool CardfileRequestTookPlace(char* reply, std::uint16_t replySize, const char* topic, const char* item);
// True only when the server acknowledged with exactly 0x8000 in the low word.
bool CardfileExecute(const char* topic, const char* command);
bool CardfilePoke(const char* topic, const char* item, const char* data);

enum class PokeOutcome { Acknowledged, Refused, Failed };
// Refused: the server answered with anything but 0x8000; Failed: it did not answer.
PokeOutcome CardfilePokeOutcome(const char* topic, const char* item, const char* data);

// Removes trailing LF, FF, CR and blanks in place; returns text.
char* TrimTrailing(char* text);

// True when the cardfile of the Cardfile setting is the open one, after
// asking the application to open it when it is not.
bool EnsureCardfileOpen();

// CardfileRequest followed by TrimTrailing, as every caller reads a reply.
// A request that did not take place clears *tookPlace.
std::string_view RequestTrimmed(char* reply, std::uint16_t replySize, std::string_view topic, std::string_view item,
                                bool* tookPlace = nullptr);

// Reads the Cardfile setting into the working cardfile name and returns it:
// the topic of every conversation about that cardfile.
const char* LoadCardfileTopic();

// The fields of the card with this index, TAB-separated, in the working reply.
std::string_view RequestCardFields(std::string_view topic, std::string_view index, bool* tookPlace = nullptr);

bool IsPositiveAck(std::uint32_t resultWord);

// Is the cardfile that the application has open the one named (ignoring the
// case of A-Z)? The "filename" reply is left in the current-file text.
bool IsOpenCardfile(std::string_view cardfile);
// Sends "[open] " + cardfile on the topic cardfile.
bool OpenCardfile(std::string_view cardfile);

}  // namespace ovw::addin
