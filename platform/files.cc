#include "platform/files.h"

#include <cerrno>
#include <cstring>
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

void FinishHostWrites() {
  HostFiles().FinishWrites();
  HostFiles().DropUnfinished();
}

void SetFiles(FileSystem* fs) { installed = fs; }

bool IsDiskFailure(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EROFS:
    case EIO:
    case EMFILE:
    case ENFILE:
    case ENOMEM:
      return true;
    default:
      return false;
  }
}

std::string HostErrorText(int error) { return std::strerror(error); }

}  // namespace qkyt::platform
