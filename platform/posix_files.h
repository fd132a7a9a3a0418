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
// Below the host-names mark (files.h) every element is reached without
// following a symbolic link: a link there makes the service fail (ELOOP or
// ENOTDIR). The directory last reached there stays open, with the base it
// was reached from, for the next service in it: the files of one directory
// come one after another. It is let go when the program creates or
// removes an entry that may change what a base stands for (above the mark,
// where names are matched without regard to case, or below another base).
// Its entries are read once for the names looked for in it, followed as
// the program makes and removes entries there, and read again when the
// directory shows another change (the first change seen after the
// program's own is taken as that). A file's permissions are set through
// the handle its creation opened while that is open, and only when they
// differ; its time too (SetOpenTime), after its last write. A name found
// missing is not looked at again until the program makes or removes
// something, nor one that the directory's kept lookups (dos_path.h) just
// found absent; a directory found stays known as one while its name
// stands for the same host path. Large writes (kWriteBehindBytes or more)
// of the plain file the program created go on behind the caller, one at a
// time (write_behind.h): every other service of that file, and every
// service by name, waits for them first, and a failure is told by a later
// Write, WritesDone or Close of that file. An empty file just created and
// closed stays open for the next service, which takes it over when it
// creates the same name (otherwise the file is closed first).
#pragma once

#include <map>
#include <set>
#include <string>

#include "platform/directory_state.h"
#include "platform/files.h"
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
  FileKind Probe(const std::string& dosPath) override;
  bool MakeDirectory(const std::string& dosPath) override;
  bool Remove(const std::string& dosPath) override;
  bool SetTime(const std::string& dosPath, std::uint32_t seconds) override;
  bool SetOpenTime(Handle h, const std::string& dosPath, std::uint32_t seconds) override;
  bool SetPermissions(const std::string& dosPath, std::uint16_t bits) override;
  bool WritesDone(Handle h) override;
  int LastError() override { return lastError_; }
  // Waits for the write in flight and writes the staged bytes, keeping a
  // failure for its handle.
  void FinishWrites();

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
  // The directory below the mark of base ('/' separating; empty: the base
  // itself), held open; -1 with errno set when it cannot be reached.
  int ReachDirectory(const std::string& base, const std::string& directory);
  // True when the names below the mark of base (empty: the base) are the
  // held directory or one it was reached through.
  bool ReachedBefore(const std::string& base, const std::string& names) const;
  void DropHeld();
  // Whether the held directory parent (reached for base and directory)
  // lacks the entry, from its entries read once (without regard to ASCII
  // case) and kept while the directory shows no change but the program's
  // own; Unknown when the host must be asked.
  enum class Entry { Absent, Unknown };
  Entry HeldEntry(int parent, const std::string& base, const std::string& directory, const std::string& leaf);
  // The program made (or removed) leaf in the held directory parent.
  void NoteHeldEntry(int parent, const std::string& leaf, bool made);

  struct HeldDirectory {
    std::string base;       // the DOS path before the mark
    std::string directory;  // below the mark, '/' separating
    int baseFd = -1;
    int fd = -1;            // the directory, when not the base itself
  };
  static constexpr std::uint32_t kUnknownMode = 0xFFFFFFFF;
  struct CreatedFile {
    std::string dosPath;
    Handle fd = kNoHandle;
    std::uint32_t mode = kUnknownMode;  // its permission bits, when known
    bool written = false;
    int plain = -1;  // whether it is a plain file: 1, 0, or -1 not yet known
  };
  struct KeptFile {
    std::string dosPath;
    Handle fd = kNoHandle;
  };
  // Before any other service: closes the kept empty file and forgets the
  // name found missing.
  void Settle();
  FileKind ProbeNow(const std::string& dosPath);

  int lastError_ = 0;
  std::map<Handle, int> spoolers_;  // printer pipe handle -> spooler process id
  std::set<Handle> pipes_;          // write handles that are pipes (the spooler's, a FIFO)
  HeldDirectory held_;
  struct HeldEntries {
    int fd = -1;  // the held directory they belong to; -1: none read
    std::string base;
    std::string directory;
    FoldedNames names;
    DirectoryState state;
    bool changedByProgram = false;
  };
  HeldEntries entries_;
  WriteBehind behind_;              // large writes of created_, one in flight at a time
  struct WriteFailure {
    Handle fd = kNoHandle;  // the file whose write behind failed, until told
    int error = 0;
  };
  WriteFailure behindFailed_;
  Handle stagedFor_ = kNoHandle;    // the file of the bytes staged in behind_
  CreatedFile created_;             // the file last created, while open
  KeptFile kept_;                   // an empty file closed by the last service
  std::string missing_;             // the name last found missing, while nothing changed
  struct KnownDirectory {
    std::string dosPath;
    std::string host;  // what the name stood for then
  };
  KnownDirectory directory_;        // the directory last found
};

// Writes of this size or more may go on behind the caller, gathered into
// batches of kWriteBehindBatch bytes or more.
constexpr std::size_t kWriteBehindBytes = 32 * 1024;
constexpr std::size_t kWriteBehindBatch = 256 * 1024;

// Waits for the host file system's writes in flight (before the process
// ends at once).
void FinishHostWrites();

// True when the DOS path names the printer device.
bool IsPrinterName(const std::string& dosPath);

}  // namespace qkyt::platform
