// A console for tests: a screen model they can read (25 x 80 unless told
// otherwise), keys taken from a string (LF or CR LF is Enter, and so is the
// end of the keys, as with piped input), a switch that takes the screen
// away (no rectangles, as on a console that is not a terminal), and a
// transcript of everything written as plain UTF-8, exactly as the plain
// console would show it.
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
  void Flush() override { ++flushes_; }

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

 private:
  ScreenModel model_;
  PlainTextEncoder encoder_;
  std::string transcript_;
  std::string keys_;
  std::size_t next_ = 0;
  std::size_t keysRead_ = 0;
  bool hasScreen_ = true;
  int flushes_ = 0;
};

}  // namespace qkyt::platform
