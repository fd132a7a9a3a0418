#include "platform/posix_files.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/dos_path.h"
#include "platform/posix_file_parts.h"
#include "platform/real_console.h"
#include "platform/system.h"
#include "platform/worker_thread.h"

namespace qkyt::platform {

using host::CreationMask;
using host::CutExactPath;
using host::ExactPath;
using host::ExactPathOf;
using host::KindOf;
using host::ModificationTime;
using host::OpenRetrying;
using host::SafePoint;

namespace {

// The spooler program found on PATH, or empty.
std::string FindSpooler() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  for (const char* tool : {"lpr", "lp"}) {
    std::string dirs = path;
    std::size_t start = 0;
    while (start <= dirs.size()) {
      std::size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      std::string dir = dirs.substr(start, end - start);
      if (dir.empty()) dir = ".";
      const std::string candidate = dir + "/" + tool;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
      start = end + 1;
    }
  }
  return {};
}


// True when the handle is a pipe or a socket: a reader that went away then
// makes a write fail with EPIPE.
bool IsPipe(Handle h) {
  struct stat st {};
  return fstat(h, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

// One write to a pipe whose reader may be gone (a spooler that gave up): the
// write fails with EPIPE instead of ending the program with SIGPIPE.
ssize_t WriteToPipe(Handle h, const std::uint8_t* buf, std::size_t n) {
  sigset_t pipeSignal, old, pending;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigemptyset(&pending);
  sigpending(&pending);
  const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
  sigprocmask(SIG_BLOCK, &pipeSignal, &old);
  const ssize_t w = write(h, buf, n);
  const int writeError = errno;
  // A write cut short by the reader going away raises the signal too.
  sigemptyset(&pending);
  sigpending(&pending);
  if (!alreadyPending && sigismember(&pending, SIGPIPE) == 1) {
    // Take back the signal this write raised.
    const timespec now{};
    while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  errno = writeError;
  return w;
}

}  // namespace

PosixFileSystem::~PosixFileSystem() {
  FinishWrites();
  DropUnfinished();
}

bool IsPrinterName(const std::string& dosPath) {
  return SameDosText(dosPath, "PRN") || SameDosText(dosPath, "PRN:");
}

bool PosixFileSystem::Fail() {
  lastError_ = errno;
  return false;
}

Handle PosixFileSystem::OpenRead(const std::string& dosPath) {
  FinishWrites();
  SafePoint();
  const std::string host = HostPath(dosPath);
  const int fd = OpenRetrying(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(), kNoHandle;
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    lastError_ = S_ISDIR(st.st_mode) ? EISDIR : errno;
    close(fd);
    return kNoHandle;
  }
  return fd;
}

std::string PosixFileSystem::WhyUnreadable(const std::string& dosPath) {
  const std::string host = HostPath(dosPath);
  struct stat st {};
  if (stat(host.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? std::string() : HostErrorText(errno);
  if (S_ISDIR(st.st_mode)) return HostErrorText(EISDIR);
  if (!S_ISREG(st.st_mode)) return "not a plain file";
  const int fd = OpenRetrying(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return HostErrorText(errno);
  close(fd);
  return std::string();
}

Handle PosixFileSystem::OpenPrinter() {
  if (const char* target = std::getenv("QKYT_PRINTER"); target != nullptr && target[0] != '\0') {
    const int fd = OpenRetrying(target, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return Fail(), kNoHandle;
    if (IsPipe(fd)) pipes_.insert(fd);
    return fd;
  }
  const std::string spooler = FindSpooler();
  if (spooler.empty()) {
    lastError_ = ENODEV;
    return kNoHandle;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return Fail(), kNoHandle;
  // The spooler may write to the same standard error: the program's text
  // goes first.
  FlushConsoleIfMade();
  const pid_t pid = fork();
  if (pid < 0) {
    Fail();
    close(fds[0]);
    close(fds[1]);
    return kNoHandle;
  }
  if (pid == 0) {
    dup2(fds[0], STDIN_FILENO);
    execl(spooler.c_str(), spooler.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[0]);
  spoolers_[fds[1]] = pid;
  pipes_.insert(fds[1]);
  return fds[1];
}

long PosixFileSystem::Read(Handle handle, std::uint8_t* buf, std::size_t n) {
  const int h = HostFd(handle);
  if (h < 0) return lastError_ = EBADF, -1;  // a created file is written only
  FinishWritesOf(h);
  SafePoint();
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = read(h, buf + done, n - done);
    if (r < 0) {
      if (errno == EINTR) {
        ServiceBreaks();
        continue;
      }
      if (done == 0) return Fail(), -1;
      break;
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return static_cast<long>(done);
}

void PosixFileSystem::FinishInFlight() {
  if (!behind_.InFlight()) return;
  const WriteBehind::Result r = behind_.Finish();
  if (r.done != r.asked && behindFailed_.fd == kNoHandle) behindFailed_ = {r.fd, r.error != 0 ? r.error : EIO};
}

void PosixFileSystem::FinishWritesOf(Handle h) {
  if (h != kNoHandle && h == stagedFor_) FinishWrites();
}

void PosixFileSystem::FinishWrites() {
  FinishInFlight();
  if (behind_.Staged() == 0) return;
  if (behindFailed_.fd == stagedFor_) {
    behind_.DropStaged();  // not written after a failure
    return;
  }
  // The caller waits for these bytes: handing them to the thread would
  // only add its wake-up (and start it for a file of one batch or less).
  WriteStagedHere();
}

void PosixFileSystem::WriteStagedHere() {
  int error = 0;
  if (WriteWhole(stagedFor_, behind_.StagedBytes(), behind_.Staged(), error) != behind_.Staged())
    behindFailed_ = {stagedFor_, error};
  behind_.DropStaged();
}

long PosixFileSystem::TakeWriteFailure() {
  lastError_ = behindFailed_.error;
  behindFailed_ = {};
  return -1;
}

bool PosixFileSystem::MayWriteBehind(Handle h, std::size_t n) {
  if (n < kWriteBehindBytes || h == kNoHandle || h != created_.fd || pipes_.count(h) != 0 ||
      spoolers_.count(h) != 0 || IsPrinterName(created_.dosPath) || !SeveralProcessors())
    return false;
  if (created_.plain < 0) {
    struct stat st {};
    created_.plain = fstat(h, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
  }
  return created_.plain == 1;
}

bool PosixFileSystem::WritesDone(Handle handle) {
  const int h = HostFd(handle);
  FinishWritesOf(h);
  if (h == kNoHandle || behindFailed_.fd != h) return true;
  TakeWriteFailure();
  return false;
}

long PosixFileSystem::Write(Handle h, const std::uint8_t* buf, std::size_t n) {
  if (Destination* d = UnfinishedOf(h)) {
    if (d->fd < 0) {
      SafePoint();
      if (d->held.size() + n <= kHeldBytes) {
        if (d->held.capacity() == 0) {
          d->held.swap(spareHeld_);
          d->held.reserve(kHeldBytes);
        }
        d->held.insert(d->held.end(), buf, buf + n);
        return static_cast<long>(n);
      }
      // Too many to hold: the bytes so far go to a host file of their own.
      if (!MakeHostFile(*d)) return Fail(), -1;
    }
    return WriteHost(d->fd, buf, n);
  }
  return WriteHost(h, buf, n);
}

long PosixFileSystem::WriteHost(Handle h, const std::uint8_t* buf, std::size_t n) {
  SafePoint();
  if (MayWriteBehind(h, n)) {
    // Gathered while the write before goes on, and handed on
    // kWriteBehindBatch bytes at a time; a failure is told when the next
    // batch is handed on, or by the next other service of this file.
    if (behind_.Staged() != 0 && stagedFor_ != h) FinishWrites();
      stagedFor_ = h;
    behind_.Append(buf, n);
    if (behind_.Staged() < kWriteBehindBatch) return static_cast<long>(n);
    FinishInFlight();
    if (behindFailed_.fd == h) {
      behind_.DropStaged();
      return TakeWriteFailure();
    }
    if (behind_.Begin(h)) return static_cast<long>(n);
    WriteStagedHere();  // no thread
    return behindFailed_.fd == h ? TakeWriteFailure() : static_cast<long>(n);
  }
  FinishWritesOf(h);
  if (behindFailed_.fd == h) return TakeWriteFailure();
  const bool pipe = pipes_.count(h) != 0;
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = pipe ? WriteToPipe(h, buf + done, n - done) : write(h, buf + done, n - done);
    if (w < 0) {
      if (errno == EINTR) {
        ServiceBreaks();
        continue;
      }
      Fail();
      if (done == 0) return -1;
      break;  // a short count tells the caller the disk is full
    }
    done += static_cast<std::size_t>(w);
  }
  return static_cast<long>(done);
}

std::int64_t PosixFileSystem::Seek(Handle handle, std::int64_t pos) {
  if (Destination* d = UnfinishedOf(handle); d != nullptr && d->fd < 0) {
    // Held bytes are written in order; anything else needs the host file.
    if (pos == static_cast<std::int64_t>(d->held.size())) return pos;
    if (!MakeHostFile(*d)) return Fail(), -1;
  }
  const int h = HostFd(handle);
  FinishWritesOf(h);
  const off_t r = lseek(h, static_cast<off_t>(pos), SEEK_SET);
  if (r < 0) return Fail(), -1;
  return r;
}

std::int64_t PosixFileSystem::Tell(Handle handle) {
  if (const Destination* d = UnfinishedOf(handle); d != nullptr && d->fd < 0)
    return static_cast<std::int64_t>(d->held.size());
  const int h = HostFd(handle);
  FinishWritesOf(h);
  const off_t r = lseek(h, 0, SEEK_CUR);
  if (r < 0) return Fail(), -1;
  return r;
}

namespace {

// Reads at offsets on a descriptor of its own (a duplicate: the program
// may close its handle first).
class HostPositionedReader final : public PositionedReader {
 public:
  explicit HostPositionedReader(int fd) : fd_(fd) {}
  ~HostPositionedReader() override { close(fd_); }
  HostPositionedReader(const HostPositionedReader&) = delete;
  HostPositionedReader& operator=(const HostPositionedReader&) = delete;
  long ReadAt(std::int64_t offset, std::uint8_t* out, std::size_t n) override {
    return ReadWholeAt(fd_, offset, out, n);
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<PositionedReader> PosixFileSystem::OpenPositioned(Handle handle) {
  // Only a file opened for reading: a created file is written, a spooler
  // is a pipe.
  if (handle < 0 || UnfinishedOf(handle) != nullptr || spoolers_.count(handle) != 0) return nullptr;
  const int fd = fcntl(handle, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  return std::make_unique<HostPositionedReader>(fd);
}

std::int64_t PosixFileSystem::Length(Handle handle) {
  if (const Destination* d = UnfinishedOf(handle); d != nullptr && d->fd < 0)
    return static_cast<std::int64_t>(d->held.size());
  const int h = HostFd(handle);
  FinishWritesOf(h);
  struct stat st {};
  if (fstat(h, &st) != 0) return Fail(), -1;
  return st.st_size;
}

bool PosixFileSystem::Close(Handle h) {
  if (Destination* d = UnfinishedOf(h)) return CloseUnfinished(h, *d);
  // A write behind that failed and was not told yet fails the close.
  const bool lost = !WritesDone(h);
  if (h == stagedFor_) stagedFor_ = kNoHandle;
  pipes_.erase(h);
  bool ok = (close(h) == 0 || Fail()) && !lost;
  if (auto it = spoolers_.find(h); it != spoolers_.end()) {
    int status = 0;
    while (waitpid(it->second, &status, 0) < 0 && errno == EINTR) ServiceBreaks();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      lastError_ = EIO;
      ok = false;
    }
    spoolers_.erase(it);
  }
  if (created_.fd == h) created_ = {};
  return ok;
}

FileKind PosixFileSystem::Probe(const std::string& dosPath) {
  FinishWrites();
  // Nothing was made or removed since this name was found absent.
  if (!absent_.dosPath.empty() && absent_.dosPath == dosPath) {
    lastError_ = ENOENT;
    return FileKind::Missing;
  }
  return ProbeNow(dosPath);
}

FileKind PosixFileSystem::ProbeNow(const std::string& dosPath) {
  if (const std::optional<ExactPath> cut = CutExactPath(dosPath)) {
    // A directory just reached, or one on the way to it, is one still: the
    // directories of a file's path are looked at once for the file, not
    // walked again from the target for each of them.
    const std::string names = cut->directory.empty() ? cut->leaf : cut->directory + "/" + cut->leaf;
    if (tree_.OnLastPath(cut->base, names, cut->dosNames)) return FileKind::Directory;
    std::string key;
    const int dir = tree_.Reach(cut->base, cut->directory, cut->dosNames, &key);
    if (dir < 0) {
      Fail();
      return FileKind::Missing;
    }
    if (cut->leaf.empty()) return FileKind::Directory;  // the base itself
    bool absent = false;
    const std::string name = tree_.Resolve(key, cut->leaf, cut->dosNames, &absent);
    if (absent) {
      absent_ = {dosPath, key, name};
      lastError_ = ENOENT;
      return FileKind::Missing;
    }
    // A directory held is one still.
    if (tree_.Holds(TargetTree::ChildKey(key, name))) return FileKind::Directory;
    struct stat st {};
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      Fail();
      if (lastError_ == ENOENT) absent_ = {dosPath, key, name};
      return FileKind::Missing;
    }
    // A symbolic link is no directory to enter, and no file to replace.
    return KindOf(st, dir, name);
  }
  bool knownMissing = false;
  const std::string host = HostPathOf(dosPath, &knownMissing);
  // A directory found before is one still, while the name stands for it.
  if (!directory_.dosPath.empty() && directory_.dosPath == dosPath && directory_.host == host)
    return FileKind::Directory;
  if (knownMissing) {
    lastError_ = ENOENT;
    return FileKind::Missing;
  }
  struct stat st {};
  if (stat(host.c_str(), &st) != 0) {
    Fail();
    // A dangling link is in the way all the same.
    if (lstat(host.c_str(), &st) == 0) return FileKind::Other;
    return FileKind::Missing;
  }
  if (S_ISDIR(st.st_mode)) {
    // The user's own path may lead through links to its directories.
    directory_ = {dosPath, host};
    return FileKind::Directory;
  }
  // And to its files (an archive named through a link); a new file is
  // still never written through one (Create).
  return KindOf(st, AT_FDCWD, host);
}

bool PosixFileSystem::MakeDirectory(const std::string& dosPath) {
  FinishWrites();
  absent_ = {};
  if (const std::optional<ExactPath> exact = ExactPathOf(dosPath)) {
    std::string key;
    const int dir = tree_.Reach(exact->base, exact->directory, exact->dosNames, &key);
    if (dir < 0) return Fail();
    const std::string name = tree_.Resolve(key, exact->leaf, exact->dosNames, nullptr);
    if (mkdirat(dir, name.c_str(), 0777) != 0) return Fail();
    tree_.NoteMade(key, name, true);
    ForgetDirectoryLookups();
    return true;
  }
  const std::string host = HostPath(dosPath);
  if (mkdir(host.c_str(), 0777) != 0) return Fail();
  NoteEntryCreated(host);
  tree_.Clear();
  return true;
}

bool PosixFileSystem::Remove(const std::string& dosPath) {
  FinishWrites();
  absent_ = {};
  // The printer is a device: deleting or re-timing "PRN" must never reach a
  // file of that name in the current directory.
  if (IsPrinterName(dosPath)) return false;
  if (const std::optional<ExactPath> exact = ExactPathOf(dosPath)) {
    std::string key;
    const int dir = tree_.Reach(exact->base, exact->directory, exact->dosNames, &key);
    if (dir < 0) return Fail();
    const std::string name = tree_.Resolve(key, exact->leaf, exact->dosNames, nullptr);
    if (unlinkat(dir, name.c_str(), 0) != 0) return Fail();
    tree_.NoteRemoved(key, name);
    ForgetDirectoryLookups();
    return true;
  }
  const std::string host = HostPath(dosPath);
  directory_ = {};
  if (unlink(host.c_str()) != 0) return Fail();
  NoteEntryRemoved(host);
  tree_.Clear();
  return true;
}

bool PosixFileSystem::SetTime(const std::string& dosPath, std::uint32_t seconds) {
  FinishWrites();
  if (IsPrinterName(dosPath)) return false;
  const ModificationTime time(seconds);
  if (const std::optional<ExactPath> exact = ExactPathOf(dosPath)) {
    std::string key;
    const int dir = tree_.Reach(exact->base, exact->directory, exact->dosNames, &key);
    if (dir < 0) return Fail();
    const std::string name = tree_.Resolve(key, exact->leaf, exact->dosNames, nullptr);
    return utimensat(dir, name.c_str(), time.times, AT_SYMLINK_NOFOLLOW) == 0 || Fail();
  }
  return utimensat(AT_FDCWD, HostPath(dosPath).c_str(), time.times, AT_SYMLINK_NOFOLLOW) == 0 || Fail();
}

bool PosixFileSystem::SetOpenTime(Handle h, const std::string& dosPath, std::uint32_t seconds) {
  // Only a file the program created and still writes; never a device or a pipe.
  Destination* d = UnfinishedOf(h);
  if (d == nullptr || d->dosPath != dosPath) return false;
  if (d->fd < 0) {
    d->time = seconds;  // given when it is written
    return true;
  }
  FinishWritesOf(d->fd);  // the time is set after the last write has landed
  return futimens(d->fd, ModificationTime(seconds).times) == 0;
}

bool PosixFileSystem::SetPermissions(const std::string& dosPath, std::uint16_t bits) {
  FinishWrites();
  if (IsPrinterName(dosPath)) return false;
  const mode_t mode = static_cast<mode_t>(bits & 0777) & ~CreationMask();
  // A file still open from its creation: changed only when the mode it
  // has is not the one asked for.
  for (auto& [handle, d] : unfinished_) {
    if (d.dosPath != dosPath) continue;
    if (d.mode == mode) return true;
    if (d.fd >= 0 && fchmod(d.fd, mode) != 0) return Fail();
    d.mode = mode;  // given when it is made, while its bytes are held
    return true;
  }
  int dir = AT_FDCWD;
  std::string name;
  if (const std::optional<ExactPath> exact = ExactPathOf(dosPath)) {
    std::string key;
    dir = tree_.Reach(exact->base, exact->directory, exact->dosNames, &key);
    if (dir < 0) return Fail();
    name = tree_.Resolve(key, exact->leaf, exact->dosNames, nullptr);
  } else {
    name = HostPath(dosPath);
  }
  // Opened without following a link, so that the mode reaches only the file.
  const int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail();
  const bool ok = fchmod(fd, mode) == 0 || Fail();
  close(fd);
  return ok;
}

}  // namespace qkyt::platform
