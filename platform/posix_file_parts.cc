#include "platform/posix_file_parts.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "platform/dos_path.h"
#include "platform/real_console.h"
#include "platform/system.h"

namespace qkyt::platform::host {

// Serves breaks and lets pending console text out before a file service.
void SafePoint() {
  ServiceBreaks();
  ShowConsoleIfMade();
}

// open(2), again after a break interrupted it: opening a FIFO blocks until
// the other side comes, and a break ends only the current file's transfer,
// never the open.
int OpenRetrying(int dir, const char* path, int flags, mode_t mode) {
  for (;;) {
    const int fd = openat(dir, path, flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
    ServiceBreaks();
  }
}
int OpenRetrying(const char* path, int flags, mode_t mode) { return OpenRetrying(AT_FDCWD, path, flags, mode); }

// The file creation mask, read once: the program never changes it.
mode_t CreationMask() {
  static const mode_t mask = [] {
    const mode_t m = umask(0);
    umask(m);
    return m;
  }();
  return mask;
}

std::optional<ExactPath> CutExactPath(const std::string& dosPath) {
  std::optional<HostNamesPath> split = SplitHostNames(dosPath);
  if (!split) return std::nullopt;
  ExactPath cut;
  cut.base = std::move(split->base);
  cut.dosNames = split->dosNames;
  const std::size_t slash = split->names.find_last_of('/');
  if (slash == std::string::npos) {
    cut.leaf = std::move(split->names);
  } else {
    cut.directory = split->names.substr(0, slash);
    cut.leaf = split->names.substr(slash + 1);
  }
  return cut;
}

// A path below a mark whose last element is a name below the mark.
std::optional<ExactPath> ExactPathOf(const std::string& dosPath) {
  std::optional<ExactPath> cut = CutExactPath(dosPath);
  if (cut && cut->leaf.empty()) cut.reset();
  return cut;
}

// Whether an entry may be replaced by a new file of the same name: only a
// plain file the program could write. Anything else is refused, errno set.
bool MayReplace(const struct stat& st, int dir, const std::string& name) {
  if (S_ISREG(st.st_mode)) {
    // A read-only file is not replaced, as DOS refuses it (also for root).
    if ((st.st_mode & S_IWUSR) != 0 && faccessat(dir, name.c_str(), W_OK, AT_EACCESS) == 0) return true;
    errno = EACCES;
    return false;
  }
  errno = S_ISDIR(st.st_mode) ? EISDIR : S_ISLNK(st.st_mode) ? ELOOP : EEXIST;
  return false;
}

// What an entry is, from its own status (a link not followed).
FileKind KindOf(const struct stat& st, int dir, const std::string& name) {
  if (S_ISDIR(st.st_mode)) return FileKind::Directory;
  if (!S_ISREG(st.st_mode)) return FileKind::Other;
  return MayReplace(st, dir, name) ? FileKind::File : FileKind::ReadOnlyFile;
}

}  // namespace qkyt::platform::host
