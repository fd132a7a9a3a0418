// The start of a run and the driver's own formatting of stored times.
#pragma once

#include <cstdint>
#include <string>

#include "archive/status.h"
#include "runstate/settings.h"

namespace qkyt {

// Sets the colours, printer width and output character width, registers
// AbnormalExit, starts break handling (StartBreakHandling) and notes whether
// standard output is the console. Returns kGetCmdsOk.
Status StartConsole();

// Defaults for the settings, exitStatus, damagedData and currentArchive
// (ResetRunState), then StartConsole. 0, or the failing status (shown).
Status InitSettings();

// What the exit path runs besides leaving the process, for a run in
// process: the exit routine (the progress window removed, an archive still
// open closed and reported), the console and the buffered standard output
// written out.
void RunExitRoutines();

// "%m-%d-%y %H:%M:%S" of the local time.
std::string FormatTime(std::uint32_t seconds);

}  // namespace qkyt
