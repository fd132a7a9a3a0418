// The run-wide settings, the exit status, the open archive and the exit path.
#include "runstate/settings.h"

#include "platform/console.h"

namespace qkyt {

RunSettings Settings;
std::uint16_t exitStatus = 0;
bool damagedData = false;
bool unmatchedNames = false;
ArchiveHandle* currentArchive = nullptr;
ArchiveCloser closeArchive = nullptr;
HostFailure hostFailure;

void ResetRunState() {
  Settings = RunSettings{};
  exitStatus = 0;
  damagedData = false;
  unmatchedNames = false;
  currentArchive = nullptr;
  hostFailure = {};
}

std::uint8_t ExitCodeOf(std::uint16_t status) {
  const auto code = static_cast<std::uint8_t>(status & 0xFF);
  if (code != 0) return code;
  if (damagedData) return kDamagedDataExit;
  return unmatchedNames ? kUnmatchedNameExit : 0;
}

void EndProgram(std::uint16_t status) {
  platform::Con().Flush();
  throw ProgramEnd{ExitCodeOf(status)};
}

}  // namespace qkyt
