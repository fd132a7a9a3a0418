// The run-wide settings, the exit status, the open archive and the exit path.
#include "driver/settings.h"

#include <cstdlib>
#include <ctime>

#include "console/messages.h"
#include "console/prompts.h"
#include "platform/console.h"
#include "platform/real_console.h"
#include "platform/system.h"

namespace qkyt {

RunSettings Settings;
std::uint16_t exitStatus = 0;
bool damagedData = false;
ArchiveHandle* currentArchive = nullptr;

Status InitSettings() {
  Settings = RunSettings{};
  exitStatus = 0;
  damagedData = false;
  // Only the pointer is dropped; an archive still open is not closed here.
  currentArchive = nullptr;
  // These hold only until StartConsole sets the colours through SetConsoleColours.
  ColorNormal = ColorHighlight = ColorWarning = ColorError = 7;
  const Status status = StartConsole();
  if (IsError(status)) {
    ShowError(StatusText(status));
    return status;
  }
  return 0;
}

std::string FormatTime(std::uint32_t seconds) {
  const platform::LocalTime t = platform::ToLocalTime(seconds);
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so July 1994 becomes 94 and 6.
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_wday = t.weekday;
  tm.tm_isdst = t.daylight ? 1 : 0;
  char text[18];  // 17 characters and the terminator
  if (std::strftime(text, sizeof text, "%m-%d-%y %H:%M:%S", &tm) == 0) return {};
  return text;
}

std::uint8_t ExitCodeOf(std::uint16_t status) {
  const auto code = static_cast<std::uint8_t>(status & 0xFF);
  // A code in the low byte wins over damage: with damagedData set, 0x8501 gives 1 and 0x8600 gives
  // 254.
  return code == 0 && damagedData ? kDamagedDataExit : code;
}

void EndProgram(std::uint16_t status) {
  platform::Con().Flush();
  throw ProgramEnd{ExitCodeOf(status)};
}

void RunExitRoutines() {
  // AbnormalExit can write last lines to the console, so the flushes have to come after it.
  AbnormalExit();
  platform::Con().Flush();
  platform::FinishOutput();
}

}  // namespace qkyt
