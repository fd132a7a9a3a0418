#include "platform/posix_files.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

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
    const int fd = open(path, flags, mode);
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

// The parent directory of a host-names path, opened element by element
// without following a symbolic link below the mark, and the last element.
// The parent is kNoHandle (errno set) when it cannot be reached.
struct ExactParent {
  int fd = -1;
  std::string leaf;
  ExactParent() = default;
  ExactParent(const ExactParent&) = delete;
  ExactParent& operator=(const ExactParent&) = delete;
  ~ExactParent() {
    if (fd >= 0) close(fd);
  }
};

// True for a path with host names below the mark: the parent is then opened.
bool OpenExactParent(const std::string& dosPath, ExactParent& parent) {
  const std::optional<HostNamesPath> split = SplitHostNames(dosPath);
  if (!split || split->names.empty()) return false;
  const std::string base = split->base.empty() ? "." : HostPath(split->base);
  int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::size_t start = 0;
  for (std::size_t cut = split->names.find('/'); fd >= 0 && cut != std::string::npos;
       cut = split->names.find('/', start)) {
    const std::string element = split->names.substr(start, cut - start);
    start = cut + 1;
    const int next = openat(fd, element.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    close(fd);
    errno = error;
    fd = next;
  }
  parent.fd = fd;
  parent.leaf = split->names.substr(start);
  return true;
}

}  // namespace

bool IsPrinterName(const std::string& dosPath) {
  return SameDosText(dosPath, "PRN") || SameDosText(dosPath, "PRN:");
}

bool PosixFileSystem::Fail() {
  lastError_ = errno;
  return false;
}

Handle PosixFileSystem::OpenRead(const std::string& dosPath) {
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
  SafePoint();
  if (IsPrinterName(dosPath)) return OpenPrinter();
  if (ExactParent parent; OpenExactParent(dosPath, parent)) {
    if (parent.fd < 0) return Fail(), kNoHandle;
    struct stat st {};
    if (fstatat(parent.fd, parent.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        (st.st_mode & S_IWUSR) == 0) {
      lastError_ = EACCES;
      return kNoHandle;
    }
    const int fd =
        openat(parent.fd, parent.leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return Fail(), kNoHandle;
    ForgetDirectoryLookups();
    return fd;
  }
  const std::string host = HostPath(dosPath);
  // A read-only file is not replaced, as DOS refuses it (also for root).
  struct stat st {};
  const bool existed = stat(host.c_str(), &st) == 0;
  if (existed && S_ISREG(st.st_mode) && IsReadOnly(st, host)) {
    lastError_ = EACCES;
    return kNoHandle;
  }
  const int fd = OpenRetrying(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Fail(), kNoHandle;
  NoteEntryCreated(host);
  // A file that was missing or regular is a file now; anything else is
  // asked of the handle.
  if (existed && !S_ISREG(st.st_mode) && IsPipe(fd)) pipes_.insert(fd);
  return fd;
}

long PosixFileSystem::Read(Handle h, std::uint8_t* buf, std::size_t n) {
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

long PosixFileSystem::Write(Handle h, const std::uint8_t* buf, std::size_t n) {
  SafePoint();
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
  const off_t r = lseek(h, static_cast<off_t>(pos), SEEK_SET);
  if (r < 0) return Fail(), -1;
  return r;
}

std::int64_t PosixFileSystem::Tell(Handle h) {
  const off_t r = lseek(h, 0, SEEK_CUR);
  if (r < 0) return Fail(), -1;
  return r;
}

std::int64_t PosixFileSystem::Length(Handle h) {
  struct stat st {};
  if (fstat(h, &st) != 0) return Fail(), -1;
  return st.st_size;
}

bool PosixFileSystem::Close(Handle h) {
  pipes_.erase(h);
  bool ok = close(h) == 0 || Fail();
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
  if (ExactParent parent; OpenExactParent(dosPath, parent)) {
    struct stat st {};
    if (parent.fd < 0 || fstatat(parent.fd, parent.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      Fail();
      return FileKind::Missing;
    }
    // A symbolic link is no directory to enter; as a file it is in the way.
    if (S_ISDIR(st.st_mode)) return FileKind::Directory;
    return (st.st_mode & S_IWUSR) == 0 ? FileKind::ReadOnlyFile : FileKind::File;
  }
  const std::string host = HostPath(dosPath);
  struct stat st {};
  if (stat(host.c_str(), &st) != 0) {
    Fail();
    return FileKind::Missing;
  }
  if (S_ISDIR(st.st_mode)) return FileKind::Directory;
  return IsReadOnly(st, host) ? FileKind::ReadOnlyFile : FileKind::File;
}

bool PosixFileSystem::MakeDirectory(const std::string& dosPath) {
  if (ExactParent parent; OpenExactParent(dosPath, parent)) {
    ForgetDirectoryLookups();
    return (parent.fd >= 0 && mkdirat(parent.fd, parent.leaf.c_str(), 0777) == 0) || Fail();
  }
  const std::string host = HostPath(dosPath);
  if (mkdir(host.c_str(), 0777) != 0) return Fail();
  NoteEntryCreated(host);
  return true;
}

bool PosixFileSystem::Remove(const std::string& dosPath) {
  // The printer is a device: deleting or re-timing "PRN" must never reach a
  // file of that name in the current directory.
  if (IsPrinterName(dosPath)) return false;
  if (ExactParent parent; OpenExactParent(dosPath, parent)) {
    ForgetDirectoryLookups();
    return (parent.fd >= 0 && unlinkat(parent.fd, parent.leaf.c_str(), 0) == 0) || Fail();
  }
  const std::string host = HostPath(dosPath);
  if (unlink(host.c_str()) != 0) return Fail();
  NoteEntryRemoved(host);
  return true;
}

bool PosixFileSystem::SetTime(const std::string& dosPath, std::uint32_t seconds) {
  if (IsPrinterName(dosPath)) return false;
  timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;  // access time unchanged: DOS keeps one time
  times[1].tv_sec = static_cast<time_t>(seconds);
  if (ExactParent parent; OpenExactParent(dosPath, parent))
    return (parent.fd >= 0 && utimensat(parent.fd, parent.leaf.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0) || Fail();
  return utimensat(AT_FDCWD, HostPath(dosPath).c_str(), times, 0) == 0 || Fail();
}

bool PosixFileSystem::SetPermissions(const std::string& dosPath, std::uint16_t bits) {
  if (IsPrinterName(dosPath)) return false;
  const mode_t mask = umask(0);
  umask(mask);
  const mode_t mode = static_cast<mode_t>(bits & 0777) & ~mask;
  ExactParent parent;
  if (!OpenExactParent(dosPath, parent)) return chmod(HostPath(dosPath).c_str(), mode) == 0 || Fail();
  if (parent.fd < 0) return Fail();
  // Opened without following a link, so that the mode reaches only the file.
  const int fd = openat(parent.fd, parent.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail();
  const bool ok = fchmod(fd, mode) == 0 || Fail();
  close(fd);
  return ok;
}

}  // namespace qkyt::platform
