// Turns the bytes a terminal sends for a key press into PC key codes:
// arrow, function and editing keys arrive as ESC sequences and leave as 0
// followed by the PC scan code (Up 72, Down 80, Left 75, Right 77, Home 71,
// End 79, PgUp 73, PgDn 81, Ins 82, Del 83, F1-F10 59-68, F11 133,
// F12 134); modifiers are ignored. A lone ESC (no follower in time) is 27;
// ESC and another byte is 27 and that byte (the byte is handed back).
// An unknown sequence is dropped whole. Enter (CR, or LF) is 13 and the
// terminal's backspace (DEL, 127) is 8.
#pragma once

#include <functional>
#include <optional>
#include <vector>

namespace qkyt::platform {

// Time allowed for each follower byte of an escape sequence.
constexpr int kEscapeFollowerMs = 50;

// Reads the next byte within the time (milliseconds), or -1 if none came.
using ByteReader = std::function<int(int timeoutMs)>;

struct DecodedKey {
  std::vector<int> codes;        // 1 code, 0 and a scan code, or none
  std::optional<int> pushedBack; // a byte read ahead that starts the next key
};

DecodedKey DecodeTerminalKey(int first, const ByteReader& next);

// The PC scan code of a final byte of ESC [ x or ESC O x; 0 when unknown.
int ScanCodeOfFinal(char final);
// The PC scan code of ESC [ n ~; 0 when unknown.
int ScanCodeOfTilde(int n);

}  // namespace qkyt::platform
