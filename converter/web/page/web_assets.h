#pragma once
// The page of the web service, built into the program: its HTML, CSS and
// JavaScript, served by the service itself.

#include <optional>
#include <span>
#include <string_view>

namespace ovw::web {

struct WebAsset {
    std::string_view contentType;  // with its charset where it has one
    std::span<const unsigned char> bytes;
};

// The asset at a request path ("/" is the page itself); none for any other.
std::optional<WebAsset> FindAsset(std::string_view path);

// The Content-Security-Policy every answer carries: nothing but the
// service's own scripts, styles and images, no inline script, no framing.
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

}  // namespace ovw::web
