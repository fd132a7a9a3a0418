// Status words: the outcome of every archive, subfile and command routine.
//
// A Status is 16 bits: bit 15 marks a failure, bits 8-14 name the routine,
// bits 0-7 are the code within that routine. Plain success of routine r is
// r << 8. A word with bit 15 clear and a nonzero code is a condition, not a
// failure (0x0401: no further subfile).
#pragma once

#include <cstdint>
#include <string>

namespace qkyt {

using Status = std::uint16_t;

constexpr Status kErrorBit = 0x8000;

constexpr bool IsError(Status s) { return (s & kErrorBit) != 0; }
constexpr Status MakeStatus(unsigned routine, unsigned code, bool error) {
  return static_cast<Status>((error ? kErrorBit : 0) | ((routine & 0x7F) << 8) | (code & 0xFF));
}

// The one-line message for any 16-bit value, at most 50 characters, e.g.
// " (0006) Bad KYT header" or " (0801) ERR from GetCmds, Code=1".
std::string StatusText(Status s);

// The write slot of every bit source: reports an internal fault with
// ShowError and returns -1.
int WriteErrorRoutine();

}  // namespace qkyt
