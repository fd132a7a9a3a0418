/*
 * Rewrites UTF-8 text for the user's locale, leaving it alone when that locale names UTF-8 and
 * turning it into ASCII otherwise. ForLocale takes the cached answer of LocaleIsUtf8 and passes it
 * to ForCharset, which decodes one character at a time and asks StandIn for a single replacement
 * byte. ForCharset and the three-argument LocaleIsUtf8 depend on their arguments alone, so they
 * give the same result whatever the environment holds.
 */
#include "platform/output_charset.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "platform/shown_text.h"

namespace qkyt::platform {
namespace {

bool IsHorizontalLine(char32_t cp) {
  switch (cp) {
    case 0x2500: case 0x2501: case 0x2504: case 0x2505: case 0x2508: case 0x2509: case 0x254C: case 0x254D:
    case 0x2550: case 0x2574: case 0x2576: case 0x2578: case 0x257A: case 0x257C: case 0x257E:
      return true;
    default:
      return false;
  }
}

bool IsVerticalLine(char32_t cp) {
  switch (cp) {
    case 0x2502: case 0x2503: case 0x2506: case 0x2507: case 0x250A: case 0x250B: case 0x254E: case 0x254F:
    case 0x2551: case 0x2575: case 0x2577: case 0x2579: case 0x257B: case 0x257D: case 0x257F:
      return true;
    default:
      return false;
  }
}

char StandIn(char32_t cp) {
  // Within the box range, a code point in neither line list falls through to '+': 0x2500 gives
  // '-', 0x2502 gives '|' and 0x250C gives '+'.
  if (cp >= 0x2500 && cp <= 0x257F) return IsHorizontalLine(cp) ? '-' : IsVerticalLine(cp) ? '|' : '+';
  if (cp >= 0x2580 && cp <= 0x259F) return '#';
  if (cp == 0x25A0) return '.';
  if (cp == 0x00A0) return ' ';
  return '?';
}

}  // namespace

bool LocaleIsUtf8(const char* all, const char* ctype, const char* lang) {
  const char* chosen = nullptr;
  for (const char* value : {all, ctype, lang}) {
    if (value != nullptr && value[0] != '\0') {
      chosen = value;
      break;
    }
  }
  if (chosen == nullptr) return false;
  const std::string_view name(chosen);
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view set = name.substr(dot + 1);
  // Without an '@', find returns npos and the whole rest is kept; "utf-8@euro" is cut to "utf-8",
  // which folds to "utf8".
  set = set.substr(0, set.find('@'));
  std::string folded;
  for (const char c : set)
    if (c != '-' && c != '_') folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded == "utf8";
}

bool LocaleIsUtf8() {
  static const bool utf8 = LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  return utf8;
}

std::string ForCharset(std::string_view utf8, bool utf8Locale) {
  if (utf8Locale) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto byte = static_cast<std::uint8_t>(utf8[i]);
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
      ++i;
      continue;
    }
    // A byte of no valid sequence counts as its PC glyph: beyond ASCII too.
    const ShownChar c = NextShownChar(utf8.substr(i));
    out.push_back(StandIn(c.codePoint));
    i += c.bytes;
  }
  return out;
}

std::string ForLocale(std::string_view utf8) { return ForCharset(utf8, LocaleIsUtf8()); }

}  // namespace qkyt::platform
