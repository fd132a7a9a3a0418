#include "platform/files.h"

#include <cstdlib>

#include "platform/posix_files.h"

namespace qkyt::platform {
namespace {
FileSystem* installed = nullptr;

PosixFileSystem& HostFiles() {
  // Never destroyed: exit routines still close and delete files. The
  // writes still in flight when the program returns are waited for.
  static PosixFileSystem* const real = [] {
    std::atexit(FinishHostWrites);
    return new PosixFileSystem;
  }();
  return *real;
}
}  // namespace

FileSystem& Files() { return installed != nullptr ? *installed : HostFiles(); }

void FinishHostWrites() { HostFiles().FinishWrites(); }

void SetFiles(FileSystem* fs) { installed = fs; }

}  // namespace qkyt::platform
