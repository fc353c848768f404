// Plain http is warned about unless the server is on this machine, and a
// login is refused unless a password for it is kept off the command line.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "converter/export/caldav/caldav_loader.h"
#include "tests/support/temp_dir.h"

namespace ovw::test {
namespace {

TEST(CalDavChoices, PlainHttpToAnotherMachineIsWarnedAbout) {
    struct Case {
        const char* url;
        bool warned;
    } cases[] = {
        {"http://127.0.0.1:5232/alice/cal/", false},
        {"http://localhost/alice/cal/", false},
        {"http://LOCALHOST:5232/alice/cal/", false},
        {"http://[::1]:5232/alice/cal/", false},
        {"http://127.3.2.1:5232/alice/cal/", false},
        {"http://[::ffff:127.0.0.1]/alice/cal/", false},
        {"https://cal.example.org/alice/cal/", false},
        {"http://cal.example.org/alice/cal/", true},
        {"http://localhost.example.org/cal/", true},
        {"HTTP://192.168.1.5:5232/alice/cal/", true},
        {"http://127.attacker.example/alice/cal/", true},
        {"http://127.0.0.1.example/alice/cal/", true},
        {"http://[::2]/alice/cal/", true},
    };
    for (const auto& c : cases) {
        caldav::CalDavChoices choices;
        choices.url = c.url;
        EXPECT_EQ(caldav::CalDavChoicesWarning(choices).has_value(), c.warned) << c.url;
    }
}

// Sets a variable for the life of the object, and puts back what was there.
class ScopedVariable {
public:
    // The old value is copied into a string before the change, as the pointer from getenv may not
    // survive setenv. No value removes the variable, whereas an empty string sets it to empty; the
    // login cases below need both.
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Kept as a bare pointer, so the name must outlive the object; the tests pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(CalDavChoices, ALoginNeedsAPasswordKeptOffTheCommandLine) {
    TempDir home;
    // The entry for alice belongs to another host, so it must not count as her password for
    // cal.example.org.
    std::ofstream(home.file(".netrc")) << "machine cal.example.org login bob password b0b-pw\n"
                                          "machine other.example.org login alice password not-here\n";
    // Declared after home, so HOME is put back before the folder object is destroyed.
    ScopedVariable homeVariable("HOME", home.path().string());
    struct Case {
        const char* what;
        const char* user;
        std::optional<std::string> environment;
        const char* problem;  // nullptr: none
    } cases[] = {
        {"the netrc entry for the login", "bob", std::nullopt, nullptr},
        {"the environment's password", "alice", "pw", nullptr},
        {"no login and no password: the server may ask none", "", std::nullopt, nullptr},
        {"no password for the login anywhere", "alice", std::nullopt,
         "no password for --user alice on cal.example.org: set OVCONV_CALDAV_PASSWORD, or give it in ~/.netrc"},
        {"an empty environment's password is none", "alice", "", "OVCONV_CALDAV_PASSWORD, or give it in ~/.netrc"},
        {"a password beside the login", "alice:s3cr3t-x", "pw", "without ':'"},
        {"a password beside a login of the netrc", "bob:s3cr3t-x", std::nullopt, "without ':'"},
        {"a password without login", "", "pw", "--user NAME"},
    };
    for (const auto& c : cases) {
        ScopedVariable password("OVCONV_CALDAV_PASSWORD", c.environment);
        caldav::CalDavChoices choices;
        choices.url = "https://cal.example.org/alice/cal/";
        choices.user = c.user;
        auto problem = caldav::CalDavChoicesProblem(choices);
        // This has to be an assert: c.problem is null where no problem is expected, and going on
        // with an unexpected one would hand that null pointer to find.
        ASSERT_EQ(problem.has_value(), c.problem != nullptr) << c.what << ": " << problem.value_or("");
        if (!problem) continue;
        EXPECT_NE(problem->find(c.problem), std::string::npos) << c.what << ": " << *problem;
        // The message must not repeat the password typed after the colon, as in bob:s3cr3t-x, even
        // while it explains why that form is refused.
        EXPECT_EQ(problem->find("s3cr3t-x"), std::string::npos) << c.what << ": " << *problem;
    }
}

}  // namespace
}  // namespace ovw::test
