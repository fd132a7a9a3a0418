// The symbol side of the archive writer: the translation table as written
// after the format letter, and bit runs turned into symbols of the chosen
// encoding, each run on fresh groups with its last group padded with zeros.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "archive/kyt_writer.h"

namespace qkyt::tools {

// Bits carried by one group: a pair of text symbols (13), or one symbol.
constexpr int GroupBits(char encoding) { return encoding == '6' ? 13 : encoding == '7' ? 7 : 8; }
constexpr int SymbolCount(char encoding) { return encoding == '6' ? 91 : encoding == '7' ? 128 : 256; }
static_assert(91 * 91 >= (1 << 13), "two text symbols must carry 13 bits");

// Where the symbols go and how they are spelled.
struct SymbolSink {
  char encoding = '8';
  const std::vector<SymbolDef>* table = nullptr;
  std::optional<std::uint8_t> escape;
  std::uint16_t lineLength = 0;   // CR LF after this many symbols (0: none)
  bool splitEscapePairs = false;  // CR LF between an escape byte and its follower
  std::vector<std::uint8_t>* out = nullptr;
  std::uint32_t onLine = 0;       // symbols on the current line
  // How each symbol is spelled (filled on the first run): up to two bytes
  // per symbol, and their count (0: no definition).
  std::vector<std::uint8_t> spelling;
  std::vector<std::uint8_t> spelledLength;
  bool singleBytes = false;  // every symbol is defined by one byte
  bool identity = false;     // ... and symbol s by byte s
};

// Writes the table definitions; with breakLines, CR LF after every
// lineLength definitions and after the last one (and inside escape pairs
// when split is set).
void WriteTable(std::vector<std::uint8_t>& out, const std::vector<SymbolDef>& table,
                std::optional<std::uint8_t> escape, bool breakLines, std::uint16_t lineLength,
                bool split);

// Appends one run: the first bitCount bits of bytes (zeros beyond them).
void WriteRun(SymbolSink& sink, const std::vector<std::uint8_t>& bytes, std::uint64_t bitCount);

// Ends a partial last line with CR LF.
void FinishLines(SymbolSink& sink);

}  // namespace qkyt::tools
