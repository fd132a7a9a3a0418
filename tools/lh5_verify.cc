#include "tools/lh5_verify.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "archive/archive.h"
#include "extract/lh5.h"

namespace qkyt::tools {

namespace {

// The decoder keeps its state in static memory: one expansion at a time.
std::mutex decoderInUse;

struct StreamSource : BitSource {
  const std::vector<std::uint8_t>* bytes = nullptr;
  std::size_t next = 0;
};

int ReadStreamByte(BitSource& source, int) {
  auto& s = static_cast<StreamSource&>(source);
  if (s.next >= s.bytes->size()) return -1;
  return (*s.bytes)[s.next++];
}

struct BadTable : std::runtime_error {
  BadTable() : std::runtime_error("bad table") {}
};
[[noreturn]] void ThrowBadTable() { throw BadTable(); }

}  // namespace

bool Lh5StreamDecodesTo(const std::vector<std::uint8_t>& stream, const std::vector<std::uint8_t>& expected) {
  if (expected.size() > 0xFFFFFFFFu || stream.size() > 0xFFFFFFFFu / 8) return false;
  StreamSource source;
  source.bytes = &stream;
  source.readBits = ReadStreamByte;
  SubfileEntry entry;
  entry.method = 1;
  entry.size = static_cast<std::uint32_t>(expected.size());
  entry.dataBits = static_cast<std::uint32_t>(stream.size() * 8);
  entry.source = &source;
  std::size_t at = 0;
  bool same = true;
  const std::lock_guard<std::mutex> hold(decoderInUse);
  try {
    Lh5ExpandTo(
        entry,
        [&](const std::uint8_t* run, std::size_t count) {
          if (!same) return;
          if (count > expected.size() - at || std::memcmp(run, expected.data() + at, count) != 0) same = false;
          at += std::min(count, expected.size() - at);
        },
        ThrowBadTable);
  } catch (const BadTable&) {
    return false;
  }
  return same && at == expected.size();
}

}  // namespace qkyt::tools
