// The progress window: a framed 4 x 54 window at columns 15-68 showing
// "Progress", a percentage and a 50-cell bar, drawn near the cursor over the
// screen and put back when it goes. Only at message level All, on a console
// with a screen, for totals of 8192 bytes or more.
//
// The window opens two rows below the cursor, or five rows above it when the
// cursor is on row 20 or below. Updates before an open, or after the window
// was removed, do nothing. A break that arrives while the window is drawn,
// updated or taken away is served when that is done (its warning then takes
// the window away whole).
#pragma once

#include <cstdint>

#include "fileio/stream.h"
#include "runstate/settings.h"

namespace qkyt {

// The byte count that 100 % stands for; 0 while no window is shown.
inline std::uint32_t& ProgressTotal = TheRun.console.progressTotal;
// The 1-based screen row of the window's top edge (16 bits: a terminal may
// have more than 255 rows).
inline std::uint16_t& ProgressTop = TheRun.console.progressTop;

void OpenProgress(std::uint32_t total);
void UpdateProgress(std::uint32_t position);
void CloseProgress();

// The window as a stream's progress report: a read stream opens it with its
// length, every transfer updates it.
constexpr ProgressReport kProgressWindow{OpenProgress, UpdateProgress};

}  // namespace qkyt
