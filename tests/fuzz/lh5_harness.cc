#include "tests/fuzz/lh5_harness.h"

#include <string>

#include "archive/archive.h"
#include "driver/settings.h"
#include "extract/lh5.h"
#include "platform/console.h"
#include "platform/test_console.h"

namespace qkyt::fuzz {
namespace {

// The bytes of the data run, 8 bits at a time; past their end every read
// fails and is counted.
struct BytesSource : BitSource {
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  std::size_t next = 0;
  std::size_t pastEnd = 0;
  int otherWidths = 0;
};

int ReadFromBytes(BitSource& source, int count) {
  auto& s = static_cast<BytesSource&>(source);
  if (count != 8) ++s.otherWidths;
  if (s.next >= s.size) {
    ++s.pastEnd;
    return -1;
  }
  return s.bytes[s.next++];
}

}  // namespace

std::string DecodeLh5(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return {};
  std::uint32_t declared = (std::uint32_t{data[0]} << 16) | (std::uint32_t{data[1]} << 8) | data[2];
  if (declared > kMaxDeclared) declared = kMaxDeclared;

  BytesSource source;
  source.bytes = data + 3;
  source.size = size - 3;
  source.readBits = ReadFromBytes;
  SubfileEntry entry;
  entry.method = 1;
  entry.size = declared;
  entry.dataBits = static_cast<std::uint32_t>(source.size * 8);
  entry.source = &source;

  platform::TestConsole console;
  platform::SetConsole(&console);
  std::uint64_t total = 0;
  std::string wrong;
  bool badTable = false;
  try {
    Lh5ExpandTo(entry, [&](const std::uint8_t*, std::size_t count) {
      if (count == 0 || count > 8192) wrong += "a run of " + std::to_string(count) + " bytes\n";
      total += count;
    });
  } catch (const ProgramEnd& end) {
    badTable = true;
    if (end.code != 253) wrong += "ended with " + std::to_string(end.code) + " instead of Bad table\n";
  }
  platform::SetConsole(nullptr);

  if (total > declared) wrong += "handed on " + std::to_string(total) + " bytes of " + std::to_string(declared) + "\n";
  if (!badTable && total != declared)
    wrong += "stopped at " + std::to_string(total) + " bytes of " + std::to_string(declared) + " without Bad table\n";
  if (source.pastEnd != 0) wrong += "read " + std::to_string(source.pastEnd) + " times past its data run\n";
  if (source.otherWidths != 0) wrong += "asked for other widths than 8 bits\n";
  return wrong;
}

}  // namespace qkyt::fuzz
