// Placeholder until this unit lands; replaced by its implementation.
#include "platform/console.h"
namespace qkyt::platform {
Console& Con() { static Console* c = nullptr; return *c; }
void SetConsole(Console*) {}
bool StdoutIsConsole() { return false; }
void WriteStdout(const char*, std::size_t) {}
}  // namespace qkyt::platform
