// The LH5 decoder: LZ77 over an 8192-byte window with static Huffman codes
// sent at the start of every block.
//
// A decoder object is started on a stream (its byte supply, the count of
// compressed bytes it holds and the expanded size) and then filled block by
// block; every call returns a status and nothing ends the program. The
// decoder writes into its own flat buffer, which keeps the last 8192 bytes
// behind each block, so the bytes it hands on stay valid until the next Fill.
//
// Input rules: the supply is asked for at most the stream's byte count; the
// bytes it cannot deliver (a failed read) count as 0xFF, and past the stream
// zero bytes follow. A stream whose codes need more than kLh5PaddingBytes of
// those zeros is damaged (kPastData): a real stream never reaches beyond its
// own bytes. Decoding stops exactly when the expanded size is reached.
//
// After a failure, Refusal() tells which check refused the stream and in
// which code: the caller shows only the status ("Bad table" for both), the
// reason is for tests and for whoever looks into a damaged archive. It is
// recorded only when a check fails, never on the way of a sound stream.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <vector>

#include "codec/lh5_format.h"

namespace qkyt {

enum class Lh5Status : std::uint8_t {
  kOk,        // the block (or the end of the stream) was produced
  kBadTable,  // a block header's lengths or counts do not make a code
  kPastData,  // the codes run beyond the stream's bytes and their padding
};

// The check that refused a stream. Each check of the decoder has its own
// value, so that a damaged stream refused by another check than the one it
// was made for is told apart.
enum class Lh5Reason : std::uint8_t {
  kNone,
  // kBadTable, in the order a block header meets them:
  kSingleOutOfRange,   // a one-symbol code names a symbol beyond its code
  kCountOverSymbols,   // a code sends more lengths than it has symbols
  kEscapeTooLong,      // a length's escape runs past the longest code length
  kZeroRunOverSymbols, // a run of zero lengths reaches past the code's last symbol
  kLengthOverLimit,    // a table is built from a length over the longest
                       // (the readers refuse those first: no stream gets here)
  kOverFull,           // the lengths claim more than the whole code space
  kIncomplete,         // the lengths leave part of the code space unused
  // kPastData:
  kHeaderPastData,     // a block header's fields run past the stream and its padding
  kLiteralsPastData,   // a run of literals does
  kMatchPastData,      // a match's codes do
};

// The code a table check refused (kNone for running past the data).
enum class Lh5Code : std::uint8_t {
  kNone,
  kCodeLength,  // the code of the literal-or-length lengths
  kLiteral,     // literals and match lengths
  kOffset,      // offset classes
};

struct Lh5Refusal {
  Lh5Reason reason = Lh5Reason::kNone;
  Lh5Code code = Lh5Code::kNone;
  bool operator==(const Lh5Refusal&) const = default;
};

// The status a reason is shown as.
constexpr Lh5Status StatusOf(Lh5Reason reason) {
  if (reason == Lh5Reason::kNone) return Lh5Status::kOk;
  return reason >= Lh5Reason::kHeaderPastData ? Lh5Status::kPastData : Lh5Status::kBadTable;
}

// Names for messages of tests and tools: "kIncomplete", "kOffset", and a
// refusal as "{kIncomplete, kOffset}" (declared here, beside the type, so
// that every test prints it alike).
const char* Lh5ReasonName(Lh5Reason reason);
const char* Lh5CodeName(Lh5Code code);
std::ostream& operator<<(std::ostream& os, const Lh5Refusal& refusal);

// Zero bytes a stream may use after its own bytes before it counts as damaged.
constexpr std::uint32_t kLh5PaddingBytes = 4;

// Supplies up to n compressed bytes into out; returns the count delivered,
// fewer than n only when the input failed.
using Lh5ReadFn = std::size_t (*)(void* context, std::uint8_t* out, std::size_t n);

struct Lh5Input {
  Lh5ReadFn read = nullptr;
  void* context = nullptr;
  std::uint32_t bytes = 0;  // the stream's compressed bytes
};

// A supply of bytes in memory: Lh5ReadMemory hands them on in order, then
// nothing.
struct Lh5MemoryInput {
  const std::uint8_t* next = nullptr;
  std::size_t left = 0;
};
std::size_t Lh5ReadMemory(void* context, std::uint8_t* out, std::size_t n);

class Lh5Decoder {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  // Starts a stream that expands to size bytes: a blank window, a block
  // header before the first code.
  void Start(const Lh5Input& input, std::uint32_t size);
  // Start with the window holding the `count` (at most 8192) bytes before
  // the stream instead of blanks: for a stream that carries on another one
  // from one of its block boundaries.
  void StartAfter(const Lh5Input& input, std::uint32_t size, const std::uint8_t* history, std::size_t count);
  // The bits of the stream that the codes decoded so far took.
  std::uint64_t BitsUsed() const;
  // Whether the codes of the last block read are all decoded and its last
  // match ended within what was produced.
  bool BlockEnded() const { return blockLeft_ == 0 && carried_ == 0; }
  // Decodes the next run of at most kBlockSize bytes. On kOk, run and count
  // describe it (count 0 once the expanded size was reached); on a failure
  // nothing more is produced.
  Lh5Status Fill(const std::uint8_t*& run, std::size_t& count);
  // Why the last failure of this stream happened; reason kNone while the
  // stream has not failed.
  Lh5Refusal Refusal() const { return refusal_; }

