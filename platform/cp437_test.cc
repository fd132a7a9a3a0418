/*
 * Checks fixed sample glyphs as UTF-8 text, then sweeps the code points of bytes 1 to 255, and
 * tests the UTF-8 encoder by itself.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qkyt::platform {
namespace {

std::string Glyph(std::uint8_t ch) {
  std::string s;
  AppendCp437Glyph(s, ch);
  return s;
}

TEST(Cp437Test, GlyphsOfControlBoxAndHighBytes) {
  struct Case {
    std::uint8_t byte;
    const char* utf8;
  };
  const Case cases[] = {
      {0x00, " "},  {0x01, "☺"}, {0x07, "•"}, {0x08, "◘"}, {0x09, "○"}, {0x0A, "◙"},
      {0x0D, "♪"},  {0x1A, "→"}, {0x1B, "←"}, {0x1F, "▼"}, {0x20, " "}, {0x41, "A"},
      {0x7E, "~"},  {0x7F, "⌂"}, {0x80, "Ç"}, {0x82, "é"}, {0x9E, "₧"}, {0xB0, "░"},
      {0xB3, "│"},  {0xBA, "║"}, {0xBB, "╗"}, {0xBC, "╝"}, {0xC8, "╚"}, {0xC9, "╔"},
      {0xCD, "═"},  {0xDB, "█"}, {0xE1, "ß"}, {0xE6, "µ"}, {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  // The cast prints the byte as a number; a uint8_t would stream as a raw character.
  for (const Case& c : cases) EXPECT_EQ(Glyph(c.byte), c.utf8) << "byte " << int(c.byte);
}

TEST(Cp437Test, NoByteLeavesAsAControlCharacter) {
  // Apart from 0x00 (a blank) every byte has its own glyph, and none of
  // them is a C0 or C1 control or an escape.
  std::set<char32_t> seen;
  // Starts at 1 because 0x00 and 0x20 both give a space, which the set would report as a repeat.
  for (int b = 1; b < 256; ++b) {
    const char32_t cp = Cp437CodePoint(static_cast<std::uint8_t>(b));
    // The upper bound is exclusive, so 0xFF, shown as U+00A0, passes.
    EXPECT_FALSE(cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) << "byte " << b;
    EXPECT_TRUE(seen.insert(cp).second) << "byte " << b << " repeats a glyph";
  }
}

TEST(Cp437Test, Utf8EncodingLengths) {
  std::string s;
  // One code point per encoded length, 1, 2, 3 and 4 bytes, so s ends with 10 bytes.
  AppendUtf8(s, 0x41);
  AppendUtf8(s, 0xE9);
  AppendUtf8(s, 0x2554);
  AppendUtf8(s, 0x1F600);
  EXPECT_EQ(s, "Aé╔\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace qkyt::platform
