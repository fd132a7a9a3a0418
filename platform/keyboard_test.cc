#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "platform/console.h"

namespace qkyt::platform {
namespace {

std::vector<int> KeysOfPipedInput(const std::string& input, int count) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fds[1]);
  Keyboard keyboard(fds[0]);
  EXPECT_FALSE(keyboard.IsTerminal());
  std::vector<int> keys;
  for (int i = 0; i < count; ++i) keys.push_back(keyboard.ReadKey());
  close(fds[0]);
  return keys;
}

TEST(KeyboardTest, PipedBytesAreKeysAndLineEndsAreEnter) {
  // LF, CR and CR LF are one Enter each; the end of input is Enter forever;
  // an escape byte is not decoded from a pipe.
  EXPECT_EQ(KeysOfPipedInput("y\nab\r\nc\r\x1b[A", 10),
            (std::vector<int>{'y', kKeyEnter, 'a', 'b', kKeyEnter, 'c', kKeyEnter, 27, '[', 'A'}));
  EXPECT_EQ(KeysOfPipedInput("\n\n", 4), (std::vector<int>{kKeyEnter, kKeyEnter, kKeyEnter, kKeyEnter}));
  EXPECT_EQ(KeysOfPipedInput("", 2), (std::vector<int>{kKeyEnter, kKeyEnter}));
}

}  // namespace
}  // namespace qkyt::platform
