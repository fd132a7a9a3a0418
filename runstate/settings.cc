// The run-wide settings, the exit status, the open archive and the exit path.
#include "runstate/settings.h"

#include "platform/console.h"

namespace qkyt {

RunContext TheRun;
ArchiveCloser closeArchive = nullptr;

void ResetRunState() { TheRun = RunContext{}; }

std::uint8_t ExitCodeOf(std::uint16_t status) {
  const auto code = static_cast<std::uint8_t>(status & 0xFF);
  if (code != 0) return code;
  if (TheRun.damagedData) return kDamagedDataExit;
  return TheRun.unmatchedNames ? kUnmatchedNameExit : 0;
}

void EndProgram(std::uint16_t status) {
  TheRun.ending = true;
  platform::Con().Flush();
  throw ProgramEnd{ExitCodeOf(status)};
}

}  // namespace qkyt
