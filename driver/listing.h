// The directory listing of List and ListMore: the boxed header, the
// "PATH=" lines, one line per subfile and the totals. Texts are code page
// 437, a data line holding a host-text name is host text (TextCode); the
// caller writes them with ShowListLine.
#pragma once

#include <cstdint>
#include <string>

#include "console/messages.h"
#include "extract/subfile.h"

namespace qkyt {

// Four lines of 79 characters, each ended by "\n".
std::string ListingHeader();

// The saving in percent: 0 for an empty subfile, and 0 when the stored data
// is larger than the subfile (there is no saving).
int SavingPercent(std::uint64_t size, std::uint64_t storedBytes);

// "STORE" or "LH5  "; an unknown method is shown as "?????".
const char* MethodName(std::uint8_t method);

// One data line: the name part, sizes, saving, method, time, type, CRC and
// longest line. The name is padded to 12 characters: bytes of a kCp437
// name, characters as shown of a kHost one.
std::string ListingLine(const std::string& namePart, const SubfileInfo& info, TextCode code = TextCode::kCp437);

struct ListingTotals {
  std::uint64_t size = 0;         // 64 bits: many subfiles of up to 4 GiB each
  std::uint64_t storedBytes = 0;
  int files = 0;
};

// The dashed line and the totals line; a sum wider than its column of 8
// widens it.
std::string TotalsText(const ListingTotals& totals);

}  // namespace qkyt
