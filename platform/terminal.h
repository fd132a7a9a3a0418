// The host terminal: raw keyboard mode with guaranteed restore, the window
// size, the cursor position report, and byte reads that wait with a time
// limit and still notice the break key.
#pragma once

#include <string>
#include <string_view>

namespace qkyt::platform {

// Puts the terminal on fd into raw mode: no echo, no line editing, no flow
// control, CR not turned into LF; Ctrl-C stays a signal and does not drop
// the output written before it. The old mode is put
// back by RestoreTerminal, which also runs at exit, on SIGTERM, SIGHUP,
// SIGQUIT and SIGPIPE, on an abort and on a fault (the signal is then raised
// again). False when fd is no
// terminal or raw mode is already on.
bool EnterRawMode(int fd);
// Puts the saved mode back (safe to call more than once, and from a signal
// handler).
void RestoreTerminal();
// Switches raw mode on again if something changed the mode meanwhile (the
// shell, after the program was stopped and went on).
void ReassertRawMode();
// Marks that colour sequences were sent, so a restore also resets colours.
void NoteColourUsed();

// The terminal's size; false when it cannot be told.
bool TerminalSize(int fd, int& rows, int& cols);

// Asks the terminal where its cursor is (ESC[6n) and waits up to timeoutMs
// for the answer on inFd (which must be in raw mode). Bytes that arrive
// around the answer (keys typed ahead) are appended to typeAhead.
bool QueryCursor(int outFd, int inFd, int timeoutMs, int& row, int& col, std::string& typeAhead);

// The terminal's cursor report, ESC [ row ; col R with both counted from 1;
// false for anything else.
bool ParseCursorReport(std::string_view reply, int& row, int& col);

// The same through /dev/tty, for when standard input is not the terminal:
// its mode is changed only for the question.
bool QueryCursorOnOwnTerminal(int outFd, int timeoutMs, int& row, int& col);

constexpr int kReadTimedOut = -1;
constexpr int kReadEnded = -2;
// One byte from fd: waits up to timeoutMs (negative: no limit). A break
// counted but not yet served when the wait would start, or one that arrives
// during it, is served (ServiceBreaks) and the wait goes on.
// kReadTimedOut, or kReadEnded at end of input or on an error.
int ReadByte(int fd, int timeoutMs);

// Writes all of the bytes (retrying short writes); false on an error.
bool WriteAll(int fd, const char* data, std::size_t n);

}  // namespace qkyt::platform
