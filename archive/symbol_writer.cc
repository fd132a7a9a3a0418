/*
 * Turns bit runs into the bytes of an archive's symbols and writes the table that defines those
 * symbols. WriteRun cuts a run into groups of 13, 7 or 8 bits and spells each group through a
 * lookup that Prepare builds in the sink on the first run. The sink's table and escape must
 * therefore be set before that run, as later changes to them are not picked up. The count of
 * symbols on the line carries over from run to run, so FinishLines belongs after the last one.
 */
#include "archive/symbol_writer.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace qkyt::tools {

namespace {

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;

void PutLineEnd(std::vector<std::uint8_t>& out) {
  out.push_back(kCr);
  out.push_back(kLf);
}

void PutDefinition(std::vector<std::uint8_t>& out, const SymbolDef& def,
                   std::optional<std::uint8_t> escape, bool split) {
  if (def.escaped) {
    if (!escape) throw std::invalid_argument("an escaped symbol definition needs an escape byte");
    out.push_back(*escape);
    if (split) PutLineEnd(out);
  }
  out.push_back(def.byte);
}

// The filled spelledLength doubles as the mark that the lookup exists.
void Prepare(SymbolSink& sink) {
  if (!sink.spelledLength.empty()) return;
  const std::size_t n = static_cast<std::size_t>(SymbolCount(sink.encoding));
  // Symbol s owns the two slots at 2 * s, so symbol 5 uses slots 10 and 11.
  sink.spelling.assign(2 * n, 0);
  sink.spelledLength.assign(n, 0);
  // Symbols beyond a short table keep length 0, which means undefined; surplus table entries are
  // ignored.
  for (std::size_t s = 0; s < n && s < sink.table->size(); ++s) {
    const SymbolDef& def = (*sink.table)[s];
    if (def.escaped) {
      if (!sink.escape) throw std::invalid_argument("an escaped symbol definition needs an escape byte");
      sink.spelling[2 * s] = *sink.escape;
      sink.spelling[2 * s + 1] = def.byte;
      sink.spelledLength[s] = 2;
    } else {
      sink.spelling[2 * s] = def.byte;
      sink.spelledLength[s] = 1;
    }
  }
  // These flags choose the fast paths in PutBytes. One undefined or escaped symbol clears both.
  sink.singleBytes = sink.identity = true;
  for (std::size_t s = 0; s < n; ++s) {
    if (sink.spelledLength[s] != 1) sink.singleBytes = false;
    if (sink.spelledLength[s] != 1 || sink.spelling[2 * s] != s) sink.identity = false;
  }
}

[[noreturn]] void Undefined(unsigned symbol) {
  throw std::invalid_argument("symbol " + std::to_string(symbol) + " has no definition in the table");
}

void PutSymbol(SymbolSink& sink, unsigned symbol) {
  // Checked before anything is written, so a bad symbol leaves no partial spelling behind.
  if (symbol >= sink.spelledLength.size() || sink.spelledLength[symbol] == 0) Undefined(symbol);
  std::vector<std::uint8_t>& out = *sink.out;
  const std::uint8_t* spelled = &sink.spelling[2 * symbol];
  if (sink.spelledLength[symbol] == 2) {
    out.push_back(spelled[0]);
    // This break does not reset onLine: the count is of symbols, and an escape pair is one symbol.
    if (sink.splitEscapePairs && sink.lineLength != 0) PutLineEnd(out);
    out.push_back(spelled[1]);
  } else {
    out.push_back(spelled[0]);
  }
  if (sink.lineLength != 0 && ++sink.onLine == sink.lineLength) {
    PutLineEnd(out);
    sink.onLine = 0;
  }
}

// Whole bytes as 8-bit symbols without line breaks: one table step each.
void PutBytes(SymbolSink& sink, const std::uint8_t* bytes, std::size_t count) {
  std::vector<std::uint8_t>& out = *sink.out;
  const std::uint8_t* length = sink.spelledLength.data();
  const std::uint8_t* spelling = sink.spelling.data();
  std::size_t at = out.size();
  if (sink.identity) {
    out.insert(out.end(), bytes, bytes + count);
    return;
  }
  // Here each of the 256 symbols has a definition, so no length check is needed.
  if (sink.singleBytes) {
    out.resize(at + count);
    std::uint8_t* dst = out.data() + at;
    for (std::size_t i = 0; i < count; ++i) dst[i] = spelling[2 * bytes[i]];
    return;
  }
  // Room for the worst case, two bytes per symbol. Both slots are always copied but the position
  // moves by the true length, so a stray second byte is overwritten by the next symbol or cut off
  // at the end.
  out.resize(at + 2 * count);
  std::uint8_t* dst = out.data();
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned s = bytes[i];
    const unsigned n = length[s];
    if (n == 0) {
      // Drops the unused room, so the output ends after the last good symbol before the throw.
      out.resize(at);
      Undefined(s);
    }
    dst[at] = spelling[2 * s];
    dst[at + 1] = spelling[2 * s + 1];
    at += n;
  }
  out.resize(at);
}

