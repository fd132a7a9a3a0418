/*
 * Expands a stream from memory and compares the output run by run with the expected bytes,
 * stopping at the first difference or decoder error.
 */
#include "tools/lh5_verify.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "extract/lh5.h"

namespace qkyt::tools {

namespace {

struct MemoryStream {
  const std::uint8_t* next;
  std::size_t left;
};

// Hands over at most what is left, and 0 once the stream is used up.
std::size_t ReadMemory(void* context, std::uint8_t* out, std::size_t n) {
  auto& s = *static_cast<MemoryStream*>(context);
  const std::size_t k = std::min(n, s.left);
  std::memcpy(out, s.next, k);
  s.next += k;
  s.left -= k;
  return k;
}

}  // namespace

bool Lh5StreamDecodesTo(const std::vector<std::uint8_t>& stream, const std::vector<std::uint8_t>& expected) {
  // Both sizes are narrowed to 32 bits below; the stream is held to a length whose bit count fits
  // too.
  if (expected.size() > 0xFFFFFFFFu || stream.size() > 0xFFFFFFFFu / 8) return false;
  // A decoder of each call's own: calls on several threads do not meet.
  const auto decoder = std::make_unique<Lh5Decoder>();
  MemoryStream source{stream.data(), stream.size()};
  Lh5Input input;
  input.read = ReadMemory;
  input.context = &source;
  input.bytes = static_cast<std::uint32_t>(stream.size());
  decoder->Start(input, static_cast<std::uint32_t>(expected.size()));
  std::size_t at = 0;
  for (;;) {
    const std::uint8_t* run = nullptr;
    std::size_t count = 0;
    if (decoder->Fill(run, count) != Lh5Status::kOk) return false;
    if (count == 0) return at == expected.size();
    // The length test comes first so that memcmp cannot read past the end of expected.
    if (count > expected.size() - at || std::memcmp(run, expected.data() + at, count) != 0) return false;
    at += count;
  }
}

}  // namespace qkyt::tools
