#include "kytmake/path_pattern.h"

namespace qkyt::tools {

namespace {

// A set "[...]" at p (just after the '['): whether c is in it, and where
// the pattern goes on; false in `valid` when the set has no closing ']'.
bool InSet(const char*& p, const char* end, char c, bool& valid) {
  const char* q = p;
  bool negated = false;
  if (q < end && (*q == '!' || *q == '^')) {
    negated = true;
    ++q;
  }
  bool found = false;
  bool first = true;
  while (q < end && (*q != ']' || first)) {
    first = false;
    char lo = *q++;
    if (lo == '\\' && q < end) lo = *q++;
    char hi = lo;
    if (q + 1 < end && *q == '-' && q[1] != ']') {
      hi = q[1];
      q += 2;
      if (hi == '\\' && q < end) hi = *q++;
    }
    if (static_cast<unsigned char>(lo) <= static_cast<unsigned char>(c) &&
        static_cast<unsigned char>(c) <= static_cast<unsigned char>(hi))
      found = true;
  }
  valid = q < end;
  if (!valid) return false;
  p = q + 1;
  return found != negated;
}

bool Match(const char* p, const char* pe, const char* s, const char* se) {
  while (p < pe) {
    if (*p == '*') {
      const char* q = p;
      while (q < pe && *q == '*') ++q;
      if (q - p >= 2) {
        // "**/" may stand for no directory at all.
        if (q < pe && *q == '/' && Match(q + 1, pe, s, se)) return true;
        for (const char* t = s;; ++t) {
          if (Match(q, pe, t, se)) return true;
          if (t == se) return false;
        }
      }
      for (const char* t = s;; ++t) {
        if (Match(q, pe, t, se)) return true;
        if (t == se || *t == '/') return false;
      }
    }
    if (s == se) return false;
    if (*p == '?') {
      if (*s == '/') return false;
      ++p;
      ++s;
      continue;
    }
    if (*p == '[') {
      const char* q = p + 1;
      bool valid = false;
      const bool in = *s != '/' && InSet(q, pe, *s, valid);
      if (valid || *s == '/') {
        if (!in) return false;
        p = q;
        ++s;
        continue;
      }
      // A '[' without its ']' is itself.
    }
    char c = *p;
    if (c == '\\' && p + 1 < pe) c = *++p;
    if (*s != c) return false;
    ++p;
    ++s;
  }
  return s == se;
}

}  // namespace

bool PathPatternMatches(std::string_view pattern, std::string_view path, bool directory) {
  if (!pattern.empty() && pattern.back() == '/') {
    if (!directory) return false;
    while (!pattern.empty() && pattern.back() == '/') pattern.remove_suffix(1);
  }
  // Whether it names a whole path is decided before its leading "./" or
  // "/" goes: "/build" is the top's build only.
  const bool wholePath = pattern.find('/') != std::string_view::npos;
  if (pattern.substr(0, 2) == "./") pattern.remove_prefix(2);
  while (!pattern.empty() && pattern.front() == '/') pattern.remove_prefix(1);
  if (pattern.empty()) return false;
  if (!wholePath) {
    const std::size_t slash = path.rfind('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  }
  return Match(pattern.data(), pattern.data() + pattern.size(), path.data(), path.data() + path.size());
}

}  // namespace qkyt::tools
