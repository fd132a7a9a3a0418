#include "platform/plain_text.h"

#include <gtest/gtest.h>

#include <string>

namespace qkyt::platform {
namespace {

std::string Encode(const std::string& bytes) {
  PlainTextEncoder e;
  std::string out;
  for (char c : bytes) e.Put(static_cast<std::uint8_t>(c), out);
  e.Finish(out);
  return out;
}

TEST(PlainTextTest, LineEndsControlBytesAndGlyphs) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"ab\r\ncd\r\n", "ab\ncd\n"},
      {"a\nb", "a\nb"},             // a bare LF is a line end too
      {"50%\r75%\r", "50%\r75%\r"},  // a bare CR stays, also at the very end
      {"\r\r\n", "\r\n"},  // a text file's CR LF through the console's CR LF
      {"a\r\rb", "a\r\rb"},
      {"x\by\a", "x\by•"},  // BS acts, BEL is its symbol and never rings
      {"\x1b[2J", "←[2J"},  // no escape reaches the terminal
      {std::string("\x00\x01\x09\x7f", 4), " ☺○⌂"},
      {"\xc9\xcd\xbb", "╔═╗"},
      // No line ends in blanks; blanks inside a line stay.
      {"Skipping:   A.TXT      \r\nnext  \n", "Skipping:   A.TXT\nnext\n"},
      {"a  b \t\r\n", "a  b \xe2\x97\x8b\n"},
      {"   \r\n\r\n", "\n\n"},
      {"50%  \r75%", "50%  \r75%"},  // blanks before a bare CR stay
      {"ask?  ", "ask?"},            // and at the very end they go
      {"ab  \r", "ab  \r"},
  };
  for (const Case& c : cases) EXPECT_EQ(Encode(c.in), c.out) << c.in;
}

TEST(PlainTextTest, BlanksWaitForTheNextCharacter) {
  PlainTextEncoder e;
  std::string out;
  for (char c : std::string("x  ")) e.Put(static_cast<std::uint8_t>(c), out);
  EXPECT_EQ(out, "x");
  e.PutCodePoint(U'\u00e9', out);
  EXPECT_EQ(out, "x  \u00e9");
}

TEST(PlainTextTest, CrWaitsForTheNextByte) {
  PlainTextEncoder e;
  std::string out;
  e.Put('\r', out);
  EXPECT_EQ(out, "");
  e.Put('\n', out);
  EXPECT_EQ(out, "\n");
}

TEST(PlainTextTest, CodePointsLeaveAsUtf8AndControlsAsReplacement) {
  PlainTextEncoder e;
  std::string out;
  e.Put('\r', out);
  e.PutCodePoint(U'\u00e9', out);  // a held CR goes first
  e.PutCodePoint(U'\u202e', out);
  e.PutCodePoint(U'\x9b', out);
  e.PutCodePoint(U'\x1b', out);
  EXPECT_EQ(out, "\r\u00e9\ufffd\ufffd\ufffd");
}

}  // namespace
}  // namespace qkyt::platform
