// The host's files by their host names, for the writer tool, which reads
// and writes Linux trees rather than DOS paths: what a name stands for,
// making a written program executable, and whether standard error is a
// terminal. Errors are the host's error numbers (for std::strerror).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qkyt::platform {

struct HostFileFacts {
  bool regular = false;        // a plain file (links followed)
  std::uint64_t size = 0;      // bytes
  std::int64_t modified = 0;   // seconds since 1970 (UTC), before it negative
  std::uint16_t mode = 0;      // permission bits and set-id/sticky bits (07777)
};

// The facts of the file the name stands for, links followed; none, with
// the error in `error`, when the host cannot tell.
std::optional<HostFileFacts> HostFileFactsOf(const std::string& path, int& error);

// Gives the file the modes 0755; false with the error in `error`.
bool MakeHostFileExecutable(const std::string& path, int& error);

// Whether standard error is a terminal (where progress may be drawn).
bool StandardErrorIsTerminal();

}  // namespace qkyt::platform
