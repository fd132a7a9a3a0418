// Going on after damage. When a subfile header fails its check (its CRC,
// its length, a field outside its record), the walk goes on from the next
// symbol position where a subfile header passes its CRC-32 and every field
// is plausible: a record length 31..1024, a known method, a printable type
// letter, every field inside the record, a file name, and a data run that
// fits in what is left of the file. Every symbol position counts, so a
// header is found whatever the encoding packs into its symbols.
//
// The scan starts where the failed header was expected, so it never looks
// inside a data run already passed over, with one exception: when the run
// before the header did not pass its CRC (damaged, or not checked) and the
// encoding has bytes that are not symbols or escape pairs, damage can have
// added or removed symbols in that run, so its stored length no longer
// leads to the next header; the scan then starts at that run's first
// symbol. A run that passed its CRC is never scanned.
//
// Offsets are byte offsets in the archive's file (the self-extracting file
// when the archive is appended to the reader), the first byte of a symbol:
// its escape byte, when it has one.
#pragma once

#include <cstdint>
#include <optional>

#include "archive/archive.h"

namespace qkyt {

// The data run just passed over before the next header is read: the offset
// of its first symbol (-1: there was none, the archive header came last)
// and whether its expansion passed the CRC.
struct PrecedingRun {
  std::int64_t start = -1;
  bool intact = false;
  bool failed = false;  // its expansion failed its CRC or met damaged data
};

// ReadSubfileHeader, going on after a header that fails: the next header
// that passes is read and becomes current (kSFopenOk), and `lost` tells the
// bytes passed over from where the failed header was expected. `lost` stays
// empty when nothing was passed over (the header found lies inside the
// preceding damaged run, whose symbols had shifted). With no header passing
// after it, the walk ends: kSFopenEnd with `lost` up to the end of the file;
// an archive that ends where the header was expected (cut short between two
// subfiles) stays kSFopenBadHeader. An end record met right after a run
// that failed is taken for damage when a header that passes follows it
// (the run's damage may have shifted the walk onto bytes that read as an
// end record): the walk goes on from there, the bytes between passed over.
// Other outcomes as ReadSubfileHeader.
Status ReadSubfileHeaderOrResync(ArchiveHandle& handle, const PrecedingRun& run, std::optional<LostRange>& lost);

// The offset of the first symbol position at or after `from` (itself the
// first byte of a symbol) and before `until` (-1: the end of the file)
// where a subfile header passes, passing over the one at `except`; -1 when
// none does. The input is left anywhere.
std::int64_t FindSubfileHeader(ArchiveHandle& handle, std::int64_t from, std::int64_t except = -1,
                               std::int64_t until = -1);

// True when the end record read (ArchiveHandle::endRecordAt) is the start
// of a subfile header whose length was damaged to 0: a body of some length
// after it passes its CRC and its fields are plausible. The input is left
// anywhere.
bool HeaderUnderEndRecord(ArchiveHandle& handle);

// The byte offset of the next byte the archive's input gives.
std::int64_t InputOffset(const ArchiveHandle& handle);

}  // namespace qkyt
