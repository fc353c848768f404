// Loading the table engine's module: where it is looked for, and what the
// engine and a 2.0 conversion do when it cannot be loaded.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <sys/wait.h>

#include "platform/tableengine/table_engine.h"
#include "tests/support/temp_dir.h"
#include "tools/v2gen/v2_table_file.h"

namespace ovw {
namespace {

// The tests in this process set it through ModuleVariable; the converter test writes it into a
// shell command instead.
constexpr const char* kVariable = "OVW_TABLE_ENGINE";

// Sets the variable for one test and puts back what it held before.
class ModuleVariable {
public:
    explicit ModuleVariable(const std::string& value) {
        // The old value is copied into a string, because the pointer from getenv may not outlive
        // the setenv that follows.
        if (const char* old = std::getenv(kVariable)) old_ = old;
        setenv(kVariable, value.c_str(), 1);
    }
    // A variable that was not set is removed again, not left empty.
    ~ModuleVariable() {
        if (old_) setenv(kVariable, old_->c_str(), 1);
        else unsetenv(kVariable);
    }

private:
    std::optional<std::string> old_;
};

class EngineModuleTest : public ::testing::Test {
protected:
    void SetUp() override { v2gen::WriteTableFromText("appointment date=01/05/1995 time=09:00 text=\"Dentist\"", db); }

    test::TempDir dir;
    // Declared after dir, since its initializer uses dir and members are made in the order of
    // declaration.
    std::string db = dir.file("CAL.DB");
};

TEST_F(EngineModuleTest, TheVariableNamesTheOnlyModuleTried) {
    const std::string notAModule = dir.file("NOTES.TXT");
    std::ofstream(notAModule) << "no shared object\n";
    struct Case {
        const char* what;
        std::string module;
    };
    const Case cases[] = {
        {"a missing file", dir.file("missing.so")},
        {"a file that is no shared object", notAModule},
        // A shared object without the engine's entry points.
        {"another library", "libm.so.6"},
    };
    for (const Case& c : cases) {
        // It lives for one round of the loop, so it is in place before the engine starts and put
        // back before the next case.
        ModuleVariable variable(c.module);
        auto engine = MakeTableEngine();
        EXPECT_EQ(engine->EngSetDefaults(64, 2, 2, 1, 2, kEngDefaultSortOrder), kEngOk) << c.what;
        // The missing module shows only here: setting the defaults before it succeeds, and the
        // calls after it fail with their own results.
        EXPECT_EQ(engine->EngStart("OV2CalR", 2), kEngNoEngineModule) << c.what;
        // The 77 is a value no call would leave by chance, so the 0 checked below must have been
        // written by the failed open.
        EngHandle table = 77;
        EXPECT_EQ(engine->EngOpenTable(db, table, 0, 0), kEngNotStarted) << c.what;
        EXPECT_EQ(table, 0) << c.what;
        std::int16_t value = 77;
        EXPECT_EQ(engine->EngGetShort(1, 1, value), kEngBadHandle) << c.what;
        EXPECT_EQ(value, 0) << c.what;
        EXPECT_EQ(engine->EngStop(), kEngOk) << c.what;
    }

    // Named by the variable, the built module loads as from its own place.
    ModuleVariable variable(TABLE_ENGINE_MODULE_PATH);
    auto engine = MakeTableEngine();
    engine->EngSetDefaults(64, 2, 2, 1, 2, kEngDefaultSortOrder);
    ASSERT_EQ(engine->EngStart("OV2CalR", 2), kEngOk);
    EngHandle table = 0;
    EXPECT_EQ(engine->EngOpenTable(db, table, 0, 0), kEngOk);
    EXPECT_EQ(engine->EngCloseTable(table), kEngOk);
    EXPECT_EQ(engine->EngStop(), kEngOk);
}

TEST_F(EngineModuleTest, TheSortOrderGivenBeforeTheModuleLoadsIsTheOneChecked) {
    auto engine = MakeTableEngine();
    // 0x4A is not the order the table was written with. The value is given before EngStart loads
    // the module, so it must be kept and passed on; if it were lost, the open would succeed.
    engine->EngSetDefaults(64, 2, 2, 1, 2, 0x4A);
    ASSERT_EQ(engine->EngStart("OV2CalR", 2), kEngOk);
    EngHandle table = 0;
    EXPECT_EQ(engine->EngOpenTable(db, table, 0, 0), kEngSortOrder);
}

TEST_F(EngineModuleTest, AConversionWithoutTheModuleReportsTheOpenFailure) {
    const std::string target = dir.file("CALEVEN.OVW");
    // The shell sets the variable for this one command. Input comes from /dev/null, so no question
    // can wait for an answer, and both output streams are read together.
    const std::string command = std::string(kVariable) + "=" + dir.file("missing.so") + " " + OVCONV_PATH +
                                " convert --type v2 --from 01/01/1995 --to 12/31/1995 " + db + " " + target +
                                " </dev/null 2>&1";
    std::FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string shown;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out)) shown += buffer;
    // pclose returns a wait status, not the exit code, hence WIFEXITED.
    const int status = pclose(out);
    ASSERT_TRUE(WIFEXITED(status)) << shown;
    // The text compared stops at the bracket; what follows it is left open.
    EXPECT_NE(shown.find(">>> Error: 1 Opening OV2 Appointment File - " + db +
                         "\n"
                         "    1: the table engine module could not be loaded: " +
                         dir.file("missing.so") + " ("),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("  *** ERROR! - OVCONV2 Aborted"), std::string::npos) << shown;
    EXPECT_NE(shown.find("OVWCnvt 1.00: Orvella for Windows Calendar NOT Created"), std::string::npos) << shown;
    EXPECT_FALSE(std::ifstream(target).good());
}

}  // namespace
}  // namespace ovw
