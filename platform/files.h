// The host's file services, standing in for the DOS handle calls.
//
// Paths handed in are DOS paths: '\' separates, an optional "X:" drive
// prefix, names that the program has upper-cased. The real file system maps
// them to host paths (see HostPath); the in-memory one keeps them as keys.
// Tests swap the file system with SetFiles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qkyt::platform {

// An element of this byte alone in a DOS path marks where host names
// begin: what follows ('\' separating) is used exactly as it stands, with
// no case matching, and is never reached through a symbolic link.
inline constexpr char kHostNamesMark = '\x1E';
// An element of this byte alone marks where the target directory ends in a
// path of DOS names: what follows is matched as DOS names are (without
// regard to case, a final '.' for no extension), but no element below it is
// ever reached through a symbolic link. What comes before it is the user's
// own path and is followed as usual.
inline constexpr char kDosNamesMark = '\x1F';
// This byte first in a DOS path marks a host path the user typed: what
// follows it, up to a mark above, is used exactly as it stands ('\'
// separating as '/'; no drive letter, no case matching, links followed as
// the user named them).
inline constexpr char kUserHostPathMark = '\x1A';

using Handle = int;
constexpr Handle kNoHandle = -1;

// Other: an entry that is neither a plain file nor a directory (a FIFO, a
// device, a socket; below a mark also a symbolic link, which is never
// followed there): nothing is written through it.
enum class FileKind { Missing, File, ReadOnlyFile, Directory, Other };

// Reads of a file opened for reading at given offsets, from any thread,
// beside the program's own use of its handle: a read moves no position,
// serves no break, shows nothing and waits for no write. It stays usable
// after the handle it came from is closed.
class PositionedReader {
 public:
  virtual ~PositionedReader() = default;
  // Up to n bytes from offset into out: the count, fewer only at the end of
  // the file; -1 when the read fails.
  virtual long ReadAt(std::int64_t offset, std::uint8_t* out, std::size_t n) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens an existing file for reading; kNoHandle on failure.
  virtual Handle OpenRead(const std::string& dosPath) = 0;
  // Opens a new file for writing that takes the name dosPath only when it
  // is closed whole (Close); until then its bytes live in a file of their
  // own in that directory, and nothing is written through the entry that
  // has the name now. An existing read-only file, a directory or any other
  // entry that is not a plain file under the name fails the create (so
  // does a symbolic link on the way, below a mark). kNoHandle on failure.
  // The DOS device name "PRN" opens the printer stand-in, written at once.
  virtual Handle Create(const std::string& dosPath) = 0;
  // Returns the count transferred, or -1 on error.
  virtual long Read(Handle h, std::uint8_t* buf, std::size_t n) = 0;
  // A write may be given the count n before its bytes reach the file; a
  // failure is then told later (WritesDone).
  virtual long Write(Handle h, const std::uint8_t* buf, std::size_t n) = 0;
  // Moves to an absolute position; returns it, or -1.
  virtual std::int64_t Seek(Handle h, std::int64_t pos) = 0;
  // Current position, or -1.
  virtual std::int64_t Tell(Handle h) = 0;
  // Length of the open file, or -1.
  virtual std::int64_t Length(Handle h) = 0;
  // False when the close (or the final write-out of a device) failed. A
  // file made by Create is moved onto its name here: a missing name, or a
  // plain file, which it replaces (other links to that file keep its old
  // bytes). Anything else found there by then is left alone, and the close
  // fails. A file whose close fails never keeps the name.
  virtual bool Close(Handle h) = 0;
  // Closes h without giving a file made by Create its name: its bytes are
  // dropped and the name keeps what it had. Other handles are closed.
  virtual void Discard(Handle h) = 0;
  virtual FileKind Probe(const std::string& dosPath) = 0;
  virtual bool MakeDirectory(const std::string& dosPath) = 0;
  virtual bool Remove(const std::string& dosPath) = 0;
  // Sets the modification time to the given seconds since 1970 (UTC).
  virtual bool SetTime(const std::string& dosPath, std::uint32_t seconds) = 0;
  // The same for the file open as h under dosPath, after its last write;
  // false (and no error recorded) when it is left to SetTime after the close.
  virtual bool SetOpenTime(Handle /*h*/, const std::string& /*dosPath*/, std::uint32_t /*seconds*/) { return false; }
  // Waits for the writes to h that the host still carries out; false (the
  // error recorded) when one of them failed, which is told once.
  virtual bool WritesDone(Handle /*h*/) { return true; }
  // Gives the file the read, write and execute bits (0777 at most), masked
  // by the file creation mask.
  virtual bool SetPermissions(const std::string& dosPath, std::uint16_t bits) = 0;
  // Makes a symbolic link holding text under dosPath, never over an entry
  // that has the name (EEXIST) and never through a link on the way below a
  // mark; false with the error recorded. A file system without links
  // refuses (false, and no error of its own).
  virtual bool MakeSymbolicLink(const std::string& /*dosPath*/, const std::string& /*text*/) { return false; }
  // Gives the plain file at existing the further name dosPath (a hard link;
  // no link followed at either name below a mark). Never over an entry that
  // has the name, unless replace and it is a plain file that could be
  // overwritten: the name then passes to the file all at once. False with
  // the error recorded (EXDEV, EPERM, EMLINK, ENOTSUP where the host makes
  // no such link; a copy is the caller's choice).
  virtual bool MakeHardLink(const std::string& /*existing*/, const std::string& /*dosPath*/, bool /*replace*/) {
    return false;
  }
  // A reader of the file open for reading as h at given offsets, for
  // another thread; null where the file system has none (the program then
  // reads the file on its own thread alone).
  virtual std::unique_ptr<PositionedReader> OpenPositioned(Handle /*h*/) { return nullptr; }
  // The host error number of the last failed call (0 when none).
  virtual int LastError() = 0;
  // Why an entry that is there cannot be opened for reading, in the host's
  // words ("Is a directory", "Permission denied"; "not a plain file" for a
  // FIFO, a device or a socket, which are never opened); empty when it is
  // missing or can be read.
  virtual std::string WhyUnreadable(const std::string& /*dosPath*/) { return std::string(); }
};

// True when the host error tells of the disk or the system as a whole (full,
// read-only, failing, out of handles or memory), not of one path's entries.
bool IsDiskFailure(int error);

// The host's text for an error number ("Permission denied").
std::string HostErrorText(int error);

// The file system in use: the real one unless a test installed another.
FileSystem& Files();
// Installs fs (not owned); nullptr restores the real file system.
void SetFiles(FileSystem* fs);

// The host path a DOS path stands for on the real file system.
std::string HostPath(std::string_view dosPath);

}  // namespace qkyt::platform
