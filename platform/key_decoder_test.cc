/*
 * Runs byte strings through DecodeTerminalKey and compares the joined codes of all keys with a
 * table. Decode stands in for the keyboard: it supplies each key's first byte, lends the decoder a
 * reader for the followers and serves a handed-back byte before the rest of the string.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qkyt::platform {
namespace {

// Decodes all keys of a byte string; the end of the string is a time-out.
std::vector<int> Decode(const std::string& bytes) {
  std::size_t i = 0;
  std::vector<int> codes;
  std::vector<int> pushed;
  // The wait time is ignored. The cast to unsigned char keeps 0x82 at 130; a negative value would
  // pass for a time-out.
  auto next = [&](int) -> int {
    if (!pushed.empty()) {
      const int b = pushed.back();
      pushed.pop_back();
      return b;
    }
    return i < bytes.size() ? static_cast<unsigned char>(bytes[i++]) : -1;
  };
  for (;;) {
    const int first = next(-1);
    if (first < 0) break;
    DecodedKey key = DecodeTerminalKey(first, next);
    // In ESC ESC [ A the second ESC cannot introduce a sequence, so the first key is 27 and the
    // second ESC comes back here. The next round starts with it and yields 0, 72.
    if (key.pushedBack) pushed.push_back(*key.pushedBack);
    codes.insert(codes.end(), key.codes.begin(), key.codes.end());
  }
  return codes;
}

TEST(KeyDecoderTest, SequencesBecomePcScanCodes) {
  struct Case {
    std::string bytes;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {"\x1b[A", {0, 72}},   {"\x1b[B", {0, 80}},   {"\x1b[D", {0, 75}},   {"\x1b[C", {0, 77}},
      {"\x1bOA", {0, 72}},   {"\x1b[H", {0, 71}},   {"\x1b[F", {0, 79}},   {"\x1bOH", {0, 71}},
      {"\x1b[1~", {0, 71}},  {"\x1b[4~", {0, 79}},  {"\x1b[7~", {0, 71}},  {"\x1b[8~", {0, 79}},
      {"\x1b[5~", {0, 73}},  {"\x1b[6~", {0, 81}},  {"\x1b[2~", {0, 82}},  {"\x1b[3~", {0, 83}},
      {"\x1bOP", {0, 59}},   {"\x1bOS", {0, 62}},   {"\x1b[11~", {0, 59}}, {"\x1b[15~", {0, 63}},
      {"\x1b[17~", {0, 64}}, {"\x1b[21~", {0, 68}}, {"\x1b[23~", {0, 133}}, {"\x1b[24~", {0, 134}},
      {"\x1b[[A", {0, 59}},  {"\x1b[[E", {0, 63}},
      {"\x1b[1;5A", {0, 72}},  // Ctrl-Up: the modifier is ignored
      {"\x1b[3;2~", {0, 83}},
      {"\x1b", {27}},                       // a lone ESC
      {"\x1bx", {27, 'x'}},                 // ESC then a key
      {"\x1b\x1b[A", {27, 0, 72}},
      {"\x1b[99~q", {'q'}},                 // an unknown sequence is dropped whole
      {"\x1b[Zq", {'q'}},
      {"\x1b[", {}},                        // cut short
      {"a\r\n\x7f\x08", {'a', 13, 13, 8, 8}},
      {"\x82", {0x82}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.codes) << testing::PrintToString(c.bytes);
}

}  // namespace
}  // namespace qkyt::platform
