// Break service inside the platform layer.
#pragma once

namespace qkyt::platform {

// Once the program is on its way out (the final flush at exit),
// counted breaks are no longer handed to the hook.
void EndBreakService();

// True when ServiceBreaks would call the hook now: a break was counted and
// no service is running or ended. A blocking wait asks this with the break
// signal blocked, then waits with it unblocked in the same call, so that a
// break counted just before the wait is not left for the next key.
bool BreaksToServe();

}  // namespace qkyt::platform
