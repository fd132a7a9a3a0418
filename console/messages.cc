// The message routines, their level tests and colours, the console writer
// and line input.
#include "console/messages.h"

#include "console/progress.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/output_charset.h"
#include "platform/shown_text.h"
#include "platform/system.h"
#include "runstate/settings.h"

namespace qkyt {

void SetConsoleColours() {
  ColorNormal = 7;
  ColorHighlight = 15;
  ColorWarning = 14;
  ColorError = 78;
}

namespace {

constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kReturn = 13;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kEscape = 27;
constexpr int kTabWidth = 16;

// A text ends at its first NUL, as the rest of the system writes them.
std::string_view UpToNul(std::string_view text) {
  const std::size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// A line ended by ShowInfoToLineStart on a screen: the next text clears it.
bool rowToClear = false;
// ShowWarningLine ended a line the program had not ended yet: the next
// text's leading line end is that one.
bool lineEndTaken = false;

// Writes the character of host text at the front of text and returns the
// bytes it took.
std::size_t PutHostChar(platform::Console& con, std::string_view text) {
  const platform::ShownChar c = platform::NextShownChar(text);
  if (c.codePoint < 0x7F) {
    con.Put(static_cast<std::uint8_t>(c.codePoint));  // printable ASCII
  } else {
    con.PutCodePoint(c.codePoint);
  }
  return c.bytes;
}

}  // namespace

TextCode NameCode() { return Settings.longNames.value_or(false) ? TextCode::kHost : TextCode::kCp437; }

std::string ShownName(std::string_view name) {
  return NameCode() == TextCode::kHost ? platform::ShownUtf8(name) : std::string(name);
}

void WriteConsoleText(std::string_view text, std::uint8_t colour, TextCode code) {
  const platform::BreaksHeld held;
  CloseProgress();
  platform::Console& con = platform::Con();
  text = UpToNul(text);
  if (lineEndTaken && !text.empty()) {
    lineEndTaken = false;
    if (text.front() == kLineFeed) text.remove_prefix(1);
    if (text.empty()) return;
  }
  if (rowToClear && !text.empty()) {
    rowToClear = false;
    con.SetAttr(ColorNormal);
    con.ClearToEol();
  }
  con.SetAttr(colour);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto ch = static_cast<std::uint8_t>(text[i]);
    if (code == TextCode::kHost && ch != kTab && ch != kLineFeed) {
      i += PutHostChar(con, text.substr(i)) - 1;
    } else if (ch == kTab) {
      const int blanks = kTabWidth - con.Col() % kTabWidth;
      for (int n = 0; n < blanks; ++n) con.Put(' ');
    } else if (ch == kLineFeed) {
      // The line end is written in the normal colour, so that a row scrolled
      // in at the bottom of the screen is blank in the normal colour.
      if (colour != ColorNormal) con.SetAttr(ColorNormal);
      con.Put(kReturn);
      con.Put(kLineFeed);
      if (i + 1 < text.size() && colour != ColorNormal) con.SetAttr(colour);
    } else {
      con.Put(ch);
    }
  }
  if (colour != ColorNormal) {
    con.SetAttr(ColorNormal);
    con.ClearToEol();
  }
}

void ShowError(std::string_view text, TextCode code) {
  if (Settings.messageLevel > 0) WriteConsoleText(text, ColorError, code);
}

void ShowWarning(std::string_view text, TextCode code) {
  if (Settings.messageLevel >= kLevelWarnings) WriteConsoleText(text, ColorWarning, code);
}

void ShowWarningLine(std::string_view text, TextCode code) {
  if (Settings.messageLevel < kLevelWarnings) return;
  const bool midLine = platform::Con().Col() != 1;
  ForgetTakenLineEnd();
  if (midLine) WriteConsoleText("\n", ColorNormal);
  WriteConsoleText(text, ColorWarning, code);
  WriteConsoleText("\n", ColorNormal);
  lineEndTaken = midLine;
}

void ForgetTakenLineEnd() { lineEndTaken = false; }

namespace {

std::string Hex(std::int64_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  auto v = static_cast<std::uint64_t>(value);
  do {
    digits.insert(digits.begin(), kDigits[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  return "0x" + digits;
}

}  // namespace

std::string DamagedRangeText(std::int64_t first, std::int64_t last, std::string_view probableName) {
  std::string text = "Damaged data from offset " + Hex(first) + " to " + Hex(last) + " passed over";
  if (!probableName.empty()) {
    text += ", its first subfile probably ";
    text += probableName;
  }
  return text;
}

void ShowInfo(std::string_view text, TextCode code) {
  if (Settings.messageLevel > kLevelWarnings) WriteConsoleText(text, ColorNormal, code);
}

void ShowInfoColor(std::string_view text, std::uint8_t colour, TextCode code) {
  if (Settings.messageLevel == kLevelAll) WriteConsoleText(text, colour, code);
}

void EndOpenLine() {
  if (Settings.messageLevel == kLevelAll) return;
  // Columns count from 1: a text ended by its line end leaves the cursor there.
  if (platform::Con().Col() > 1) WriteConsoleText("\n", ColorNormal);
}

void EndLine() {
  ShowInfo("\n");
  EndOpenLine();
}

void ShowInfoToLineStart(std::string_view text) {
  if (Settings.messageLevel <= kLevelWarnings) return;
  WriteConsoleText(text, ColorNormal);
  platform::Console& con = platform::Con();
  con.Put(kReturn);
  if (con.HasScreen()) {
    rowToClear = true;
  } else {
    con.Put(kLineFeed);
  }
}

void ShowListLine(std::string_view text, TextCode code) {
  if (StdoutRedirected != 0) {
    // A listing kept in a file or read through a pipe is read on this host,
    // so its box characters leave as UTF-8 (or as ASCII stand-ins where the
    // locale is not UTF-8); every ASCII byte stays as it is.
    std::string out;
    text = UpToNul(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto byte = static_cast<std::uint8_t>(text[i]);
      if (code == TextCode::kHost && byte != kTab && byte != kLineFeed) {
        const platform::ShownChar c = platform::NextShownChar(text.substr(i));
        platform::AppendUtf8(out, c.codePoint);
        i += c.bytes - 1;
      } else if (byte < 0x80) {
        out.push_back(static_cast<char>(byte));
      } else {
        platform::AppendCp437Glyph(out, byte);
      }
    }
    out = platform::ForLocale(out);
    platform::WriteStdout(out.data(), out.size());
  } else {
    ShowInfo(text, code);
  }
}

int ReadLine(std::string_view prompt, std::string& line, int size) {
  ShowInfo(prompt);
  platform::Console& con = platform::Con();
  std::string typed;
  const int limit = size - 1;
  for (;;) {
    const int key = con.ReadKey();
    if (key == 0) {
      con.ReadKey();  // the scan code of an extended key
    } else if (key == kBackspace) {
      if (!typed.empty()) {
        typed.pop_back();
        con.Put(kBackspace);
        con.Put(' ');
        con.Put(kBackspace);
      }
    } else if (key == kReturn) {
      con.Put(kReturn);
      con.Put(kLineFeed);
      ForgetTakenLineEnd();
      line = typed;
      return static_cast<int>(typed.size());
    } else if (key == kEscape) {
      for (std::size_t n = 0; n < typed.size(); ++n) con.Put(kBackspace);
      con.ClearToEol();
      typed.clear();
    } else if (key >= 32 && key <= 126 && static_cast<int>(typed.size()) < limit) {
      con.Put(static_cast<std::uint8_t>(key));
      typed.push_back(static_cast<char>(key));
    } else {
      const char bell = 7;
      platform::WriteStdout(&bell, 1);
    }
  }
}

}  // namespace qkyt
