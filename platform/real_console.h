// The process's own console, behind Con(): made at first use from standard
// error (a terminal: AnsiConsole; otherwise: PlainConsole) and standard
// input (the Keyboard). It lives until the process ends so that the last
// output can still be written at exit.
#pragma once

namespace qkyt::platform {

// Writes out all buffered console and standard output text (a CR held back
// included) and puts the terminal back in its normal mode. Runs after every
// other exit routine.
void FinishOutput();

// Flushes the console in use if there is one yet (a cheap no-op otherwise).
void FlushConsoleIfMade();

// The same where a message should show before a long transfer (the file
// services): not when the text goes in blocks to a file, unless
// a file size limit may end the program during the service.
void ShowConsoleIfMade();

}  // namespace qkyt::platform
