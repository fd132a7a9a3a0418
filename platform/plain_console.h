// The console when standard error is not a terminal: plain UTF-8 text
// (see plain_text.h) without colour or cursor control, and no rectangles.
// The cursor is still counted on a 25 x 80 screen so that tabs line up.
// Text goes out line by line, or, when nobody watches it come (inBlocks:
// standard error is a file or /dev/null), in blocks and at every Flush,
// which the program calls wherever the order with other output or with a
// key read requires it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/plain_text.h"
#include "platform/screen_model.h"

namespace qkyt::platform {

class PlainConsole : public Console {
 public:
  using Sink = std::function<void(std::string_view)>;
  using KeySource = std::function<int()>;
  PlainConsole(Sink sink, KeySource keys, bool inBlocks = false);
  bool InBlocks() const { return inBlocks_; }

  bool HasScreen() const override { return false; }
  void SetAttr(std::uint8_t attr) override { model_.SetAttr(attr); }
  void Put(std::uint8_t ch) override;
  void PutCodePoint(char32_t cp) override;
  void ClearToEol() override { model_.ClearToEol(); }
  int Row() const override { return model_.Row(); }
  int Col() const override { return model_.Col(); }
  int Rows() const override { return model_.Rows(); }
  int Cols() const override { return model_.Cols(); }
  bool SaveRect(int, int, int, int, std::vector<Cell>&) override { return false; }
  bool RestoreRect(int, int, int, int, const std::vector<Cell>&) override { return false; }
  int ReadKey() override;
  void Flush() override;
  // Flushes and lets a held-back CR out; for the end of the output.
  void Finish();

 private:
  ScreenModel model_;
  PlainTextEncoder encoder_;
  Sink sink_;
  KeySource keys_;
  std::string out_;
  bool inBlocks_ = false;
};

}  // namespace qkyt::platform
