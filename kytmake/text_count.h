// The text test and the longest line of a file, counted piece by piece:
// the counts of adjacent pieces join into those of the bytes they cover,
// so that the pieces of a large file can be counted on several threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qkyt::tools {

struct TextCount {
  std::uint64_t size = 0;
  std::uint64_t plain = 0;    // printable ASCII, TAB, LF, FF and CR
  bool nul = false;
  bool hasLf = false;
  std::uint64_t head = 0;     // bytes before the first LF (all of them without one)
  bool headCr = false;        // the byte before the first LF is a CR
  std::uint64_t longest = 0;  // the longest line between two LFs, without its CR
  std::uint64_t tail = 0;     // bytes after the last LF (all of them without one)
  bool lastCr = false;        // the last byte is a CR
};

TextCount CountText(const std::uint8_t* data, std::size_t size);
// The counts of the bytes of `first` followed by those of `next`.
TextCount JoinText(const TextCount& first, const TextCount& next);

// Text: no NUL byte and at least 95 of every 100 bytes plain. Nothing at
// all counts as text.
bool IsText(const TextCount& c);
// The longest line in bytes, not counting its CR LF (or LF); at most 65535.
std::uint16_t LongestLineOf(const TextCount& c);

}  // namespace qkyt::tools
