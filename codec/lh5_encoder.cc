#include "codec/lh5_encoder.h"

#include <algorithm>

#include "codec/lh5_chain.h"
#include "codec/lh5_optimal.h"
#include "codec/lh5_parse.h"

namespace qkyt::tools {

namespace {

// Blocks grow by segments of this many codes while one block costs less
// than two (the fast levels take longer segments: fewer trials).
constexpr std::size_t kSegmentCodes = 2048;
static_assert(kSegmentCodes <= kMaxBlockCodes);
// The input is parsed in stretches of this many bytes, each with its
// matches found once for all its parses.
constexpr std::size_t kStretchBytes = kMaxStretchBytes;

BlockStats Merge(const BlockStats& a, const BlockStats& b) {
  BlockStats m = a;
  for (int s = 0; s < kLiteralSymbols; ++s) m.literal[s] += b.literal[s];
  for (int k = 0; k < kOffsetClasses; ++k) m.offset[k] += b.offset[k];
  m.codes += b.codes;
  return m;
}

// SplitBlocks, also adding up the size in bits of the blocks it makes
// (and keeping their statistics when asked).
std::vector<std::size_t> SplitCounted(const std::vector<Lh5Token>& tokens, std::uint64_t& totalBits,
                                      std::vector<BlockStats>* blockStats = nullptr,
                                      std::size_t segmentCodes = kSegmentCodes) {
  std::vector<std::size_t> ends;
  totalBits = 0;
  if (tokens.empty()) return ends;
  BlockStats block = StatsOf(tokens.data(), std::min(segmentCodes, tokens.size()));
  std::uint64_t blockBits = BlockBits(block);
  for (std::size_t at = block.codes; at < tokens.size();) {
    const std::size_t take = std::min(segmentCodes, tokens.size() - at);
    const BlockStats segment = StatsOf(tokens.data() + at, take);
    const std::uint64_t segmentBits = BlockBits(segment);
    bool merged = false;
    if (block.codes + take <= kMaxBlockCodes) {
      BlockStats both = Merge(block, segment);
      const std::uint64_t bothBits = BlockBits(both);
      if (bothBits <= blockBits + segmentBits) {
        block = both;
        blockBits = bothBits;
        merged = true;
      }
    }
    if (!merged) {
      ends.push_back(at);
      if (blockStats) blockStats->push_back(block);
      totalBits += blockBits;
      block = segment;
      blockBits = segmentBits;
    }
    at += take;
  }
  ends.push_back(tokens.size());
  if (blockStats) blockStats->push_back(block);
  totalBits += blockBits;
  return ends;
}

}  // namespace

namespace {

struct LevelSettings {
  bool optimal = false;
  ChainSettings chain;  // levels 1-6
  int treeDepth = 0;    // levels 7-9: tree nodes examined per position
  int niceLength = 0;
  int rounds = 0;       // optimal re-parses
  std::size_t segmentCodes = kSegmentCodes;  // the block splitter's step
};

LevelSettings SettingsOf(int level) {
  LevelSettings s;
  switch (level) {
    // Greedy: one candidate and no three-byte matches, the block splitter
    // in long steps; then deeper chains and finer splits.
    case 1: s.chain = {false, 1, 32, 0, 0, 0, false}; s.segmentCodes = 8 * kSegmentCodes; break;
    case 2: s.chain = {false, 2, 32, 0, 0, 8, true}; s.segmentCodes = 4 * kSegmentCodes; break;
    case 3: s.chain = {false, 8, 64, 0, 0, 32, true}; s.segmentCodes = 2 * kSegmentCodes; break;
    // Lazy.
    case 4: s.chain = {true, 16, 128, 32, 16, 256, true}; break;
    // The default: the block splitter in steps of twice the usual, which
    // costs less time than the deeper chains it pays for.
    case 5: s.chain = {true, 64, 128, 32, 5, 256, true}; s.segmentCodes = 2 * kSegmentCodes; break;
    case 6: s.chain = {true, 256, 256, 128, 8, 256, true}; break;
    case 7: s = {true, {}, 32, 64, 1}; break;
    case 8: s = {true, {}, 96, 128, 2}; break;
    default: s = {true, {}, 256, 128, 3}; break;
  }
  return s;
}

std::vector<Lh5Token> ParseOptimalRange(const std::vector<std::uint8_t>& data, std::size_t history,
                                        std::size_t from, std::size_t to, const LevelSettings& level) {
  ParseSettings settings;
  settings.depthLimit = level.treeDepth;
  settings.niceLength = level.niceLength;
  MatchFinder finder = MakeMatchFinder(data, settings.depthLimit);
  if (history < from) FindAllMatches(finder, history, from, kMaxMatch);
  std::vector<Lh5Token> all;
  for (std::size_t start = from; start < to; start += kStretchBytes) {
    const std::size_t end = std::min(to, start + kStretchBytes);
    const MatchTable table = FindAllMatches(finder, start, end, kMaxMatch);
    std::vector<Lh5Token> tokens = ParseLazy(data, table, end);
    std::uint64_t bestBits = 0;
    std::vector<std::size_t> ends = SplitCounted(tokens, bestBits);
    std::vector<Lh5Token> best = tokens;
    // Re-parse with the prices of the previous parse's codes; each round
    // learns from the last, and the smallest result is kept.
    for (int round = 0; round < level.rounds; ++round) {
      tokens = ParseOptimal(data, table, end, settings, CostsOfParse(tokens, ends, start));
      std::uint64_t bits = 0;
      ends = SplitCounted(tokens, bits);
      if (bits < bestBits) {
        best = tokens;
        bestBits = bits;
      }
    }
    all.insert(all.end(), best.begin(), best.end());
  }
  return all;
}

}  // namespace

std::vector<Lh5Token> Lh5ParseRange(const std::vector<std::uint8_t>& data, std::size_t history, std::size_t from,
                                    std::size_t to, int level) {
  const LevelSettings s = SettingsOf(std::clamp(level, kFastestLevel, kBestLevel));
  if (!s.optimal) return ParseChained(data, history, from, to, s.chain);
  return ParseOptimalRange(data, history, from, to, s);
}

std::vector<Lh5Token> Lh5Parse(const std::vector<std::uint8_t>& data) {
  return Lh5ParseRange(data, 0, 0, data.size(), kBestLevel);
}

std::vector<std::size_t> SplitBlocks(const std::vector<Lh5Token>& tokens) {
  std::uint64_t bits = 0;
  return SplitCounted(tokens, bits);
}

std::vector<std::uint8_t> WriteBlocks(const std::vector<Lh5Token>& tokens, const std::vector<std::size_t>& ends) {
  BitSink sink;
  std::size_t start = 0;
  for (std::size_t end : ends) {
    const BlockPlan plan = PlanBlock(StatsOf(tokens.data() + start, end - start));
    WriteBlock(sink, plan, tokens.data() + start, end - start);
    start = end;
  }
  return FinishBits(sink);
}

namespace {

// What a thread keeps from one piece to the next, so that a piece finds
// its working memory in pages already in place: the piece with its
// history, its codes, and the bits before they are handed over.
struct PieceScratch {
  std::vector<std::uint8_t> local;
  std::vector<Lh5Token> tokens;
  BitSink sink;
};

PieceScratch& ThreadScratch() {
  thread_local PieceScratch scratch;
  return scratch;
}

Lh5Bits CompressWith(PieceScratch& scratch, const std::vector<std::uint8_t>& local, std::size_t history, int level) {
  const LevelSettings s = SettingsOf(std::clamp(level, kFastestLevel, kBestLevel));
  std::vector<Lh5Token>& tokens = scratch.tokens;
  if (!s.optimal) ParseChained(local, 0, history, local.size(), s.chain, tokens);
  else tokens = ParseOptimalRange(local, 0, history, local.size(), s);
  BitSink& sink = scratch.sink;
  sink.bytes.clear();
  sink.acc = 0;
  sink.pending = 0;
  std::uint64_t bits = 0;
  std::vector<BlockStats> stats;
  const std::vector<std::size_t> ends = SplitCounted(tokens, bits, &stats, s.segmentCodes);
  std::size_t start = 0;
  for (std::size_t b = 0; b < ends.size(); ++b) {
    WriteBlock(sink, PlanBlock(stats[b]), tokens.data() + start, ends[b] - start);
    start = ends[b];
  }
  Lh5Bits out;
  out.bits = BitCount(sink);
  // Handed over in a buffer of its own size; the sink keeps its room.
  std::vector<std::uint8_t> finished = FinishBits(sink);
  out.bytes.assign(finished.begin(), finished.end());
  finished.clear();
  sink.bytes = std::move(finished);
  return out;
}

}  // namespace

Lh5Bits Lh5CompressPiece(const std::vector<std::uint8_t>& data, std::size_t index, int level) {
  const std::size_t from = index * kPieceBytes;
  const std::size_t to = std::min(data.size(), from + kPieceBytes);
  const std::size_t history = from > static_cast<std::size_t>(kWindowSize) ? from - kWindowSize : 0;
  // The piece and its history on their own, so that positions stay small
  // however long the input is.
  PieceScratch& scratch = ThreadScratch();
  scratch.local.assign(data.begin() + static_cast<std::ptrdiff_t>(history),
                       data.begin() + static_cast<std::ptrdiff_t>(to));
  return CompressWith(scratch, scratch.local, from - history, level);
}

Lh5Bits Lh5CompressLocal(const std::vector<std::uint8_t>& local, std::size_t history, int level) {
  return CompressWith(ThreadScratch(), local, history, level);
}

std::vector<std::uint64_t> PieceStarts(const Lh5Bits* pieces, std::size_t count) {
  std::vector<std::uint64_t> starts(count + 1, 0);
  for (std::size_t p = 0; p < count; ++p) starts[p + 1] = starts[p] + pieces[p].bits;
  return starts;
}

namespace {

// Bit `at` of a piece (0 beyond its bits).
unsigned PieceBit(const Lh5Bits& piece, std::uint64_t at) {
  if (at >= piece.bits) return 0;
  return (piece.bytes[static_cast<std::size_t>(at / 8)] >> (7 - at % 8)) & 1u;
}

}  // namespace

void JoinPiece(const Lh5Bits* pieces, std::size_t count, const std::vector<std::uint64_t>& starts,
               std::size_t index, std::uint8_t* out) {
  const std::uint64_t first = starts[index], next = starts[index + 1];
  const std::uint8_t* bytes = pieces[index].bytes.data();
  // The bytes wholly inside the piece: each from one or two of its bytes,
  // all at the same shift.
  std::uint64_t byte = (first + 7) / 8;
  const std::uint64_t whole = next / 8;
  const unsigned shift = static_cast<unsigned>((8 * byte - first) % 8);
  std::size_t from = static_cast<std::size_t>((8 * byte - first) / 8);
  if (byte < whole) {
    const std::size_t n = static_cast<std::size_t>(whole - byte);
    std::uint8_t* dst = out + byte;
    if (shift == 0) {
      std::copy(bytes + from, bytes + from + n, dst);
    } else {
      for (std::size_t i = 0; i < n; ++i, ++from)
        dst[i] = static_cast<std::uint8_t>(bytes[from] << shift | bytes[from + 1] >> (8 - shift));
    }
    byte = whole;
  }
  // The piece's last byte, when it is shared with the pieces after it (or
  // padded): taken bit by bit from whichever piece holds each bit.
  if (byte < (next + 7) / 8 && 8 * byte >= first) {
    unsigned value = 0;
    std::size_t p = index;
    for (unsigned k = 0; k < 8; ++k) {
      const std::uint64_t at = 8 * byte + k;
      while (p < count && at >= starts[p + 1]) ++p;
      value = value << 1 | (p < count ? PieceBit(pieces[p], at - starts[p]) : 0u);
    }
    out[byte] = static_cast<std::uint8_t>(value);
  }
}

std::vector<std::uint8_t> JoinPieces(const std::vector<Lh5Bits>& pieces) {
  const std::vector<std::uint64_t> starts = PieceStarts(pieces.data(), pieces.size());
  std::vector<std::uint8_t> out(static_cast<std::size_t>((starts.back() + 7) / 8), 0);
  for (std::size_t p = 0; p < pieces.size(); ++p) JoinPiece(pieces.data(), pieces.size(), starts, p, out.data());
  return out;
}

std::vector<std::uint8_t> Lh5Compress(const std::vector<std::uint8_t>& data, int level) {
  std::vector<Lh5Bits> pieces;
  for (std::size_t i = 0; i < PieceCount(data.size()); ++i) pieces.push_back(Lh5CompressPiece(data, i, level));
  return JoinPieces(pieces);
}

}  // namespace qkyt::tools
