#include "platform/posix_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos_path.h"
#include "platform/real_console.h"
#include "platform/system.h"

namespace qkyt::platform {
namespace {

// Serves breaks and lets pending console text out before a file service.
void SafePoint() {
  ServiceBreaks();
  FlushConsoleIfMade();
}

// open(2), again after a break interrupted it: opening a FIFO blocks until
// the other side comes, and a break ends only the current file's transfer,
// never the open.
int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  for (;;) {
    const int fd = openat(AT_FDCWD, path, flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
    ServiceBreaks();
  }
}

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

bool IsReadOnly(const struct stat& st, const std::string& host) {
  return (st.st_mode & S_IWUSR) == 0 || access(host.c_str(), W_OK) != 0;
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

// The file creation mask, read once: the program never changes it.
mode_t CreationMask() {
  static const mode_t mask = [] {
    const mode_t m = umask(0);
    umask(m);
    return m;
  }();
  return mask;
}

// A host-names path cut at its last element: the DOS base before the mark,
// the host directories below it ('/' separating, empty for the base
// itself) and the last element.
struct ExactPath {
  std::string base;
  std::string directory;
  std::string leaf;
};

std::optional<ExactPath> CutExactPath(const std::string& dosPath) {
  std::optional<HostNamesPath> split = SplitHostNames(dosPath);
  if (!split) return std::nullopt;
  ExactPath cut;
  cut.base = std::move(split->base);
  const std::size_t slash = split->names.find_last_of('/');
  if (slash == std::string::npos) {
    cut.leaf = std::move(split->names);
  } else {
    cut.directory = split->names.substr(0, slash);
    cut.leaf = split->names.substr(slash + 1);
  }
  return cut;
}

// A host-names path whose last element is a name below the mark.
std::optional<ExactPath> ExactPathOf(const std::string& dosPath) {
  std::optional<ExactPath> cut = CutExactPath(dosPath);
  if (cut && cut->leaf.empty()) cut.reset();
  return cut;
}

// True when inner is the directory outer or lies below it.
bool Within(const std::string& inner, const std::string& outer) {
  return inner.size() >= outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
         (outer.empty() || inner.size() == outer.size() || inner[outer.size()] == '/');
}

void CloseHeld(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

PosixFileSystem::~PosixFileSystem() {
  FinishWrites();
  Settle();
  DropHeld();
}

void PosixFileSystem::Settle() {
  missing_.clear();
  if (kept_.fd == kNoHandle) return;
  close(kept_.fd);
  kept_ = {};
}

void PosixFileSystem::DropHeld() {
  entries_ = {};
  CloseHeld(held_.fd);
  CloseHeld(held_.baseFd);
  held_.base.clear();
  held_.directory.clear();
}

// One base is held at a time: an entry made or removed below another base,
// which may change what the held base stands for, is reached by letting go
// of the held one first; below the same base it cannot change the base.
int PosixFileSystem::ReachDirectory(const std::string& base, const std::string& directory) {
  if (held_.fd >= 0 && held_.base == base && held_.directory == directory) return held_.fd;
  if (held_.baseFd < 0 || held_.base != base) {
    DropHeld();
    const std::string host = base.empty() ? "." : HostPath(base);
    const int fd = openat(AT_FDCWD, host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    held_.base = base;
    held_.baseFd = fd;
  }
  if (directory.empty()) return held_.baseFd;
  // From the held directory when the one asked for lies below it.
  int from = held_.baseFd;
  std::size_t start = 0;
  if (held_.fd >= 0 && Within(directory, held_.directory)) {
    from = held_.fd;
    start = held_.directory.size() + 1;
  }
  int fd = from;
  while (start <= directory.size()) {
    std::size_t cut = directory.find('/', start);
    if (cut == std::string::npos) cut = directory.size();
    const std::string element = directory.substr(start, cut - start);
    start = cut + 1;
    const int next = openat(fd, element.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    if (fd != from) close(fd);
    if (next < 0) {
      errno = error;
      return -1;
    }
    fd = next;
  }
  if (held_.fd != fd) {
    if (entries_.fd == held_.fd) entries_ = {};
    CloseHeld(held_.fd);
  }
  held_.fd = fd;
  held_.directory = directory;
  return fd;
}

PosixFileSystem::Entry PosixFileSystem::HeldEntry(int parent, const std::string& base, const std::string& directory,
                                                  const std::string& leaf) {
  if (MayNameAnAlias(leaf)) return Entry::Unknown;
  struct stat st {};
  if (fstat(parent, &st) != 0) return Entry::Unknown;
  const DirectoryState now = DirectoryState::Of(st);
  const bool mine = entries_.fd == parent && entries_.base == base && entries_.directory == directory;
  if (mine && (entries_.state == now || entries_.changedByProgram)) {
    entries_.state = now;
    entries_.changedByProgram = false;
    return entries_.names.count(leaf) != 0 ? Entry::Unknown : Entry::Absent;
  }
  // Read (again): through a descriptor of its own, as reading moves it.
  entries_ = {};
  const int fd = openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Entry::Unknown;
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    close(fd);
    return Entry::Unknown;
  }
  while (const dirent* e = readdir(d)) entries_.names.insert(e->d_name);
  closedir(d);
  entries_.fd = parent;
  entries_.base = base;
  entries_.directory = directory;
  entries_.state = now;
  return entries_.names.count(leaf) != 0 ? Entry::Unknown : Entry::Absent;
}

void PosixFileSystem::NoteHeldEntry(int parent, const std::string& leaf, bool made) {
  if (entries_.fd != parent) return;
  // A removed name may still stand for another entry in other case: it is
  // kept, and asked of the host when looked for.
  if (made) entries_.names.insert(leaf);
  entries_.changedByProgram = true;
}

bool PosixFileSystem::ReachedBefore(const std::string& base, const std::string& names) const {
  if (held_.baseFd < 0 || held_.base != base) return false;
  return names.empty() || (held_.fd >= 0 && Within(held_.directory, names));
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
  Settle();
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

Handle PosixFileSystem::Create(const std::string& dosPath) {
  FinishWrites();
  SafePoint();
  if (IsPrinterName(dosPath)) return OpenPrinter();
  if (kept_.fd != kNoHandle && kept_.dosPath == dosPath) {
    // The empty file just made under this name, still open: created again.
    struct stat st {};
    if (fstat(kept_.fd, &st) == 0 && S_ISREG(st.st_mode)) {
      const Handle fd = kept_.fd;
      kept_ = {};
      missing_.clear();
      if ((st.st_mode & S_IWUSR) == 0) {
        close(fd);
        lastError_ = EACCES;
        return kNoHandle;
      }
      created_ = {dosPath, fd, static_cast<std::uint32_t>(st.st_mode & 07777)};
      return fd;
    }
  }
  // A name just found missing is not looked at again.
  const bool seenMissing = missing_ == dosPath;
  Settle();
  if (const std::optional<ExactPath> exact = ExactPathOf(dosPath)) {
    const int parent = ReachDirectory(exact->base, exact->directory);
    if (parent < 0) return Fail(), kNoHandle;
    struct stat st {};
    if (!seenMissing && fstatat(parent, exact->leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        (st.st_mode & S_IWUSR) == 0) {
      lastError_ = EACCES;
      return kNoHandle;
    }
    const int fd = openat(parent, exact->leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return Fail(), kNoHandle;
    NoteHeldEntry(parent, exact->leaf, true);
    ForgetDirectoryLookups();
    created_ = {dosPath, fd};
    return fd;
  }
  const std::string host = HostPath(dosPath);
  // A read-only file is not replaced, as DOS refuses it (also for root).
  struct stat st {};
  const bool existed = !seenMissing && stat(host.c_str(), &st) == 0;
  if (existed && S_ISREG(st.st_mode) && IsReadOnly(st, host)) {
    lastError_ = EACCES;
    return kNoHandle;
  }
  const int fd = OpenRetrying(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Fail(), kNoHandle;
  NoteEntryCreated(host);
  DropHeld();
  created_ = {dosPath, fd};
  // A file that was missing or regular is a file now; anything else is
  // asked of the handle.
  if (existed && !S_ISREG(st.st_mode) && IsPipe(fd)) pipes_.insert(fd);
  return fd;
}

long PosixFileSystem::Read(Handle h, std::uint8_t* buf, std::size_t n) {
  FinishWritesOf(h);
  SafePoint();
  Settle();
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
      spoolers_.count(h) != 0 || IsPrinterName(created_.dosPath) || !WriteBehind::Worthwhile())
    return false;
  if (created_.plain < 0) {
    struct stat st {};
    created_.plain = fstat(h, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
  }
  return created_.plain == 1;
}

bool PosixFileSystem::WritesDone(Handle h) {
  FinishWritesOf(h);
  if (h == kNoHandle || behindFailed_.fd != h) return true;
  TakeWriteFailure();
  return false;
}

long PosixFileSystem::Write(Handle h, const std::uint8_t* buf, std::size_t n) {
  SafePoint();
  if (h == created_.fd) created_.written = true;
  if (MayWriteBehind(h, n)) {
    // Gathered while the write before goes on, and handed on
    // kWriteBehindBatch bytes at a time; a failure is told when the next
    // batch is handed on, or by the next other service of this file.
    if (behind_.Staged() != 0 && stagedFor_ != h) FinishWrites();
    Settle();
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
  Settle();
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

std::int64_t PosixFileSystem::Seek(Handle h, std::int64_t pos) {
  FinishWritesOf(h);
  Settle();
  const off_t r = lseek(h, static_cast<off_t>(pos), SEEK_SET);
  if (r < 0) return Fail(), -1;
  return r;
}

std::int64_t PosixFileSystem::Tell(Handle h) {
  FinishWritesOf(h);
  const off_t r = lseek(h, 0, SEEK_CUR);
  if (r < 0) return Fail(), -1;
  return r;
}

std::int64_t PosixFileSystem::Length(Handle h) {
  FinishWritesOf(h);
  struct stat st {};
  if (fstat(h, &st) != 0) return Fail(), -1;
  return st.st_size;
}

bool PosixFileSystem::Close(Handle h) {
  // A write behind that failed and was not told yet fails the close.
  const bool lost = !WritesDone(h);
  if (h == stagedFor_) stagedFor_ = kNoHandle;
  if (h == created_.fd) {
    const bool unused = !created_.written;
    const std::string dosPath = created_.dosPath;
    created_ = {};
    // A file closed as it was made, empty, is kept open a moment: it is
    // often created again at once.
    if (unused && pipes_.count(h) == 0 && spoolers_.count(h) == 0) {
      Settle();
      kept_ = {dosPath, h};
      return true;
    }
  }
  Settle();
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
  return ok;
}

FileKind PosixFileSystem::Probe(const std::string& dosPath) {
  FinishWrites();
  // Nothing was made or removed since this name was found missing. (A
  // probe changes nothing, and sees a kept file as any other.)
  if (!missing_.empty() && missing_ == dosPath) return FileKind::Missing;
  const FileKind kind = ProbeNow(dosPath);
  if (kind == FileKind::Missing) missing_ = dosPath;
  return kind;
}

FileKind PosixFileSystem::ProbeNow(const std::string& dosPath) {
  if (const std::optional<ExactPath> cut = CutExactPath(dosPath)) {
    // A directory the held one was reached through is one still.
    const std::string names = cut->directory.empty() ? cut->leaf : cut->directory + "/" + cut->leaf;
    if (ReachedBefore(cut->base, names)) return FileKind::Directory;
  }
  if (const std::optional<ExactPath> exact = ExactPathOf(dosPath)) {
    const int parent = ReachDirectory(exact->base, exact->directory);
    if (parent >= 0 && HeldEntry(parent, exact->base, exact->directory, exact->leaf) == Entry::Absent) {
      lastError_ = ENOENT;
      return FileKind::Missing;
    }
    struct stat st {};
    if (parent < 0 || fstatat(parent, exact->leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      Fail();
      return FileKind::Missing;
    }
    // A symbolic link is no directory to enter; as a file it is in the way.
    if (S_ISDIR(st.st_mode)) return FileKind::Directory;
    return (st.st_mode & S_IWUSR) == 0 ? FileKind::ReadOnlyFile : FileKind::File;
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
    return FileKind::Missing;
  }
  if (S_ISDIR(st.st_mode)) {
    directory_ = {dosPath, host};
    return FileKind::Directory;
  }
  return IsReadOnly(st, host) ? FileKind::ReadOnlyFile : FileKind::File;
}

bool PosixFileSystem::MakeDirectory(const std::string& dosPath) {
  FinishWrites();
  Settle();
  if (const std::optional<ExactPath> exact = ExactPathOf(dosPath)) {
    const int parent = ReachDirectory(exact->base, exact->directory);
    const bool ok = (parent >= 0 && mkdirat(parent, exact->leaf.c_str(), 0777) == 0) || Fail();
    if (ok) NoteHeldEntry(parent, exact->leaf, true);
    ForgetDirectoryLookups();
    return ok;
  }
  const std::string host = HostPath(dosPath);
  if (mkdir(host.c_str(), 0777) != 0) return Fail();
  NoteEntryCreated(host);
  DropHeld();
  return true;
}

bool PosixFileSystem::Remove(const std::string& dosPath) {
  FinishWrites();
  Settle();
  // The printer is a device: deleting or re-timing "PRN" must never reach a
  // file of that name in the current directory.
  if (IsPrinterName(dosPath)) return false;
  if (const std::optional<ExactPath> exact = ExactPathOf(dosPath)) {
    const int parent = ReachDirectory(exact->base, exact->directory);
    const bool ok = (parent >= 0 && unlinkat(parent, exact->leaf.c_str(), 0) == 0) || Fail();
    if (ok) NoteHeldEntry(parent, exact->leaf, false);
    ForgetDirectoryLookups();
    return ok;
  }
  const std::string host = HostPath(dosPath);
  directory_ = {};
  if (unlink(host.c_str()) != 0) return Fail();
  NoteEntryRemoved(host);
  DropHeld();
  return true;
}

bool PosixFileSystem::SetTime(const std::string& dosPath, std::uint32_t seconds) {
  FinishWrites();
  Settle();
  if (IsPrinterName(dosPath)) return false;
  timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;  // access time unchanged: DOS keeps one time
  times[1].tv_sec = static_cast<time_t>(seconds);
  if (const std::optional<ExactPath> exact = ExactPathOf(dosPath)) {
    const int parent = ReachDirectory(exact->base, exact->directory);
    return (parent >= 0 && utimensat(parent, exact->leaf.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0) || Fail();
  }
  return utimensat(AT_FDCWD, HostPath(dosPath).c_str(), times, 0) == 0 || Fail();
}

bool PosixFileSystem::SetOpenTime(Handle h, const std::string& dosPath, std::uint32_t seconds) {
  FinishWritesOf(h);  // the time is set after the last write has landed
  // Only a file the program created and still writes; never a device or a pipe.
  if (h == kNoHandle || h != created_.fd || created_.dosPath != dosPath || IsPrinterName(dosPath) ||
      pipes_.count(h) != 0 || spoolers_.count(h) != 0)
    return false;
  timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;  // access time unchanged: DOS keeps one time
  times[1].tv_sec = static_cast<time_t>(seconds);
  return futimens(h, times) == 0;
}

bool PosixFileSystem::SetPermissions(const std::string& dosPath, std::uint16_t bits) {
  FinishWrites();
  if (IsPrinterName(dosPath)) return false;
  const mode_t mode = static_cast<mode_t>(bits & 0777) & ~CreationMask();
  // The file still open from its creation: changed only when the mode it
  // has is not the one asked for.
  if (created_.fd != kNoHandle && created_.dosPath == dosPath) {
    struct stat st {};
    if (created_.mode == mode || (created_.mode == kUnknownMode && fstat(created_.fd, &st) == 0 &&
                                  (st.st_mode & 07777) == mode))
      return true;
    if (fchmod(created_.fd, mode) != 0) return Fail();
    created_.mode = mode;
    return true;
  }
  Settle();
  const std::optional<ExactPath> exact = ExactPathOf(dosPath);
  if (!exact) return chmod(HostPath(dosPath).c_str(), mode) == 0 || Fail();
  const int parent = ReachDirectory(exact->base, exact->directory);
  if (parent < 0) return Fail();
  // Opened without following a link, so that the mode reaches only the file.
  const int fd = openat(parent, exact->leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail();
  const bool ok = fchmod(fd, mode) == 0 || Fail();
  close(fd);
  return ok;
}

}  // namespace qkyt::platform
