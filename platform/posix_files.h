// The host file system behind the DOS file services: DOS paths are mapped
// with HostPath; handles are host file descriptors. Every transfer, open
// and create first serves pending breaks and shows pending console text.
//
// "PRN" (or "PRN:", any case) given to Create is the printer: the file or
// device named by QKYT_PRINTER, opened for appending (each printed subfile
// opens the printer anew); without it the print spooler (lpr, else lp,
// found on PATH), fed through a pipe and waited for at Close; with
// neither the create fails. A write to a pipe whose reader has gone fails
// (EPIPE) rather than ending the program. A host call that a break
// interrupts (a blocking open of a FIFO, a read, a write) is made again.
//
// Below a mark (files.h) every element is reached without following a
// symbolic link, through the directories the target tree (target_tree.h)
// holds open: a link there is an entry of its own (FileKind::Other), never
// a way through, and a service that would pass it fails (ELOOP or
// ENOTDIR). Entries made above a mark, where they may change what a base
// stands for, let go of the tree.
//
// Any other file is created as a file without a name in its directory
// (O_TMPFILE), or where the host has none under a temporary name there
// (".qkyt-" and random letters, created exclusively); its mode, its time
// and its bytes are given to it there, and Close links or moves it onto its
// name: a missing name directly (never over an entry that appeared
// meanwhile), an existing plain file by a rename over it. Discard, a failed
// write or a failed close drops it; so does the end of the program
// (FinishHostWrites), so no file under its own name is ever less than whole
// and no temporary name outlives the program's own ends. A file's
// permissions and time are set through its handle while it is open, and the
// permissions only when they differ from those it was created with. Large
// writes (kWriteBehindBytes or more) of the plain file the program created
// go on behind the caller, one at a time (write_behind.h): every other
// service of that file, and every service by name, waits for them first,
// and a failure is told by a later Write, WritesDone or Close of that file.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/target_tree.h"
#include "platform/write_behind.h"

namespace qkyt::platform {

class PosixFileSystem : public FileSystem {
 public:
  PosixFileSystem() = default;
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;
  ~PosixFileSystem() override;
  Handle OpenRead(const std::string& dosPath) override;
  Handle Create(const std::string& dosPath) override;
  long Read(Handle h, std::uint8_t* buf, std::size_t n) override;
  long Write(Handle h, const std::uint8_t* buf, std::size_t n) override;
  std::int64_t Seek(Handle h, std::int64_t pos) override;
  std::int64_t Tell(Handle h) override;
  std::int64_t Length(Handle h) override;
  bool Close(Handle h) override;
  void Discard(Handle h) override;
  FileKind Probe(const std::string& dosPath) override;
  bool MakeDirectory(const std::string& dosPath) override;
  bool Remove(const std::string& dosPath) override;
  bool SetTime(const std::string& dosPath, std::uint32_t seconds) override;
  bool SetOpenTime(Handle h, const std::string& dosPath, std::uint32_t seconds) override;
  bool SetPermissions(const std::string& dosPath, std::uint16_t bits) override;
  bool WritesDone(Handle h) override;
  bool MakeSymbolicLink(const std::string& dosPath, const std::string& text) override;
  bool MakeHardLink(const std::string& existing, const std::string& dosPath, bool replace) override;
  std::unique_ptr<PositionedReader> OpenPositioned(Handle h) override;
  int LastError() override { return lastError_; }
  std::string WhyUnreadable(const std::string& dosPath) override;
  // Waits for the write in flight and writes the staged bytes, keeping a
  // failure for its handle.
  void FinishWrites();
  // Drops every file created and not closed yet (at the end of the program).
  void DropUnfinished();

 private:
  // Whether a write of n bytes to h may be carried out behind the caller:
  // a large one to the plain file the program created and still writes.
  bool MayWriteBehind(Handle h, std::size_t n);
  // Reports the failure kept for h (-1, its error recorded).
  long TakeWriteFailure();
  // Waits for the write in flight only (the staged bytes stay).
  void FinishInFlight();
  // Writes the staged bytes on this thread (when none can be made, or when
  // they are waited for at once), keeping a failure.
  void WriteStagedHere();
  // FinishWrites when h is the file written behind; a service of another
  // handle needs no wait.
  void FinishWritesOf(Handle h);
  Handle OpenPrinter();
  bool Fail();  // records errno, returns false

