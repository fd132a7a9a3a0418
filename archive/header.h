// Header records: a 16-bit body length, the body, and the CRC-32 of the
// contents in the body's last four bytes (big-endian). Length 0 is the end
// record; 1..4 and above 1024 are invalid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "archive/archive.h"

namespace qkyt {

// The bytes an archive header may carry after its exclude list to say that
// the stored names are the host's own names, to be extracted as they are.
// Readers that do not know the mark pass over them.
inline constexpr std::uint8_t kLongNameMark[4] = {'L', 'N', 'A', 'M'};
// A subfile header's bytes after its extra list may carry the file's
// permission bits: the tag, a zero byte, then the 16-bit mode.
inline constexpr std::uint8_t kPermissionTag = 'M';
inline constexpr std::size_t kPermissionBytes = 4;

// The stored mode's file-type bits, the host's own values. No type (older
// archives) and kModeRegular are a file. kModeDirectory is a directory: its
// data run is empty, its name is the directory's last element and its
// directory elements those of its parent, and it stands after every subfile
// below it. kModeSymlink is a symbolic link whose data run is the link's
// target text, as the host holds it.
inline constexpr std::uint16_t kModeTypeMask = 0170000;
inline constexpr std::uint16_t kModeRegular = 0100000;
inline constexpr std::uint16_t kModeDirectory = 0040000;
inline constexpr std::uint16_t kModeSymlink = 0120000;
// Right after the permission bytes, a hard link: the tag and three zero
// bytes. The subfile is another name of an earlier subfile of the same
// archive, and its data run is that subfile's path, its elements joined by
// '/' as a reader of stored names builds it.
inline constexpr std::uint8_t kHardLinkTag = 'H';
inline constexpr std::size_t kHardLinkBytes = 4;
// In the same place, on a file: the tag and three zero bytes say that the
// file has further names, which later subfiles may store as hard links to
// it. A reader remembers where it wrote only the files so marked.
inline constexpr std::uint8_t kFurtherNamesTag = 'N';

// A read position inside a record's contents. Reads that would pass the end
// take nothing and set `overrun`; the record is then refused.
struct RecordCursor {
  const std::uint8_t* next = nullptr;
  std::size_t left = 0;
  bool overrun = false;
};

// The CRC-32 a record body of n bytes stores in its last four bytes, and
// whether it is the CRC-32 of the contents before them (n at least 4).
std::uint32_t StoredRecordCrc(const std::uint8_t* body, std::size_t n);
bool RecordCrcMatches(const std::uint8_t* body, std::size_t n);

// A counted list (16-bit count, then the bytes) at the cursor; none when the
// count is 0 or the list does not fit (overrun set).
std::unique_ptr<ByteList> ReadByteList(RecordCursor& cursor);

// n (5..1024) with the body in `body`; 0 for the end record (or after it);
// -1 for a record that is incomplete, too short, too long or damaged.
int ReadHeaderRecord(ArchiveHandle& handle, std::vector<std::uint8_t>& body);

// Reads the archive header record into the handle (inside LocateArchive):
// kKopenOk, kKopenBadHeader, kKopenIncompatibleVersion or kKopenNoMemory.
Status ReadArchiveHeader(ArchiveHandle& handle);

// The fields of a subfile header's contents (the record without its CRC)
// into the entry: kSFopenOk; kSFopenBadHeader when a field runs past the
// contents; kSFopenNoMemory. The CRC is not looked at.
Status ParseSubfileHeader(const std::uint8_t* contents, std::size_t size, SubfileEntry& entry);

// The fixed fields of a subfile header, read without allocating anything
// (any thread may call it).
struct SubfileFields {
  std::uint8_t method = 0;
  char type = 0;
  std::uint32_t dataBits = 0;
  std::uint32_t size = 0;
  std::uint32_t time = 0;
  std::uint32_t crc = 0;
  std::uint16_t maxLine = 0;
  std::uint8_t rooted = 0;
};
// The fixed fields of a subfile header's contents, when ParseSubfileHeader
// would find every field inside them; none otherwise.
std::optional<SubfileFields> ReadSubfileFields(const std::uint8_t* contents, std::size_t size);

// kSFopenOk with a new current entry; kSFopenEnd at the end record;
// kSFopenBadHeader for an invalid header; kSFopenNoMemory out of memory. handle.current must be empty.
Status ReadSubfileHeader(ArchiveHandle& handle);

}  // namespace qkyt