 private:
  static constexpr std::size_t kInputSize = 64 * 1024;
  static constexpr std::size_t kZeroRun = 64;  // zeros appended at a time past the stream
  static constexpr std::size_t kSlack = kLh5MaxMatch + 16;  // a match's copy may run past the block
  static constexpr unsigned kCodeLookupBits = 12;
  static constexpr unsigned kSmallLookupBits = 8;
  static constexpr unsigned kCodeNodes = 2 * kLh5CodeSymbols - 1;
  static constexpr unsigned kSmallNodes = 2 * kLh5SmallSymbols - 1;

  // Bit buffer: the next bits in its top bitCount_ bits.
  // Tops a bit buffer of `have` bits up to at least 56 from the eight
  // bytes at `in` (all of them at hand), taking in the whole bytes used.
  static void LoadWord(std::uint64_t& bits, unsigned& have, const std::uint8_t*& in) {
    std::uint64_t word;
    std::memcpy(&word, in, 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    bits |= word >> have;
    in += (63 - have) >> 3;
    have |= 56;
  }
  void Refill() {
    if (inEnd_ - inPos_ >= 8) {
      LoadWord(bitBuf_, bitCount_, inPos_);
    } else {
      RefillSlow();
    }
  }
  void RefillSlow();
  void LoadInput();
  unsigned Peek(unsigned n) const { return n == 0 ? 0 : static_cast<unsigned>(bitBuf_ >> (64 - n)); }
  void Skip(unsigned n) {
    bitBuf_ <<= n;
    bitCount_ -= n;
  }
  unsigned Take(unsigned n) {
    Refill();
    const unsigned v = Peek(n);
    Skip(n);
    return v;
  }
  // True when the codes read so far used more bits than the stream and its padding hold.
  bool PastData() const;

  // Records why the stream is refused and returns the status it is shown
  // as; kept out of line, off the decoding path.
  [[gnu::cold, gnu::noinline]] Lh5Status Refuse(Lh5Reason reason, Lh5Code code = Lh5Code::kNone);

  // A code's lengths as the table builder takes them: how many symbols have
  // each length, and the symbols with a length in ascending order.
  struct UsedLengths {
    std::array<std::uint16_t, kLh5MaxCodeLength + 1> count{};
    std::uint16_t symbols[kLh5CodeSymbols];
    unsigned used = 0;
  };
  // The entries of the code tables (length | symbol << 8, a tree node with
  // length 0) and of the offset table (see OffsetEntry).
  struct CodeEntries;
  struct OffsetEntries;
  // A small code's single symbol when it has no lengths.
  static constexpr unsigned kNoSingle = ~0u;

  Lh5Status ReadBlockHeader();
  // Reads a small code's lengths into smallLen_ (all nn of them), or the
  // symbol of a code of one symbol into single.
  Lh5Status ReadSmallLengths(unsigned nn, unsigned width, int special, Lh5Code code, unsigned& single);
  Lh5Status ReadCodeLengths();
  // Builds a lookup table of tbits bits for the symbols of the given
  // lengths: a run of entries for each code of at most tbits bits, a tree
  // node (numbered from nchar up) for longer codes; refuses lengths that do
  // not make a complete code.
  template <typename Kind>
  Lh5Status BuildTable(const UsedLengths& lengths, const std::uint8_t* len, unsigned nchar, unsigned tbits,
                       std::uint32_t* table, std::uint16_t* left, std::uint16_t* right, Lh5Code code);
  // Builds a small code's table from smallLen_.
  template <typename Kind>
  Lh5Status BuildSmallTable(unsigned nn, std::uint32_t* table, Lh5Code code);

  // The offset table's entries: the bits an offset takes (its class's code
  // and the extra bits that follow), the count of extra bits and the
  // distance the class starts at; or, flagged, a tree node for a class's
  // code longer than the table's width.
  static constexpr std::uint32_t kOffsetTree = 0x8000;
  static constexpr std::uint32_t OffsetEntry(unsigned cls, unsigned length) {
    const unsigned extra = cls > 1 ? cls - 1 : 0;
    const unsigned base = cls == 0 ? 1 : (1u << (cls - 1)) + 1;
    return (length + extra) | extra << 8 | base << 16;
  }
  static constexpr unsigned OffsetBitsOf(std::uint32_t entry) { return entry & 0x3F; }
  static constexpr unsigned OffsetExtraOf(std::uint32_t entry) { return (entry >> 8) & 0xF; }
  static constexpr unsigned OffsetBaseOf(std::uint32_t entry) { return entry >> 16; }
  // The entry of an offset whose code goes on past the table's width.
  [[gnu::noinline]] std::uint32_t OffsetSlow(std::uint64_t bits, std::uint32_t entry) const;

  Lh5Input input_{};
  std::uint32_t fetchLeft_ = 0;     // stream bytes not yet asked of the supply
  std::uint32_t toProduce_ = 0;     // expanded bytes still to hand on
  std::uint64_t limitBits_ = 0;     // the stream's bits and their padding
  std::uint64_t inBase_ = 0;        // stream bytes before inBuf_[0]
  const std::uint8_t* inPos_ = nullptr;
  const std::uint8_t* inEnd_ = nullptr;
  const std::uint8_t* inCheck_ = nullptr;  // beyond it, loaded bytes may pass the limit
  std::uint64_t bitBuf_ = 0;
  unsigned bitCount_ = 0;
  std::uint32_t blockLeft_ = 0;     // codes left in the block
  std::size_t lastCount_ = 0;        // the size of the block handed on last
  std::size_t carried_ = 0;         // bytes of the last match decoded past the last block
  std::uint8_t* blockStart_ = nullptr;
  bool windowBlank_ = false;        // the window holds blanks alone
  Lh5Refusal refusal_{};

  // The lengths of this block's symbols; those of symbols without a code
  // may be left from an earlier block (nothing reads them).
  std::array<std::uint8_t, kLh5CodeSymbols> codeLen_{};
  std::array<std::uint8_t, kLh5SmallSymbols> smallLen_{};
  std::array<std::uint32_t, 1u << kCodeLookupBits> codeTable_{};
  std::array<std::uint32_t, 1u << kSmallLookupBits> smallTable_{};
  std::array<std::uint32_t, 1u << kSmallLookupBits> offsetTable_{};
  std::array<std::uint16_t, kCodeNodes> codeLeft_{}, codeRight_{};
  std::array<std::uint16_t, kSmallNodes> smallLeft_{}, smallRight_{};
  std::array<std::uint8_t, kInputSize + 8> inBuf_{};
  std::array<std::uint8_t, kLh5WindowSize + kBlockSize + kSlack> out_{};
};

// Decodes a whole stream held in memory that expands to size bytes into
// out (replaced). On a failure out holds the blocks produced before it and
// *refusal, when given, the decoder's reason (on success, reason kNone).
Lh5Status Lh5DecodeMemory(const std::uint8_t* data, std::size_t bytes, std::uint32_t size,
                          std::vector<std::uint8_t>& out, Lh5Refusal* refusal = nullptr);

}  // namespace qkyt
