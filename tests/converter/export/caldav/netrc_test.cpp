// The login and password ~/.netrc gives for a server, as the upload and
// the check of its choices read it.

#include <gtest/gtest.h>

#include "converter/export/caldav/netrc.h"

namespace ovw::test {
namespace {

// Looks up host h in each text. With an empty login the first entry for the host wins, so
// twoLogins gives bob; with alice it gives the second entry. In the macro case the blank line ends
// the macro, and only the entry after it counts. In the quoted case the file holds "p w\"\\x"
// between its quotes, which reads as p w"\x.
TEST(Netrc, TheHostsEntryForTheLogin) {
    const std::string twoLogins = "machine h login bob password b\nmachine h login alice password a\n";
    struct Case {
        const char* what;
        std::string netrc;
        const char* login;  // "" as without --user
        // nullopt where no entry serves, which includes an entry for the right host and login that
        // has no password or whose quotes never end.
        std::optional<caldav::NetrcLogin> found;
    } cases[] = {
        {"any login", "machine h login alice password pw", "", {{"alice", "pw"}}},
        {"that login", "machine h login alice password pw", "alice", {{"alice", "pw"}}},
        {"another login", "machine h login bob password pw", "alice", std::nullopt},
        {"a login is matched exactly", "machine h login Alice password pw", "alice", std::nullopt},
        {"the second entry's login", twoLogins, "alice", {{"alice", "a"}}},
        {"the first entry without a login", twoLogins, "", {{"bob", "b"}}},
        {"another host", "machine other login alice password pw", "alice", std::nullopt},
        {"the host in any case", "MACHINE H LOGIN alice PASSWORD pw", "alice", {{"alice", "pw"}}},
        {"one token a line", "machine h\n  login alice\n  password pw\n", "alice", {{"alice", "pw"}}},
        {"no password", "machine h login alice\n", "alice", std::nullopt},
        {"an entry without login", "machine h password pw", "", {{"", "pw"}}},
        {"an entry without login is no one's", "machine h password pw", "alice", std::nullopt},
        {"default after the others",
         "machine other login alice password x\ndefault login alice password d",
         "alice",
         {{"alice", "d"}}},
        {"quoted, with blanks and escapes",
         "machine h login alice password \"p w\\\"\\\\x\"",
         "alice",
         {{"alice", "p w\"\\x"}}},
        {"unended quotes", "machine h login alice password \"pw", "alice", std::nullopt},
        {"comments",
         "# machine h login alice password old\nmachine h login alice password new # not this",
         "alice",
         {{"alice", "new"}}},
        {"a macro's lines are no entries",
         "macdef init\nmachine h login alice password macro\n\nmachine h login alice password real",
         "alice",
         {{"alice", "real"}}},
        {"account passed over", "machine h login alice account x password pw", "alice", {{"alice", "pw"}}},
        {"nothing", "", "", std::nullopt},
    };
    for (const auto& c : cases) {
        auto found = caldav::FindNetrcLogin(c.netrc, "h", c.login);
        // ASSERT, not EXPECT: were only one of the two set, the lines below would read through an
        // empty optional.
        ASSERT_EQ(found.has_value(), c.found.has_value()) << c.what;
        // Both are empty here, so there is nothing more to compare.
        if (!found) continue;
        EXPECT_EQ(found->login, c.found->login) << c.what;
        EXPECT_EQ(found->password, c.found->password) << c.what;
    }
}

TEST(Netrc, TheHostAsNetrcNamesIt) {
    struct Case {
        const char* url;
        const char* host;
    } cases[] = {
        {"http://127.0.0.1:5232/alice/cal/", "127.0.0.1"},
        {"https://[::1]:8443/alice/cal/", "::1"},
        {"HTTPS://Cal.Example.org/alice/", "Cal.Example.org"},
        {"http://cal.example.org", "cal.example.org"},
    };
    for (const auto& c : cases) EXPECT_EQ(caldav::UrlHost(c.url), c.host) << c.url;
}

}  // namespace
}  // namespace ovw::test
