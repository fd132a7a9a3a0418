// The files the host file system creates: held in memory while they are
// small, else in a host file without a name (or under a temporary one), and
// given their name only when they are closed whole (posix_files.h).
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "platform/dos_path.h"
#include "platform/posix_file_parts.h"
#include "platform/posix_files.h"
#include "platform/write_behind.h"

namespace qkyt::platform {

using host::CreationMask;
using host::ExactPath;
using host::ExactPathOf;
using host::MayReplace;
using host::ModificationTime;
using host::OpenRetrying;
using host::SafePoint;

namespace {

// Whether files can be made without a name and linked in by their
// descriptor's entry in /proc (read once).
bool NamelessFiles() {
  static const bool able = access("/proc/self/fd", X_OK) == 0;
  return able;
}

// A temporary name no other entry of the directory is likely to have.
std::string TemporaryName() {
  static std::uint64_t state = [] {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
           (static_cast<std::uint64_t>(getpid()) << 40);
  }();
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  state = state * 6364136223846793005ull + 1442695040888963407ull;
  std::uint64_t bits = state;
  std::string name = ".qkyt-";
  for (int i = 0; i < 10; ++i, bits /= 36) name += kLetters[bits % 36];
  return name;
}

// Makes an entry under a fresh temporary name with make (which returns
// whether it did, errno set when not), trying another name while the one
// tried is taken; the name made, or none.
template <typename Make>
std::optional<std::string> UnderTemporaryName(const Make& make) {
  for (int attempt = 0; attempt <= 100; ++attempt) {
    std::string name = TemporaryName();
    if (make(name)) return name;
    if (errno != EEXIST) break;
  }
  return std::nullopt;
}

// The /proc entry of a descriptor, which a link follows to its file.
std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Moves the file under temporary onto name in the same directory, only
// when name is free; EEXIST otherwise.
bool RenameIfFree(int dir, const std::string& temporary, const std::string& name) {
  constexpr unsigned kRenameNoReplace = 1;  // the kernel's RENAME_NOREPLACE
  if (syscall(SYS_renameat2, dir, temporary.c_str(), dir, name.c_str(), kRenameNoReplace) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without that rename: a link fails as well on a taken name.
  if (linkat(dir, temporary.c_str(), dir, name.c_str(), 0) != 0) return false;
  unlinkat(dir, temporary.c_str(), 0);
  return true;
}

}  // namespace

void PosixFileSystem::DropUnfinished() {
  while (!unfinished_.empty()) Discard(unfinished_.begin()->first);
}

Handle PosixFileSystem::Create(const std::string& dosPath) {
  FinishWrites();
  SafePoint();
  if (IsPrinterName(dosPath)) return OpenPrinter();
  // A name a probe found absent a moment ago is not looked at again.
  const AbsentName seen = std::move(absent_);
  absent_ = {};
  const bool seenAbsent = !seen.dosPath.empty() && seen.dosPath == dosPath;
  Destination d;
  d.dosPath = dosPath;
  int dir = -1;
  bool absent = false;
  if (const std::optional<ExactPath> exact = ExactPathOf(dosPath)) {
    dir = tree_.Reach(exact->base, exact->directory, exact->dosNames, &d.key);
    if (dir < 0) return Fail(), kNoHandle;
    absent = seenAbsent && seen.key == d.key;
    d.leaf = absent ? seen.leaf : tree_.Resolve(d.key, exact->leaf, exact->dosNames, &absent);
  } else {
    // The user's own path: its directories are followed as named; the file
    // itself is never written through an entry of that name.
    const std::string host = HostPath(dosPath);
    const std::size_t slash = host.find_last_of('/');
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
    d.leaf = slash == std::string::npos ? host : host.substr(slash + 1);
    if (d.leaf.empty() || d.leaf == "." || d.leaf == "..") {
      errno = EISDIR;
      return Fail(), kNoHandle;
    }
    d.dir = OpenRetrying(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d.dir < 0) return Fail(), kNoHandle;
    dir = d.dir;
  }
  // What has the name now: a plain file to replace when it is whole, or
  // something that is never replaced.
  struct stat st {};
  if (!absent && fstatat(dir, d.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!MayReplace(st, dir, d.leaf)) {
      Fail();
      if (d.dir >= 0) close(d.dir);
      return kNoHandle;
    }
    d.replaces = true;
  }
  d.mode = 0666 & ~CreationMask();
  if (!d.key.empty()) tree_.Pin(d.key);
  // Nothing is made on the host yet: a small file is written whole when it
  // is closed.
  const Handle h = nextHandle_++;
  unfinished_[h] = std::move(d);
  created_ = {};
  return h;
}

PosixFileSystem::Destination* PosixFileSystem::UnfinishedOf(Handle h) {
  if (h < kFirstUnfinishedHandle) return nullptr;
  const auto it = unfinished_.find(h);
  return it == unfinished_.end() ? nullptr : &it->second;
}

int PosixFileSystem::HostFd(Handle h) {
  const Destination* d = UnfinishedOf(h);
  return d == nullptr ? h : d->fd;
}

int PosixFileSystem::DirectoryOf(const Destination& d) const { return d.key.empty() ? d.dir : tree_.FdOf(d.key); }

bool PosixFileSystem::MakeHostFile(Destination& d) {
  const int dir = DirectoryOf(d);
  if (dir < 0) {
    errno = EBADF;
    return false;
  }
  d.temporary.clear();
  int fd = -1;
  if (NamelessFiles()) {
    fd = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, d.mode);
    // A file system without nameless files says so in one of these ways.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  }
  if (fd < 0) {
    const std::optional<std::string> name = UnderTemporaryName([&](const std::string& tried) {
      fd = openat(dir, tried.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, d.mode);
      return fd >= 0;
    });
    if (!name) return false;
    d.temporary = *name;
  }
  d.fd = fd;
  created_ = {d.dosPath, fd};
  int error = 0;
  const bool ok = WriteWhole(fd, d.held.data(), d.held.size(), error) == d.held.size();
  KeepHeldRoom(d);
  if (!ok) {
    errno = error != 0 ? error : EIO;
    return false;
  }
  if (d.time) futimens(fd, ModificationTime(*d.time).times);
  return true;
}

int PosixFileSystem::WriteHeldUnderName(Destination& d) {
  const int dir = DirectoryOf(d);
  if (dir < 0) {
    errno = EBADF;
    return 0;
  }
  // Made here, exclusively: never over an entry, never through a link.
  const int fd = OpenRetrying(dir, d.leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, d.mode);
  if (fd < 0) return errno == EEXIST ? -1 : 0;
  // A write past the file size limit ends the program by its signal, as
  // every write does; the name made here goes first, so nothing less than
  // the whole file is ever under it.
  sigset_t sizeSignal, old;
  sigemptyset(&sizeSignal);
  sigaddset(&sizeSignal, SIGXFSZ);
  pthread_sigmask(SIG_BLOCK, &sizeSignal, &old);
  int error = 0;
  bool ok = WriteWhole(fd, d.held.data(), d.held.size(), error) == d.held.size();
  if (!ok && error == EFBIG) unlinkat(dir, d.leaf.c_str(), 0);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (ok && d.time) futimens(fd, ModificationTime(*d.time).times);
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok) return 1;
  // Not whole: the name made a moment ago goes again.
  unlinkat(dir, d.leaf.c_str(), 0);
  errno = error != 0 ? error : EIO;
  return 0;
}

bool PosixFileSystem::PlaceUnfinished(const Destination& d) {
  const int dir = DirectoryOf(d);
  if (dir < 0) {
    errno = EBADF;
    return false;
  }
  const std::string& name = d.leaf;
  // A free name is taken at once, and never over an entry that came meanwhile.
  const bool placed = d.temporary.empty()
                          ? linkat(AT_FDCWD, DescriptorPath(d.fd).c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0
                          : RenameIfFree(dir, d.temporary, name);
  if (placed) return true;
  if (errno != EEXIST) return false;
  // Taken: only a plain file is replaced, and by a rename, never written.
  struct stat st {};
  if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!MayReplace(st, dir, name)) return false;
  std::string temporary = d.temporary;
  if (temporary.empty()) {
    // A nameless file is given a temporary name first, to be moved over.
    const std::optional<std::string> linked = UnderTemporaryName([&](const std::string& tried) {
      return linkat(AT_FDCWD, DescriptorPath(d.fd).c_str(), dir, tried.c_str(), AT_SYMLINK_FOLLOW) == 0;
    });
    if (!linked) return false;
    temporary = *linked;
  }
  if (renameat(dir, temporary.c_str(), dir, name.c_str()) == 0) return true;
  const int error = errno;
  if (d.temporary.empty()) unlinkat(dir, temporary.c_str(), 0);
  errno = error;
  return false;
}

void PosixFileSystem::KeepHeldRoom(Destination& d) {
  d.held.clear();
  if (d.held.capacity() > spareHeld_.capacity()) d.held.swap(spareHeld_);
  d.held = {};
}

void PosixFileSystem::Forget(Handle h) {
  const auto it = unfinished_.find(h);
  if (it == unfinished_.end()) return;
  KeepHeldRoom(it->second);
  if (it->second.dir >= 0) close(it->second.dir);
  if (!it->second.key.empty()) tree_.Unpin(it->second.key);
  if (created_.fd == it->second.fd) created_ = {};
  unfinished_.erase(it);
}

void PosixFileSystem::DropFile(Handle h) {
  Destination* d = UnfinishedOf(h);
  if (d == nullptr) return;
  if (d->fd >= 0) {
    close(d->fd);
    const int dir = DirectoryOf(*d);
    if (!d->temporary.empty() && dir >= 0) unlinkat(dir, d->temporary.c_str(), 0);
  }
  Forget(h);
}

void PosixFileSystem::Discard(Handle h) {
  Destination* d = UnfinishedOf(h);
  if (d == nullptr) {
    Close(h);
    return;
  }
  if (d->fd >= 0 && d->fd == stagedFor_) {
    // Its bytes are not wanted: only the write in flight is waited for.
    FinishInFlight();
    behind_.DropStaged();
    stagedFor_ = kNoHandle;
  }
  if (d->fd >= 0 && behindFailed_.fd == d->fd) behindFailed_ = {};
  DropFile(h);
}

bool PosixFileSystem::CloseUnfinished(Handle h, Destination& d) {
  bool placed = false;
  if (d.fd < 0 && !d.replaces) {
    // Held whole: written under the free name in one call.
    const int written = WriteHeldUnderName(d);
    if (written == 0) {
      Fail();
      Forget(h);
      return false;
    }
    placed = written == 1;
  }
  if (!placed) {
    if (d.fd < 0 && !MakeHostFile(d)) {
      Fail();
      DropFile(h);
      return false;
    }
    // A write behind that failed and was not told yet fails the close.
    const bool lost = !WritesDone(h);
    if (d.fd == stagedFor_) stagedFor_ = kNoHandle;
    if (lost || !PlaceUnfinished(d)) {
      if (!lost) Fail();
      DropFile(h);
      return false;
    }
  }
  absent_ = {};
  if (!d.key.empty()) {
    tree_.NoteMade(d.key, d.leaf, false);
    ForgetDirectoryLookups();
  } else {
    // Above a mark a new entry may change what a base stands for.
    NoteEntryCreated(HostPath(d.dosPath));
    tree_.Clear();
  }
  const bool closed = d.fd < 0 || close(d.fd) == 0 || Fail();
  Forget(h);
  return closed;
}

bool PosixFileSystem::PlaceOf(const std::string& dosPath, Place& place) {
  if (const std::optional<ExactPath> exact = ExactPathOf(dosPath)) {
    place.dir = tree_.Reach(exact->base, exact->directory, exact->dosNames, &place.key);
    if (place.dir < 0) return false;
    place.name = tree_.Resolve(place.key, exact->leaf, exact->dosNames, nullptr);
    return true;
  }
  // The user's own path: its directories are followed as named.
  place.host = HostPath(dosPath);
  const std::size_t slash = place.host.find_last_of('/');
  const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : place.host.substr(0, slash);
  place.name = slash == std::string::npos ? place.host : place.host.substr(slash + 1);
  if (place.name.empty() || place.name == "." || place.name == "..") {
    errno = EISDIR;
    return false;
  }
  place.dir = OpenRetrying(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return place.dir >= 0;
}

void PosixFileSystem::Release(Place& place) {
  if (place.key.empty() && place.dir >= 0) close(place.dir);
  place.dir = -1;
}

void PosixFileSystem::NoteMadeAt(const Place& place) {
  absent_ = {};
  if (!place.key.empty()) {
    tree_.NoteMade(place.key, place.name, false);
    ForgetDirectoryLookups();
  } else {
    NoteEntryCreated(place.host);
    tree_.Clear();
  }
}

bool PosixFileSystem::MakeSymbolicLink(const std::string& dosPath, const std::string& text) {
  FinishWrites();
  SafePoint();
  absent_ = {};
  Place place;
  if (!PlaceOf(dosPath, place)) return Fail();
  // symlinkat never replaces: a name that is there fails it.
  const bool made = symlinkat(text.c_str(), place.dir, place.name.c_str()) == 0;
  if (!made) Fail();
  if (made) NoteMadeAt(place);
  Release(place);
  return made;
}

bool PosixFileSystem::MakeHardLink(const std::string& existing, const std::string& dosPath, bool replace) {
  FinishWrites();
  SafePoint();
  absent_ = {};
  Place from;
  if (!PlaceOf(existing, from)) return Fail();
  // A descriptor of its own: reaching the new name may let go of the
  // directory the tree holds.
  const int fromDir = fcntl(from.dir, F_DUPFD_CLOEXEC, 0);
  const std::string fromName = from.name;
  Release(from);
  if (fromDir < 0) return Fail();
  bool made = false;
  Place to;
  struct stat st {};
  // Only a plain file gets a further name; the entry is never followed.
  if (fstatat(fromDir, fromName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    Fail();
  } else if (!S_ISREG(st.st_mode)) {
    lastError_ = EPERM;
  } else if (!PlaceOf(dosPath, to)) {
    Fail();
  } else if (linkat(fromDir, fromName.c_str(), to.dir, to.name.c_str(), 0) == 0) {
    made = true;
  } else if (errno != EEXIST || !replace) {
    Fail();
  } else if (fstatat(to.dir, to.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !MayReplace(st, to.dir, to.name)) {
    Fail();
  } else {
    // Replaced by a rename of a further name made under a temporary one:
    // the name never stands for anything less than one of the two files.
    const std::optional<std::string> temporary = UnderTemporaryName([&](const std::string& tried) {
      return linkat(fromDir, fromName.c_str(), to.dir, tried.c_str(), 0) == 0;
    });
    if (!temporary) {
      Fail();
    } else if (renameat(to.dir, temporary->c_str(), to.dir, to.name.c_str()) != 0) {
      Fail();
      unlinkat(to.dir, temporary->c_str(), 0);
    } else {
      made = true;
    }
  }
  close(fromDir);
  if (made) NoteMadeAt(to);
  Release(to);
  return made;
}

}  // namespace qkyt::platform
