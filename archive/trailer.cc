#include "archive/trailer.h"

#include <array>

#include "archive/resync.h"
#include "fileio/stream.h"
#include "reclayout/record_layout.h"

namespace qkyt {
namespace {

// Where a recovery record (kytmake --recovery) begins when the file ends in
// its trailer, sound and giving a record that ends there: no subfile lies
// in the record, so the search for one stops at its start. -1 when the file
// does not end so. One read of the trailer's 32 bytes.
std::int64_t RecordStart(Stream& in) {
  const std::int64_t length = StreamLength(in);
  std::array<std::uint8_t, recovery::kTrailerSize> trailer{};
  if (length < static_cast<std::int64_t>(trailer.size()) ||
      SeekStream(in, length - static_cast<std::int64_t>(trailer.size())) < 0 ||
      ReadStreamBlock(trailer.data(), trailer.size(), in) != trailer.size())
    return -1;
  std::uint64_t recordLength = 0;
  const std::optional<std::uint64_t> start = recovery::ReadTrailer(trailer.data(), recordLength);
  if (!start || *start > static_cast<std::uint64_t>(length) || recordLength != length - *start) return -1;
  return static_cast<std::int64_t>(*start);
}

}  // namespace

bool DataFollowsEnd(ArchiveHandle& handle) {
  if (!handle.atEnd || handle.bits.input == nullptr || handle.bits.table == nullptr) return false;
  const std::int64_t after = InputOffset(handle);
  if (HeaderUnderEndRecord(handle)) return true;
  const std::int64_t recordStart = RecordStart(*handle.bits.input);
  if (recordStart >= 0 && after >= recordStart) return false;
  return FindSubfileHeader(handle, after, -1, recordStart) >= 0;
}

}  // namespace qkyt
