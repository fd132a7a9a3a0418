// The LH5 decoder: LZ77 over an 8192-byte window with static Huffman codes
// sent at the start of every block. Damaged code lengths end the program
// with "Bad table" (exit code 253).
//
// The decoder runs in fixed memory, one state per thread
// (extract/lh5_state.h), and reads the compressed bytes through the
// subfile's BitSource, 8 bits at a time: (dataBits + 7) / 8 bytes, then
// zeros. It stops exactly when the subfile's
// expanded size is reached. Running out of data is not detected here; the
// CRC comparison reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "archive/archive.h"
#include "extract/lh5_state.h"

namespace qkyt {

// Expands the whole subfile, handing every byte to PutExpandedByte. Returns 1.
int Lh5Expand(SubfileEntry& entry);

// Receives each produced run of the window (1..8192 bytes), in order.
using Lh5Sink = std::function<void(const std::uint8_t* run, std::size_t count)>;

// Lh5Expand with the runs going to sink instead. onBadTable is called before
// the program ends on damaged code lengths (see Lh5BadTableHook). Returns 1.
int Lh5ExpandTo(SubfileEntry& entry, const Lh5Sink& sink, Lh5BadTableHook onBadTable = nullptr);

// Empties the bit reader (fetching the first two bytes), forces a block
// header before the first code and fills the window with blanks.
void Lh5Start();
// Decodes the next count (1..8192) bytes into window[0 .. count-1].
void Lh5Fill(std::uint16_t count, std::uint8_t* window);
// The next literal-or-length symbol (0..509), reading a block header first
// when the block is used up.
std::uint16_t Lh5NextCode();
// The next match offset (0..8191); the copy starts offset + 1 bytes back.
std::uint16_t Lh5NextOffset();

// The block header's codes (extract/lh5_header.cc).
// Reads a small code's lengths (nn symbols, a count field of width bits, a
// 2-bit zero run after the special-th length, -1 for none) into smallLen
// and builds smallTable.
void Lh5ReadSmallLengths(unsigned nn, unsigned width, int special);
// Reads the 510 literal-or-length lengths into codeLen and builds codeTable.
void Lh5ReadCodeLengths();
// The canonical lookup table of tbits bits for nchar symbols with the given
// lengths, with the tree nodes for longer codes in left/right. Lengths must
// be 0..16 and describe a complete prefix code (or no code at all: then
// every table entry is symbol 0); anything else is "Bad table".
void BuildDecodeTable(unsigned nchar, const std::uint8_t* len, unsigned tbits, std::uint16_t* table);

}  // namespace qkyt
