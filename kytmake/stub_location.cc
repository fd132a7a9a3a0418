#include "kytmake/stub_location.h"

#include <system_error>

// The stub's path relative to the directory kytmake is installed in; the
// build sets it from the install directories.
#ifndef QKYT_STUB_FROM_BINDIR
#define QKYT_STUB_FROM_BINDIR "../lib/qkyt/qkyt"
#endif

namespace qkyt::tools {

namespace fs = std::filesystem;

std::vector<fs::path> StubCandidates(const fs::path& self) {
  const fs::path dir = self.parent_path();
  return {(dir / QKYT_STUB_FROM_BINDIR).lexically_normal(), dir / "qkyt"};
}

std::string DefaultStub() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "qkyt";
  const std::vector<fs::path> candidates = StubCandidates(self);
  for (const fs::path& candidate : candidates) {
    if (fs::is_regular_file(candidate, ec)) return candidate.string();
  }
  return candidates.front().string();
}

}  // namespace qkyt::tools
