#include "platform/host_files.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace qkyt::platform {

std::optional<HostFileFacts> HostFileFactsOf(const std::string& path, int& error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    error = errno;
    return std::nullopt;
  }
  HostFileFacts facts;
  facts.regular = S_ISREG(st.st_mode);
  facts.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
  facts.modified = static_cast<std::int64_t>(st.st_mtime);
  facts.mode = static_cast<std::uint16_t>(st.st_mode & 07777);
  return facts;
}

bool MakeHostFileExecutable(const std::string& path, int& error) {
  if (chmod(path.c_str(), 0755) == 0) return true;
  error = errno;
  return false;
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace qkyt::platform
