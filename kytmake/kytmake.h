// The kytmake tool: writes KYT archives and self-extracting files from
// files and directory trees (see KytmakeHelp for the command line).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "archive/kyt_writer.h"
#include "kytmake/kytmake_options.h"

namespace qkyt::tools {

// Exit codes.
constexpr int kKytmakeOk = 0;
constexpr int kKytmakeRefused = 1;  // an input or option that cannot be stored
constexpr int kKytmakeUsage = 2;    // a bad command line
constexpr int kKytmakeInternal = 3; // a stream or the archive did not read back as written

// The format letter for the options' encoding, escape byte and line length;
// 0 with a message when they do not fit together.
char ChooseLetter(const KytmakeOptions& options, std::string& error);

// Runs the tool: messages to err, the listing to out; returns the exit code.
int KytmakeMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace qkyt::tools
