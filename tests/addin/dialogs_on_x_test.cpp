// Every dialog export as a word processor's macro calls it: through the host
// runner, on a real X server (Xvfb) with keys pressed by xdotool, against the
// substitute cardfile server on a private bus. The runner must end cleanly
// (exit status 0, no signal) after the library's own Qt application is gone.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/profile/profile_store.h"
#include "tests/addin/support.h"

namespace {

using ovw::test::CardfileServerProcess;
using ovw::test::ChildProcess;
using ovw::test::PrivateBus;
using ovw::test::TempDir;
namespace fs = std::filesystem;

// One xdotool step: keys to press or text to type.
struct Step {
    enum Kind { Keys, Text } kind;
    std::string what;
};

struct Case {
    std::vector<std::string> call;  // export and arguments
    const char* title;              // of the dialog window
    std::vector<Step> steps;
    std::string output;                                         // the runner's, in full
    std::vector<std::pair<const char*, std::string>> settings;  // [Macro] values afterwards
};

// The runner's output without the meaning it may print after the result
// ("result=0 (success)").
std::string WithoutMeanings(std::string output) {
    const std::size_t open = output.find(" (");
    const std::size_t end = output.find('\n');
    if (open != std::string::npos && open < end) output.erase(open, end - open);
    return output;
}

class DialogsOnXTest : public ::testing::Test {
protected:
    void SetUp() override {
        xvfb_.emplace(std::vector<std::string> {XVFB_PROGRAM, "-displayfd", "1", "-screen", "0", "1024x768x24",
                                                "-nolisten", "tcp"});
        const std::string display = xvfb_->FirstLine();
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        ::setenv("DISPLAY", (":" + display).c_str(), 1);
        ::unsetenv("QT_QPA_PLATFORM");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("OVW_WINDIR", windows_.path().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        fs::copy_file(OVW_SAMPLE_CARDFILE, sample_);
        fs::create_directories(mixed_.parent_path());
        fs::copy_file(OVW_SAMPLE_CARDFILE, mixed_);
        server_.emplace(sample_);
    }
    void Set(const char* key, const std::string& value) {
        ASSERT_TRUE(ovw::profile::WritePrivateProfileString("Macro", key, value, "ORVELLA.INI"));
    }
    static std::string Setting(const char* key) {
        return ovw::profile::GetPrivateProfileString("Macro", key, "(missing)", 200, "ORVELLA.INI");
    }
    static int Xdotool(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {XDOTOOL_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ChildProcess tool(argv);
        return tool.Wait();
    }
    void Run(const Case& c) {
        std::vector<std::string> argv = {OVWAMI_RUNNER_PATH, "--library", OVWAMI_LIBRARY_PATH};
        argv.insert(argv.end(), c.call.begin(), c.call.end());
        ChildProcess runner(argv);
        // Give the dialog the keyboard: there is no window manager to do it.
        ASSERT_EQ(Xdotool({"search", "--sync", "--onlyvisible", "--name", c.title, "windowfocus", "--sync"}), 0)
            << c.title;
        for (const Step& step : c.steps) {
            if (step.kind == Step::Keys) {
                EXPECT_EQ(Xdotool({"key", "--delay", "50", step.what}), 0) << step.what;
            } else {
                EXPECT_EQ(Xdotool({"type", "--delay", "20", step.what}), 0) << step.what;
            }
        }
        EXPECT_EQ(WithoutMeanings(runner.RestOfOutput()), c.output) << c.call[0];
        EXPECT_EQ(runner.Wait(), 0) << c.call[0] << " must end cleanly, without a signal";
        for (const auto& [key, value] : c.settings) EXPECT_EQ(Setting(key), value) << c.call[0] << " " << key;
    }

    PrivateBus bus_;
    TempDir windows_, cards_, runtime_;
    std::optional<ChildProcess> xvfb_;
    std::string sample_ = (cards_ / "sample.ovc").string();
    // Short enough to fit the Cardfile field, which does not scroll.
    fs::path mixed_ = cards_ / "Mix" / "Names.Ovc";
    std::optional<CardfileServerProcess> server_;
};

TEST_F(DialogsOnXTest, EveryDialogExportRunsAndTheHostEndsCleanly) {
    Set("Cardfile", sample_);
    Set("Index", "SMITH");
    const Case cases[] = {
        {{"INSTALL", "0"},
         "Install Orvella macros",
         {{Step::Keys, "space"}, {Step::Keys, "Return"}},
         "result=1\n",
         {{"WinFaxSwitch", "1"}}},
        {{"ENTERCOMMENT", "0", "Comment"},
         "Comment",
         {{Step::Text, "sent it"}, {Step::Keys, "Return"}},
         "result=0\n",
         {{"Comment", "sent it"}}},
        {{"SELECTCARD", "0", "Select a card", "(no reply)", "(none)"},
         "Select a card",
         {{Step::Keys, "ctrl+a"}, {Step::Text, "smith"}, {Step::Keys, "Return"}},
         "result=0\n",
         {{"Index", "SMITH"}}},
        // The path typed keeps its case, so the cardfile application finds it.
        {{"SELECTCARDS", "0", "Cards to merge"},
         "Cards to merge",
         {{Step::Keys, "alt+f"}, {Step::Keys, "ctrl+a"}, {Step::Text, mixed_.string()}, {Step::Keys, "Return"}},
         "result=0\n",
         {{"Cardfile", mixed_.string()}, {"Selection", "1"}}},
        {{"WINFAX", "0", "Fax to"},
         "Fax to",
         {{Step::Keys, "Return"}},
         "result=0\nname=Dr John Smith\nnumber=555-1234\n",
         {{"Name", "Dr John Smith"}}},
    };
    for (const auto& c : cases) Run(c);
}

}  // namespace
