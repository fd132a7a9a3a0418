// Code page 437 as the PC screen shows it: every byte has a glyph, the
// control bytes included (0x01 smiley ... 0x1B left arrow, 0x7F house;
// 0x00 and 0xFF show as blanks).
#pragma once

#include <cstdint>
#include <string>

namespace qkyt::platform {

// The Unicode code point of the glyph the PC shows for the byte.
char32_t Cp437CodePoint(std::uint8_t ch);

// Appends the glyph of the byte, encoded as UTF-8.
void AppendCp437Glyph(std::string& out, std::uint8_t ch);

// Appends a code point as UTF-8 (1 to 4 bytes).
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace qkyt::platform
