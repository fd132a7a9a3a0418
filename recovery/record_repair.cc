#include "recovery/record_repair.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "codec/crc32.h"
#include "reclayout/damage_map.h"
#include "recovery/gf_rows.h"

namespace qkyt::recovery {
namespace {

constexpr int kSolveTries = 64;           // row choices tried before a stripe is given up

// The block at offset, zeros past what the file holds; true when it is all there.
bool ReadBlock(RecordFile& f, std::uint64_t offset, std::uint8_t* buf, std::size_t n = kBlockSize) {
  std::memset(buf, 0, n);
  return f.Read(offset, buf, n) == n;
}

// One stripe's repair: the sound rows chosen, the inverse of their system
// over the damaged columns, and the damaged rows to make again.
struct StripePlan {
  std::vector<std::uint64_t> lostColumns;
  std::vector<std::uint32_t> lostRows;
  std::vector<std::uint32_t> chosenRows;
  std::vector<std::uint8_t> inverse;
  std::vector<std::uint8_t> sums;  // (chosen + lost rows) blocks: the syndromes, then the made rows
  std::vector<Patch> patches;      // the blocks made
};

// Picks rows among the sound ones whose system over the lost columns is
// invertible; false when every try is singular.
bool ChooseRows(StripePlan& plan, std::uint32_t rows) {
  std::vector<std::uint32_t> sound;
  for (std::uint32_t r = 0; r < rows; ++r)
    if (!std::binary_search(plan.lostRows.begin(), plan.lostRows.end(), r)) sound.push_back(r);
  const std::size_t e = plan.lostColumns.size();
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  for (int attempt = 0; attempt < kSolveTries; ++attempt) {
    if (attempt > 0) {  // another choice: the first e of the sound rows shuffled
      for (std::size_t i = sound.size(); i > 1; --i) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        std::swap(sound[i - 1], sound[state % i]);
      }
    }
    plan.chosenRows.assign(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(e));
    std::vector<std::uint8_t> system(e * e);
    for (std::size_t a = 0; a < e; ++a)
      for (std::size_t b = 0; b < e; ++b) system[a * e + b] = Coefficient(plan.chosenRows[a], plan.lostColumns[b]);
    if (Invert(std::move(system), e, plan.inverse)) return true;
    if (sound.size() == e && attempt > 0) break;  // no other choice of rows exists
  }
  return false;
}

}  // namespace

