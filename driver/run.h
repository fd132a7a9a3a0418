// The program entry and the run loop over the subfiles.
#pragma once

#include <cstdint>
#include <string>

#include "runstate/settings.h"

namespace qkyt {

// The banner: four lines of 69 code page 437 characters.
std::string BannerText();
// Shows the banner, bright white on blue, at message level All only.
void ShowBanner();

// The program entry: settings, command line, then ProcessArchive.
std::uint16_t RunArchive(int argc, char** argv);

// The run after the command line: banner, open, the loop over the subfiles
// by the run's settings (extraction asking its questions on the console),
// listing totals, close. Returns the run's exit status (kBreakAbortExit
// after Quit at the question that follows a break); a failed open or a
// failed subfile operation ends the program.
std::uint16_t ProcessArchive(RunContext& run);

}  // namespace qkyt
