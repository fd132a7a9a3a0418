#include "platform/files.h"

#include "platform/posix_files.h"

namespace qkyt::platform {
namespace {
FileSystem* installed = nullptr;
}

FileSystem& Files() {
  // Never destroyed: exit routines still close and delete files.
  static PosixFileSystem* const real = new PosixFileSystem;
  return installed != nullptr ? *installed : *real;
}

void SetFiles(FileSystem* fs) { installed = fs; }

}  // namespace qkyt::platform
