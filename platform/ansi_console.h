// The console on a terminal: a screen model mirrored to the terminal with
// ANSI sequences. PC attributes become the 16 ANSI colours (attribute 7,
// the normal text, is the terminal's own default colours); without colour
// (NO_COLOR) no colour sequence is sent. Characters are code page 437 and
// leave as their Unicode glyphs in UTF-8. Output is buffered and handed to
// the sink at each line end, after a rectangle is written back, when the
// buffer grows large, on Flush and before every key read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/screen_model.h"

namespace qkyt::platform {

// The SGR sequence that selects a PC attribute.
std::string AnsiAttrSequence(std::uint8_t attr);

struct AnsiConsoleSetup {
  int rows = 25;
  int cols = 80;
  int row = 1;  // where the cursor is at start
  int col = 1;
  bool colour = true;
};

class AnsiConsole : public Console {
 public:
  using Sink = std::function<void(std::string_view)>;
  using KeySource = std::function<int()>;
  AnsiConsole(const AnsiConsoleSetup& setup, Sink sink, KeySource keys);

  bool HasScreen() const override { return true; }
  void SetAttr(std::uint8_t attr) override { model_.SetAttr(attr); }
  void Put(std::uint8_t ch) override;
  void PutCodePoint(char32_t cp) override;
  void ClearToEol() override;
  int Row() const override { return model_.Row(); }
  int Col() const override { return model_.Col(); }
  int Rows() const override { return model_.Rows(); }
  int Cols() const override { return model_.Cols(); }
  bool SaveRect(int top, int left, int bottom, int right, std::vector<Cell>& out) override;
  bool RestoreRect(int top, int left, int bottom, int right, const std::vector<Cell>& cells) override;
  int ReadKey() override;
  void Flush() override;

  const ScreenModel& Screen() const { return model_; }

 private:
  void SyncAttr(std::uint8_t attr);
  void MoveCursor(int row, int col);

  ScreenModel model_;
  Sink sink_;
  KeySource keys_;
  bool colour_;
  int shownAttr_ = 7;  // the attribute the terminal has selected (its own colours at start)
  std::string out_;
};

}  // namespace qkyt::platform
