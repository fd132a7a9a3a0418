// The host's stand-in for the PC text screen and keyboard.
//
// Console output goes to standard error. On a terminal it is a screen model
// of character + attribute cells drawn with ANSI sequences (code page 437
// shown as Unicode); elsewhere, and on a terminal whose TERM is "dumb", it
// is plain UTF-8 text without colour or cursor control, and has no
// rectangles. Bytes written with Put are code
// page 437 characters: CR, LF and BS act as on the PC, every other control
// byte (BEL too: the program's own bell goes to standard output) is shown
// as its glyph, so archive bytes never reach the terminal raw; PutCodePoint
// writes a character of host text. Tests install a TestConsole
// (testing/test_console.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qkyt::platform {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 7;
  // A character code page 437 lacks, shown instead of ch when not 0 (ch is
  // then 0); written with PutCodePoint.
  char32_t codePoint = 0;
  bool operator==(const Cell&) const = default;
};

// Key codes: a byte 0-255; extended keys arrive as 0 then a scan code.
constexpr int kKeyEnter = 13;

class Console {
 public:
  virtual ~Console() = default;
  // True when there is a screen model: cursor, rectangles, colour.
  virtual bool HasScreen() const = 0;
  virtual void SetAttr(std::uint8_t attr) = 0;
  // Writes one code page 437 byte at the cursor (CR, LF and BS act).
  virtual void Put(std::uint8_t ch) = 0;
  // Writes one character given by its code point (host text, see
  // shown_text.h) at the cursor, as Put writes a printing byte; a code
  // point that is no printing character (ShowsAsItself) is written as
  // U+FFFD, so nothing but a glyph ever reaches the device.
  virtual void PutCodePoint(char32_t cp) = 0;
  // Clears from the cursor to the end of the row in the current attribute.
  virtual void ClearToEol() = 0;
  // 1-based cursor position and screen size (a plain console reports
  // 25 rows of 80 and the column it counted).
  virtual int Row() const = 0;
  virtual int Col() const = 0;
  virtual int Rows() const = 0;
  virtual int Cols() const = 0;
  // Copies the cells of rows top..bottom, columns left..right (1-based,
  // inclusive), row by row. False when the rectangle is not on the screen
  // or there is no screen.
  virtual bool SaveRect(int top, int left, int bottom, int right, std::vector<Cell>& out) = 0;
  // Writes such a block of cells back; the cursor does not move.
  virtual bool RestoreRect(int top, int left, int bottom, int right, const std::vector<Cell>& cells) = 0;
  // Next key without echo; end of input counts as Enter.
  virtual int ReadKey() = 0;
  // Pushes buffered output to the device.
  virtual void Flush() = 0;
};

// The console in use: made at first use from the real standard error and
// standard input unless a test installed another.
Console& Con();
// Installs c (not owned); nullptr goes back to the real console.
void SetConsole(Console* c);

// True when standard output is the terminal (a character device that is
// the console); false for files and pipes.
bool StdoutIsConsole();
// Writes bytes to standard output unchanged (the redirected listing, the bell).
void WriteStdout(const char* data, std::size_t n);

}  // namespace qkyt::platform
