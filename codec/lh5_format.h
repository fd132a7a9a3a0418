// The LH5 method's constants, shared by the reader's decoder and the
// writer's compressor: an 8192-byte window, 510 literal-or-length symbols,
// 14 offset classes, code lengths of at most 16 bits.
#pragma once

#include <cstdint>

namespace qkyt {

constexpr unsigned kLh5WindowBits = 13;
constexpr unsigned kLh5WindowSize = 1u << kLh5WindowBits;  // 8192
constexpr unsigned kLh5WindowMask = kLh5WindowSize - 1;
// What the window holds before a stream's first byte.
constexpr std::uint8_t kLh5WindowFill = ' ';
constexpr unsigned kLh5MinMatch = 3;
constexpr unsigned kLh5MaxMatch = 256;
constexpr unsigned kLh5Literals = 256;
// Literal bytes, then one symbol per match length.
constexpr unsigned kLh5CodeSymbols = kLh5Literals + kLh5MaxMatch - kLh5MinMatch + 1;  // 510
constexpr unsigned kLh5LengthBias = kLh5Literals - kLh5MinMatch;                  // 253
constexpr unsigned kLh5OffsetClasses = kLh5WindowBits + 1;                       // 14
constexpr unsigned kLh5LengthSymbols = 19;  // lengths 0 (three zero-run forms), 1..16 as 3..18
constexpr unsigned kLh5MaxCodeLength = 16;
constexpr unsigned kLh5BlockCountBits = 16;
constexpr unsigned kLh5CodeCountBits = 9;
constexpr unsigned kLh5OffsetCountBits = 4;
constexpr unsigned kLh5LengthCountBits = 5;
constexpr unsigned kLh5LengthSpecial = 3;  // a 2-bit zero run follows the third length
constexpr unsigned kLh5SmallSymbols =
    kLh5LengthSymbols > kLh5OffsetClasses ? kLh5LengthSymbols : kLh5OffsetClasses;

static_assert(kLh5CodeSymbols == 510 && kLh5LengthBias == 253);
static_assert(kLh5OffsetClasses == 14);
// A count field must be able to carry every symbol count of its code.
static_assert((1u << kLh5CodeCountBits) > kLh5CodeSymbols);
static_assert((1u << kLh5OffsetCountBits) > kLh5OffsetClasses);
static_assert((1u << kLh5LengthCountBits) > kLh5LengthSymbols);
// Offsets of the highest class reach the whole window.
static_assert((1u << (kLh5OffsetClasses - 1)) == kLh5WindowSize);
// Lengths 1..16 are sent as code-length symbols 3..18.
static_assert(kLh5LengthSymbols == kLh5MaxCodeLength + 3);

}  // namespace qkyt
