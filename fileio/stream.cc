// Buffered streams over the host's file handles, the path probe and the
// current time.
#include "fileio/stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/system.h"

namespace qkyt {

namespace {

using platform::Files;

constexpr std::uint8_t kReturn = 13;
constexpr std::uint8_t kLineFeed = 10;

struct ModeLetters {
  bool valid = false;
  bool write = false;
};

// Exactly one direction letter; t/T/b/B/8 change nothing; any other letter
// fails the open.
ModeLetters ParseMode(std::string_view mode) {
  ModeLetters m;
  int directions = 0;
  for (const char c : mode) {
    switch (c) {
      case 'r': case 'R': ++directions; m.write = false; break;
      case 'w': case 'W': ++directions; m.write = true; break;
      case 't': case 'T': case 'b': case 'B': case '8': break;
      default: return ModeLetters{};
    }
  }
  m.valid = directions == 1;
  return m;
}

// The host's error number for a failure, never 0.
int FailureNumber() {
  const int e = Files().LastError();
  return e != 0 ? e : -1;
}

// A transfer failed: the stream keeps the host's error number of the first.
void MarkFailed(Stream& s) {
  if (!s.failed) s.error = FailureNumber();
  s.failed = true;
}

// Stores a byte; a buffer that becomes full is written out at once.
inline bool Append(std::uint8_t byte, Stream& s) {
  (*s.buffer)[s.position++] = byte;
  return s.position < kStreamBufferSize || FlushStream(s) == 0;
}

// Byte counts for a progress report, which counts in 32 bits.
std::uint32_t ProgressCount(std::int64_t n) {
  return n <= 0 ? 0 : n >= 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
}

void CountWritten(Stream& s, long put) {
  if (put < 0) {
    s.hostAt = -1;
  } else if (s.hostAt >= 0) {
    s.hostAt += put;
  }
}

void ReportPosition(Stream& s) {
  if (s.progress.update == nullptr) return;
  const std::int64_t at = s.write && s.hostAt >= 0 ? s.hostAt : Files().Tell(s.handle);
  if (at >= 0) s.progress.update(ProgressCount(at));
}

}  // namespace

void StreamCloser::operator()(Stream* s) const {
  const platform::BreaksLeftForLater later;  // no end by a break inside a destructor
  CloseStream(s);
}

StreamPtr OpenStream(std::string_view name, std::string_view mode, std::uint16_t width, ProgressReport progress) {
  const ModeLetters m = ParseMode(mode);
  if (!m.valid) return nullptr;
  const std::string path(name);
  const platform::Handle h = m.write ? Files().Create(path) : Files().OpenRead(path);
  if (h == platform::kNoHandle) return nullptr;

  StreamPtr s(new (std::nothrow) Stream);
  if (s) {
    s->buffer.reset(new (std::nothrow) std::array<std::uint8_t, kStreamBufferSize>);
    try {
      s->name = path;
    } catch (const std::bad_alloc&) {
      s->buffer.reset();
    }
  }
  if (!s || !s->buffer) {
    Files().Close(h);
    if (s) delete s.release();  // nothing to write out or close
    return nullptr;
  }
  s->handle = h;
  s->progress = progress;
  if (m.write) {
    s->write = true;
    s->width = width;
    // A created file starts empty; its position is counted from there.
    s->hostAt = 0;
    return s;
  }
  if (progress.start != nullptr) progress.start(ProgressCount(Files().Length(h)));
  FillStream(*s);  // a failed first read leaves the stream at its end
  return s;
}

int FillStream(Stream& s) {
  if (s.atEnd != 0 || s.position != s.fill) return 0;
  s.position = 0;
  const long got = Files().Read(s.handle, s.buffer->data(), kStreamBufferSize);
  if (got < 0) {
    s.fill = 0;
    MarkFailed(s);
    s.hostAt = -1;
    return static_cast<int>(got);
  }
  s.fill = static_cast<std::uint16_t>(got);
  const std::int64_t at = s.hostAt >= 0 ? s.hostAt + got : Files().Tell(s.handle);
  s.hostAt = at;
  if (s.hostLength < 0) s.hostLength = Files().Length(s.handle);
  const std::int64_t length = s.hostLength;
  s.atEnd = at >= 0 && length >= 0 && at >= length ? 1 : 0;
  if (s.progress.update != nullptr && at >= 0) s.progress.update(ProgressCount(at));
  return static_cast<int>(got);
}

int FlushStream(Stream& s) {
  int result = 0;
  if (s.position > 0) {
    const long put = Files().Write(s.handle, s.buffer->data(), s.position);
    CountWritten(s, put);
    if (put != static_cast<long>(s.position)) {
      result = -1;
      MarkFailed(s);
    }
  }
  s.position = 0;  // the bytes of a failed write are dropped
  // The writes the host still carries out are part of what is flushed.
  if (s.write && !Files().WritesDone(s.handle)) {
    result = -1;
    MarkFailed(s);
  }
  ReportPosition(s);
  return result;
}

std::size_t ReadStreamBlock(std::uint8_t* out, std::size_t n, Stream& s) {
  if (s.write) return 0;
  const std::size_t buffered = std::min<std::size_t>(n, s.fill - s.position);
  std::memcpy(out, s.buffer->data() + s.position, buffered);
  s.position = static_cast<std::uint16_t>(s.position + buffered);
  if (buffered == n || s.atEnd != 0) return buffered;
  const long got = Files().Read(s.handle, out + buffered, n - buffered);
  if (got < 0) {
    MarkFailed(s);
    s.hostAt = -1;
    return buffered;
  }
  // The buffer, all of it taken, no longer ends where the host is: it is
  // emptied, so that a seek never finds bytes of another place in it.
  s.position = 0;
  s.fill = 0;
  if (s.hostAt >= 0) s.hostAt += got;
  ReportPosition(s);
  return buffered + static_cast<std::size_t>(got);
}

int WriteStreamBlock(const std::uint8_t* data, std::size_t n, Stream& s) {
  if (n < kStreamBufferSize - s.position) {
    std::memcpy(s.buffer->data() + s.position, data, n);
    s.position = static_cast<std::uint16_t>(s.position + n);
    return 0;
  }
  int result = 0;
  if (s.position > 0 && FlushStream(s) != 0) result = -1;
  const long put = Files().Write(s.handle, data, n);
  CountWritten(s, put);
  if (put < 0 || static_cast<std::size_t>(put) != n) {
    result = -1;
    MarkFailed(s);
  }
  ReportPosition(s);
  return result;
}

int WriteStreamByteFolding(std::uint8_t byte, Stream& s) {
  if (byte == kReturn) {
    s.crPending = 1;
  } else if (byte == kLineFeed) {
    if (s.crPending != 0) {
      s.crPending = 0;
      s.column = 0;
    } else {
      ++s.column;  // a line feed without a carriage return counts as a character
    }
  } else {
    if (s.crPending != 0) {
      ++s.column;  // so does a carriage return without a line feed
      s.crPending = 0;
    }
    if (++s.column > s.width) {
      if (!Append(kReturn, s) || !Append(kLineFeed, s)) return -1;
      s.column = 1;
    }
  }
  if (!Append(byte, s)) return -1;
  return byte;
}

std::optional<std::string> ReadStreamLine(int size, Stream& s) {
  if (s.write || size < 1) return std::nullopt;
  std::string line;
  while (static_cast<int>(line.size()) < size - 1) {
    const int b = ReadStreamByte(s);
    if (b < 0) break;
    line.push_back(static_cast<char>(b));
    if (b == kLineFeed) break;
  }
  if (line.empty()) return std::nullopt;
  return line;
}

std::int64_t SeekStream(Stream& s, std::int64_t position) {
  // A read position inside the buffer needs no host call.
  if (!s.write && s.hostAt >= 0 && position >= s.hostAt - s.fill && position <= s.hostAt) {
    s.position = static_cast<std::uint16_t>(position - (s.hostAt - s.fill));
    return position;
  }
  if (s.write && FlushStream(s) != 0) return -1;
  s.atEnd = 0;
  s.fill = 0;
  s.position = 0;
  const std::int64_t at = Files().Seek(s.handle, position);
  s.hostAt = at;
  if (at < 0) return -1;
  if (!s.write && FillStream(s) < 0) return -1;
  return at;
}

std::int64_t TellStream(Stream& s) {
  if (!s.write && s.hostAt >= 0) return s.hostAt - s.fill + s.position;
  const std::int64_t at = Files().Tell(s.handle);
  if (at < 0) return at;
  return s.write ? at + s.position : at - s.fill + s.position;
}

std::int64_t StreamLength(Stream& s) {
  if (s.write || s.hostLength < 0) return Files().Length(s.handle);
  return s.hostLength;
}

void SetStreamTime(Stream& s, std::uint32_t seconds) { s.closeTime = seconds; }

int CloseStream(Stream* s) {
  if (s == nullptr) return 0;
  bool failed = s->write && FlushStream(*s) != 0;
  if (s->write && (failed || s->failed || s->deleteOnClose)) {
    // Not what was meant to be written: the file never takes its name.
    const int result = failed ? FailureNumber() : 0;
    Files().Discard(s->handle);
    delete s;
    return result;
  }
  // The host keeps file times in UTC, so the stored seconds are set as they
  // are: through the handle after the last write where the host can.
  const bool timed = s->closeTime && Files().SetOpenTime(s->handle, s->name, *s->closeTime);
  if (!Files().Close(s->handle)) failed = true;
  const int result = failed ? FailureNumber() : 0;
  if (!failed && s->closeTime && !timed) Files().SetTime(s->name, *s->closeTime);
  delete s;
  return result;
}

int ProbePath(std::string_view path, char use) {
  const std::string work(path);
  const bool create = use == 'W';
  // The drive and the root directory are never tested or created. A drive
  // is only ever the first element: a ':' further on is part of a name.
  std::size_t start = 0;
  if (work.size() >= 2 && work[1] == ':') {
    start = 2;
    if (start < work.size() && work[start] == '\\') ++start;
  } else if (!work.empty() && work[0] == '\\') {
    start = 1;
  }
  for (std::size_t cut = work.find('\\', start); cut != std::string::npos; cut = work.find('\\', cut + 1)) {
    const std::string directory = work.substr(0, cut);
    // A file in the way is no directory: creating the directory then fails.
    if (Files().Probe(directory) != platform::FileKind::Directory && create && !Files().MakeDirectory(directory)) {
      return 0;
    }
  }
  switch (Files().Probe(work)) {
    case platform::FileKind::Missing:
      // The file itself is made when it is written, under a name of its
      // own until it is whole: nothing stands under its name before.
      return create ? 5 : 4;
    case platform::FileKind::Other:
      // Not a file to replace (a device, a FIFO, a link below the target):
      // there is nothing to ask about, and writing it fails.
      return create ? 6 : 4;
    case platform::FileKind::ReadOnlyFile:
      return use == 'W' || use == 'w' ? 6 : 7;
    case platform::FileKind::File:
    case platform::FileKind::Directory:
      break;
  }
  return 7;
}

std::uint32_t CurrentTime(std::uint32_t* out) {
  const std::uint32_t now = platform::Now();
  if (out != nullptr) *out = now;
  return now;
}

}  // namespace qkyt
