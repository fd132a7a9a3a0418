// The run-wide state: settings filled by the command line, the exit status
// and the open archive as the exit routine sees it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archive/status.h"
#include "driver/selection.h"

namespace qkyt {

struct ArchiveHandle;

using CommandState = std::uint16_t;
constexpr CommandState kCmdNone = 0x0000;
constexpr CommandState kCmdList = 0x0102;
constexpr CommandState kCmdTest = 0x0103;
constexpr CommandState kCmdExtract = 0x0104;
constexpr CommandState kCmdPrint = 0x0105;
constexpr CommandState kCmdView = 0x0106;
constexpr CommandState kCmdHelp = 0x0107;
constexpr CommandState kCmdListMore = 0x0109;
constexpr CommandState kCmdInfo = 0x010E;

constexpr std::uint8_t kLevelAll = 7;
constexpr std::uint8_t kLevelWarnings = 3;
constexpr std::uint8_t kLevelErrors = 1;
constexpr std::uint8_t kLevelNone = 0;

struct RunSettings {
  CommandState command = kCmdNone;
  std::uint16_t overwrite = 0;
  std::uint16_t pathFlags = 1;      // bit 0: leave the device out; bit 1: the directory
  std::uint16_t subdirectories = 1;
  std::optional<std::string> archiveName;
  bool archiveNameAsGiven = false;  // an existing file named by the user: no default extension
  // Extract under the stored names as they are (host names) instead of 8.3
  // names; unset: as the archive's header asks.
  std::optional<bool> longNames;
  std::optional<std::string> outPath;
  std::uint8_t messageLevel = kLevelAll;
  SelectionList includeList;
  SelectionList excludeList;
  std::uint16_t printerWidth = 80;
  std::uint16_t outputCharBits = 8;
};

extern RunSettings Settings;
extern std::uint16_t exitStatus;
extern ArchiveHandle* currentArchive;

// The exit code of damaged data: a subfile whose CRC did not match (whatever
// was done with it), data after the end record. It is kept apart from the
// OR-ed exitStatus, where 254 would turn any other code into 255.
constexpr std::uint8_t kDamagedDataExit = 254;
// Set (never cleared during a run) when damaged data was met.
extern bool damagedData;
inline void NoteDamagedData() { damagedData = true; }
// The code a status ends the program with: its low byte, or 254 when that
// is 0 and damaged data was met.
std::uint8_t ExitCodeOf(std::uint16_t status);

// Defaults for the settings, exitStatus, damagedData and currentArchive,
// then StartConsole.
Status InitSettings();

// "%m-%d-%y %H:%M:%S" of the local time.
std::string FormatTime(std::uint32_t seconds);

// The end of the program as a value: EndProgram flushes the console and
// throws it; main catches it and leaves through the exit path (the exit
// routines run), a caller that runs the program in process catches it and
// runs RunExitRoutines itself. code is the exit code.
struct ProgramEnd {
  int code;
};

// Ends the program with ExitCodeOf(status) as the exit code, by throwing
// ProgramEnd.
[[noreturn]] void EndProgram(std::uint16_t status);

// What the exit path runs besides leaving the process, for a run in
// process: the exit routine (the progress window removed, an archive still
// open closed and reported), the console and the buffered standard output
// written out.
void RunExitRoutines();

}  // namespace qkyt
