/*
 * Counts one piece of a file in two passes: the first tallies plain bytes, the second hops from LF
 * to LF measuring lines. Lines cut by a piece's edges stay apart as head and tail, and joining
 * turns a's tail plus b's head into a whole line. Pieces must be joined in file order, and only
 * the finished count gives the text verdict and longest line.
 */
#include "kytmake/text_count.h"

#include <algorithm>
#include <cstring>

namespace qkyt::tools {

namespace {

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;

// A line's length without the CR that ends it.
std::uint64_t LineLength(std::uint64_t length, bool endsInCr) { return length - (endsInCr && length > 0); }

}  // namespace

TextCount CountText(const std::uint8_t* data, std::size_t size) {
  TextCount c;
  c.size = size;
  if (size == 0) return c;
  c.nul = std::memchr(data, 0, size) != nullptr;
  // Without branches or tables, so that the loop runs many bytes a step:
  // 32 one-byte counts side by side, each taking at most 255 bytes before
  // they are added up.
  constexpr std::size_t kLanes = 32;
  constexpr std::size_t kRound = 255 * kLanes;
  auto isPlain = [](std::uint8_t b) -> std::uint8_t {
    // The subtraction wraps, so one comparison checks both ends: 0x1F becomes 0xFF and fails.
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(b - 0x20u) <= 0x7Eu - 0x20u) |
           static_cast<std::uint8_t>(b == 9) | static_cast<std::uint8_t>(b == 10) |
           static_cast<std::uint8_t>(b == 12) | static_cast<std::uint8_t>(b == 13);
  };
  std::uint64_t plain = 0;
  std::size_t at = 0;
  for (; at + kLanes <= size;) {
    // Whole groups of 32 only: with 100 bytes left n is 96, and the last 4 go to the loop below.
    const std::size_t n = std::min(kRound, (size - at) / kLanes * kLanes);
    std::uint8_t lanes[kLanes] = {};
    for (std::size_t i = at; i < at + n; i += kLanes) {
      for (std::size_t l = 0; l < kLanes; ++l) lanes[l] = static_cast<std::uint8_t>(lanes[l] + isPlain(data[i + l]));
    }
    for (std::uint8_t v : lanes) plain += v;
    at += n;
  }
  for (; at < size; ++at) plain += isPlain(data[at]);
  c.plain = plain;
  c.lastCr = data[size - 1] == kCr;

  const std::uint8_t* end = data + size;
  const auto* lf = static_cast<const std::uint8_t*>(std::memchr(data, kLf, size));
  if (!lf) {
    c.head = c.tail = size;
    return c;
  }
  c.hasLf = true;
  c.head = static_cast<std::uint64_t>(lf - data);
  c.headCr = lf > data && lf[-1] == kCr;
  for (;;) {
    const std::uint8_t* start = lf + 1;
    const auto* next = static_cast<const std::uint8_t*>(std::memchr(start, kLf, static_cast<std::size_t>(end - start)));
    if (!next) {
      c.tail = static_cast<std::uint64_t>(end - start);
      return c;
    }
    c.longest = std::max(c.longest, LineLength(static_cast<std::uint64_t>(next - start), next > start && next[-1] == kCr));
    lf = next;
  }
}

TextCount JoinText(const TextCount& a, const TextCount& b) {
  // Joining an empty b normally would lose a.lastCr.
  if (b.size == 0) return a;
  if (a.size == 0) return b;
  TextCount r;
  r.size = a.size + b.size;
  r.plain = a.plain + b.plain;
  r.nul = a.nul || b.nul;
  r.lastCr = b.lastCr;
  r.hasLf = a.hasLf || b.hasLf;
  if (!a.hasLf && !b.hasLf) {
    r.head = r.tail = r.size;
  } else if (!a.hasLf) {
    r.head = a.size + b.head;
    // If b opens with its LF, the CR before it is a's last byte: "ab\r" and "\ncd" give head 3
    // with headCr set, a line of 2.
    r.headCr = b.head > 0 ? b.headCr : a.lastCr;
    r.longest = b.longest;
    r.tail = b.tail;
  } else if (!b.hasLf) {
    r.head = a.head;
    r.headCr = a.headCr;
    r.longest = a.longest;
    r.tail = a.tail + b.size;
  } else {
    // The line that crosses from a into b.
    const std::uint64_t across = LineLength(a.tail + b.head, b.head > 0 ? b.headCr : a.lastCr);
    r.head = a.head;
    r.headCr = a.headCr;
    r.longest = std::max({a.longest, b.longest, across});
    r.tail = b.tail;
  }
  return r;
}

bool IsText(const TextCount& c) { return !c.nul && c.plain * 100 >= c.size * 95; }

std::uint16_t LongestLineOf(const TextCount& c) {
  std::uint64_t longest = LineLength(c.tail, c.lastCr);
  // Without an LF, head equals tail but headCr stays false, so counting head would make "abc\r" 4
  // long, not 3.
  if (c.hasLf) longest = std::max({longest, c.longest, LineLength(c.head, c.headCr)});
  // Capped before narrowing, since 65536 would turn into 0.
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(longest, 0xFFFF));
}

}  // namespace qkyt::tools
