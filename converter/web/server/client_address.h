#pragma once
// The addresses of the service's clients, for the limits each client has:
// an IPv4 address is kept in its IPv6 form (::ffff:a.b.c.d), so that a
// client counts once whichever way its connection came.

#include <sys/socket.h>

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ovw::web {

struct ClientAddress {
    std::array<std::uint8_t, 16> bytes {};
    auto operator<=>(const ClientAddress&) const = default;
};

// "192.0.2.7", "2001:db8::1" or "[2001:db8::1]"; none for anything else.
std::optional<ClientAddress> ParseClientAddress(std::string_view text);
// The address of an IPv4 or IPv6 socket address.
std::optional<ClientAddress> ClientAddressOf(const sockaddr* address);

// Who a request counts for: the peer, or, when the peer is one of the
// trusted proxies, the last address of its X-Forwarded-For header (the one
// the proxy itself added; those before it anyone may have written). A
// header with no readable address there leaves the peer.
ClientAddress CountedClient(const ClientAddress& peer, const std::vector<ClientAddress>& trustedProxies,
                            std::optional<std::string_view> lastForwardedFor);

}  // namespace ovw::web
