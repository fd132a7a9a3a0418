// The progress window: a framed 4 x 54 window at columns 15-68 showing
// "Progress", a percentage and a 50-cell bar, drawn near the cursor over the
// screen and put back when it goes. Only at message level All, on a console
// with a screen, for totals of 8192 bytes or more.
#pragma once

#include <cstdint>

namespace qkyt {

void OpenProgress(std::uint32_t total);
void UpdateProgress(std::uint32_t position);
void CloseProgress();

}  // namespace qkyt
