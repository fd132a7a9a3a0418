#include "recovery/record_writer.h"

#include <algorithm>

#include "codec/crc32.h"
#include "recovery/gf_rows.h"
#include "recovery/record_layout.h"

namespace qkyt::recovery {

std::vector<std::uint8_t> MakeRecord(RecordFile& covered, unsigned tenths) {
  const std::uint64_t length = covered.Length();
  const Geometry g = PlanGeometry(length, tenths);
  std::vector<std::uint8_t> out(g.FileLength() - length, 0);
  // Where a file offset of the record lands in out.
  auto at = [&](std::uint64_t offset) { return out.data() + (offset - length); };

  std::vector<std::uint32_t> entries(g.Entries());
  std::vector<std::uint8_t> block(kBlockSize), coefficients(g.rows), tables;
  std::vector<std::uint8_t*> outputs(g.rows);
  const std::uint64_t columns = (g.DataBlocks() + g.stripes - 1) / g.stripes;
  for (std::uint64_t j = 0; j < columns; ++j) {
    for (std::uint32_t r = 0; r < g.rows; ++r) coefficients[r] = Coefficient(r, j);
    for (std::uint32_t s = 0; s < g.stripes; ++s) {
      const std::uint64_t i = j * g.stripes + s;
      if (i >= g.DataBlocks()) break;
      std::fill(block.begin(), block.end(), 0);
      covered.Read(i * kBlockSize, block.data(), kBlockSize);  // the zeros up to the record past the end
      entries[i] = Crc32OfBuffer(block.data(), kBlockSize);
      for (std::uint32_t r = 0; r < g.rows; ++r) outputs[r] = at(g.ParityOffset(std::uint64_t{r} * g.stripes + s));
      MultiplyAdd(coefficients, block.data(), outputs, tables);
    }
  }
  for (std::uint64_t q = 0; q < g.ParityBlocks(); ++q)
    entries[g.DataBlocks() + q] = Crc32OfBuffer(at(g.ParityOffset(q)), kBlockSize);
  for (std::uint16_t c = 0; c < g.copies; ++c)
    for (std::uint64_t p = 0; p < g.Pieces(); ++p) WritePiece(g, c, p, entries, at(g.PieceOffset(c, p)));
  WriteTrailer(g, at(g.FileLength() - kTrailerSize));
  return out;
}

}  // namespace qkyt::recovery