RepairReport CheckRecord(RecordFile& f, bool repair, unsigned threads) {
  RepairReport rep;
  const std::uint64_t length = f.Length();

  // Every block's CRC, and the index pieces that stand where they belong,
  // a chunk of blocks at a time on each thread.
  BlockScan scan(length);
  std::atomic<std::uint64_t> nextChunk{0};
  auto scanChunks = [&] {
    std::vector<std::uint8_t> buffer;
    for (std::uint64_t c; (c = nextChunk.fetch_add(1)) < scan.Chunks();) scan.ScanChunk(f, c, buffer);
  };
  {
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads && t < scan.Chunks(); ++t) helpers.emplace_back(scanChunks);
    scanChunks();
    for (std::thread& t : helpers) t.join();
  }
  DamageMap map = MapDamage(f, scan);
  if (!map.found) {
    rep.reason = "no recovery record found";
    return rep;
  }
  const Geometry g = map.geometry;
  rep.geometry = g;
  rep.damagedBlocks = map.damagedBlocks;
  const std::uint64_t units = scan.units, pieces = g.Pieces(), n = g.DataBlocks(), m = g.ParityBlocks();
  const std::vector<std::uint32_t>& crcs = scan.crcs;
  const std::vector<std::uint8_t>& lostData = map.lostData;
  const std::vector<std::uint8_t>& pieceSound = map.pieceSound;
  // Each stripe's damaged columns and rows, ascending.
  std::vector<StripePlan> plans(g.stripes);
  for (std::uint64_t i = 0; i < n; ++i)
    if (lostData[i]) plans[i % g.stripes].lostColumns.push_back(i / g.stripes);
  for (std::uint64_t q = 0; q < m; ++q)
    if (map.lostParity[q]) plans[q % g.stripes].lostRows.push_back(static_cast<std::uint32_t>(q / g.stripes));
  std::uint8_t expectedTrailer[kTrailerSize];
  WriteTrailer(g, expectedTrailer);
  const bool trailerSound = map.trailerSound;
  if (rep.damagedBlocks == 0) {
    rep.verdict = Verdict::kSound;
    return rep;
  }
  if (map.beyond) {
    const std::uint32_t s = map.beyondStripe;
    const StripePlan& p = plans[s];
    rep.verdict = Verdict::kBeyond;
    rep.reason = "stripe " + std::to_string(s) + " has " + std::to_string(p.lostColumns.size()) +
                 " damaged data blocks and " + std::to_string(g.rows - p.lostRows.size()) +
                 " sound parity blocks to rebuild them from";
    return rep;
  }
  if (!repair) {
    rep.verdict = Verdict::kRepairable;
    return rep;
  }
  // The CRCs of the blocks that stay; each stripe fills in those it makes.
  std::vector<std::uint32_t> entries(g.Entries());
  for (std::uint64_t i = 0; i < n; ++i) entries[i] = lostData[i] ? 0 : crcs[i];
  for (std::uint64_t q = 0; q < m; ++q) {
    const std::uint64_t u = g.ParityOffset(q) / kBlockSize;
    entries[n + q] = u < units ? crcs[u] : 0;
  }

  // One damaged stripe: rows chosen, its sound data blocks summed into the
  // syndromes and the made rows, the system solved, the made rows finished.
  // Stripes share nothing but the file and their own entries.
  auto repairStripe = [&](std::uint32_t s) {
    StripePlan& p = plans[s];
    if (!ChooseRows(p, g.rows)) return false;
    const std::size_t e = p.lostColumns.size(), chosen = p.chosenRows.size();
    // Syndromes start from the chosen rows' parity; made rows from zero.
    p.sums.assign((chosen + p.lostRows.size()) * kBlockSize, 0);
    for (std::size_t a = 0; a < chosen; ++a)
      ReadBlock(f, g.ParityOffset(std::uint64_t{p.chosenRows[a]} * g.stripes + s), p.sums.data() + a * kBlockSize);
    std::vector<std::uint8_t> block(kBlockSize), coefficients, tables;
    std::vector<std::uint8_t*> outputs;
    auto addColumn = [&](std::uint64_t column, const std::uint8_t* data, bool chosenToo) {
      coefficients.clear();
      outputs.clear();
      if (chosenToo)
        for (std::size_t a = 0; a < chosen; ++a) {
          coefficients.push_back(Coefficient(p.chosenRows[a], column));
          outputs.push_back(p.sums.data() + a * kBlockSize);
        }
      for (std::size_t a = 0; a < p.lostRows.size(); ++a) {
        coefficients.push_back(Coefficient(p.lostRows[a], column));
        outputs.push_back(p.sums.data() + (chosen + a) * kBlockSize);
      }
      MultiplyAdd(coefficients, data, outputs, tables);
    };
    for (std::uint64_t j = 0; j < g.StripeColumns(s); ++j) {
      const std::uint64_t i = j * g.stripes + s;
      if (lostData[i]) continue;
      ReadBlock(f, i * kBlockSize, block.data());
      addColumn(j, block.data(), true);
    }
    std::vector<std::uint8_t> made(e * kBlockSize);
    std::vector<std::uint8_t*> sources(e), targets(e);
    for (std::size_t a = 0; a < e; ++a) {
      sources[a] = p.sums.data() + a * kBlockSize;
      targets[a] = made.data() + a * kBlockSize;
    }
    Apply(p.inverse, sources, targets);
    for (std::size_t a = 0; a < e; ++a) {
      addColumn(p.lostColumns[a], targets[a], false);
      const std::uint64_t i = p.lostColumns[a] * g.stripes + s;
      entries[i] = Crc32OfBuffer(targets[a], kBlockSize);
      p.patches.push_back({i * kBlockSize, std::vector<std::uint8_t>(targets[a], targets[a] + kBlockSize)});
    }
    for (std::size_t a = 0; a < p.lostRows.size(); ++a) {
      const std::uint8_t* row = p.sums.data() + (e + a) * kBlockSize;
      const std::uint64_t q = std::uint64_t{p.lostRows[a]} * g.stripes + s;
      entries[n + q] = Crc32OfBuffer(row, kBlockSize);
      p.patches.push_back({g.ParityOffset(q), std::vector<std::uint8_t>(row, row + kBlockSize)});
    }
    p.sums = {};
    return true;
  };
  std::vector<std::uint32_t> damagedStripes;
  for (std::uint32_t s = 0; s < g.stripes; ++s)
    if (!plans[s].lostColumns.empty() || !plans[s].lostRows.empty()) damagedStripes.push_back(s);
  std::vector<std::uint8_t> solved(g.stripes, 1);
  std::atomic<std::size_t> nextStripe{0};
  auto work = [&] {
    for (std::size_t k; (k = nextStripe.fetch_add(1)) < damagedStripes.size();)
      solved[damagedStripes[k]] = repairStripe(damagedStripes[k]) ? 1 : 0;
  };
  {
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads && t < damagedStripes.size(); ++t) helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers) t.join();
  }
  for (std::uint32_t s = 0; s < g.stripes; ++s) {
    if (!solved[s]) {
      rep.verdict = Verdict::kBeyond;
      rep.reason = "stripe " + std::to_string(s) + " has no invertible choice of parity blocks";
      rep.patches.clear();
      return rep;
    }
    for (Patch& patch : plans[s].patches) rep.patches.push_back(std::move(patch));
  }
  for (std::uint16_t c = 0; c < g.copies; ++c)
    for (std::uint64_t k = 0; k < pieces; ++k) {
      if (pieceSound[c * pieces + k]) continue;
      Patch patch{g.PieceOffset(c, k), std::vector<std::uint8_t>(kBlockSize)};
      WritePiece(g, c, k, entries, patch.bytes.data());
      rep.patches.push_back(std::move(patch));
    }
  if (!trailerSound)
    rep.patches.push_back({g.FileLength() - kTrailerSize,
                           std::vector<std::uint8_t>(expectedTrailer, expectedTrailer + kTrailerSize)});

  // What the patches change, and what the file had beyond the record's end.
  for (const Patch& patch : rep.patches) {
    std::vector<std::uint8_t> now(patch.bytes.size());
    const std::size_t got = f.Read(patch.offset, now.data(), now.size());
    for (std::size_t b = 0; b < now.size(); ++b) rep.repairedBytes += (b >= got || now[b] != patch.bytes[b]) ? 1 : 0;
  }
  if (length > g.FileLength()) rep.repairedBytes += length - g.FileLength();
  rep.verdict = Verdict::kRepaired;
  return rep;
}

void ApplyPatches(const RepairReport& report, std::vector<std::uint8_t>& bytes) {
  bytes.resize(report.geometry.FileLength(), 0);
  for (const Patch& patch : report.patches) std::memcpy(bytes.data() + patch.offset, patch.bytes.data(), patch.bytes.size());
}

}  // namespace qkyt::recovery
