#include "archive/trailer.h"

#include <cstdint>
#include <cstring>

namespace qkyt {

namespace {

constexpr int kNul = 0x00;
constexpr int kCtrlZ = 0x1A;

}  // namespace

bool DataFollowsEnd(ArchiveHandle& handle) {
  Stream* input = handle.bits.input;
  const TranslationTable* table = handle.bits.table;
  if (!handle.atEnd || input == nullptr || table == nullptr) return false;
  // A byte of the table's first half is a symbol or the escape byte.
  auto isData = [&](int b) { return b != kNul && b != kCtrlZ && (*table)[static_cast<std::size_t>(b)] >= 0; };
  constexpr std::size_t kMagicSize = sizeof kRecoveryRecordMagic - 1;
  for (int b = ReadStreamByte(*input); b >= 0; b = ReadStreamByte(*input)) {
    if (b == kNul || b == kCtrlZ) continue;
    if (b != kRecoveryRecordMagic[0]) {
      if (isData(b)) return true;
      continue;
    }
    // Perhaps a recovery record: the bytes read to tell are checked as any other.
    std::uint8_t seen[kMagicSize] = {static_cast<std::uint8_t>(b)};
    std::size_t n = 1;
    for (int next; n < kMagicSize && (next = ReadStreamByte(*input)) >= 0; ++n) seen[n] = static_cast<std::uint8_t>(next);
    if (n == kMagicSize && std::memcmp(seen, kRecoveryRecordMagic, kMagicSize) == 0) return false;
    for (std::size_t i = 0; i < n; ++i)
      if (isData(seen[i])) return true;
  }
  return false;
}

}  // namespace qkyt
