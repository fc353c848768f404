/*
 * Checks the translations from DOS code pages and Windows-1252 against expected bytes written out
 * by hand. One table drives the DOS test, sending each text through both the UTF-8 and the
 * Windows-1252 translation. The other tests cover the bytes below 0x80, Windows-1252 to UTF-8 with
 * its undefined bytes, and the reading of code page numbers.
 */
#include <gtest/gtest.h>

#include "converter/support/codepage.h"

namespace {

using namespace ovw;

struct DosCase {
    const char* what;
    DosCodePage page;
    std::string dos, utf8, windows1252;
};

// Accented letters each DOS code page has at its own places, and the
// box-drawing characters, which Windows-1252 lacks.
const DosCase kDosCases[] = {
    {"437 accents", DosCodePage::Cp437, "Caf\x82 M\x81nchen", "Caf\xC3\xA9 M\xC3\xBCnchen", "Caf\xE9 M\xFCnchen"},
    {"437 capitals and sharp s", DosCodePage::Cp437, "\x8E\x99\x9A\xE1", "\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F",
     "\xC4\xD6\xDC\xDF"},
    {"437 double box", DosCodePage::Cp437, "\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97", "???"},
    {"437 single box and block", DosCodePage::Cp437, "\xDA\xC4\xBF\xB3\xDB",
     "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\xE2\x94\x82\xE2\x96\x88", "?????"},
    {"437 peseta sign", DosCodePage::Cp437, "1\x9E", "1\xE2\x82\xA7", "1?"},
    {"850 Nordic and dotless i", DosCodePage::Cp850, "\x9B\x9D\xB5\xD5", "\xC3\xB8\xC3\x98\xC3\x81\xC4\xB1",
     "\xF8\xD8\xC1?"},
    {"850 box", DosCodePage::Cp850, "\xC4", "\xE2\x94\x80", "?"},
    {"852 Central European", DosCodePage::Cp852, "\x88\xA5\xA6\xA7\xE6\xE7",
     "\xC5\x82\xC4\x85\xC5\xBD\xC5\xBE\xC5\xA0\xC5\xA1", "??\x8E\x9E\x8A\x9A"},
    {"860 Portuguese", DosCodePage::Cp860, "S\x84o Jo\x84o \x94\x99", "S\xC3\xA3o Jo\xC3\xA3o \xC3\xB5\xC3\x95",
     "S\xE3o Jo\xE3o \xF5\xD5"},
    {"863 Canadian French", DosCodePage::Cp863, "\x84\x8E\x9F\x8D", "\xC3\x82\xC3\x80\xC6\x92\xE2\x80\x97",
     "\xC2\xC0\x83?"},
    {"865 Nordic", DosCodePage::Cp865, "\x9B\x9D\x86\x8F", "\xC3\xB8\xC3\x98\xC3\xA5\xC3\x85", "\xF8\xD8\xE5\xC5"},
};

// The same byte differs between pages: 0x84 is an a with tilde in the 860 row but a capital A with
// circumflex in the 863 row, so a mix-up of tables shows.
TEST(CodePage, DosTextsBecomeUtf8AndWindows1252ByteForByte) {
    for (const DosCase& c : kDosCases) {
        auto utf8 = DosToUtf8(c.page);
        auto ansi = DosToWindows1252(c.page);
        // Must stop the test on failure, as the lines below dereference both results.
        ASSERT_TRUE(utf8 && ansi) << c.what;
        EXPECT_EQ((*utf8)(c.dos), c.utf8) << c.what;
        EXPECT_EQ((*ansi)(c.dos), c.windows1252) << c.what;
    }
}

TEST(CodePage, AsciiAndControlBytesPassUnchangedInEveryTranslation) {
    // Texts carry blanks, digits and the format's delimiter bytes; no
    // translation may turn them into pictures or other characters.
    auto ansiToUtf8 = Windows1252ToUtf8();
    ASSERT_TRUE(ansiToUtf8);
    for (DosCodePage page : DosCodePages()) {
        auto utf8 = DosToUtf8(page);
        auto ansi = DosToWindows1252(page);
        ASSERT_TRUE(utf8 && ansi) << static_cast<int>(page);
        for (int b = 0; b < 0x80; ++b) {
            // Built by count and character so that byte 0 gives a string of length one, not an
            // empty one.
            std::string one(1, static_cast<char>(b));
            EXPECT_EQ((*utf8)(one), one) << static_cast<int>(page) << " byte " << b;
            EXPECT_EQ((*ansi)(one), one) << static_cast<int>(page) << " byte " << b;
            EXPECT_EQ((*ansiToUtf8)(one), one) << "1252 byte " << b;
        }
    }
}

TEST(CodePage, Windows1252TextsBecomeUtf8) {
    auto utf8 = Windows1252ToUtf8();
    ASSERT_TRUE(utf8);
    // The literals with a lone "b" are split because a hex escape takes in every hex digit after
    // it, and b is one.
    const struct {
        std::string ansi, utf8;
    } cases[] = {
        {"\x80 5", "\xE2\x82\xAC 5"},
        {"\x82\x8A\x99\x9F", "\xE2\x80\x9A\xC5\xA0\xE2\x84\xA2\xC5\xB8"},
        {"Caf\xE9 \xFF", "Caf\xC3\xA9 \xC3\xBF"},
        // The five bytes Windows-1252 leaves undefined.
        {"a\x81\x8D\x8F\x90\x9D"
         "b",
         "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
         "b"},
    };
    for (const auto& c : cases) EXPECT_EQ((*utf8)(c.ansi), c.utf8);
    // of() gives nothing for an undefined byte, whereas translating a whole text puts U+FFFD in
    // its place, as the last case above expects.
    for (std::uint8_t undefined : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_TRUE(utf8->of(undefined).empty());
}

TEST(CodePage, OnlyTheSixDosCodePagesAreNamed) {
    for (const char* number : {"437", "850", "852", "860", "863", "865"}) {
        std::optional<DosCodePage> page = ParseDosCodePage(number);
        ASSERT_TRUE(page) << number;
        // Holds only while the enum's values are the page numbers themselves.
        EXPECT_EQ(std::to_string(static_cast<int>(*page)), number);
    }
    // The whole text must match: a leading zero, a trailing blank or a prefix is refused, not
    // trimmed.
    for (const char* other : {"", "1252", "0437", "437 ", "cp437", "861"})
        EXPECT_FALSE(ParseDosCodePage(other)) << other;
    EXPECT_EQ(DosCodePageList(), "437, 850, 852, 860, 863 or 865");
}

}  // namespace
