#include "codec/lh5_block.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "codec/lh5_huffman.h"

namespace qkyt::tools {

namespace {

constexpr int kCodeLengthCountBits = static_cast<int>(kLh5LengthCountBits);
constexpr int kLiteralCountBits = static_cast<int>(kLh5CodeCountBits);
constexpr int kOffsetCountBits = static_cast<int>(kLh5OffsetCountBits);
// A 2-bit zero run follows the third code-length length.
constexpr int kCodeLengthSpecial = static_cast<int>(kLh5LengthSpecial);
constexpr int kBlockCountBits = static_cast<int>(kLh5BlockCountBits);
static_assert(kCodeLengthSymbols < (1 << kCodeLengthCountBits));
static_assert(kLiteralSymbols < (1 << kLiteralCountBits));
static_assert(kOffsetClasses < (1 << kOffsetCountBits));

// Zero runs of the literal-or-length lengths: symbol 0 is one zero,
// symbol 1 with 4 bits is 3..18 zeros, symbol 2 with 9 bits is 20..531.
constexpr int kShortRunMin = static_cast<int>(kLh5ShortRunMin);
constexpr int kShortRunBits = static_cast<int>(kLh5ShortRunBits);
constexpr int kShortRunMax = kShortRunMin + (1 << kShortRunBits) - 1;
constexpr int kLongRunMin = static_cast<int>(kLh5LongRunMin);
constexpr int kLongRunBits = static_cast<int>(kLh5LongRunBits);
constexpr int kLongRunMax = kLongRunMin + (1 << kLongRunBits) - 1;
static_assert(kShortRunMax == 18 && kLongRunMax == 531);
// A length as a code-length symbol is the length plus this.
constexpr int kLengthSymbolBias = static_cast<int>(kLh5FirstLengthSymbol) - 1;
constexpr int kSmallLengthBits = static_cast<int>(kLh5SmallLengthBits);
constexpr int kSmallLengthEscape = static_cast<int>(kLh5SmallLengthEscape);
constexpr int kSpecialRunBits = static_cast<int>(kLh5SpecialRunBits);
constexpr int kSpecialRunMax = (1 << kSpecialRunBits) - 1;
static_assert(kMaxCodeLength + kLengthSymbolBias < kCodeLengthSymbols);

std::vector<std::uint32_t> ToVector(const std::uint32_t* f, int n) { return {f, f + n}; }

int LastUsed(const std::vector<std::uint8_t>& lengths) {
  int n = static_cast<int>(lengths.size());
  while (n > 0 && lengths[n - 1] == 0) --n;
  return n;
}

// Bits of one small-code length: 3 bits below 7, else 7 as 3 one bits,
// then length - 7 one bits and a zero bit.
constexpr int SmallLengthBits(int length) {
  return length < kSmallLengthEscape ? kSmallLengthBits : kSmallLengthBits + (length - kSmallLengthEscape) + 1;
}
static_assert(SmallLengthBits(6) == 3 && SmallLengthBits(7) == 4 && SmallLengthBits(16) == 13);

void PutSmallLength(BitSink& sink, int length) {
  if (length < kSmallLengthEscape)
    PutBits(sink, kSmallLengthBits, static_cast<std::uint32_t>(length));
  else
    PutBits(sink, SmallLengthBits(length), ((1u << (SmallLengthBits(length) - 1)) - 1) << 1);
}

// Number of zero lengths skipped by the 2-bit run at position i.
int SpecialRun(const std::vector<std::uint8_t>& lengths, int i, int n) {
  int z = 0;
  while (z < kSpecialRunMax && i + z < n && lengths[i + z] == 0) ++z;
  return z;
}

// Size of a small code's lengths as written (one-symbol codes included).
std::uint64_t SmallCodeBits(const std::vector<std::uint8_t>& lengths, int countBits, int special) {
  const int n = LastUsed(lengths);
  if (n == 0) return 2ull * countBits;
  std::uint64_t bits = countBits;
  for (int i = 0; i < n;) {
    bits += SmallLengthBits(lengths[i]);
    ++i;
    if (i == special) {
      bits += kSpecialRunBits;
      i += SpecialRun(lengths, i, n);
    }
  }
  return bits;
}

void WriteSmallCode(BitSink& sink, const std::vector<std::uint8_t>& lengths, int single, int countBits,
                    int special) {
  const int n = LastUsed(lengths);
  if (n == 0) {
    PutBits(sink, countBits, 0);
    PutBits(sink, countBits, static_cast<std::uint32_t>(single));
    return;
  }
  PutBits(sink, countBits, static_cast<std::uint32_t>(n));
  for (int i = 0; i < n;) {
    PutSmallLength(sink, lengths[i]);
    ++i;
    if (i == special) {
      const int z = SpecialRun(lengths, i, n);
      PutBits(sink, kSpecialRunBits, static_cast<std::uint32_t>(z));
      i += z;
    }
  }
}

int SingleSymbol(const std::uint32_t* freq, int n) {
  for (int s = 0; s < n; ++s)
    if (freq[s] != 0) return s;
  return 0;
}

// A cost that keeps an item out of the cheapest sequence.
constexpr std::uint32_t kForbidden = std::numeric_limits<std::uint32_t>::max() / 4;

// The cheapest split of every zero run of up to `longest` lengths: how[k]
// is the length of the last item of the cheapest cover of k zeros.
std::vector<int> ZeroRunSplits(int longest, std::uint32_t oneZero, std::uint32_t shortRun, std::uint32_t longRun) {
  // best[k]: cheapest cost of k zeros.
  // A long run costs the same for every length, so its best start is the
  // cheapest best[] at least kLongRunMin back (a running minimum).
  std::vector<std::uint32_t> best(longest + 1, kForbidden);
  std::vector<int> how(longest + 1, 0);
  best[0] = 0;
  int cheapestBack = 0;  // argmin of best[0 .. k - kLongRunMin]
  for (int k = 1; k <= longest; ++k) {
    auto consider = [&](int run, std::uint32_t cost) {
      if (run <= k && best[k - run] + cost < best[k]) {
        best[k] = best[k - run] + cost;
        how[k] = run;
      }
    };
    consider(1, oneZero);
    for (int r = kShortRunMin; r <= kShortRunMax; ++r) consider(r, shortRun);
    if (k >= kLongRunMin) {
      if (best[k - kLongRunMin] < best[cheapestBack]) cheapestBack = k - kLongRunMin;
      consider(k - cheapestBack, longRun);
    }
  }
  return how;
}

// The splits of zero runs by the first, fixed costs (1, 2 and 3).
const std::vector<int>& GreedySplits() {
  static const std::vector<int> splits = ZeroRunSplits(kLiteralSymbols, 1, 2, 3);
  return splits;
}

// The longest run of zero lengths among lengths[0, n).
int LongestZeroRun(const std::vector<std::uint8_t>& lengths, int n) {
  int longest = 0;
  for (int i = 0; i < n;) {
    int j = i;
    while (j < n && lengths[j] == 0) ++j;
    longest = std::max(longest, j - i);
    i = j == i ? i + 1 : j;
  }
  return longest;
}

// The literal-or-length lengths as code-length items, each zero run split
// by the given per-item costs into the cheapest sequence (a cost of
// kForbidden keeps an item out). The splits of the first, fixed costs
// (1, 2 and 3) are worked out once: each split depends on the costs and
// the run's length alone.
std::vector<LengthItem> EncodeLengths(const std::vector<std::uint8_t>& lengths, std::uint32_t oneZero,
                                      std::uint32_t shortRun, std::uint32_t longRun) {
  const int n = LastUsed(lengths);
  const std::vector<int>& greedySplits = GreedySplits();
  const bool greedy = oneZero == 1 && shortRun == 2 && longRun == 3;
  const std::vector<int> ownSplits = greedy ? std::vector<int>() : ZeroRunSplits(LongestZeroRun(lengths, n), oneZero, shortRun, longRun);
  const std::vector<int>& how = greedy ? greedySplits : ownSplits;
  static_assert(kLongRunMax >= kLiteralSymbols, "a long run reaches over every literal-or-length length");
  std::vector<LengthItem> items;
  for (int i = 0; i < n;) {
    if (lengths[i] != 0) {
      items.push_back({static_cast<std::uint8_t>(lengths[i] + kLengthSymbolBias), 0, 0});
      ++i;
      continue;
    }
    int j = i;
    while (j < n && lengths[j] == 0) ++j;
    // The run's items come last first: put in place, then turned round.
    const std::size_t mark = items.size();
    for (int k = j - i; k > 0; k -= how[k]) {
      const int r = how[k];
      assert(r > 0);
      if (r == 1)
        items.push_back({0, 0, 0});
      else if (r <= kShortRunMax)
        items.push_back({1, kShortRunBits, static_cast<std::uint16_t>(r - kShortRunMin)});
      else
        items.push_back({2, kLongRunBits, static_cast<std::uint16_t>(r - kLongRunMin)});
    }
    std::reverse(items.begin() + static_cast<std::ptrdiff_t>(mark), items.end());
    i = j;
  }
  return items;
}

struct LengthCoding {
  std::vector<LengthItem> items;
  std::vector<std::uint8_t> lengths;  // of the code-length code
  int single = 0;
  std::uint64_t bits = 0;             // code-length code, count field and items
};

LengthCoding CodeLengthsFor(std::vector<LengthItem> items) {
  LengthCoding c;
  std::vector<std::uint32_t> freq(kCodeLengthSymbols, 0);
  for (const LengthItem& it : items) ++freq[it.symbol];
  c.lengths = HuffmanLengths(freq, kMaxCodeLength);
  c.single = SingleSymbol(freq.data(), kCodeLengthSymbols);
  c.bits = SmallCodeBits(c.lengths, kCodeLengthCountBits, kCodeLengthSpecial) + kLiteralCountBits;
  for (const LengthItem& it : items) c.bits += c.lengths[it.symbol] + it.extraBits;
  c.items = std::move(items);
  return c;
}

// The codes of a block's tokens, the same bits PutBits would append, but
// with the accumulator in a register and the bytes written straight into
// room made for them beforehand (a token takes at most 16 + 16 + 12 bits).
void WriteTokens(BitSink& sink, const BlockPlan& plan, const Lh5Token* tokens, std::size_t count) {
  const std::vector<std::uint16_t> literalCodes = CanonicalCodes(plan.literalLengths);
  const std::vector<std::uint16_t> offsetCodes = CanonicalCodes(plan.offsetLengths);
  // Each offset class's code, its length and its extra-bit count in one word.
  std::uint32_t offsetCode[kOffsetClasses];
  int offsetBits[kOffsetClasses];
  for (int k = 0; k < kOffsetClasses; ++k) {
    offsetCode[k] = offsetCodes[k];
    offsetBits[k] = plan.offsetLengths[k];
  }
  constexpr std::size_t kMostTokenBytes = (16 + 16 + 12 + 7) / 8;
  std::size_t at = sink.bytes.size();
  sink.bytes.resize(at + count * kMostTokenBytes + 8);
  std::uint8_t* out = sink.bytes.data();
  std::uint64_t acc = sink.acc;
  int pending = sink.pending;
  auto put = [&](int n, std::uint32_t value) {
    acc = acc << n | value;
    pending += n;
    if (pending >= 32) {
      pending -= 32;
      const auto word = static_cast<std::uint32_t>(acc >> pending);
      out[at] = static_cast<std::uint8_t>(word >> 24);
      out[at + 1] = static_cast<std::uint8_t>(word >> 16);
      out[at + 2] = static_cast<std::uint8_t>(word >> 8);
      out[at + 3] = static_cast<std::uint8_t>(word);
      at += 4;
      acc &= (std::uint64_t{1} << pending) - 1;
    }
  };
  for (std::size_t i = 0; i < count; ++i) {
    const Lh5Token& t = tokens[i];
    const int n = plan.literalLengths[t.symbol];
    if (t.symbol < 256) {
      put(n, literalCodes[t.symbol]);
      continue;
    }
    const int k = OffsetClass(t.offset);
    // The length's code and the offset class's code together: 32 bits at most.
    put(n + offsetBits[k], std::uint32_t{literalCodes[t.symbol]} << offsetBits[k] | offsetCode[k]);
    if (k > 1) put(k - 1, t.offset - (1u << (k - 1)));
  }
  sink.bytes.resize(at);
  sink.acc = acc;
  sink.pending = pending;
}

}  // namespace

void AddToken(BlockStats& stats, const Lh5Token& token) {
  ++stats.literal[token.symbol];
  if (token.symbol >= 256) ++stats.offset[OffsetClass(token.offset)];
  ++stats.codes;
}

BlockStats StatsOf(const Lh5Token* tokens, std::size_t count) {
  BlockStats stats;
  for (std::size_t i = 0; i < count; ++i) AddToken(stats, tokens[i]);
  return stats;
}

BlockPlan PlanBlock(const BlockStats& stats, bool refine) {
  BlockPlan plan;
  std::uint64_t bits = kBlockCountBits;

  plan.literalLengths = HuffmanLengths(ToVector(stats.literal.data(), kLiteralSymbols), kMaxCodeLength);
  if (LastUsed(plan.literalLengths) == 0) {
    plan.literalSingle = static_cast<std::uint16_t>(SingleSymbol(stats.literal.data(), kLiteralSymbols));
    plan.codeLengthLengths.assign(kCodeLengthSymbols, 0);
    bits += 2 * kCodeLengthCountBits + 2 * kLiteralCountBits;
  } else {
    // The zero runs: first as the usual greedy choice (runs of 1, 2 as
    // single zeros, 19 as a zero and a run of 18), then re-split twice by
    // the costs of the code that choice produced; the smallest wins.
    LengthCoding best = CodeLengthsFor(EncodeLengths(plan.literalLengths, 1, 2, 3));
    LengthCoding current = best;
    for (int round = 0; refine && round < 2; ++round) {
      auto cost = [&](int symbol, int extra) -> std::uint32_t {
        if (current.lengths[symbol] != 0) return current.lengths[symbol] + extra;
        return LastUsed(current.lengths) == 0 && current.single == symbol ? extra : kForbidden;
      };
      current = CodeLengthsFor(EncodeLengths(plan.literalLengths, cost(0, 0), cost(1, kShortRunBits),
                                             cost(2, kLongRunBits)));
      if (current.bits < best.bits) best = current;
    }
    plan.codeLengthLengths = std::move(best.lengths);
    plan.codeLengthSingle = static_cast<std::uint8_t>(best.single);
    plan.lengthItems = std::move(best.items);
    bits += best.bits;
    for (int s = 0; s < kLiteralSymbols; ++s) bits += std::uint64_t{stats.literal[s]} * plan.literalLengths[s];
  }

  plan.offsetLengths = HuffmanLengths(ToVector(stats.offset.data(), kOffsetClasses), kMaxCodeLength);
  plan.offsetSingle = static_cast<std::uint8_t>(SingleSymbol(stats.offset.data(), kOffsetClasses));
  bits += SmallCodeBits(plan.offsetLengths, kOffsetCountBits, -1);
  for (int k = 0; k < kOffsetClasses; ++k)
    bits += std::uint64_t{stats.offset[k]} * (plan.offsetLengths[k] + (k > 0 ? k - 1 : 0));

  plan.totalBits = bits;
  return plan;
}

std::uint64_t BlockBits(const BlockStats& stats) {
  // PlanBlock's sum without its refinement, counted without building the
  // code-length items.
  std::uint64_t bits = kBlockCountBits;
  const std::vector<std::uint8_t> literalLengths =
      HuffmanLengths(ToVector(stats.literal.data(), kLiteralSymbols), kMaxCodeLength);
  const int n = LastUsed(literalLengths);
  if (n == 0) {
    bits += 2 * kCodeLengthCountBits + 2 * kLiteralCountBits;
  } else {
    std::vector<std::uint32_t> freq(kCodeLengthSymbols, 0);
    std::uint64_t extra = 0;
    const std::vector<int>& how = GreedySplits();
    for (int i = 0; i < n;) {
      if (literalLengths[i] != 0) {
        ++freq[literalLengths[i] + kLengthSymbolBias];
        ++i;
        continue;
      }
      int j = i;
      while (j < n && literalLengths[j] == 0) ++j;
      for (int k = j - i; k > 0; k -= how[k]) {
        const int r = how[k];
        if (r == 1) {
          ++freq[0];
        } else if (r <= kShortRunMax) {
          ++freq[1];
          extra += kShortRunBits;
        } else {
          ++freq[2];
          extra += kLongRunBits;
        }
      }
      i = j;
    }
    const std::vector<std::uint8_t> codeLengths = HuffmanLengths(freq, kMaxCodeLength);
    bits += SmallCodeBits(codeLengths, kCodeLengthCountBits, kCodeLengthSpecial) + kLiteralCountBits + extra;
    for (int s = 0; s < kCodeLengthSymbols; ++s) bits += std::uint64_t{freq[s]} * codeLengths[s];
    for (int s = 0; s < kLiteralSymbols; ++s) bits += std::uint64_t{stats.literal[s]} * literalLengths[s];
  }
  const std::vector<std::uint8_t> offsetLengths =
      HuffmanLengths(ToVector(stats.offset.data(), kOffsetClasses), kMaxCodeLength);
  bits += SmallCodeBits(offsetLengths, kOffsetCountBits, -1);
  for (int k = 0; k < kOffsetClasses; ++k)
    bits += std::uint64_t{stats.offset[k]} * (offsetLengths[k] + (k > 0 ? k - 1 : 0));
  return bits;
}

void WriteBlock(BitSink& sink, const BlockPlan& plan, const Lh5Token* tokens, std::size_t count) {
  assert(count >= 1 && count <= kMaxBlockCodes);
  PutBits(sink, kBlockCountBits, static_cast<std::uint32_t>(count));
  const bool singleLiteral = LastUsed(plan.literalLengths) == 0;
  if (singleLiteral) {
    WriteSmallCode(sink, plan.codeLengthLengths, 0, kCodeLengthCountBits, kCodeLengthSpecial);
    PutBits(sink, kLiteralCountBits, 0);
    PutBits(sink, kLiteralCountBits, plan.literalSingle);
  } else {
    WriteSmallCode(sink, plan.codeLengthLengths, plan.codeLengthSingle, kCodeLengthCountBits, kCodeLengthSpecial);
    PutBits(sink, kLiteralCountBits, static_cast<std::uint32_t>(LastUsed(plan.literalLengths)));
    const std::vector<std::uint16_t> codes = CanonicalCodes(plan.codeLengthLengths);
    for (const LengthItem& it : plan.lengthItems) {
      PutBits(sink, plan.codeLengthLengths[it.symbol], codes[it.symbol]);
      PutBits(sink, it.extraBits, it.extra);
    }
  }
  WriteSmallCode(sink, plan.offsetLengths, plan.offsetSingle, kOffsetCountBits, -1);

  WriteTokens(sink, plan, tokens, count);
}

}  // namespace qkyt::tools
