// Expansion into a sink with the CRC-32 checked, damaged LH5 data reported
// as a result instead of ending the program.
#include "extract/verify.h"

#include <array>

#include "archive/crc32.h"
#include "extract/lh5.h"

namespace qkyt {

namespace {

constexpr std::uint8_t kMethodStore = 0;
constexpr std::uint8_t kMethodLh5 = 1;
constexpr std::uint32_t kCrcPreset = 0xFFFFFFFFu;
constexpr std::size_t kStoreRun = 64 * 1024;

std::size_t ReadFromRun(void* context, std::uint8_t* out, std::size_t n) {
  return ReadRunBytes(*static_cast<BitSource*>(context), out, n);
}

std::uint32_t ExpandStored(SubfileEntry& entry, const ExpandedSink& sink) {
  std::uint32_t crc = kCrcPreset;
  static std::array<std::uint8_t, kStoreRun> run;
  for (;;) {
    const std::size_t got = ReadRunBytes(*entry.source, run.data(), run.size());
    if (got != 0) {
      crc = Crc32Buffer(crc, run.data(), got);
      if (sink) sink(run.data(), got);
    }
    if (got < run.size()) return crc;
  }
}

// False for damaged LH5 data.
bool ExpandLh5(SubfileEntry& entry, const ExpandedSink& sink, std::uint32_t& crc) {
  static Lh5Decoder decoder;
  Lh5Input input;
  input.read = ReadFromRun;
  input.context = entry.source;
  input.bytes = static_cast<std::uint32_t>((std::uint64_t{entry.dataBits} + 7) >> 3);
  decoder.Start(input, entry.size);
  for (;;) {
    const std::uint8_t* run = nullptr;
    std::size_t count = 0;
    if (decoder.Fill(run, count) != Lh5Status::kOk) return false;
    if (count == 0) return true;
    crc = Crc32Buffer(crc, run, count);
    if (sink) sink(run, count);
  }
}

}  // namespace

VerifyResult ExpandVerified(SubfileEntry& entry, const ExpandedSink& sink) {
  std::uint32_t crc = kCrcPreset;
  switch (entry.method) {
    case kMethodStore:
      crc = ExpandStored(entry, sink);
      break;
    case kMethodLh5:
      if (!ExpandLh5(entry, sink, crc)) return VerifyResult::kBadTable;
      break;
    default:
      return VerifyResult::kUnknownMethod;
  }
  return (crc ^ kCrcPreset) == entry.crc ? VerifyResult::kGood : VerifyResult::kBadCrc;
}

}  // namespace qkyt
