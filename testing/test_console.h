// A console for tests: a screen model they can read (25 x 80 unless told
// otherwise), keys taken from a string (LF or CR LF is Enter, and so is the
// end of the keys, as with piped input), a switch that takes the screen
// away (no rectangles, as on a console that is not a terminal), and a
// transcript of everything written as plain UTF-8, exactly as the plain
// console would show it. It also tells whether the screen is left as a
// program must leave it: every area saved and then drawn over (a window)
// put back as it was saved, and nothing written since the last flush.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/plain_text.h"
#include "platform/screen_model.h"

namespace qkyt::platform {

class TestConsole : public Console {
 public:
  explicit TestConsole(std::string keys = "", int rows = 25, int cols = 80);

  // Console.
  bool HasScreen() const override { return hasScreen_; }
  void SetAttr(std::uint8_t attr) override { model_.SetAttr(attr); }
  void Put(std::uint8_t ch) override;
  void PutCodePoint(char32_t cp) override;
  void ClearToEol() override { model_.ClearToEol(); }
  int Row() const override { return model_.Row(); }
  int Col() const override { return model_.Col(); }
  int Rows() const override { return model_.Rows(); }
  int Cols() const override { return model_.Cols(); }
  bool SaveRect(int top, int left, int bottom, int right, std::vector<Cell>& out) override;
  bool RestoreRect(int top, int left, int bottom, int right, const std::vector<Cell>& cells) override;
  int ReadKey() override;
  void Flush() override {
    ++flushes_;
    unflushed_ = false;
  }

  // Test controls and observations.
  void SetHasScreen(bool on) { hasScreen_ = on; }
  void SetKeys(std::string keys) { keys_ = std::move(keys); next_ = 0; }
  void MoveTo(int row, int col) { model_.MoveTo(row, col); }
  const ScreenModel& Screen() const { return model_; }
  // The text so far (a CR at the very end shows as "\r").
  std::string Transcript() const;
  void ClearTranscript() { transcript_.clear(); }
  std::size_t KeysRead() const { return keysRead_; }
  std::size_t KeysLeft() const { return keys_.size() - next_; }
  int Flushes() const { return flushes_; }
  // True when no saved area is still drawn over: the last save of each
  // area was followed by a restore of the same area with the saved cells.
  bool WindowsPutBack() const { return covered_.empty(); }
  // True when nothing was written after the last Flush.
  bool Flushed() const { return !unflushed_; }
  // Both: the state a finished program leaves the terminal in.
  bool TerminalRestored() const { return WindowsPutBack() && Flushed(); }

 private:
  ScreenModel model_;
  PlainTextEncoder encoder_;
  std::string transcript_;
  std::string keys_;
  std::size_t next_ = 0;
  std::size_t keysRead_ = 0;
  bool hasScreen_ = true;
  int flushes_ = 0;
  bool unflushed_ = false;
  struct Area {
    int top, left, bottom, right;
    std::vector<Cell> saved;
  };
  std::vector<Area> covered_;
};

}  // namespace qkyt::platform
