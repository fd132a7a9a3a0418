// Message output by class and level, and line input.
//
// Each routine belongs to one class and stays silent (screen, cursor and
// progress window untouched) when the message level excludes it:
// ShowError at level > 0, ShowWarning at >= 3, ShowInfo at > 3,
// ShowInfoColor at exactly 7. ShowListLine goes to standard output when that
// is redirected, whatever the level; otherwise it is ShowInfo.
//
// A text is code page 437 unless given as host text (TextCode::kHost): the
// names of a long-name run, shown as UTF-8 (see platform/shown_text.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runstate/settings.h"

namespace qkyt {

// Colour slots (PC attributes) of the run; StartConsole sets them once.
inline std::uint8_t& ColorNormal = TheRun.console.colorNormal;
inline std::uint8_t& ColorHighlight = TheRun.console.colorHighlight;
inline std::uint8_t& ColorWarning = TheRun.console.colorWarning;
inline std::uint8_t& ColorError = TheRun.console.colorError;

// Gives the slots their console colours: normal 7, highlight 15, warning
// 14, error 78 (StartConsole does this once; until then all four are 7).
void SetConsoleColours();

// 1 when standard output is not the console; set once by StartConsole.
inline std::uint16_t& StdoutRedirected = TheRun.console.stdoutRedirected;

// How the bytes of a text are read. kCp437: every byte is a code page 437
// character (the program's own texts, stored bytes as they are). kHost:
// UTF-8 host text; LF and TAB act as in kCp437 text (names come through
// ShownName, which leaves none), every other character is shown as
// platform::NextShownChar gives it, so control characters (also CR, BS and
// BEL) appear as their symbols and never act.
enum class TextCode : std::uint8_t { kCp437, kHost };

// How the stored names of this run are shown: kHost when long names are in
// effect (the stored names are the host's own), kCp437 otherwise.
TextCode NameCode();

// A stored name (or a text holding one) as this run shows it, to be written
// as NameCode() text: with long names its characters as shown
// (platform::ShownUtf8, UTF-8 without a single control character, so a LF
// or TAB of the name never acts), otherwise the bytes unchanged.
std::string ShownName(std::string_view name);

void ShowError(std::string_view text, TextCode code = TextCode::kCp437);
void ShowWarning(std::string_view text, TextCode code = TextCode::kCp437);
// ShowWarning of a text that may come in the middle of another line (the
// break warning) on a line of its own: when the cursor is not at the start
// of a line, a line end goes first, and the first line end of the next text
// written is then passed over, as the interrupted line has had it.
void ShowWarningLine(std::string_view text, TextCode code = TextCode::kCp437);
// The report of archive bytes passed over after a damaged subfile header:
// "Damaged data from offset 0x1F40 to 0x2FFF passed over" (the first and
// the last byte passed over, byte offsets in the archive's file), and when
// the damaged header still names its subfile ", its first subfile probably
// NAME". No line end.
std::string DamagedRangeText(std::int64_t first, std::int64_t last, std::string_view probableName = {});
// Forgets the line end ShowWarningLine took: for a writer that puts text on
// the console itself (the one-key question).
void ForgetTakenLineEnd();
void ShowInfo(std::string_view text, TextCode code = TextCode::kCp437);
void ShowInfoColor(std::string_view text, std::uint8_t colour, TextCode code = TextCode::kCp437);
// Redirected, a kCp437 line leaves its ASCII bytes as they are and every
// other byte as its glyph in UTF-8; a kHost line leaves LF and TAB as they
// are and every other character as shown, in UTF-8.
void ShowListLine(std::string_view text, TextCode code = TextCode::kCp437);

// Ends the row a message left open, at every message level: the line end
// is information, so below level All, where it would not be shown, a line
// end is written when the cursor stands inside a row (a warning or an
// error was shown on it).
void EndLine();
// Only that lower-level part of EndLine: nothing at level All, where the
// program's own line end follows.
void EndOpenLine();

// ShowInfo of a text that ends a line the next text writes over
// ("Skipping: NAME"): on a screen the cursor returns to the line's start
// and the next text written first clears what is left of the row; on plain
// output the line ends with a line end, so a log holds one line per text.
void ShowInfoToLineStart(std::string_view text);

// The writer behind the console routines: expands tabs to columns of 16,
// writes line ends as CR LF in the normal colour, and clears the rest of the
// row after a coloured text. A break that arrives meanwhile is served after
// the text, so that its warning never splits it.
void WriteConsoleText(std::string_view text, std::uint8_t colour, TextCode code = TextCode::kCp437);

// Shows the prompt (ShowInfo), reads a line with echo, BS and ESC editing,
// at most size - 1 characters; returns the count stored in line.
int ReadLine(std::string_view prompt, std::string& line, int size);

}  // namespace qkyt
