/*
 * Writes a bit string as symbols, each spelled by a table entry of one byte or an escape byte plus
 * one. WriteRun cuts the bits into groups and sends their values through PutSymbol, which looks up
 * the definition and breaks lines. The position on the line lives in the sink and carries over
 * from one run to the next, so FinishLines is needed to close a partly filled last line.
 */
#include "tools/symbol_writer.h"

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

void PutSymbol(SymbolSink& sink, unsigned symbol) {
  if (symbol >= sink.table->size())
    throw std::invalid_argument("symbol " + std::to_string(symbol) + " has no definition in the table");
  PutDefinition(*sink.out, (*sink.table)[symbol], sink.escape,
                sink.splitEscapePairs && sink.lineLength != 0);
  // Lines are measured in symbols, not bytes: an escaped pair counts once.
  if (sink.lineLength != 0 && ++sink.onLine == sink.lineLength) {
    PutLineEnd(*sink.out);
    sink.onLine = 0;
  }
}

// The group of `width` bits that starts at bit `first` (most significant first).
unsigned TakeBits(const std::vector<std::uint8_t>& bytes, std::uint64_t bitCount,
                  std::uint64_t first, int width) {
  // The shortcut needs a whole, aligned byte inside the run; other groups are gathered bit by bit.
  if (width == 8 && first % 8 == 0 && first + 8 <= bitCount && first / 8 < bytes.size())
    return bytes[first / 8];
  unsigned value = 0;
  for (int i = 0; i < width; ++i) {
    std::uint64_t bit = first + static_cast<std::uint64_t>(i);
    unsigned b = 0;
    // Bits past the end read as 0: a final group left with only 1011 at width 8 becomes 10110000.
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
  // When the last line came out exactly full, its end is already written and onLine is 0.
  if (breakLines && lineLength != 0 && onLine != 0) PutLineEnd(out);
}

void WriteRun(SymbolSink& sink, const std::vector<std::uint8_t>& bytes, std::uint64_t bitCount) {
  const int width = GroupBits(sink.encoding);
  for (std::uint64_t first = 0; first < bitCount; first += static_cast<std::uint64_t>(width)) {
    unsigned value = TakeBits(bytes, bitCount, first, width);
    if (sink.encoding == '6') {
      // One group becomes two base-91 digits, high digit first: 200 gives 2 and then 18.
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
    sink.onLine = 0;
  }
}

}  // namespace qkyt::tools
