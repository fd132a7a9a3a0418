// Expansion into a sink with the CRC-32 checked, damaged LH5 data reported
// as a result instead of ending the program.
#include "extract/verify.h"

#include <array>

#include "extract/crc32.h"
#include "extract/lh5.h"

namespace qkyt {

namespace {

constexpr std::uint8_t kMethodStore = 0;
constexpr std::uint8_t kMethodLh5 = 1;
constexpr std::uint32_t kCrcPreset = 0xFFFFFFFFu;
constexpr std::size_t kStoreRun = 4096;

// Thrown by the decoder's damaged-table hook to leave the decoder.
struct DamagedLh5 {};

void LeaveDecoder() { throw DamagedLh5{}; }

std::uint32_t CrcOfRun(std::uint32_t crc, const std::uint8_t* run, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) crc = Crc32Update(crc, run[i]);
  return crc;
}

std::uint32_t ExpandStored(SubfileEntry& entry, const ExpandedSink& sink) {
  std::uint32_t crc = kCrcPreset;
  std::array<std::uint8_t, kStoreRun> run;
  std::size_t used = 0;
  const auto hand = [&] {
    crc = CrcOfRun(crc, run.data(), used);
    if (sink) sink(run.data(), used);
    used = 0;
  };
  for (int v = ReadBits(*entry.source, 8); v != -1; v = ReadBits(*entry.source, 8)) {
    run[used++] = static_cast<std::uint8_t>(v);
    if (used == run.size()) hand();
  }
  if (used != 0) hand();
  return crc;
}

}  // namespace

VerifyResult ExpandVerified(SubfileEntry& entry, const ExpandedSink& sink) {
  std::uint32_t crc = kCrcPreset;
  switch (entry.method) {
    case kMethodStore:
      crc = ExpandStored(entry, sink);
      break;
    case kMethodLh5:
      try {
        Lh5ExpandTo(
            entry,
            [&](const std::uint8_t* run, std::size_t count) {
              crc = CrcOfRun(crc, run, count);
              if (sink) sink(run, count);
            },
            LeaveDecoder);
      } catch (const DamagedLh5&) {
        return VerifyResult::kBadTable;
      }
      break;
    default:
      return VerifyResult::kUnknownMethod;
  }
  return (crc ^ kCrcPreset) == entry.crc ? VerifyResult::kGood : VerifyResult::kBadCrc;
}

}  // namespace qkyt
