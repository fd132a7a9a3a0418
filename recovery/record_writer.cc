/*
 * Builds the record in one zeroed buffer laid out by the geometry. Parity rows are accumulated
 * first, then their CRCs join those of the data blocks, and only then can the index pieces be
 * written from the full entry table. The trailer comes last.
 */
#include "recovery/record_writer.h"

#include <algorithm>
#include <thread>

#include "codec/crc32.h"
#include "recovery/gf_rows.h"
#include "reclayout/record_layout.h"

namespace qkyt::recovery {

std::vector<std::uint8_t> MakeRecord(RecordFile& covered, unsigned tenths, unsigned threads) {
  const std::uint64_t length = covered.Length();
  const Geometry g = PlanGeometry(length, tenths);
  std::vector<std::uint8_t> out(g.FileLength() - length, 0);
  // Where a file offset of the record lands in out.
  auto at = [&](std::uint64_t offset) { return out.data() + (offset - length); };

  // Each thread makes its share of every stripe's rows from all the blocks;
  // the first also takes the blocks' CRCs.
  std::vector<std::uint32_t> entries(g.Entries());
  // Rounded up: 10 data blocks in 4 stripes make 3 columns, the last holding blocks 8 and 9 only.
  const std::uint64_t columns = (g.DataBlocks() + g.stripes - 1) / g.stripes;
  auto encodeRows = [&](std::uint32_t firstRow, std::uint32_t endRow, bool sums) {
    std::vector<std::uint8_t> block(kBlockSize), coefficients(endRow - firstRow), tables;
    std::vector<std::uint8_t*> outputs(endRow - firstRow);
    for (std::uint64_t j = 0; j < columns; ++j) {
      for (std::uint32_t r = firstRow; r < endRow; ++r) coefficients[r - firstRow] = Coefficient(r, j);
      for (std::uint32_t s = 0; s < g.stripes; ++s) {
        const std::uint64_t i = j * g.stripes + s;
        if (i >= g.DataBlocks()) break;
        // A short last read would otherwise leave the previous block's bytes in the tail, spoiling
        // both CRC and parity.
        std::fill(block.begin(), block.end(), 0);
        covered.Read(i * kBlockSize, block.data(), kBlockSize);  // the zeros up to the record past the end
        if (sums) entries[i] = Crc32OfBuffer(block.data(), kBlockSize);
        for (std::uint32_t r = firstRow; r < endRow; ++r)
          outputs[r - firstRow] = at(g.ParityOffset(std::uint64_t{r} * g.stripes + s));
        MultiplyAdd(coefficients, block.data(), outputs, tables);
      }
    }
  };
  // At least one worker, and no more than there are rows, so each has a row to make.
  const unsigned workers = std::clamp(threads, 1u, g.rows);
  std::vector<std::thread> helpers;
  // Ranges meet without overlap: 10 rows and 3 workers give 0-3, 3-6 and 6-10, ends excluded, so
  // no two threads write the same parity block.
  for (unsigned t = 1; t < workers; ++t)
    helpers.emplace_back(encodeRows, g.rows * t / workers, g.rows * (t + 1) / workers, false);
  encodeRows(0, g.rows / workers, true);
  // Parity is complete only after every worker has added its columns, so its CRCs must wait for
  // the joins.
  for (std::thread& t : helpers) t.join();
  for (std::uint64_t q = 0; q < g.ParityBlocks(); ++q)
    entries[g.DataBlocks() + q] = Crc32OfBuffer(at(g.ParityOffset(q)), kBlockSize);
  for (std::uint16_t c = 0; c < g.copies; ++c)
    for (std::uint64_t p = 0; p < g.Pieces(); ++p) WritePiece(g, c, p, entries, at(g.PieceOffset(c, p)));
  WriteTrailer(g, at(g.FileLength() - kTrailerSize));
  return out;
}

}  // namespace qkyt::recovery
