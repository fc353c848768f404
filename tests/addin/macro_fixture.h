#pragma once
// The world the macros run in for a test: a private bus, the Windows folder
// with ORVELLA.INI, a TEMP folder, a fixed clock, a folder for the cardfile
// named in the settings, and the library loaded through its exports.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "addin/include/ovwami.h"
#include "platform/profile/profile_store.h"
#include "tests/addin/library.h"
#include "tests/addin/support.h"

namespace ovw::test {

class MacroFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("OVW_WINDIR", windows_.path().c_str(), 1);
        ::setenv("TEMP", temp_.path().c_str(), 1);
        ::setenv("OVW_NOW", "1993-12-19 14:05:30.25", 1);
    }
    void Set(const char* key, const std::string& value) {
        ASSERT_TRUE(ovw::profile::WritePrivateProfileString("Macro", key, value, "ORVELLA.INI"));
    }

    PrivateBus bus_;
    TempDir windows_, temp_, cards_;
    std::string cardfile_ = (cards_ / "names.ovc").string();
    std::optional<CardfileServerProcess> server_;
    Library library_ {OVWAMI_LIBRARY_PATH};
    char dataFile_[OVW_DATA_PATH_SIZE] = "";
    char cardfileBuffer_[OVW_CARDFILE_SIZE] = "";
};

}  // namespace ovw::test