// The group of `width` bits that starts at bit `first` (most significant first).
unsigned TakeBits(const std::vector<std::uint8_t>& bytes, std::uint64_t bitCount,
                  std::uint64_t first, int width) {
  const std::size_t at = static_cast<std::size_t>(first / 8);
  if (first + static_cast<std::uint64_t>(width) <= bitCount && at + 2 < bytes.size()) {
    // Three bytes hold any group of up to 17 bits.
    const unsigned window = bytes[at] << 16 | bytes[at + 1] << 8 | bytes[at + 2];
    // With width 13 and first 13, the window starts at byte 1 and the shift is 24 - 5 - 13 = 6.
    return (window >> (24 - first % 8 - static_cast<unsigned>(width))) & ((1u << width) - 1);
  }
  unsigned value = 0;
  for (int i = 0; i < width; ++i) {
    std::uint64_t bit = first + static_cast<std::uint64_t>(i);
    unsigned b = 0;
    // Bits past the run or past the vector read as zero. In a 16-bit run the second 13-bit group
    // has 3 real bits; if they are 101, the value is 5120.
    if (bit < bitCount && bit / 8 < bytes.size()) b = (bytes[bit / 8] >> (7 - bit % 8)) & 1u;
    value = (value << 1) | b;
  }
  return value;
}

}  // namespace

void WriteTable(std::vector<std::uint8_t>& out, const std::vector<SymbolDef>& table,
                std::optional<std::uint8_t> escape, bool breakLines, std::uint16_t lineLength,
                bool split) {
  std::size_t onLine = 0;
  for (const SymbolDef& def : table) {
    PutDefinition(out, def, escape, breakLines && split);
    if (breakLines && lineLength != 0 && ++onLine == lineLength) {
      PutLineEnd(out);
      onLine = 0;
    }
  }
  // A last line that is exactly full was already ended in the loop, so no empty line follows.
  if (breakLines && lineLength != 0 && onLine != 0) PutLineEnd(out);
}

void WriteRun(SymbolSink& sink, const std::vector<std::uint8_t>& bytes, std::uint64_t bitCount) {
  Prepare(sink);
  const int width = GroupBits(sink.encoding);
  std::uint64_t first = 0;
  if (width == 8) {
    // Limited by the bytes present; the loop below supplies any remaining bits, padded with zeros.
    // For 20 bits in three bytes, two go out whole and the last group holds 4 bits.
    const std::size_t whole = static_cast<std::size_t>(std::min<std::uint64_t>(bitCount / 8, bytes.size()));
    if (sink.lineLength == 0) {
      PutBytes(sink, bytes.data(), whole);
    } else {
      for (std::size_t i = 0; i < whole; ++i) PutSymbol(sink, bytes[i]);
    }
    first = 8ull * whole;
  }
  for (; first < bitCount; first += static_cast<std::uint64_t>(width)) {
    unsigned value = TakeBits(bytes, bitCount, first, width);
    if (sink.encoding == '6') {
      // The largest group, 8191, gives symbols 90 and 1, both below 91. The two count separately,
      // so a line may end between them.
      PutSymbol(sink, value / 91);
      PutSymbol(sink, value % 91);
    } else {
      PutSymbol(sink, value);
    }
  }
}

void FinishLines(SymbolSink& sink) {
  if (sink.lineLength != 0 && sink.onLine != 0) {
    PutLineEnd(*sink.out);
    // Makes a second call write nothing.
    sink.onLine = 0;
  }
}

}  // namespace qkyt::tools
