// Expansion into a sink with the CRC-32 checked, damaged LH5 data reported
// as a result instead of ending the program.
#include "extract/verify.h"

#include <algorithm>
#include <array>

#include "archive/format.h"
#include "codec/crc32.h"
#include "codec/lh5.h"
#include "extract/lh5_subfile.h"

namespace qkyt {

namespace {

constexpr std::size_t kStoreRun = 64 * 1024;

// Copies the data run up to the declared size; short when the run ends
// before it (the bytes there may still match the stored CRC).
std::uint32_t ExpandStored(SubfileEntry& entry, const ExpandedSink& sink, bool& shortRun) {
  std::uint32_t crc = kCrc32Preset;
  static std::array<std::uint8_t, kStoreRun> run;
  std::uint32_t left = entry.size;
  while (left > 0) {
    const std::size_t want = std::min<std::size_t>(run.size(), left);
    const std::size_t got = ReadRunBytes(*entry.source, run.data(), want);
    if (got != 0) {
      crc = Crc32Buffer(crc, run.data(), got);
      if (sink) sink(run.data(), got);
    }
    left -= static_cast<std::uint32_t>(got);
    if (got < want) break;
  }
  shortRun = left > 0;
  return crc;
}

// False for damaged LH5 data.
bool ExpandLh5(SubfileEntry& entry, const ExpandedSink& sink, std::uint32_t& crc) {
  return DecodeSubfileLh5(entry, [&](const std::uint8_t* run, std::size_t count) {
           crc = Crc32Buffer(crc, run, count);
           if (sink) sink(run, count);
         }) == Lh5Status::kOk;
}

}  // namespace

VerifyResult ExpandVerified(SubfileEntry& entry, const ExpandedSink& sink) {
  std::uint32_t crc = kCrc32Preset;
  switch (entry.method) {
    case format::kMethodStore: {
      bool shortRun = false;
      crc = ExpandStored(entry, sink, shortRun);
      if (shortRun) return VerifyResult::kBadCrc;
      break;
    }
    case format::kMethodLh5:
      if (!ExpandLh5(entry, sink, crc)) return VerifyResult::kBadTable;
      break;
    default:
      return VerifyResult::kUnknownMethod;
  }
  return (crc ^ kCrc32Preset) == entry.crc ? VerifyResult::kGood : VerifyResult::kBadCrc;
}

}  // namespace qkyt
