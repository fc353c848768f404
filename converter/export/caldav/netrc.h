#pragma once
// The login and password ~/.netrc holds for a server. Read here and not by
// libcurl: libcurl passes the file over whenever a login is given, so
// `--user alice` would go with an empty password, and a missing password
// must be found before anything is sent, not by the server's 401.

#include <optional>
#include <string>
#include <string_view>

namespace ovw::caldav {

struct NetrcLogin {
    std::string login;
    std::string password;
};

// The host of an http or https URL as .netrc names it: without port,
// brackets or anything else of the URL.
std::string UrlHost(std::string_view url);

// The first entry of the text for host ("machine HOST", in any case, or
// "default") that holds a password and, when login is not empty, that login.
// Tokens are split by blanks; "..." quotes one with blanks (\" \\ \n \r \t
// escaped), "#" begins a comment to the line's end, and a "macdef" runs to
// the next empty line. A text that ends inside quotes gives nothing further.
std::optional<NetrcLogin> FindNetrcLogin(std::string_view netrc, std::string_view host, std::string_view login);

// As FindNetrcLogin in the user's ~/.netrc ($HOME, else the home folder of
// the account); nothing when there is no such file.
std::optional<NetrcLogin> NetrcLoginFor(std::string_view host, std::string_view login);

}  // namespace ovw::caldav
