// Matching specifications against stored host names.
#include "driver/host_match.h"

#include <cstddef>
#include <vector>

namespace qkyt {

namespace {

constexpr char kSeparator = '\\';

constexpr bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the UTF-8 character at text[at]: its lead byte and the
// continuation bytes it announces, or 1 for a byte that begins no
// complete character.
std::size_t CharLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t want = 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    want = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    want = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    want = 4;
  }
  if (at + want > text.size()) return 1;
  for (std::size_t k = 1; k < want; ++k) {
    if (!IsContinuation(static_cast<unsigned char>(text[at + k]))) return 1;
  }
  return want;
}

std::vector<std::string_view> Elements(std::string_view path, bool dropDot) {
  std::vector<std::string_view> elements;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(kSeparator, start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view e = path.substr(start, end - start);
    if (!e.empty() && !(dropDot && e == ".")) elements.push_back(e);
    start = end + 1;
  }
  return elements;
}

}  // namespace

bool IsHostWildcard(std::string_view spec) { return spec.find_first_of("*?") != std::string_view::npos; }

bool HostElementMatches(std::string_view pattern, std::string_view element) {
  if (pattern == "*.*") return true;
  std::size_t p = 0;
  std::size_t e = 0;
  // The last star met, and where in the element its run ends for now.
  std::size_t starAt = std::string_view::npos;
  std::size_t resumeAt = 0;
  while (e < element.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = e;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      e += CharLength(element, e);
    } else if (p < pattern.size() && pattern[p] == element[e]) {
      ++p;
      ++e;
    } else if (starAt != std::string_view::npos) {
      // The star takes one more character and the rest is tried again.
      resumeAt += CharLength(element, resumeAt);
      p = starAt + 1;
      e = resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool HostNameMatches(std::string_view spec, std::string_view name, bool subdirectories) {
  const std::vector<std::string_view> s = Elements(spec, true);
  const std::vector<std::string_view> n = Elements(name, false);
  if (s.empty() || n.size() < s.size()) return false;
  const bool anyDepth = subdirectories && IsHostWildcard(spec);
  if (n.size() != s.size() && !anyDepth) return false;
  // The directories of the specification lead the name's; its last element
  // matches the name's last.
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (!HostElementMatches(s[i], n[i])) return false;
  }
  return HostElementMatches(s.back(), n.back());
}

}  // namespace qkyt
