// Buffered streams over the host's file handles.
//
// A Stream moves its file through one 4096-byte buffer, one host call per
// buffer in either direction; a block written whole goes out in one call.
// Mode letters: exactly one direction (r/R or w/W), optionally t/T (text),
// b/B/8 (binary; neither translates anything); anything else fails the
// open. A stream may be given a progress report, which it calls as it moves
// its file. Write streams may fold lines at a width, delete their file at
// close, or give it a modification time at close. The layer never prints;
// it returns null or -1.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace qkyt {

constexpr std::size_t kStreamBufferSize = 4096;

// Where a stream reports its progress, in bytes counted in 32 bits: a read
// stream calls start with its file's length when it opens (a writer's
// caller knows its own total), and every stream calls update with its
// position after each transfer. Either may be null.
struct ProgressReport {
  void (*start)(std::uint32_t total) = nullptr;
  void (*update)(std::uint32_t position) = nullptr;
};

struct Stream {
  // The modification time given at close; none: the file keeps the time
  // the host gave it. Every value is a time, 0 too (1970-01-01 00:00 UTC).
  std::optional<std::uint32_t> closeTime;
  std::string name;              // the path given to OpenStream
  std::unique_ptr<std::array<std::uint8_t, kStreamBufferSize>> buffer;
  std::uint16_t crPending = 0;
  platform::Handle handle = platform::kNoHandle;
  std::uint16_t position = 0;    // read: next byte; write: bytes waiting
  std::uint16_t fill = 0;        // read: valid bytes in the buffer
  std::uint16_t atEnd = 0;
  std::uint16_t width = 0;       // fold width, 0 = no folding
  std::uint16_t column = 0;
  bool write = false;
  ProgressReport progress;
  bool deleteOnClose = false;
  bool failed = false;           // a transfer failed: a short write, a failed close or a read error
  int error = 0;                 // the host's error number of the first failed transfer (-1: none given)
  // The host position (both directions) and, for reading, the file's
  // length as last learnt (-1: ask the host), so that a buffer fill or a
  // progress report costs no extra host call.
  std::int64_t hostAt = -1;
  std::int64_t hostLength = -1;
};

// Closes the stream (CloseStream) when its owner lets go without closing.
struct StreamCloser {
  void operator()(Stream* s) const;
};
using StreamPtr = std::unique_ptr<Stream, StreamCloser>;

StreamPtr OpenStream(std::string_view name, std::string_view mode, std::uint16_t width,
                     ProgressReport progress = {});
// Writes out the buffer, sets the file's time and closes the handle, which
// gives a written file its name; a write stream that failed, or is to be
// deleted, is discarded instead (its file never takes its name, and what
// had the name keeps it). Frees the stream. 0, or the host error number
// when the write-out or the close failed.
int CloseStream(Stream* s);

int FillStream(Stream& s);
int FlushStream(Stream& s);

// The next byte 0..255, or -1 at the end of the file or on a read error.
inline int ReadStreamByte(Stream& s) {
  if (s.position == s.fill && FillStream(s) <= 0) return -1;
  return (*s.buffer)[s.position++];
}

// Appends a byte, folding at the width; the byte, or -1 when writing out a
// full buffer failed.
int WriteStreamByteFolding(std::uint8_t byte, Stream& s);
inline int WriteStreamByte(std::uint8_t byte, Stream& s) {
  if (s.width != 0) return WriteStreamByteFolding(byte, s);
  (*s.buffer)[s.position++] = byte;
  if (s.position == kStreamBufferSize && FlushStream(s) != 0) return -1;
  return byte;
}

// Up to n bytes: the buffered ones, then the rest in one host call. The
// count read; fewer at the end of the file or after a read error.
std::size_t ReadStreamBlock(std::uint8_t* out, std::size_t n, Stream& s);

// Appends n bytes to a stream that does not fold: what fits the buffer is
// buffered; a larger block goes to the host in one call after the buffered
// bytes. 0, or -1 when a write failed (its bytes are dropped).
int WriteStreamBlock(const std::uint8_t* data, std::size_t n, Stream& s);

// At most size - 1 bytes, up to and including a line feed; none when nothing
// was read, on a write stream, or when size is below 2.
std::optional<std::string> ReadStreamLine(int size, Stream& s);

// A read position inside the buffer is taken without a host call; any
// other moves the host's and fills the buffer there (a read stream).
std::int64_t SeekStream(Stream& s, std::int64_t position);
std::int64_t TellStream(Stream& s);
// The file's length: for a read stream as learnt at its first fill (the
// reader's files do not grow while read), else asked of the host; -1 when
// it cannot be had.
std::int64_t StreamLength(Stream& s);
// The time the file gets when it is closed; any value, 0 included.
void SetStreamTime(Stream& s, std::uint32_t seconds);

// Result bits: 4 the directories exist, 2 the file exists, 1 usable as asked.
// 'W' creates missing directories (the file itself is made by the stream
// that writes it); 'w' only checks for writing; any other letter checks
// for reading. A drive is only the first element ("C:"). An entry that is
// no file (FileKind::Other) counts as missing for 'w', and as existing and
// unusable for 'W'.
int ProbePath(std::string_view path, char use);

std::uint32_t CurrentTime(std::uint32_t* out = nullptr);

}  // namespace qkyt
