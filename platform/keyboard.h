// Keys without echo from standard input. On a terminal (raw mode, switched
// on when the keyboard is made) escape sequences become 0 and a PC scan
// code and Enter is 13; otherwise keys are the bytes of the input, a LF
// (or a CR LF pair) is Enter and the end of input is Enter as well.
#pragma once

#include <deque>
#include <string>

namespace qkyt::platform {

class Keyboard {
 public:
  explicit Keyboard(int fd);
  bool IsTerminal() const { return terminal_; }
  // Bytes the terminal sent before they were asked for (typed ahead).
  void AddTypeAhead(const std::string& bytes);
  int ReadKey();

 private:
  int NextByte(int timeoutMs);

  int fd_;
  bool terminal_;
  bool ended_ = false;
  bool afterCr_ = false;
  std::deque<int> pendingBytes_;
  std::deque<int> pendingKeys_;
};

// The key of one input byte when the input is not a terminal: LF is Enter;
// a LF directly after a CR belongs to that CR's Enter (afterCr tracks it).
// Returns -1 for a byte that yields no key.
int PipedKey(int byte, bool& afterCr);

}  // namespace qkyt::platform
