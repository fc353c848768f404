// Plain http is warned about unless the server is on this machine.

#include <gtest/gtest.h>

#include "converter/export/caldav/caldav_loader.h"

namespace ovw::test {
namespace {

TEST(CalDavChoices, PlainHttpToAnotherMachineIsWarnedAbout) {
    struct Case {
        const char* url;
        bool warned;
    } cases[] = {
        {"http://127.0.0.1:5232/alice/cal/", false},   {"http://localhost/alice/cal/", false},
        {"http://LOCALHOST:5232/alice/cal/", false},   {"http://[::1]:5232/alice/cal/", false},
        {"https://cal.example.org/alice/cal/", false}, {"http://cal.example.org/alice/cal/", true},
        {"http://localhost.example.org/cal/", true},   {"HTTP://192.168.1.5:5232/alice/cal/", true},
    };
    for (const auto& c : cases) {
        caldav::CalDavChoices choices;
        choices.url = c.url;
        EXPECT_EQ(caldav::CalDavChoicesWarning(choices).has_value(), c.warned) << c.url;
    }
}

}  // namespace
}  // namespace ovw::test
