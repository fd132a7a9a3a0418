// The command line, the one-key menu and @ script files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "archive/status.h"
#include "fileio/stream.h"
#include "runstate/settings.h"

namespace qkyt {

// 0 on success, kGetCmdsFailed on failure; does not return for help, --version and
// the menu's Quit. "--help", "-h" and "-?" as the first argument are help
// too. Script lines, like the arguments, take '/' as '\'. An IndeXfile=
// that was read is the include specification even when it gave no names;
// without any include specification everything ("*.*") is included.
// ownArchive: the program carries its archive (a self-extracting file) and
// the menu serves an empty command line; otherwise the first file name
// names the archive and an empty command line shows the usage. What the
// command line says goes into settings.
Status GetCmds(RunSettings& settings, const std::vector<std::string>& args, bool ownArchive = true);
// The banner and the usage text, to standard output when that is
// redirected (else the console); ends the program with 0.
[[noreturn]] void ShowUsage();
// "qkyt VERSION" on standard output; ends the program with 0.
[[noreturn]] void ShowVersion();
// Opens an @ script file, the scriptsOpened-th of the command line: past
// the fifth, or when it cannot be opened, none (warned).
StreamPtr OpenScript(std::string_view name, int& scriptsOpened);

extern const char* const UsageText;
extern const char* const MenuText;

}  // namespace qkyt
