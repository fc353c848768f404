/*
 * Finds the address a request is counted under. Text and socket addresses are both brought to one
 * 16-byte form, with IPv4 mapped into IPv6, so that CountedClient can compare a peer with the
 * proxies by plain equality whichever way each was given.
 */
#include "converter/web/server/client_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace ovw::web {
namespace {

// Where an IPv4 address sits in its IPv6 form, after ten zero bytes and two 0xFF.
constexpr std::size_t kMappedPrefix = 10;

// s_addr is already in network byte order, so its four bytes are copied without a swap.
ClientAddress Mapped(const in_addr& v4) {
    ClientAddress address;
    address.bytes[kMappedPrefix] = 0xFF;
    address.bytes[kMappedPrefix + 1] = 0xFF;
    std::memcpy(address.bytes.data() + kMappedPrefix + 2, &v4.s_addr, sizeof v4.s_addr);
    return address;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

// Takes a bare address, or one in brackets as URLs write IPv6; a port after it makes the parse
// fail. IPv4 is tried first.
std::optional<ClientAddress> ParseClientAddress(std::string_view text) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    if (text.empty() || text.size() > INET6_ADDRSTRLEN) return std::nullopt;
    // inet_pton needs a terminated string, which a view does not promise.
    const std::string copy(text);
    in_addr v4 {};
    if (inet_pton(AF_INET, copy.c_str(), &v4) == 1) return Mapped(v4);
    in6_addr v6 {};
    if (inet_pton(AF_INET6, copy.c_str(), &v6) != 1) return std::nullopt;
    ClientAddress address;
    std::memcpy(address.bytes.data(), v6.s6_addr, address.bytes.size());
    return address;
}

// The caller's storage must be as large as its family's structure. It is copied out instead of
// cast, which avoids alignment and aliasing trouble. Null and other families, such as Unix
// sockets, give none.
std::optional<ClientAddress> ClientAddressOf(const sockaddr* address) {
    if (!address) return std::nullopt;
    if (address->sa_family == AF_INET) {
        sockaddr_in v4 {};
        std::memcpy(&v4, address, sizeof v4);
        return Mapped(v4.sin_addr);
    }
    if (address->sa_family == AF_INET6) {
        sockaddr_in6 v6 {};
        std::memcpy(&v6, address, sizeof v6);
        ClientAddress client;
        std::memcpy(client.bytes.data(), v6.sin6_addr.s6_addr, client.bytes.size());
        return client;
    }
    return std::nullopt;
}

// The header counts only when the peer itself is a listed proxy; anyone else could write whatever
// they like in it. With an empty list the peer is always the result.
ClientAddress CountedClient(const ClientAddress& peer, const std::vector<ClientAddress>& trustedProxies,
                            std::optional<std::string_view> lastForwardedFor) {
    if (!lastForwardedFor || std::find(trustedProxies.begin(), trustedProxies.end(), peer) == trustedProxies.end())
        return peer;
    // Proxies append the address they saw, so only the last entry comes from the listed one: "A,
    // B" gives B. An entry that does not parse falls back to the peer.
    std::string_view header = *lastForwardedFor;
    const std::size_t comma = header.rfind(',');
    if (comma != std::string_view::npos) header.remove_prefix(comma + 1);
    return ParseClientAddress(Trimmed(header)).value_or(peer);
}

}  // namespace ovw::web
