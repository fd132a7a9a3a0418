#include "platform/shown_text.h"

#include <array>
#include <cstdint>

#include "platform/cp437.h"

namespace qkyt::platform {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Code points never passed as themselves: C0 and DEL are handled before;
// these are C1, the format characters (the bidirectional embeddings,
// overrides and isolates, the marks, zero-width and invisible operators,
// the byte order mark, tags), the line and paragraph separators and the
// interlinear annotation controls.
constexpr std::array<Range, 23> kHidden = {{
    {0x0080, 0x009F}, {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F}, {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},
    {0x2028, 0x202E}, {0x2060, 0x2064},   {0x2066, 0x206F},   {0xD800, 0xDFFF},   {0xFDD0, 0xFDEF},
    {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
    {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE007F},
}};

// The value of a continuation byte, or -1.
int Continuation(std::string_view text, std::size_t i) {
  if (i >= text.size()) return -1;
  const auto b = static_cast<std::uint8_t>(text[i]);
  return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
}

}  // namespace

bool ShowsAsItself(char32_t cp) {
  if (cp < 0x20 || cp == 0x7F || cp > 0x10FFFF) return false;
  if ((cp & 0xFFFE) == 0xFFFE) return false;  // U+xFFFE and U+xFFFF
  for (const Range& r : kHidden)
    if (cp >= r.first && cp <= r.last) return false;
  return true;
}

ShownChar NextShownChar(std::string_view text) {
  const auto lead = static_cast<std::uint8_t>(text[0]);
  const ShownChar asByte{Cp437CodePoint(lead), 1};
  if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? ShownChar{lead, 1} : asByte;
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t least = 0;  // the smallest code point of this length: shorter forms are overlong
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, least = 0x10000;
  } else {
    return asByte;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const int bits = Continuation(text, i);
    if (bits < 0) return asByte;
    cp = (cp << 6) | static_cast<char32_t>(bits);
  }
  if (cp < least || !ShowsAsItself(cp)) return asByte;
  return {cp, length};
}

std::string ShownUtf8(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const ShownChar c = NextShownChar(text);
    AppendUtf8(out, c.codePoint);
    text.remove_prefix(c.bytes);
  }
  return out;
}

std::size_t ShownLength(std::string_view text) {
  std::size_t n = 0;
  while (!text.empty()) {
    text.remove_prefix(NextShownChar(text).bytes);
    ++n;
  }
  return n;
}

}  // namespace qkyt::platform