  // A file made by Create and not yet closed, under the handle the caller
  // holds: where it goes (its directory, held by the tree under key or open
  // here as dir, and its name there), and its bytes: held here while they
  // are few, else in a file of their own on the host (fd).
  struct Destination {
    std::string dosPath;
    std::string key;        // empty: dir
    int dir = -1;
    std::string leaf;
    bool replaces = false;  // a plain file had the name when it was created
    int fd = -1;            // the host file; -1: the bytes are in held
    std::vector<std::uint8_t> held;
    std::string temporary;  // the host file's temporary name; empty: none
    std::uint32_t mode = 0;  // its permission bits
    std::optional<std::uint32_t> time;  // the time to give it, while held
  };
  Destination* UnfinishedOf(Handle h);
  // The host descriptor behind a handle: itself, or an unfinished file's
  // (-1 while its bytes are held).
  int HostFd(Handle h);
  // Gives an unfinished file whose bytes are held a host file of its own,
  // without a name or under a temporary one, holding those bytes, its mode
  // and its time; false (errno set) when it cannot.
  bool MakeHostFile(Destination& d);
  // Writes held bytes under the free name at once; -1 when the name is
  // taken (the file is then to be moved there), 0 on a failure, 1 done.
  int WriteHeldUnderName(Destination& d);
  int DirectoryOf(const Destination& d) const;
  // Gives the unfinished host file its name; false (errno set) when it cannot.
  bool PlaceUnfinished(const Destination& d);
  // Close for a file made by Create.
  bool CloseUnfinished(Handle h, Destination& d);
  // Closes the host file and drops it and its temporary name.
  void DropFile(Handle h);
  void Forget(Handle h);
  // The body of Write for a host descriptor.
  long WriteHost(Handle h, const std::uint8_t* buf, std::size_t n);

  // Where a new entry of a path goes: its directory (held by the tree
  // under key, or opened here when key is empty) and its name there.
  struct Place {
    int dir = -1;
    std::string key;
    std::string name;
    std::string host;  // the host path, for a path above every mark
  };
  // False (errno set) when the directory cannot be reached.
  bool PlaceOf(const std::string& dosPath, Place& place);
  void Release(Place& place);
  // Records that an entry was made at place.
  void NoteMadeAt(const Place& place);

  struct CreatedFile {
    std::string dosPath;
    Handle fd = kNoHandle;
    int plain = -1;  // whether it is a plain file: 1, 0, or -1 not yet known
  };
  FileKind ProbeNow(const std::string& dosPath);

  int lastError_ = 0;
  std::map<Handle, int> spoolers_;  // printer pipe handle -> spooler process id
  std::set<Handle> pipes_;          // write handles that are pipes (the spooler's, a FIFO)
  TargetTree tree_;
  std::map<Handle, Destination> unfinished_;  // files made by Create, not yet named
  // The room of a held file gone, kept for the next one (kHeldBytes): a
  // tree of small files takes no allocation of its own for each.
  std::vector<std::uint8_t> spareHeld_;
  // Gives the room held by d back to spareHeld_.
  void KeepHeldRoom(Destination& d);
  Handle nextHandle_ = kFirstUnfinishedHandle;
  static constexpr Handle kFirstUnfinishedHandle = 1 << 30;  // above every descriptor
  WriteBehind behind_;              // large writes of created_, one in flight at a time
  struct WriteFailure {
    Handle fd = kNoHandle;  // the file whose write behind failed, until told
    int error = 0;
  };
  WriteFailure behindFailed_;
  Handle stagedFor_ = kNoHandle;    // the file of the bytes staged in behind_
  CreatedFile created_;             // the file last created, while open
  // The path a probe just found absent below a mark, its directory's key
  // and the name to make there, until any other service.
  struct AbsentName {
    std::string dosPath;
    std::string key;
    std::string leaf;
  };
  AbsentName absent_;
  struct KnownDirectory {
    std::string dosPath;
    std::string host;  // what the name stood for then
  };
  KnownDirectory directory_;        // the directory last found
};

// Writes of this size or more may go on behind the caller, gathered into
// batches of kWriteBehindBatch bytes or more. A created file whose bytes
// come to kHeldBytes at most is held until it is closed and then written
// under its name (when free) in one call; a larger one gets a host file of
// its own as soon as it passes that size.
constexpr std::size_t kHeldBytes = 64 * 1024;
constexpr std::size_t kWriteBehindBytes = 32 * 1024;
constexpr std::size_t kWriteBehindBatch = 256 * 1024;

// Waits for the host file system's writes in flight and drops the files
// created and not closed whole (before the process ends).
void FinishHostWrites();

// True when the DOS path names the printer device.
bool IsPrinterName(const std::string& dosPath);

}  // namespace qkyt::platform
