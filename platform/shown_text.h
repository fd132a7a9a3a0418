// Host text (names as this host keeps them, UTF-8) as the console shows it.
//
// A valid UTF-8 sequence shows as the character it encodes when that is a
// printing character. Everything else is shown byte by byte as the code
// page 437 glyph of the byte, as the console shows any archive byte: bytes
// of invalid, overlong or surrogate sequences, control characters (C0, DEL,
// C1 U+0080-U+009F), ESC, the bidirectional and other invisible format
// controls (U+202E, U+2066, U+200B, U+FEFF, ...), line and paragraph
// separators and noncharacters. So shown text never holds a control or
// escape character and cannot reorder or hide what follows it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qkyt::platform {

// True for a code point that may reach the terminal as itself: not a
// control, format, separator, surrogate or noncharacter code point, and
// not past U+10FFFF. Printable ASCII and the code page 437 glyphs are.
bool ShowsAsItself(char32_t cp);

// What a console shows for a code point that is not ShowsAsItself.
constexpr char32_t kReplacementCharacter = 0xFFFD;

// The first character of non-empty text as shown, and the bytes it takes.
struct ShownChar {
  char32_t codePoint;
  std::size_t bytes;
};
ShownChar NextShownChar(std::string_view text);

// Every character of text as shown, encoded as UTF-8.
std::string ShownUtf8(std::string_view text);

// The number of characters text shows as (code points, not bytes).
std::size_t ShownLength(std::string_view text);

}  // namespace qkyt::platform
