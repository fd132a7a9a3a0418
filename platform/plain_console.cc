/*
 * Passes each character both to a screen model, which keeps the cursor position, and to an encoder
 * that gathers text in out_ until Flush hands it to the sink.
 */
#include "platform/plain_console.h"

#include <utility>

#include "platform/system.h"

namespace qkyt::platform {
namespace {
constexpr std::size_t kFlushAt = 8192;
}

PlainConsole::PlainConsole(Sink sink, KeySource keys, bool inBlocks)
    : sink_(std::move(sink)), keys_(std::move(keys)), inBlocks_(inBlocks) {}

void PlainConsole::Put(std::uint8_t ch) {
  ServiceBreaks();
  model_.Put(ch);
  encoder_.Put(ch, out_);
  if ((ch == '\n' && !inBlocks_) || out_.size() >= kFlushAt) Flush();
}

void PlainConsole::PutCodePoint(char32_t cp) {
  ServiceBreaks();
  model_.PutCodePoint(cp);
  encoder_.PutCodePoint(cp, out_);
  if (out_.size() >= kFlushAt) Flush();
}

int PlainConsole::ReadKey() {
  Flush();
  return keys_();
}

void PlainConsole::Flush() {
  ServiceBreaks();
  if (out_.empty()) return;
  // Emptied before the sink runs, so a Flush made from within it finds nothing to send twice.
  std::string pending;
  pending.swap(out_);
  sink_(pending);
}

void PlainConsole::Finish() {
  encoder_.Finish(out_);
  Flush();
}

}  // namespace qkyt::platform
