// The LH5 method's constants, shared by the decoder and the compressor: an
// 8192-byte window, 510 literal-or-length symbols, 14 offset classes, code
// lengths of at most 16 bits, and how a block header writes its code
// lengths. Nothing else declares them.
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
// A canonical code of lengths up to kLh5MaxCodeLength, each code taken as a
// kLh5MaxCodeLength-bit number (its bits followed by zeros): a complete
// code's codes fill kLh5CodeSpace exactly, every code fits kLh5CodeMask, and
// kLh5CodeTopBit is its first bit.
constexpr std::uint32_t kLh5CodeSpace = std::uint32_t{1} << kLh5MaxCodeLength;
constexpr std::uint32_t kLh5CodeMask = kLh5CodeSpace - 1;
constexpr std::uint32_t kLh5CodeTopBit = kLh5CodeSpace >> 1;
constexpr unsigned kLh5BlockCountBits = 16;
constexpr unsigned kLh5CodeCountBits = 9;
constexpr unsigned kLh5OffsetCountBits = 4;
constexpr unsigned kLh5LengthCountBits = 5;
constexpr unsigned kLh5LengthSpecial = 3;  // a 2-bit zero run follows the third length
constexpr unsigned kLh5SmallSymbols =
    kLh5LengthSymbols > kLh5OffsetClasses ? kLh5LengthSymbols : kLh5OffsetClasses;

// A length of the two small codes (code-length and offset) is 3 bits below
// 7; the 3 bits 7 stand for 7 or more: one 1 bit for each further step,
// ended by a 0 bit.
constexpr unsigned kLh5SmallLengthBits = 3;
constexpr unsigned kLh5SmallLengthEscape = 7;
// The bits the longest length takes in this form (13): the 3 bits, a 1 bit
// for each step past 7 and the ending 0 bit. A reader that looks this far
// sees a length one over the longest, which it refuses.
constexpr unsigned kLh5SmallLengthMaxBits = kLh5SmallLengthBits + (kLh5MaxCodeLength - kLh5SmallLengthEscape) + 1;
// The zero run after the third code-length length: 0..3 zeros in 2 bits.
constexpr unsigned kLh5SpecialRunBits = 2;
// The literal-or-length lengths as code-length symbols: 0 is one zero
// length, 1 and 4 more bits are 3..18 zeros, 2 and 9 more bits are 20..531
// zeros, and a symbol from kLh5FirstLengthSymbol up is the length 1..16.
constexpr unsigned kLh5ShortRunBits = 4;
constexpr unsigned kLh5ShortRunMin = 3;
constexpr unsigned kLh5LongRunBits = kLh5CodeCountBits;
constexpr unsigned kLh5LongRunMin = 20;
constexpr unsigned kLh5FirstLengthSymbol = 3;

static_assert(kLh5CodeSymbols == 510 && kLh5LengthBias == 253);
static_assert(kLh5OffsetClasses == 14);
// A count field must be able to carry every symbol count of its code.
static_assert((1u << kLh5CodeCountBits) > kLh5CodeSymbols);
static_assert((1u << kLh5OffsetCountBits) > kLh5OffsetClasses);
static_assert((1u << kLh5LengthCountBits) > kLh5LengthSymbols);
// Offsets of the highest class reach the whole window.
static_assert((1u << (kLh5OffsetClasses - 1)) == kLh5WindowSize);
// Lengths 1..16 are sent as code-length symbols 3..18.
static_assert(kLh5LengthSymbols == kLh5MaxCodeLength + kLh5FirstLengthSymbol);
// One small length fits in the 16 bits a reader looks at once.
static_assert(kLh5SmallLengthMaxBits <= 16);
// A long run reaches over every literal-or-length length.
static_assert(kLh5LongRunMin + (1u << kLh5LongRunBits) - 1 >= kLh5CodeSymbols);

}  // namespace qkyt
