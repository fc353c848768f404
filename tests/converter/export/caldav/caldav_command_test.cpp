// The upload's options as the command line reads them: --jobs takes only
// a count of connections the upload can use.

#include <gtest/gtest.h>

#include <cstdlib>

#include "converter/cli/caldav_command.h"

namespace ovw::test {
namespace {

TEST(CalDavCommand, JobsTakesOneToEightConnections) {
    // No login: the choices need no password to be usable.
    unsetenv("OVCONV_CALDAV_PASSWORD");
    struct Case {
        std::string value;
        int jobs;  // 0: a usage error
    } cases[] = {
        {"1", 1}, {"4", 4}, {"8", 8}, {"0", 0}, {"9", 0}, {"-1", 0}, {"", 0}, {"2x", 0}, {"99999999", 0},
    };
    for (const auto& c : cases) {
        ParsedOptions options;
        options.values["caldav"] = {"http://127.0.0.1:1/alice/cal/"};
        options.values["jobs"] = {c.value};
        std::optional<caldav::CalDavChoices> choices;
        auto error = ReadCalDavOptions(options, choices);
        if (c.jobs == 0) {
            ASSERT_TRUE(error) << c.value;
            EXPECT_NE(error->problem.find("--jobs needs a number of connections from 1 to 8, not '" + c.value + "'"),
                      std::string::npos)
                << error->problem;
            EXPECT_FALSE(choices) << c.value;
        } else {
            ASSERT_FALSE(error) << c.value << ": " << error->problem;
            EXPECT_EQ(choices->jobs, c.jobs);
        }
    }
}

TEST(CalDavCommand, JobsAloneIsAUsageError) {
    ParsedOptions options;
    options.values["jobs"] = {"4"};
    std::optional<caldav::CalDavChoices> choices;
    auto error = ReadCalDavOptions(options, choices);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->problem, "--jobs goes with --caldav URL");
}

TEST(CalDavCommand, OneConnectionWithoutJobs) {
    ParsedOptions options;
    options.values["caldav"] = {"http://127.0.0.1:1/alice/cal/"};
    std::optional<caldav::CalDavChoices> choices;
    ASSERT_FALSE(ReadCalDavOptions(options, choices));
    EXPECT_EQ(choices->jobs, 1);
}

}  // namespace
}  // namespace ovw::test
