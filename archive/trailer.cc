#include "archive/trailer.h"

#include <cstdint>

namespace qkyt {

namespace {

constexpr int kNul = 0x00;
constexpr int kCtrlZ = 0x1A;

}  // namespace

bool DataFollowsEnd(ArchiveHandle& handle) {
  Stream* input = handle.bits.input;
  const TranslationTable* table = handle.bits.table;
  if (!handle.atEnd || input == nullptr || table == nullptr) return false;
  for (int b = ReadStreamByte(*input); b >= 0; b = ReadStreamByte(*input)) {
    if (b == kNul || b == kCtrlZ) continue;
    // A byte of the table's first half is a symbol or the escape byte.
    if ((*table)[static_cast<std::size_t>(b)] >= 0) return true;
  }
  return false;
}

}  // namespace qkyt
