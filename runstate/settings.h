// The run-wide state: settings filled by the command line, the exit status,
// the damaged-data mark, the open archive as the exit routine sees it, and
// the program's end. It sits just above the platform layer: every folder may
// read it, and it uses nothing but the platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runstate/selection_list.h"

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

// What the console shows; the levels are ordered, each showing what the
// ones below it show and more.
enum MessageLevel : std::uint8_t {
  kLevelNone = 0,
  kLevelErrors = 1,
  kLevelWarnings = 3,
  kLevelAll = 7,
};

// The bits of RunSettings::pathFlags: parts of a stored name left out of the
// output path.
enum PathFlag : std::uint16_t {
  kDropDevice = 1,     // -UseDevice (the default)
  kDropDirectory = 2,  // -UsePath
};

struct RunSettings {
  CommandState command = kCmdNone;
  bool overwrite = false;
  std::uint16_t pathFlags = kDropDevice;  // PathFlag bits
  bool subdirectories = true;
  std::optional<std::string> archiveName;
  bool archiveNameAsGiven = false;  // an existing file named by the user: no default extension
  // Extract under the stored names as they are (host names) instead of 8.3
  // names; unset: as the archive's header asks.
  std::optional<bool> longNames;
  std::optional<std::string> outPath;
  MessageLevel messageLevel = kLevelAll;
  SelectionList includeList;
  SelectionList excludeList;
  std::uint16_t printerWidth = 80;
  std::uint16_t outputCharBits = 8;
};

// The host's error number behind a failing status of a host service
// (creating, opening, writing or reading a file), kept with that status
// until it is shown: its reason then follows the status text.
struct HostFailure {
  std::uint16_t status = 0;
  int error = 0;  // 0 (or below): the host gave no reason
};

// The console's part of a run, kept by the console layer under names of its
// own (console/messages.h, prompts.h, progress.h).
struct ConsoleRunState {
  std::uint8_t colorNormal = 7;     // the colour slots (PC attributes)
  std::uint8_t colorHighlight = 7;
  std::uint8_t colorWarning = 7;
  std::uint8_t colorError = 7;
  std::uint16_t stdoutRedirected = 0;
  // Set by the break handler, which runs at safe points on the program's
  // own thread (the signal handler only counts, in the platform layer).
  std::uint16_t breakPending = 0;
  std::uint16_t savedBreakState = 0;
  std::uint32_t progressTotal = 0;  // the progress window's 100 %; 0 while none is shown
  std::uint16_t progressTop = 0;    // its top row
};

// The state of one run of the program: the settings the command line
// filled, the exit status gathered so far, what the run met on its way
// (damaged data, names that selected nothing, the host's reason for the
// last failure), the archive the exit routine must close, whether the
// program is on its way out, and the console's state. The driver hands it
// down to extraction, which takes it as a parameter; the layers that are
// not handed it yet reach the program's one run, TheRun, through the names
// below it and those the console keeps.
struct RunContext {
  RunSettings settings;
  std::uint16_t exitStatus = 0;
  // Set (never cleared during a run) when damaged data was met.
  bool damagedData = false;
  // Set when a name the user gave selected no subfile.
  bool unmatchedNames = false;
  HostFailure hostFailure;
  ArchiveHandle* currentArchive = nullptr;
  // Set by EndProgram: the run is over, and a break no longer ends it.
  bool ending = false;
  ConsoleRunState console;

  void NoteDamagedData() { damagedData = true; }
  void NoteUnmatchedName() { unmatchedNames = true; }
  void NoteHostFailure(std::uint16_t status, int error) { hostFailure = {status, error}; }
};

extern RunContext TheRun;
inline RunSettings& Settings = TheRun.settings;
inline std::uint16_t& exitStatus = TheRun.exitStatus;
inline ArchiveHandle*& currentArchive = TheRun.currentArchive;

// Closes an archive and returns the message line of its close status; the
// archive layer registers its close routine here whenever it makes a
// handle, so that the exit routine can close currentArchive without knowing
// that layer.
using ArchiveCloser = std::string (*)(ArchiveHandle* archive);
extern ArchiveCloser closeArchive;

// The exit code of damaged data: a subfile whose CRC did not match (whatever
// was done with it), data after the end record. It is kept apart from the
// OR-ed exitStatus, where 254 would turn any other code into 255.
constexpr std::uint8_t kDamagedDataExit = 254;
// The exit code of a run stopped by the user with the break key: an abort by
// two breaks, or Quit at the question after a first break. It is 128 + the
// number of SIGINT (2), the code a POSIX shell gives a program ended by that
// signal, so a script reads an interrupted extraction as interrupted, never
// as a success. It replaces the exit status rather than being OR-ed into it.
constexpr std::uint8_t kBreakAbortExit = 130;
inline bool& damagedData = TheRun.damagedData;
inline void NoteDamagedData() { TheRun.NoteDamagedData(); }
// The exit code of a run that went through the whole archive while a name
// or wildcard the user gave selected nothing. Like 254 it is kept apart
// from the OR-ed exitStatus, and it is the weakest code: any failure, and
// damaged data, give theirs instead.
constexpr std::uint8_t kUnmatchedNameExit = 252;
inline bool& unmatchedNames = TheRun.unmatchedNames;
inline void NoteUnmatchedName() { TheRun.NoteUnmatchedName(); }
// The code a status ends the program with: its low byte; when that is 0,
// 254 if damaged data was met, else 252 if a name selected nothing.
std::uint8_t ExitCodeOf(std::uint16_t status);

inline HostFailure& hostFailure = TheRun.hostFailure;
inline void NoteHostFailure(std::uint16_t status, int error) { TheRun.NoteHostFailure(status, error); }

// A fresh run: the defaults of every part of TheRun.
void ResetRunState();

// The end of the program as a value: EndProgram flushes the console and
// throws it; main catches it and leaves through the exit path (the exit
// routines run), a caller that runs the program in process catches it and
// runs RunExitRoutines (driver/startup.h) itself. code is the exit code.
struct ProgramEnd {
  int code;
};

// Ends the program with ExitCodeOf(status) as the exit code, by throwing
// ProgramEnd; from then on the run is ending.
[[noreturn]] void EndProgram(std::uint16_t status);

}  // namespace qkyt
