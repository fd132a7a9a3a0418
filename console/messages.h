// Message output by class and level, and line input.
//
// Each routine belongs to one class and stays silent (screen, cursor and
// progress window untouched) when the message level excludes it:
// ShowError at level > 0, ShowWarning at >= 3, ShowInfo at > 3,
// ShowInfoColor at exactly 7. ShowListLine goes to standard output when that
// is redirected, whatever the level; otherwise it is ShowInfo.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qkyt {

// Colour slots (PC attributes); StartConsole sets them once.
extern std::uint8_t ColorNormal;
extern std::uint8_t ColorHighlight;
extern std::uint8_t ColorWarning;
extern std::uint8_t ColorError;

// Gives the slots their console colours: normal 7, highlight 15, warning
// 14, error 78 (StartConsole does this once; until then all four are 7).
void SetConsoleColours();

// 1 when standard output is not the console; set once by StartConsole.
extern std::uint16_t StdoutRedirected;

void ShowError(std::string_view text);
void ShowWarning(std::string_view text);
void ShowInfo(std::string_view text);
void ShowInfoColor(std::string_view text, std::uint8_t colour);
void ShowListLine(std::string_view text);

// ShowInfo of a text that ends a line the next text writes over
// ("Skipping: NAME"): on a screen the cursor returns to the line's start
// and the next text written first clears what is left of the row; on plain
// output the line ends with a line end, so a log holds one line per text.
void ShowInfoToLineStart(std::string_view text);

// The writer behind the console routines: expands tabs to columns of 16,
// writes line ends as CR LF in the normal colour, and clears the rest of the
// row after a coloured text.
void WriteConsoleText(std::string_view text, std::uint8_t colour);

// Shows the prompt (ShowInfo), reads a line with echo, BS and ESC editing,
// at most size - 1 characters; returns the count stored in line.
int ReadLine(std::string_view prompt, std::string& line, int size);

}  // namespace qkyt
