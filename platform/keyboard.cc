/*
 * Turns the bytes of a descriptor into keys, one code per ReadKey call. Typed-ahead and
 * handed-back bytes wait in one queue that is emptied before the descriptor is read; decoded codes
 * wait in another, so an arrow key takes two calls, 0 and then its scan code.
 */
#include "platform/keyboard.h"

#include "platform/console.h"
#include "platform/key_decoder.h"
#include "platform/system.h"
#include "platform/terminal.h"

namespace qkyt::platform {

int PipedKey(int byte, bool& afterCr) {
  const bool wasCr = afterCr;
  afterCr = byte == '\r';
  if (byte == '\n') return wasCr ? -1 : kKeyEnter;
  return byte;
}

Keyboard::Keyboard(int fd) : fd_(fd), terminal_(EnterRawMode(fd)) {}

void Keyboard::AddTypeAhead(const std::string& bytes) {
  for (char c : bytes) pendingBytes_.push_back(static_cast<unsigned char>(c));
}

int Keyboard::NextByte(int timeoutMs) {
  if (!pendingBytes_.empty()) {
    const int b = pendingBytes_.front();
    pendingBytes_.pop_front();
    return b;
  }
  if (ended_) return kReadEnded;
  const int b = ReadByte(fd_, timeoutMs);
  // The end is remembered, so the descriptor is not read again after it.
  if (b == kReadEnded) ended_ = true;
  return b;
}

int Keyboard::ReadKey() {
  ServiceBreaks();
  for (;;) {
    if (!pendingKeys_.empty()) {
      const int k = pendingKeys_.front();
      pendingKeys_.pop_front();
      return k;
    }
    const int b = NextByte(-1);
    if (b < 0) return kKeyEnter;  // end of input
    if (!terminal_) {
      const int k = PipedKey(b, afterCr_);
      if (k >= 0) return k;
      continue;
    }
    DecodedKey key = DecodeTerminalKey(b, [this](int ms) {
      const int f = NextByte(ms);
      return f < 0 ? -1 : f;
    });
    // To the front: this byte was read before those still queued.
    if (key.pushedBack) pendingBytes_.push_front(*key.pushedBack);
    for (int c : key.codes) pendingKeys_.push_back(c);
  }
}

}  // namespace qkyt::platform
