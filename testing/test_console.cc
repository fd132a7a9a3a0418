/*
 * Sends output both to a screen model and through an encoder into a transcript, and feeds keys
 * from a string. Saved rectangles are kept in covered_ until a matching restore removes them.
 */
#include "testing/test_console.h"

#include <utility>
#include <vector>

#include "platform/shown_text.h"

namespace qkyt::platform {

TestConsole::TestConsole(std::string keys, int rows, int cols) : model_(rows, cols), keys_(std::move(keys)) {}

void TestConsole::Put(std::uint8_t ch) {
  unflushed_ = true;
  model_.Put(ch);
  encoder_.Put(ch, transcript_);
}

void TestConsole::PutCodePoint(char32_t cp) {
  // Only the model gets the replacement character; the encoder is given the code point as it came.
  model_.PutCodePoint(ShowsAsItself(cp) ? cp : kReplacementCharacter);
  encoder_.PutCodePoint(cp, transcript_);
}

bool TestConsole::SaveRect(int top, int left, int bottom, int right, std::vector<Cell>& out) {
  if (!hasScreen_ || !model_.Save(top, left, bottom, right, out)) return false;
  // Dropping the earlier save first keeps at most one record per rectangle.
  std::erase_if(covered_, [&](const Area& a) {
    return a.top == top && a.left == left && a.bottom == bottom && a.right == right;
  });
  covered_.push_back({top, left, bottom, right, out});
  return true;
}

bool TestConsole::RestoreRect(int top, int left, int bottom, int right, const std::vector<Cell>& cells) {
  if (!hasScreen_ || !model_.Restore(top, left, bottom, right, cells)) return false;
  unflushed_ = true;
  std::erase_if(covered_, [&](const Area& a) {
    return a.top == top && a.left == left && a.bottom == bottom && a.right == right && a.saved == cells;
  });
  return true;
}

int TestConsole::ReadKey() {
  ++keysRead_;
  if (next_ >= keys_.size()) return kKeyEnter;
  const char b = keys_[next_++];
  if (b == '\r' && next_ < keys_.size() && keys_[next_] == '\n') ++next_;  // CR LF is one Enter
  // Without the cast, a byte above 127 could come back negative where char is signed.
  return b == '\n' ? kKeyEnter : static_cast<unsigned char>(b);
}

std::string TestConsole::Transcript() const {
  std::string text = transcript_;
  // Finishing a copy leaves encoder_ as it was, so output can go on after a look at the
  // transcript.
  PlainTextEncoder copy = encoder_;
  copy.Finish(text);
  return text;
}

}  // namespace qkyt::platform
