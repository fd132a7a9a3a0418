// The start of a run and the listing's time format.
#include "driver/startup.h"

#include <cstdlib>
#include <ctime>

#include "console/messages.h"
#include "console/prompts.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/real_console.h"
#include "platform/system.h"

namespace qkyt {

Status StartConsole() {
  SetConsoleColours();
  Settings.printerWidth = 80;
  Settings.outputCharBits = 8;
  // The console is made before the exit routine is registered, so that it
  // is still there when the exit routine writes its last lines; so are the
  // host's files, whose own exit routine (dropping what was left
  // unfinished) then runs after this one has closed the open archive and
  // the output it was writing.
  platform::Con();
  platform::Files();
  static const bool registered = std::atexit(AbnormalExit) == 0;
  (void)registered;
  StartBreakHandling();
  StdoutRedirected = platform::StdoutIsConsole() ? 0 : 1;
  return kGetCmdsOk;
}

Status InitSettings() {
  ResetRunState();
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

void RunExitRoutines() {
  AbnormalExit();
  platform::Con().Flush();
  platform::FinishOutput();
}

}  // namespace qkyt
