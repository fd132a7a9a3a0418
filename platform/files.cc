// Placeholder until this unit lands; replaced by its implementation.
#include "platform/files.h"
namespace qkyt::platform {
FileSystem& Files() { static FileSystem* fs = nullptr; return *fs; }
void SetFiles(FileSystem*) {}
std::string HostPath(std::string_view p) { return std::string(p); }
}  // namespace qkyt::platform
