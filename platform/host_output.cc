/*
 * Builds an output under a temporary name and renames it into place, and keeps scratch bytes in a
 * nameless file. Create registers the temporary with the signal guard and opens it, Write appends,
 * and Commit closes, sets the mode, renames and releases the guard; a failed close, chmod or
 * rename ends in Abandon. The guard is state of the whole process, with one path, one flag and one
 * set of saved handlers, so only one output with a temporary may be pending at a time.
 */
#include "platform/host_output.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/write_behind.h"

namespace qkyt::platform {

namespace {

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary to remove when a signal ends the program; empty when none.
// Set before the handlers are installed and cleared before they are taken
// away, so the handler only ever sees a whole name.
char pendingTemporary[PATH_MAX + 1];
volatile std::sig_atomic_t havePending = 0;
struct sigaction before[sizeof kCleanedSignals / sizeof kCleanedSignals[0]];

// The raised signal stays blocked while this handler runs and is delivered on return, when the
// default action is back in place, so the parent sees a death by that signal.
extern "C" void RemoveTemporaryAndDie(int signal) {
  if (havePending) unlink(pendingTemporary);
  havePending = 0;
  struct sigaction dflt {};
  dflt.sa_handler = SIG_DFL;
  sigemptyset(&dflt.sa_mask);
  sigaction(signal, &dflt, nullptr);
  raise(signal);
}

void GuardTemporary(const std::string& path) {
  if (path.size() > PATH_MAX) return;
  std::memcpy(pendingTemporary, path.c_str(), path.size() + 1);
  havePending = 1;
  struct sigaction sa {};
  sa.sa_handler = RemoveTemporaryAndDie;
  sigemptyset(&sa.sa_mask);
  for (int s : kCleanedSignals) sigaddset(&sa.sa_mask, s);
  for (std::size_t i = 0; i < sizeof kCleanedSignals / sizeof kCleanedSignals[0]; ++i)
    sigaction(kCleanedSignals[i], &sa, &before[i]);
}

void ReleaseGuard() {
  // Without a guard in force, before[] holds no handlers that are due to be restored.
  if (!havePending) return;
  sigset_t all, old;
  sigemptyset(&all);
  for (int s : kCleanedSignals) sigaddset(&all, s);
  // A signal arriving during the restore is held back and then meets the earlier handler, not this
  // one with its flag already cleared.
  pthread_sigmask(SIG_BLOCK, &all, &old);
  havePending = 0;
  for (std::size_t i = 0; i < sizeof kCleanedSignals / sizeof kCleanedSignals[0]; ++i)
    sigaction(kCleanedSignals[i], &before[i], nullptr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// The temporary must lie in the output's own directory because rename cannot cross file systems:
// "out" gives ".", "/out" gives "/", "a/out" gives "a".
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool HostOutput::Create(const std::string& path, int& error) {
  Abandon();
  path_ = path;
  struct stat st {};
  // lstat looks at a link itself, so a link to a device is not written in place but gets replaced
  // by the rename.
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error = EISDIR;
      return false;
    }
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode)) {
      fd_ = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd_ < 0) {
        error = errno;
        return false;
      }
      inPlace_ = true;
      return true;
    }
  }
  // A name of its own beside the output, hidden, never one that exists.
  std::random_device seed;
  std::mt19937 random(seed());
  // Cutting the base name to 200 bytes leaves room for the two dots and the 11 characters of the
  // suffix, 213 in all.
  const std::string stem = DirectoryOf(path) + "/." + BaseOf(path).substr(0, 200) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%06x.part", static_cast<unsigned>(random() & 0xFFFFFF));
    const std::string candidate = stem + suffix;
    // Registered before the open, so no signal can fall between making the file and guarding it.
    GuardTemporary(candidate);
    fd_ = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temporary_ = candidate;
      return true;
    }
    // Saved first, since the calls in ReleaseGuard may change errno.
    const int e = errno;
    ReleaseGuard();
    if (e != EEXIST) {
      error = e;
      return false;
    }
  }
  error = EEXIST;
  return false;
}

bool HostOutput::Write(const std::uint8_t* data, std::size_t size, int& error) {
  if (fd_ < 0) {
    error = EBADF;
    return false;
  }
  return WriteWhole(fd_, data, size, error) == size;
}

bool HostOutput::Commit(bool executable, int& error) {
  if (fd_ < 0) {
    error = EBADF;
    return false;
  }
  const int fd = fd_;
  // Cleared before the close so that Abandon cannot close the same descriptor twice.
  fd_ = -1;
  if (close(fd) != 0) {
    error = errno;
    Abandon();
    return false;
  }
  if (inPlace_) {
    inPlace_ = false;
    return true;
  }
  // The mode is set before the rename, so the final name never shows a program that is not yet
  // executable.
  if ((executable && chmod(temporary_.c_str(), 0755) != 0) || rename(temporary_.c_str(), path_.c_str()) != 0) {
    error = errno;
    Abandon();
    return false;
  }
  temporary_.clear();
  ReleaseGuard();
  return true;
}

void HostOutput::Abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  inPlace_ = false;
  // Removed while the guard still stands; each step checks its own state, so repeated calls do no
  // harm.
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
  ReleaseGuard();
}

HostScratch::~HostScratch() {
  if (fd_ >= 0) close(fd_);
}

bool HostScratch::Create(const std::string& directory, int& error) {
  if (fd_ >= 0) return true;
  fd_ = open(directory.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd_ >= 0) return true;
  // Without unnamed files: an exclusive name, unlinked as soon as it is made.
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "/.kytmake-%08x.tmp", static_cast<unsigned>(random()));
    const std::string candidate = directory + name;
    fd_ = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      unlink(candidate.c_str());
      return true;
    }
    if (errno != EEXIST) break;
  }
  error = errno;
  return false;
}

bool HostScratch::Append(const std::uint8_t* data, std::size_t size, int& error) {
  for (std::size_t done = 0; done < size;) {
    // Writes at an explicit offset, and end_ moves only after the whole block: if 30 of 50 bytes
    // at 100 get written before a failure, the next Append starts at 100 again.
    const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(end_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  end_ += size;
  return true;
}

bool HostScratch::ReadAt(std::uint64_t at, std::uint8_t* data, std::size_t size, int& error) {
  const long got = ReadWholeAt(fd_, static_cast<std::int64_t>(at), data, size);
  if (got == static_cast<long>(size)) return true;
  error = got < 0 ? errno : EIO;  // short: the scratch file ends before
  return false;
}

void HostScratch::Clear() {
  end_ = 0;
  if (fd_ >= 0 && ftruncate(fd_, 0) != 0) {
    // The old bytes stay; they are written over.
  }
}

}  // namespace qkyt::platform
