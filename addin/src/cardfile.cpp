/*
 * Carries out DDE transactions with the cardfile application, giving each one its own conversation
 * that is closed as soon as the answer is in. Requests copy the answer into a buffer and trim its
 * end, while executes and pokes reduce the server's result word to an outcome. The calls about the
 * configured cardfile are built on these and keep their names and replies in the shared Texts()
 * buffers, so what they return is overwritten by the next call that uses the same buffer.
 */
#include "addin/src/cardfile.h"

#include <cstring>
#include <optional>
#include <string>

#include "addin/src/settings.h"
#include "addin/src/texts.h"
#include "common/text.h"
#include "platform/dde/dde_client.h"

namespace ovw::addin {
namespace {

// One conversation for one transaction that the server answers with a result word.
template <typename Transaction>
PokeOutcome AcknowledgedTransaction(const char* topic, Transaction transaction) {
    auto conversation = dde::Conversation::Connect(kService, topic);
    if (!conversation) return PokeOutcome::Failed;
    const std::optional<std::uint32_t> word = transaction(*conversation);
    conversation->Disconnect();
    if (!word) return PokeOutcome::Failed;
    return IsPositiveAck(*word) ? PokeOutcome::Acknowledged : PokeOutcome::Refused;
}

}  // namespace

// The high word is ignored and the low word must match as a whole: 0x12348000 passes, 0x8001 does
// not.
bool IsPositiveAck(std::uint32_t resultWord) { return (resultWord & 0xFFFFu) == dde::kAckPositive; }

char* CardfileRequest(char* reply, std::uint16_t replySize, const char* topic, const char* item) {
    CardfileRequestTookPlace(reply, replySize, topic, item);
    return reply;
}

bool CardfileRequestTookPlace(char* reply, std::uint16_t replySize, const char* topic, const char* item) {
    if (replySize == 0) return false;
    // Emptied before connecting, so that every later failure leaves a terminated string that
    // TrimTrailing can measure.
    reply[0] = '\0';
    auto conversation = dde::Conversation::Connect(kService, topic);
    if (!conversation) return false;
    const dde::Conversation::Reply answer = conversation->RequestReply(item);
    // An answer without data leaves the buffer empty, and only tookPlace tells this from a failed
    // request.
    if (answer.data) CopyText(reply, replySize, *answer.data);
    conversation->Disconnect();
    return answer.tookPlace;
}

bool CardfileExecute(const char* topic, const char* command) {
    return AcknowledgedTransaction(topic, [&](dde::Conversation& c) { return c.Execute(command); }) ==
           PokeOutcome::Acknowledged;
}

bool CardfilePoke(const char* topic, const char* item, const char* data) {
    return CardfilePokeOutcome(topic, item, data) == PokeOutcome::Acknowledged;
}

PokeOutcome CardfilePokeOutcome(const char* topic, const char* item, const char* data) {
    return AcknowledgedTransaction(topic, [&](dde::Conversation& c) { return c.Poke(item, data); });
}

// TABs are kept because they separate card fields: "Smith\t\t\r\n" becomes "Smith\t\t", with its
// empty last fields intact.
char* TrimTrailing(char* text) {
    std::size_t length = std::strlen(text);
    while (length > 0) {
        const char c = text[length - 1];
        if (c != '\n' && c != '\f' && c != '\r' && c != ' ') break;
        --length;
    }
    text[length] = '\0';
    return text;
}

std::string_view RequestTrimmed(char* reply, std::uint16_t replySize, std::string_view topic, std::string_view item,
                                bool* tookPlace) {
    // The views need not be zero-terminated, and the copies stay good even if a view points into
    // the reply buffer, which is cleared next.
    const std::string topicText(topic), itemText(item);
    // The flag is cleared but never set, so a caller starts it at true and can pass it through
    // several requests.
    if (!CardfileRequestTookPlace(reply, replySize, topicText.c_str(), itemText.c_str()) && tookPlace)
        *tookPlace = false;
    return TrimTrailing(reply);
}

const char* LoadCardfileTopic() {
    auto& texts = Texts();
    CopyText(texts.cardfileName, ReadSetting("Cardfile", kCardfileMacroLength));
    return texts.cardfileName.data();
}

std::string_view RequestCardFields(std::string_view topic, std::string_view index, bool* tookPlace) {
    const std::string item = dde::BracedItem(dde::kCardFieldsItem, index);
    return RequestTrimmed(Texts().reply.data(), kLongReplySize, topic, item, tookPlace);
}

// Without an answer the current name is empty and so does not match a named cardfile.
bool IsOpenCardfile(std::string_view cardfile) {
    auto& texts = Texts();
    const std::string_view current =
        RequestTrimmed(texts.currentFile.data(), kFileNameReplySize, kCurrentInfoTopic, dde::kFileNameItem);
    return EqualNoCase(current, cardfile);
}

bool OpenCardfile(std::string_view cardfile) {
    const std::string topic(cardfile);
    const std::string command = std::string(dde::kOpenCommand) + topic;
    return CardfileExecute(topic.c_str(), command.c_str());
}

// Rereads the setting on each call. After an open command the result rests on the acknowledgement
// alone; the file name is not requested again.
bool EnsureCardfileOpen() {
    const std::string name(LoadCardfileTopic());
    if (IsOpenCardfile(name)) return true;
    return OpenCardfile(name);
}

}  // namespace ovw::addin
