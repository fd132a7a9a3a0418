// Console bytes as plain text, for a console that is not a terminal (and
// for the transcript of the test console): a CR directly followed by LF
// becomes one "\n", a bare LF is "\n", a bare CR stays "\r" (so a text
// file's CR LF shown through the console's CR LF is "\r\n"); BS passes as
// itself; every other byte (BEL too) is its code page 437 glyph, so no
// control or escape byte from an archive passes through. No line ends in
// blanks: blanks are held back until a character follows them on their
// line, and dropped when a line end (or the end of the output) comes first.
#pragma once

#include <cstdint>
#include <string>

namespace qkyt::platform {

class PlainTextEncoder {
 public:
  // Appends the text for one console byte to out (a CR is held back until
  // the next byte shows whether it starts a line end; blanks until the next
  // byte shows whether the line ends there).
  void Put(std::uint8_t ch, std::string& out);
  // Appends a character of host text given by its code point (U+FFFD for
  // one that is no printing character).
  void PutCodePoint(char32_t cp, std::string& out);
  // Appends a CR still held back (and the blanks before it); blanks held at
  // the end are dropped. Used when the output ends.
  void Finish(std::string& out);

 private:
  // Lets out the blanks and the CR held back: something other than a line
  // end follows them.
  void Release(std::string& out);

  bool crPending_ = false;
  std::size_t blanks_ = 0;
};

}  // namespace qkyt::platform
