// Checks a file against its recovery record and rebuilds what is damaged.
//
// Damage is located block by block: every 4 KiB block's CRC-32 against the
// index, assembled from whichever index pieces of any copy pass their own
// CRC (found by their magic, at the place their geometry gives them). A
// block whose CRC is unknown counts as damaged, as does one past a cut-short
// end. Each stripe is then solved apart: its damaged data blocks from as
// many of its sound parity rows (chosen to give an invertible system), and
// its damaged parity blocks, index pieces and trailer made again, so that
// the patched file is whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reclayout/record_file.h"
#include "reclayout/record_layout.h"

namespace qkyt::recovery {

enum class Verdict {
  kSound,     // every block matches the index
  kRepairable,  // damage found that the record can rebuild (a check without repair)
  kRepaired,  // damage found and rebuilt (patches below)
  kBeyond,    // more damage than the record can rebuild; nothing to patch
  kNoRecord,  // no index piece found: the file carries no record (or all of it is lost)
};

struct Patch {
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> bytes;
};

struct RepairReport {
  Verdict verdict = Verdict::kNoRecord;
  Geometry geometry;
  std::uint64_t damagedBlocks = 0;  // data and parity blocks, index pieces and the trailer
  std::uint64_t repairedBytes = 0;  // bytes the patches change (or add past a cut-short end)
  std::vector<Patch> patches;       // the repaired file: these written, the file cut to FileLength()
  std::string reason;               // for kBeyond and kNoRecord
};

// Checks f; with repair, also rebuilds (a sound or beyond file gives no
// patches). The blocks' CRCs are taken, and the damaged stripes rebuilt, on
// up to `threads` threads.
RepairReport CheckRecord(RecordFile& f, bool repair, unsigned threads = 1);

// The patches applied to bytes (grown or cut to the record's file length).
void ApplyPatches(const RepairReport& report, std::vector<std::uint8_t>& bytes);

}  // namespace qkyt::recovery
