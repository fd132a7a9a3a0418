// The LH5 decoder: the byte supply and 64-bit bit buffer, the block header
// and its canonical lookup tables, and the code loop that writes literals
// and forward match copies into the flat output buffer.
#include "codec/lh5.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <ostream>

namespace qkyt {

namespace {

// The decoding tables' entries: a code length in the low byte and its
// symbol above it, or (length 0, value at least the symbol count) a tree
// node. The length comes first so that it can shift the bit buffer as it
// stands: a shift takes its count modulo 64, and lengths are at most 16.
constexpr std::uint32_t Entry(unsigned symbol, unsigned length) { return length | symbol << 8; }
constexpr unsigned SymbolOf(std::uint32_t entry) { return entry >> 8; }
constexpr unsigned LengthOf(std::uint32_t entry) { return entry & 0xFF; }
constexpr unsigned ShiftOf(std::uint32_t entry) { return entry & 63; }
static_assert(LengthOf(Entry(kLh5CodeSymbols * 2, kLh5MaxCodeLength)) == ShiftOf(Entry(0, kLh5MaxCodeLength)));

}  // namespace

void Lh5Decoder::Start(const Lh5Input& input, std::uint32_t size) {
  input_ = input;
  fetchLeft_ = input.bytes;
  toProduce_ = size;
  limitBits_ = (std::uint64_t{input.bytes} + kLh5PaddingBytes) * 8;
  inBase_ = 0;
  inPos_ = inEnd_ = inBuf_.data();
  inCheck_ = inEnd_;
  bitBuf_ = 0;
  bitCount_ = 0;
  blockLeft_ = 0;
  lastCount_ = 0;
  carried_ = 0;
  refusal_ = {};
  // A stream may refer to bytes before its start: it sees blanks, as with
  // the LHA decoders, never the previous stream.
  // The window is left as it was by a stream that did not move bytes into
  // it: most streams end within their first run.
  if (!windowBlank_) std::fill(out_.begin(), out_.begin() + kLh5WindowSize, kLh5WindowFill);
  windowBlank_ = true;
  blockStart_ = out_.data() + kLh5WindowSize;
}

void Lh5Decoder::StartAfter(const Lh5Input& input, std::uint32_t size, const std::uint8_t* history,
                            std::size_t count) {
  Start(input, size);
  count = std::min<std::size_t>(count, kLh5WindowSize);
  std::memcpy(blockStart_ - count, history, count);
  windowBlank_ = count == 0;
}

std::uint64_t Lh5Decoder::BitsUsed() const {
  return (inBase_ + static_cast<std::uint64_t>(inPos_ - inBuf_.data())) * 8 - bitCount_;
}

// Moves what is left of the input buffer to its front and appends the next
// bytes: from the supply while the stream has bytes, 0xFF for those it could
// not deliver, then zeros.
void Lh5Decoder::LoadInput() {
  const std::size_t left = static_cast<std::size_t>(inEnd_ - inPos_);
  std::memmove(inBuf_.data(), inPos_, left);
  inBase_ += static_cast<std::size_t>(inPos_ - inBuf_.data());
  std::uint8_t* fill = inBuf_.data() + left;
  std::uint8_t* const end = inBuf_.data() + kInputSize;
  if (fetchLeft_ != 0) {
    const std::size_t want = std::min<std::size_t>(fetchLeft_, static_cast<std::size_t>(end - fill));
    std::size_t got = input_.read != nullptr ? input_.read(input_.context, fill, want) : 0;
    if (got < want) {
      // A failed read: the rest of the stream reads as ones.
      std::fill(fill + got, fill + want, std::uint8_t{0xFF});
      got = want;
    }
    fetchLeft_ -= static_cast<std::uint32_t>(got);
    fill += got;
  }
  if (fetchLeft_ == 0) {
    // Enough zeros for a few refills: a real stream needs none of them, a
    // damaged one is stopped within its padding.
    const std::size_t zeros = std::min<std::size_t>(static_cast<std::size_t>(end - fill), kZeroRun);
    std::fill(fill, fill + zeros, std::uint8_t{0});
    fill += zeros;
  }
  inPos_ = inBuf_.data();
  inEnd_ = fill;
  // Loaded bytes beyond the limit can only be met past this point.
  const std::uint64_t limitBytes = limitBits_ / 8;
  const std::uint64_t endAt = inBase_ + static_cast<std::uint64_t>(inEnd_ - inBuf_.data());
  inCheck_ = endAt <= limitBytes ? inEnd_ : inBuf_.data() + (limitBytes - std::min(limitBytes, inBase_));
}

void Lh5Decoder::RefillSlow() {
  while (inEnd_ - inPos_ < 8) LoadInput();
  Refill();
}

Lh5Status Lh5Decoder::Refuse(Lh5Reason reason, Lh5Code code) {
  refusal_ = {reason, code};
  return StatusOf(reason);
}

bool Lh5Decoder::PastData() const {
  const std::uint64_t loaded = inBase_ + static_cast<std::uint64_t>(inPos_ - inBuf_.data());
  return loaded * 8 - bitCount_ > limitBits_;
}

struct Lh5Decoder::CodeEntries {
  static constexpr std::uint32_t Leaf(unsigned symbol, unsigned length) { return Entry(symbol, length); }
  static constexpr std::uint32_t Node(unsigned node) { return Entry(node, 0); }
  static constexpr unsigned NodeOf(std::uint32_t entry) { return SymbolOf(entry); }
  static constexpr std::uint32_t kNothing = Entry(0, 0);
};

struct Lh5Decoder::OffsetEntries {
  static constexpr std::uint32_t Leaf(unsigned cls, unsigned length) { return OffsetEntry(cls, length); }
  static constexpr std::uint32_t Node(unsigned node) { return kOffsetTree | node << 16; }
  static constexpr unsigned NodeOf(std::uint32_t entry) { return entry >> 16; }
  static constexpr std::uint32_t kNothing = OffsetEntry(0, 0);
};

template <typename Kind>
Lh5Status Lh5Decoder::BuildTable(const UsedLengths& lengths, const std::uint8_t* len, unsigned nchar,
                                 unsigned tbits, std::uint32_t* table, std::uint16_t* left, std::uint16_t* right,
                                 Lh5Code code) {
  constexpr unsigned kBits = kLh5MaxCodeLength;
  const std::size_t tableSize = std::size_t{1} << tbits;
  // The sum is counted in full, so an over-full code cannot wrap around to
  // look complete.
  std::uint32_t space = 0;
  for (unsigned k = 1; k <= kBits; ++k) space += std::uint32_t{lengths.count[k]} << (kBits - k);
  if (space == 0) {
    // No symbol has a length: a code that codes nothing. No valid stream
    // uses it; it reads as symbol 0 without bits.
    std::fill(table, table + tableSize, Kind::kNothing);
    return Lh5Status::kOk;
  }
  if (space != kLh5CodeSpace) return Refuse(space > kLh5CodeSpace ? Lh5Reason::kOverFull : Lh5Reason::kIncomplete, code);

  // The symbols in code order: by length, and by symbol within a length.
  std::array<std::uint16_t, kBits + 2> next{};
  for (unsigned k = 1; k <= kBits; ++k) next[k + 1] = static_cast<std::uint16_t>(next[k] + lengths.count[k]);
  std::uint16_t sorted[kLh5CodeSymbols];
  for (unsigned j = 0; j < lengths.used; ++j) {
    const unsigned symbol = lengths.symbols[j];
    sorted[next[len[symbol]]++] = static_cast<std::uint16_t>(symbol);
  }

  // A code of l <= tbits bits owns the 2^(tbits - l) entries that start
  // with it, and the codes of one length follow each other: the short codes
  // fill the table from its start, one run after another.
  std::uint32_t* fill = table;
  const std::uint16_t* symbol = sorted;
  for (unsigned l = 1; l <= tbits; ++l) {
    const std::size_t run = tableSize >> l;
    for (unsigned j = lengths.count[l]; j != 0; --j) {
      const std::uint32_t entry = Kind::Leaf(*symbol++, l);
      if (run >= 4) {
        for (std::size_t k = 0; k < run; k += 4) {
          fill[k] = entry;
          fill[k + 1] = entry;
          fill[k + 2] = entry;
          fill[k + 3] = entry;
        }
      } else {
        for (std::size_t k = 0; k < run; ++k) fill[k] = entry;
      }
      fill += run;
    }
  }
  if (symbol == sorted + lengths.used) return Lh5Status::kOk;

  // The longer codes: the entry of their first tbits bits holds a tree
  // node, and the tree the rest of their bits. A complete code over nchar
  // symbols has at most nchar - 1 inner nodes, numbered nchar .. 2 * nchar - 2.
  std::fill(fill, table + tableSize, 0u);
  const unsigned shift = kBits - tbits;
  std::uint32_t code16 = static_cast<std::uint32_t>(fill - table) << shift;
  unsigned avail = nchar;
  // The bit of a code that follows its first tbits bits.
  const unsigned mask = kLh5CodeTopBit >> tbits;
  for (unsigned l = tbits + 1; l <= kBits; ++l) {
    for (unsigned j = lengths.count[l]; j != 0; --j) {
      const unsigned ch = *symbol++;
      std::uint32_t k = code16;
      code16 += std::uint32_t{1} << (kBits - l);
      std::uint32_t& slot = table[k >> shift];
      if (slot == 0) {
        left[avail] = right[avail] = 0;
        slot = Kind::Node(avail++);
      }
      unsigned node = Kind::NodeOf(slot);
      for (unsigned i = l - tbits;;) {
        std::uint16_t& child = (k & mask) ? right[node] : left[node];
        k = (k << 1) & kLh5CodeMask;
        if (--i == 0) {
          child = static_cast<std::uint16_t>(ch);
          break;
        }
        if (child == 0) {
          left[avail] = right[avail] = 0;
          child = static_cast<std::uint16_t>(avail++);
        }
        node = child;
      }
    }
  }
  return Lh5Status::kOk;
}

template <typename Kind>
Lh5Status Lh5Decoder::BuildSmallTable(unsigned nn, std::uint32_t* table, Lh5Code code) {
  UsedLengths lengths;
  for (unsigned ch = 0; ch < nn; ++ch) {
    const unsigned l = smallLen_[ch];
    if (l > kLh5MaxCodeLength) return Refuse(Lh5Reason::kLengthOverLimit, code);
    if (l != 0) {
      ++lengths.count[l];
      lengths.symbols[lengths.used++] = static_cast<std::uint16_t>(ch);
    }
  }
  return BuildTable<Kind>(lengths, smallLen_.data(), nn, kSmallLookupBits, table, smallLeft_.data(),
                          smallRight_.data(), code);
}

std::uint32_t Lh5Decoder::OffsetSlow(std::uint64_t bits, std::uint32_t entry) const {
  unsigned j = entry >> 16;
  std::uint64_t m = std::uint64_t{1} << (63 - kSmallLookupBits);
  while (j >= kLh5OffsetClasses) {
    j = (bits & m) ? smallRight_[j] : smallLeft_[j];
    m >>= 1;
  }
  return OffsetEntry(j, smallLen_[j]);
}

Lh5Status Lh5Decoder::ReadSmallLengths(unsigned nn, unsigned width, int special, Lh5Code code,
                                       unsigned& single) {
  single = kNoSingle;
  const unsigned n = Take(width);
  if (n == 0) {
    const unsigned c = Take(width);
    if (c >= nn) return Refuse(Lh5Reason::kSingleOutOfRange, code);
    single = c;
    return Lh5Status::kOk;
  }
  if (n > nn) return Refuse(Lh5Reason::kCountOverSymbols, code);
  unsigned i = 0;
  while (i < n) {
    Refill();
    unsigned c = Peek(kLh5SmallLengthBits);
    if (c == kLh5SmallLengthEscape) {
      // A length of 7 or more: a 1 bit for each further step, ended by a 0
      // bit; looked for as far as the longest length's bits reach.
      for (unsigned bit = kLh5SmallLengthBits; bit < kLh5SmallLengthMaxBits && ((bitBuf_ >> (63 - bit)) & 1) != 0;
           ++bit) {
        ++c;
      }
    }
    if (c > kLh5MaxCodeLength) return Refuse(Lh5Reason::kEscapeTooLong, code);
    // The escape's further 1 bits and its ending 0 bit.
    Skip(c < kLh5SmallLengthEscape ? kLh5SmallLengthBits : kLh5SmallLengthBits + (c - kLh5SmallLengthEscape) + 1);
    smallLen_[i++] = static_cast<std::uint8_t>(c);
    if (static_cast<int>(i) == special) {
      const unsigned z = Take(kLh5SpecialRunBits);
      if (i + z > nn) return Refuse(Lh5Reason::kZeroRunOverSymbols, code);
      for (unsigned k = 0; k < z; ++k) smallLen_[i++] = 0;
    }
  }
  std::fill(smallLen_.begin() + i, smallLen_.end(), std::uint8_t{0});
  return Lh5Status::kOk;
}

Lh5Status Lh5Decoder::ReadCodeLengths() {
  const unsigned n = Take(kLh5CodeCountBits);
  if (n == 0) {
    const unsigned c = Take(kLh5CodeCountBits);
    if (c >= kLh5CodeSymbols) return Refuse(Lh5Reason::kSingleOutOfRange, Lh5Code::kLiteral);
    codeTable_.fill(Entry(c, 0));
    return Lh5Status::kOk;
  }
  if (n > kLh5CodeSymbols) return Refuse(Lh5Reason::kCountOverSymbols, Lh5Code::kLiteral);
  // The bit buffer in locals while the lengths are stored (byte stores
  // could otherwise alias it).
  std::uint64_t bits = bitBuf_;
  unsigned have = bitCount_;
  const std::uint8_t* in = inPos_;
  const std::uint8_t* inLimit = inEnd_;
  const auto save = [&] {
    bitBuf_ = bits;
    bitCount_ = have;
    inPos_ = in;
  };
  const auto refill = [&] {
    if (inLimit - in >= 8) [[likely]] {
      LoadWord(bits, have, in);
    } else {
      save();
      RefillSlow();
      bits = bitBuf_;
      have = bitCount_;
      in = inPos_;
      inLimit = inEnd_;
    }
  };
  UsedLengths lengths;
  unsigned i = 0;
  while (i < n) {
    // A code-length code takes at most 16 bits and a zero run's count 9
    // more: one refill serves both.
    refill();
    const std::uint32_t e = smallTable_[bits >> (64 - kSmallLookupBits)];
    unsigned c = SymbolOf(e);
    unsigned taken = LengthOf(e);
    if (c >= kLh5LengthSymbols) [[unlikely]] {
      std::uint64_t m = std::uint64_t{1} << (63 - kSmallLookupBits);
      while (c >= kLh5LengthSymbols) {
        c = (bits & m) ? smallRight_[c] : smallLeft_[c];
        m >>= 1;
      }
      taken = smallLen_[c];
    }
    bits <<= taken;
    have -= taken;
    if (c >= kLh5FirstLengthSymbol) {
      const unsigned l = c - (kLh5FirstLengthSymbol - 1);
      codeLen_[i] = static_cast<std::uint8_t>(l);
      ++lengths.count[l];
      lengths.symbols[lengths.used++] = static_cast<std::uint16_t>(i);
      ++i;
      continue;
    }
    unsigned run = 1;
    if (c != 0) {
      const unsigned width = c == 1 ? kLh5ShortRunBits : kLh5LongRunBits;
      run = static_cast<unsigned>(bits >> (64 - width)) + (c == 1 ? kLh5ShortRunMin : kLh5LongRunMin);
      bits <<= width;
      have -= width;
    }
    if (i + run > kLh5CodeSymbols) {
      save();
      return Refuse(Lh5Reason::kZeroRunOverSymbols, Lh5Code::kLiteral);
    }
    i += run;
  }
  save();
  return BuildTable<CodeEntries>(lengths, codeLen_.data(), kLh5CodeSymbols, kCodeLookupBits, codeTable_.data(),
                                 codeLeft_.data(), codeRight_.data(), Lh5Code::kLiteral);
}

Lh5Status Lh5Decoder::ReadBlockHeader() {
  // A count of 0 stands for 65536 codes.
  const unsigned count = Take(kLh5BlockCountBits);
  blockLeft_ = count == 0 ? 0x10000u : count;
  unsigned single = kNoSingle;
  Lh5Status st =
      ReadSmallLengths(kLh5LengthSymbols, kLh5LengthCountBits, kLh5LengthSpecial, Lh5Code::kCodeLength, single);
  if (st == Lh5Status::kOk) {
    if (single != kNoSingle) {
      smallTable_.fill(Entry(single, 0));
    } else {
      st = BuildSmallTable<CodeEntries>(kLh5LengthSymbols, smallTable_.data(), Lh5Code::kCodeLength);
    }
  }
  if (st == Lh5Status::kOk) st = ReadCodeLengths();
  if (st == Lh5Status::kOk) st = ReadSmallLengths(kLh5OffsetClasses, kLh5OffsetCountBits, -1, Lh5Code::kOffset, single);
  if (st == Lh5Status::kOk) {
    if (single != kNoSingle) {
      offsetTable_.fill(OffsetEntry(single, 0));
    } else {
      st = BuildSmallTable<OffsetEntries>(kLh5OffsetClasses, offsetTable_.data(), Lh5Code::kOffset);
    }
  }
  if (st == Lh5Status::kOk && PastData()) st = Refuse(Lh5Reason::kHeaderPastData);
  return st;
}

Lh5Status Lh5Decoder::Fill(const std::uint8_t*& run, std::size_t& count) {
  if (lastCount_ != 0 && toProduce_ != 0) {
    // The window for this block: the last 8192 bytes before it, and the
    // bytes of a match that ran past the last block.
    std::memmove(out_.data(), blockStart_ + lastCount_ - kLh5WindowSize, kLh5WindowSize + carried_);
    windowBlank_ = false;
    lastCount_ = 0;
  }
  run = blockStart_;
  count = 0;
  if (toProduce_ == 0) return Lh5Status::kOk;
  const std::size_t target = std::min<std::size_t>(toProduce_, kBlockSize);
  std::uint8_t* out = blockStart_ + carried_;
  std::uint8_t* const end = blockStart_ + target;
  // The bit buffer lives in locals while codes are decoded: stores of
  // output bytes could otherwise alias it.
  std::uint64_t bits = bitBuf_;
  unsigned have = bitCount_;
  const std::uint8_t* in = inPos_;
  const std::uint8_t* inLimit = inEnd_;
  const std::uint8_t* inCheck = inCheck_;
  // While the input position is eight bytes before this, a refill has its
  // bytes at hand and stays within the bytes that need no check.
  const auto fastEndOf = [&] { return std::min(inLimit, inCheck + 1); };
  const std::uint8_t* fastEnd = fastEndOf();
  std::uint32_t blockLeft = blockLeft_;
  const auto save = [&] {
    bitBuf_ = bits;
    bitCount_ = have;
    inPos_ = in;
    blockLeft_ = blockLeft;
  };
  const auto load = [&] {
    bits = bitBuf_;
    have = bitCount_;
    in = inPos_;
    inLimit = inEnd_;
    inCheck = inCheck_;
    fastEnd = fastEndOf();
    blockLeft = blockLeft_;
  };
  const auto refillFrom = [&] { LoadWord(bits, have, in); };
  // Tops the buffer up to at least 56 bits; without a branch while eight
  // input bytes are at hand.
  const auto refill = [&] {
    if (inLimit - in >= 8) [[likely]] {
      refillFrom();
    } else {
      save();
      RefillSlow();
      load();
    }
  };
  // The same after a code, and false when the codes so far used more bits
  // than the stream and its padding hold: one test while far from both the
  // end of the loaded bytes and the limit.
  const auto refillChecked = [&] {
    if (fastEnd - in >= 8) [[likely]] {
      refillFrom();
      return true;
    }
    refill();
    if (in <= inCheck) return true;
    save();
    return !PastData();
  };
  const auto lookup = [&] { return codeTable_[bits >> (64 - kCodeLookupBits)]; };
  // Every code starts with at least 56 bits held and its table entry looked
  // up: a code takes at most 16 bits, a match with its offset at most 44,
  // so the next code's first 12 bits are there before the refill and its
  // entry is fetched while the last one's bytes are written.
  refill();
  std::uint32_t e = lookup();
  while (out < end) {
    if (blockLeft == 0) [[unlikely]] {
      save();
      const Lh5Status st = ReadBlockHeader();
      if (st != Lh5Status::kOk) return st;
      load();
      refill();
      e = lookup();
    }
    --blockLeft;
    unsigned c = SymbolOf(e);
    // The offset class's entry for a match, fetched before the literal test
    // so that a match the processor did not foresee finds it at hand.
    std::uint32_t oe = offsetTable_[(bits << ShiftOf(e)) >> (64 - kSmallLookupBits)];
    if (c < kLh5Literals) [[likely]] {
      bits <<= ShiftOf(e);
      have -= LengthOf(e);
      *out++ = static_cast<std::uint8_t>(c);
      e = lookup();
      if (!refillChecked()) [[unlikely]] return Refuse(Lh5Reason::kLiteralsPastData);
      continue;
    }
    if (c >= kLh5CodeSymbols) [[unlikely]] {
      // A code longer than the table's width: the rest of it from the tree.
      std::uint64_t m = std::uint64_t{1} << (63 - kCodeLookupBits);
      while (c >= kLh5CodeSymbols) {
        c = (bits & m) ? codeRight_[c] : codeLeft_[c];
        m >>= 1;
      }
      bits <<= codeLen_[c];
      have -= codeLen_[c];
      oe = offsetTable_[bits >> (64 - kSmallLookupBits)];
      if (c < kLh5Literals) {
        // A literal found in the tree is checked as a match is.
        *out++ = static_cast<std::uint8_t>(c);
        e = lookup();
        if (!refillChecked()) [[unlikely]] return Refuse(Lh5Reason::kMatchPastData);
        continue;
      }
    } else {
      bits <<= ShiftOf(e);
      have -= LengthOf(e);
    }
    const unsigned matchLength = c - kLh5LengthBias;
    if (oe & kOffsetTree) [[unlikely]] oe = OffsetSlow(bits, oe);
    // The offset class's code and its extra bits in one: class k >= 1
    // covers offsets 2^(k-1) .. 2^k - 1, and the copy starts offset + 1
    // bytes back.
    const unsigned taken = OffsetBitsOf(oe);
    const unsigned extra = OffsetExtraOf(oe);
    const std::size_t distance =
        OffsetBaseOf(oe) + (static_cast<unsigned>((bits >> (63 - taken)) >> 1) & ((1u << extra) - 1));
    bits <<= taken;
    have -= taken;
    e = lookup();
    if (!refillChecked()) [[unlikely]] return Refuse(Lh5Reason::kMatchPastData);
    const std::uint8_t* from = out - distance;
    std::uint8_t* to = out;
    out += matchLength;
    if (distance >= 16) [[likely]] {
      // Whole 16-byte pieces, two at least; the last may run into the slack
      // behind the block.
      std::memcpy(to, from, 16);
      std::memcpy(to + 16, from + 16, 16);
      for (to += 32, from += 32; to < out; to += 16, from += 16) std::memcpy(to, from, 16);
    } else if (distance >= 8) {
      do {
        std::memcpy(to, from, 8);
        to += 8;
        from += 8;
      } while (to < out);
    } else if (distance == 1) {
      std::memset(to, *from, matchLength);
    } else {
      // A match overlapping the bytes it produces repeats them.
      for (; to < out; ++to, ++from) *to = *from;
    }
  }
  save();
  count = target;
  lastCount_ = target;
  toProduce_ -= static_cast<std::uint32_t>(target);
  carried_ = static_cast<std::size_t>(out - end);
  return Lh5Status::kOk;
}

namespace {

}  // namespace

const char* Lh5ReasonName(Lh5Reason reason) {
  switch (reason) {
    case Lh5Reason::kNone: return "kNone";
    case Lh5Reason::kSingleOutOfRange: return "kSingleOutOfRange";
    case Lh5Reason::kCountOverSymbols: return "kCountOverSymbols";
    case Lh5Reason::kEscapeTooLong: return "kEscapeTooLong";
    case Lh5Reason::kZeroRunOverSymbols: return "kZeroRunOverSymbols";
    case Lh5Reason::kLengthOverLimit: return "kLengthOverLimit";
    case Lh5Reason::kOverFull: return "kOverFull";
    case Lh5Reason::kIncomplete: return "kIncomplete";
    case Lh5Reason::kHeaderPastData: return "kHeaderPastData";
    case Lh5Reason::kLiteralsPastData: return "kLiteralsPastData";
    case Lh5Reason::kMatchPastData: return "kMatchPastData";
  }
  return "?";
}

const char* Lh5CodeName(Lh5Code code) {
  switch (code) {
    case Lh5Code::kNone: return "kNone";
    case Lh5Code::kCodeLength: return "kCodeLength";
    case Lh5Code::kLiteral: return "kLiteral";
    case Lh5Code::kOffset: return "kOffset";
  }
  return "?";
}

std::ostream& operator<<(std::ostream& os, const Lh5Refusal& refusal) {
  return os << "{" << Lh5ReasonName(refusal.reason) << ", " << Lh5CodeName(refusal.code) << "}";
}

std::size_t Lh5ReadMemory(void* context, std::uint8_t* out, std::size_t n) {
  auto& in = *static_cast<Lh5MemoryInput*>(context);
  const std::size_t k = std::min(n, in.left);
  std::memcpy(out, in.next, k);
  in.next += k;
  in.left -= k;
  return k;
}

Lh5Status Lh5DecodeMemory(const std::uint8_t* data, std::size_t bytes, std::uint32_t size,
                          std::vector<std::uint8_t>& out, Lh5Refusal* refusal) {
  out.clear();
  auto decoder = std::make_unique<Lh5Decoder>();
  Lh5MemoryInput in{data, bytes};
  Lh5Input input;
  input.read = Lh5ReadMemory;
  input.context = &in;
  input.bytes = static_cast<std::uint32_t>(std::min<std::size_t>(bytes, 0xFFFFFFFFu));
  decoder->Start(input, size);
  out.reserve(size);
  for (;;) {
    const std::uint8_t* run = nullptr;
    std::size_t count = 0;
    const Lh5Status st = decoder->Fill(run, count);
    if (st != Lh5Status::kOk || count == 0) {
      if (refusal != nullptr) *refusal = decoder->Refusal();
      return st;
    }
    out.insert(out.end(), run, run + count);
  }
}

}  // namespace qkyt
