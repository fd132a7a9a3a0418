// The end of break service: once the program is on its way out (the final
// flush at exit, QuickExit), counted breaks are no longer handed to the hook.
#pragma once

namespace qkyt::platform {

void EndBreakService();

}  // namespace qkyt::platform
