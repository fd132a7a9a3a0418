// The host's files by their host names, for the writer tool, which reads
// and writes Linux trees rather than DOS paths: what a name stands for,
// reading a file whole, writing one, making a written program executable,
// and whether standard error is a terminal. Errors are the host's error numbers (for std::strerror).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace qkyt::platform {

struct HostFileFacts {
  bool regular = false;        // a plain file (links followed)
  std::uint64_t size = 0;      // bytes
  std::int64_t modified = 0;   // seconds since 1970 (UTC), before it negative
  std::uint16_t mode = 0;      // permission bits and set-id/sticky bits (07777)
  std::uint64_t device = 0;    // the file system it lies on and its number
  std::uint64_t inode = 0;     // there: together they tell one file under two names
  std::uint64_t links = 0;     // how many names it has
};

// The facts of the file the name stands for, links followed; none, with
// the error in `error`, when the host cannot tell.
std::optional<HostFileFacts> HostFileFactsOf(const std::string& path, int& error);
// The same for a symbolic link itself (its own time), not what it names.
std::optional<HostFileFacts> HostLinkFactsOf(const std::string& path, int& error);

// The whole file (links followed); false with the error in `error`.
bool ReadHostFile(const std::string& path, std::vector<std::uint8_t>& data, int& error);

// Bytes to write, held elsewhere.
struct HostBytes {
  const std::uint8_t* data;
  std::size_t size;
};
enum class HostWrite { kWritten, kNotCreated, kFailed };
// Creates or truncates the file (mode 0666 less the umask) and writes the
// parts in order; kNotCreated when it cannot be opened, kFailed when a
// write or the close fails (what was written stays), with the error in
// `error` either way.
HostWrite WriteHostFile(const std::string& path, std::initializer_list<HostBytes> parts, int& error);

// Gives the file the modes 0755; false with the error in `error`.
bool MakeHostFileExecutable(const std::string& path, int& error);

// Whether standard error is a terminal (where progress may be drawn).
bool StandardErrorIsTerminal();

}  // namespace qkyt::platform
