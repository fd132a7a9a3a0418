#include "platform/ansi_console.h"

#include <array>
#include <utility>

#include "platform/cp437.h"
#include "platform/shown_text.h"
#include "platform/system.h"

namespace qkyt::platform {
namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to
// the ANSI order (black, red, green, yellow, blue, magenta, cyan, white).
constexpr std::array<int, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::uint8_t kNormalAttr = 7;
constexpr std::size_t kFlushAt = 8192;

}  // namespace

std::string AnsiAttrSequence(std::uint8_t attr) {
  if (attr == kNormalAttr) return "\x1b[0m";
  const int fg = attr & 7;
  const bool bright = (attr & 8) != 0;
  const int bg = (attr >> 4) & 7;
  return "\x1b[0;" + std::to_string((bright ? 90 : 30) + kAnsiOfPc[fg]) + ";" +
         std::to_string(40 + kAnsiOfPc[bg]) + "m";
}

AnsiConsole::AnsiConsole(const AnsiConsoleSetup& setup, Sink sink, KeySource keys)
    : model_(setup.rows, setup.cols), sink_(std::move(sink)), keys_(std::move(keys)), colour_(setup.colour) {
  model_.MoveTo(setup.row, setup.col);
}

void AnsiConsole::SyncAttr(std::uint8_t attr) {
  if (!colour_ || shownAttr_ == attr) return;
  out_ += AnsiAttrSequence(attr);
  shownAttr_ = attr;
}

void AnsiConsole::MoveCursor(int row, int col) {
  out_ += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

void AnsiConsole::Put(std::uint8_t ch) {
  ServiceBreaks();
  switch (ch) {
    case '\r':
      model_.Put(ch);
      out_ += '\r';
      break;
    case '\n':
      // A row scrolled in takes the current colour, as on the PC.
      SyncAttr(model_.Attr());
      model_.Put(ch);
      out_ += '\n';
      if (model_.Col() != 1) out_ += "\x1b[" + std::to_string(model_.Col()) + "G";
      Flush();
      return;
    case '\b':
      model_.Put(ch);
      out_ += '\b';
      break;
    default: {
      SyncAttr(model_.Attr());
      AppendCp437Glyph(out_, ch);
      // The terminal would hold the cursor in the last column; the PC moves
      // on to the next row at once, so say so.
      if (model_.Put(ch).wrapped) out_ += "\r\n";
      break;
    }
  }
  if (out_.size() >= kFlushAt) Flush();
}

void AnsiConsole::PutCodePoint(char32_t cp) {
  ServiceBreaks();
  if (!ShowsAsItself(cp)) cp = kReplacementCharacter;
  SyncAttr(model_.Attr());
  AppendUtf8(out_, cp);
  if (model_.PutCodePoint(cp).wrapped) out_ += "\r\n";
  if (out_.size() >= kFlushAt) Flush();
}

void AnsiConsole::ClearToEol() {
  SyncAttr(model_.Attr());
  model_.ClearToEol();
  out_ += "\x1b[K";
}

bool AnsiConsole::SaveRect(int top, int left, int bottom, int right, std::vector<Cell>& out) {
  return model_.Save(top, left, bottom, right, out);
}

bool AnsiConsole::RestoreRect(int top, int left, int bottom, int right, const std::vector<Cell>& cells) {
  if (!model_.Restore(top, left, bottom, right, cells)) return false;
  for (int r = top; r <= bottom; ++r) {
    MoveCursor(r, left);
    for (int c = left; c <= right; ++c) {
      const Cell& cell = model_.At(r, c);
      SyncAttr(cell.attr);
      AppendCellGlyph(out_, cell);
    }
  }
  MoveCursor(model_.Row(), model_.Col());
  Flush();
  return true;
}

int AnsiConsole::ReadKey() {
  Flush();
  return keys_();
}

void AnsiConsole::Flush() {
  ServiceBreaks();
  if (out_.empty()) return;
  std::string pending;
  pending.swap(out_);
  sink_(pending);
}

}  // namespace qkyt::platform
