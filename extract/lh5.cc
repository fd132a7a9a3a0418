// The LH5 decoder's main loop: codes of the current block turned into
// literal bytes and window copies, handed on one window run at a time.
#include "extract/lh5.h"

#include <algorithm>

#include "extract/expand.h"

namespace qkyt {

thread_local Lh5State Lh5;

void Lh5Start() {
  Lh5.bitWindow = 0;
  Lh5.spareByte = 0;
  Lh5.spareCount = 0;
  Lh5SkipBits(16);
  Lh5.blockCount = 0;
  Lh5.copyLeft = 0;
  Lh5.copyFrom = 0;
  // A stream may refer to bytes before its start: it sees blanks, as with
  // the LHA decoders, never the previous subfile.
  Lh5.window.fill(kLh5WindowFill);
}

namespace {

// The decoding steps, inlined into the fill loop.
inline std::uint16_t NextCode() {
  if (Lh5.blockCount == 0) {
    Lh5.blockCount = static_cast<std::uint16_t>(Lh5TakeBits(kLh5BlockCountBits));
    Lh5ReadSmallLengths(kLh5LengthSymbols, kLh5LengthCountBits, kLh5LengthSpecial);
    Lh5ReadCodeLengths();
    Lh5ReadSmallLengths(kLh5OffsetClasses, kLh5OffsetCountBits, -1);
  }
  // A header count of 0 stands for 65536 codes.
  --Lh5.blockCount;
  const unsigned j = Lh5WalkTree(Lh5.codeTable[Lh5.bitWindow >> (16 - kLh5CodeLookupBits)],
                                 kLh5CodeSymbols, 1u << (15 - kLh5CodeLookupBits));
  Lh5SkipBits(Lh5.codeLen[j]);
  return static_cast<std::uint16_t>(j);
}

inline std::uint16_t NextOffset() {
  const unsigned j = Lh5WalkTree(Lh5.smallTable[Lh5.bitWindow >> (16 - kLh5SmallLookupBits)],
                                 kLh5OffsetClasses, 1u << (15 - kLh5SmallLookupBits));
  Lh5SkipBits(Lh5.smallLen[j]);
  if (j == 0) return 0;
  // Class k >= 1 covers 2^(k-1) .. 2^k - 1.
  return static_cast<std::uint16_t>((1u << (j - 1)) + Lh5TakeBits(j - 1));
}

}  // namespace

std::uint16_t Lh5NextCode() { return NextCode(); }

std::uint16_t Lh5NextOffset() { return NextOffset(); }

void Lh5Fill(std::uint16_t count, std::uint8_t* window) {
  // Never more than the window holds; nothing at all for a count of 0.
  if (count == 0) return;
  if (count > kLh5WindowSize) count = kLh5WindowSize;
  unsigned r = 0;
  unsigned from = Lh5.copyFrom;
  // Bytes of the current match still to copy; never negative, so a long run
  // of calls cannot wrap it around.
  unsigned left = static_cast<unsigned>(std::max<int>(Lh5.copyLeft, 0));
  for (;;) {
    if (left != 0) {
      // The copy stops at the end of this fill; its source wraps at the
      // window's end. Byte by byte, so that a match overlapping the bytes
      // it produces repeats them.
      const unsigned n = std::min(left, count - r);
      left -= n;
      const std::uint8_t* src = window + from;
      std::uint8_t* dst = window + r;
      if (from + n <= kLh5WindowSize) {
        for (unsigned i = 0; i < n; ++i) dst[i] = src[i];
        from = (from + n) & kLh5WindowMask;
      } else {
        for (unsigned i = 0; i < n; ++i) {
          dst[i] = window[from];
          from = (from + 1) & kLh5WindowMask;
        }
      }
      r += n;
      if (r == count) {
        Lh5.copyFrom = static_cast<std::uint16_t>(from);
        Lh5.copyLeft = static_cast<std::int16_t>(left);
        return;
      }
    }
    const unsigned c = NextCode();
    if (c < kLh5Literals) {
      window[r++] = static_cast<std::uint8_t>(c);
      if (r == count) {
        Lh5.copyFrom = static_cast<std::uint16_t>(from);
        Lh5.copyLeft = 0;
        return;
      }
      continue;
    }
    left = c - kLh5LengthBias;
    from = (r - NextOffset() - 1) & kLh5WindowMask;
  }
}

int Lh5ExpandTo(SubfileEntry& entry, const Lh5Sink& sink, Lh5BadTableHook onBadTable) {
  Lh5.entry = &entry;
  Lh5.onBadTable = onBadTable;
  // Counted in 64 bits so that the largest bit counts round up correctly.
  Lh5.bytesToFetch = static_cast<std::uint32_t>((std::uint64_t{entry.dataBits} + 7) >> 3);
  Lh5.bytesToProduce = entry.size;
  Lh5Start();
  while (Lh5.bytesToProduce != 0) {
    const std::uint32_t n = std::min<std::uint32_t>(Lh5.bytesToProduce, kLh5WindowSize);
    Lh5Fill(static_cast<std::uint16_t>(n), Lh5.window.data());
    sink(Lh5.window.data(), n);
    Lh5.bytesToProduce -= n;
  }
  return 1;
}

int Lh5Expand(SubfileEntry& entry) {
  return Lh5ExpandTo(entry, [&entry](const std::uint8_t* run, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) PutExpandedByte(run[i], entry);
  });
}

}  // namespace qkyt
