/*
 * Each written byte goes to both the screen model and the plain-text encoder, so tests can check
 * the same output either way.
 */
#include "platform/test_console.h"

#include <utility>

#include "platform/keyboard.h"

namespace qkyt::platform {

TestConsole::TestConsole(std::string keys, int rows, int cols) : model_(rows, cols), keys_(std::move(keys)) {}

void TestConsole::Put(std::uint8_t ch) {
  model_.Put(ch);
  encoder_.Put(ch, transcript_);
}

bool TestConsole::SaveRect(int top, int left, int bottom, int right, std::vector<Cell>& out) {
  return hasScreen_ && model_.Save(top, left, bottom, right, out);
}

bool TestConsole::RestoreRect(int top, int left, int bottom, int right, const std::vector<Cell>& cells) {
  return hasScreen_ && model_.Restore(top, left, bottom, right, cells);
}

int TestConsole::ReadKey() {
  // Counts calls, not bytes: a byte for which PipedKey gives a negative value is skipped within
  // the same call.
  ++keysRead_;
  while (next_ < keys_.size()) {
    const int k = PipedKey(static_cast<unsigned char>(keys_[next_++]), afterCr_);
    if (k >= 0) return k;
  }
  return kKeyEnter;
}

std::string TestConsole::Transcript() const {
  std::string text = transcript_;
  // Finish works on a copy, so the encoder's own state stays as it was for bytes written later.
  PlainTextEncoder copy = encoder_;
  copy.Finish(text);
  return text;
}

}  // namespace qkyt::platform
