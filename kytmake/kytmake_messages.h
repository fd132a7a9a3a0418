// kytmake's messages on standard error: one line each, "kytmake: " and the
// text (or "kytmake: warning: " and the text). Names in them are host names
// as found on disk, which may hold any byte but '/' and NUL: what could
// move the cursor, end the line or reach the terminal as a control is
// written as an escape instead, so every message stays one line and shows
// the name that caused it.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace qkyt::tools {

// The text with every byte that would not show as itself escaped: TAB, LF
// and CR as \t, \n and \r, other C0 controls, DEL, the bytes of invalid
// UTF-8 and of control, format and separator characters (C1, the
// bidirectional overrides...) as \xHH. Printing UTF-8 passes as it is, and
// so does a backslash.
std::string EscapedForMessage(std::string_view text);

// "kytmake: TEXT\n" and "kytmake: warning: TEXT\n", the text escaped.
void SayError(std::ostream& err, std::string_view text);
void SayWarning(std::ostream& err, std::string_view text);

}  // namespace qkyt::tools
