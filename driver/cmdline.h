// The command line, the one-key menu and @ script files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "archive/status.h"
#include "fileio/stream.h"

namespace qkyt {

// 0 on success, 0x8801 on failure; does not return for help and the menu's
// Quit. ownArchive: the program carries its archive (a self-extracting file)
// and the menu serves an empty command line; otherwise the first file name
// names the archive and an empty command line shows the usage.
Status GetCmds(const std::vector<std::string>& args, bool ownArchive = true);
[[noreturn]] void ShowUsage();
StreamPtr OpenScript(std::string_view name);

extern const char* const UsageText;
extern const char* const MenuText;

}  // namespace qkyt
