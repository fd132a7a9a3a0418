// What the host file system's services share (posix_files.cc, the
// services by name and handle; posix_new_files.cc, the files it creates):
// the safe point before a service, opens made again after a break, the
// creation mask, paths below a mark, and what an entry in the way is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include "platform/files.h"

namespace qkyt::platform::host {

// Serves breaks and lets pending console text out before a file service.
void SafePoint();
// open(2) (below dir, or the working directory), again after a break
// interrupted it: opening a FIFO blocks until the other side comes, and a
// break ends only the current file's transfer, never the open.
int OpenRetrying(int dir, const char* path, int flags, mode_t mode = 0);
int OpenRetrying(const char* path, int flags, mode_t mode = 0);
// The file creation mask, read once: the program never changes it.
mode_t CreationMask();

// The times utimensat and futimens take to give a file the modification
// time of seconds since 1970 (UTC), its access time unchanged: DOS keeps
// one time.
struct ModificationTime {
  explicit ModificationTime(std::uint32_t seconds) {
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
  }
  timespec times[2] = {};
};

// A path below a mark cut at its last element: the DOS base before the
// mark, the names of the directories below it ('/' separating, empty for
// the base itself), the last element, and whether they are DOS names.
struct ExactPath {
  std::string base;
  std::string directory;
  std::string leaf;
  bool dosNames = false;
};

std::optional<ExactPath> CutExactPath(const std::string& dosPath);
// A path below a mark whose last element is a name below the mark.
std::optional<ExactPath> ExactPathOf(const std::string& dosPath);

// Whether an entry may be replaced by a new file of the same name: only a
// plain file the program could write. Anything else is refused, errno set.
bool MayReplace(const struct stat& st, int dir, const std::string& name);
// What an entry is, from its own status (a link not followed).
FileKind KindOf(const struct stat& st, int dir, const std::string& name);

}  // namespace qkyt::platform::host
