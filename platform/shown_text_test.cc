/*
 * Checks how host text turns into console characters, using a table of byte strings and direct
 * questions about single code points. Each table row runs through both ShownUtf8 and ShownLength,
 * and its label becomes the test's name. The code point test then covers ShowsAsItself alone, with
 * refused and accepted values.
 */
#include "platform/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace qkyt::platform {
namespace {

struct ShownCase {
  const char* label;
  // A std::string rather than a pointer, so that a text can hold a NUL; such a row must give its
  // length.
  std::string text;
  std::string shown;   // UTF-8
  std::size_t length;  // characters shown
};

class ShownTextTest : public ::testing::TestWithParam<ShownCase> {};

TEST_P(ShownTextTest, ShowsPrintingCharactersAndSymbolsForTheRest) {
  const ShownCase& c = GetParam();
  EXPECT_EQ(ShownUtf8(c.text), c.shown);
  EXPECT_EQ(ShownLength(c.text), c.length);
}

// A refused sequence gives up only its lead byte, and decoding starts again at the next one. In
// C1Csi, C2 9B decodes to U+009B, which is refused, so C2 and 9B show as two glyphs and 2J makes
// four. Literals are split where the next character is a hex digit, which would otherwise join the
// escape.
INSTANTIATE_TEST_SUITE_P(
    Texts, ShownTextTest,
    ::testing::Values(
        ShownCase{"Ascii", "Read Me.txt", "Read Me.txt", 11},
        ShownCase{"TwoByteCharacter", "caf\xC3\xA9", "café", 4},
        ShownCase{"ThreeByteCharacters", "\xE6\x97\xA5\xE6\x9C\xAC.md", "日本.md", 5},
        ShownCase{"FourByteCharacter", "\xF0\x9F\x93\x81x", "\U0001F4C1x", 2},
        ShownCase{"LastCodePoint", "\xF4\x8F\xBF\xBD", "\U0010FFFD", 1},
        ShownCase{"EscapeAndDelete", "\x1b[2J\x7f", "←[2J⌂", 5},
        ShownCase{"LineControlsAreSymbols", "a\r\n\t\b\a", "a♪◙○◘•", 6},
        ShownCase{"NulIsABlank", std::string("a\0b", 3), "a b", 3},
        // C1 controls: CSI U+009B and NEL U+0085, each byte a symbol.
        ShownCase{"C1Csi", "\xC2\x9B" "2J", "┬¢2J", 4},
        ShownCase{"C1NextLine", "\xC2\x85", "┬à", 2},
        ShownCase{"RightToLeftOverride", "evil\xE2\x80\xAEtxt.exe", "evilΓÇ«txt.exe", 14},
        ShownCase{"RightToLeftIsolate", "\xE2\x81\xA7", "Γüº", 3},
        ShownCase{"ZeroWidthSpace", "\xE2\x80\x8B", "ΓÇï", 3},
        ShownCase{"ByteOrderMark", "\xEF\xBB\xBF" "a", "∩╗┐a", 4},
        ShownCase{"LineSeparator", "\xE2\x80\xA8", "ΓÇ¿", 3},
        ShownCase{"Noncharacter", "\xEF\xBF\xBF", "∩┐┐", 3},
        ShownCase{"TagCharacter", "\xF3\xA0\x80\x81", "≤áÇü", 4},
        ShownCase{"InvalidLead", "\xFF\xFE", "\u00A0■", 2},
        ShownCase{"LoneContinuation", "\x80z", "Çz", 2},
        ShownCase{"CutSequence", "\xE6\x97", "µù", 2},
        ShownCase{"SequenceCutByAscii", "\xC3" "A", "├A", 2},
        ShownCase{"Overlong", "\xC0\xAF\xE0\x80\xAF", "└»αÇ»", 5},
        ShownCase{"Surrogate", "\xED\xA0\x80", "φáÇ", 3},
        ShownCase{"BeyondUnicode", "\xF4\x90\x80\x80", "⌠ÉÇÇ", 4}),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.label); });

TEST(ShowsAsItselfTest, ControlsFormatCharactersAndSeparatorsAreNot) {
  // The last two are cast from numbers because a surrogate or a value past U+10FFFF cannot be
  // written as a character literal.
  for (const char32_t cp : {U'\0', U'\x1b', U'\x7f', U'\x80', U'\x9b', U'\x9f', U'\u061c', U'\u200e', U'\u200f',
                            U'\u202a', U'\u202e', U'\u2066', U'\u2069', U'\u2028', U'\u2029', U'\ufeff',
                            U'\ufffe', U'\U0001fffe', U'\U000e0001', static_cast<char32_t>(0xD800),
                            static_cast<char32_t>(0x110000)})
    EXPECT_FALSE(ShowsAsItself(cp)) << std::hex << static_cast<unsigned>(cp);
  // U+00A0 and U+FFFD sit right beside refused values, U+009F and U+FFFE, and so pin the edges.
  for (const char32_t cp : {U' ', U'~', U'\u00a0', U'\u00e9', U'\u2500', U'\u263a', U'\u65e5', U'\ufffd',
                            U'\U0001f4c1'})
    EXPECT_TRUE(ShowsAsItself(cp)) << std::hex << static_cast<unsigned>(cp);
}

}  // namespace
}  // namespace qkyt::platform
