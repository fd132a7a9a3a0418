/*
 * Wraps the POSIX file calls so that a failed file operation comes back as a return value with
 * errno copied into the caller's error. The functions share no state, and a descriptor opened here
 * is closed before its function returns. Both fact queries go through one helper that differs only
 * in calling stat or lstat; reading and writing loop over partial transfers and retry after EINTR.
 */
#include "platform/host_files.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qkyt::platform {

namespace {

std::optional<HostFileFacts> FactsOf(const std::string& path, bool followLink, int& error) {
  struct stat st {};
  if ((followLink ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) {
    error = errno;
    return std::nullopt;
  }
  HostFileFacts facts;
  facts.regular = S_ISREG(st.st_mode);
  facts.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
  facts.modified = static_cast<std::int64_t>(st.st_mtime);
  facts.mode = static_cast<std::uint16_t>(st.st_mode & 07777);
  facts.device = static_cast<std::uint64_t>(st.st_dev);
  facts.inode = static_cast<std::uint64_t>(st.st_ino);
  facts.links = static_cast<std::uint64_t>(st.st_nlink);
  return facts;
}

}  // namespace

std::optional<HostFileFacts> HostFileFactsOf(const std::string& path, int& error) {
  return FactsOf(path, true, error);
}

std::optional<HostFileFacts> HostLinkFactsOf(const std::string& path, int& error) {
  return FactsOf(path, false, error);
}

bool ReadHostFile(const std::string& path, std::vector<std::uint8_t>& data, int& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return false;
  }
  data.clear();
  std::size_t have = 0;
  for (;;) {
    // Keeps at least 64 KiB free for each read: with have at 1000000 in a buffer of 1048576 only
    // 48576 are left, so it grows to 2048576.
    if (data.size() - have < (std::size_t{1} << 16)) data.resize(have + (std::size_t{1} << 20));
    const ssize_t n = read(fd, data.data() + have, data.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Taken before close, which may change errno; after a failed read, data keeps the bytes that
      // arrived.
      error = n < 0 ? errno : 0;
      data.resize(have);
      close(fd);
      return n == 0;
    }
    have += static_cast<std::size_t>(n);
  }
}

HostWrite WriteHostFile(const std::string& path, std::initializer_list<HostBytes> parts, int& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = errno;
    return HostWrite::kNotCreated;
  }
  for (const HostBytes& part : parts) {
    // An empty part makes no write call, so a result of 0 below always answers a request for at
    // least one byte.
    for (std::size_t done = 0; done < part.size;) {
      const ssize_t n = write(fd, part.data + done, part.size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? errno : ENOSPC;  // a write of nothing: the device is full
        close(fd);
        return HostWrite::kFailed;
      }
      done += static_cast<std::size_t>(n);
    }
  }
  if (close(fd) != 0) {
    error = errno;
    return HostWrite::kFailed;
  }
  return HostWrite::kWritten;
}

bool MakeHostFileExecutable(const std::string& path, int& error) {
  if (chmod(path.c_str(), 0755) == 0) return true;
  error = errno;
  return false;
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace qkyt::platform
