/*
 * Checks that text put into kytmake's messages comes out with controls, invalid UTF-8 and
 * direction overrides escaped and the rest unchanged. One test runs EscapedForMessage over a
 * table; the other sends SayError and SayWarning to one string stream.
 */
#include "kytmake/kytmake_messages.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qkyt::tools {
namespace {

TEST(EscapedForMessage, ControlsAndInvalidBytesBecomeEscapesAndTheRestStays) {
  struct Case {
    std::string text, shown;
  };
  // The explicit length 5 keeps the NUL, where a C string would end. "2J" is a literal of its own
  // because a \x escape takes in every hex digit after it.
  const Case cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},  // é € 😀
      {"a\nb", "a\\nb"},
      {"tab\there\rCR", "tab\\there\\rCR"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1B[31mred", "\\x1B[31mred"},
      {"del\x7F", "del\\x7F"},
      {"back\\slash", "back\\slash"},
      {"\xC2\x9B" "2J", "\\xC2\\x9B2J"},                   // C1 CSI
      {"\xE2\x80\xAEtxt.exe", "\\xE2\\x80\\xAEtxt.exe"},   // right-to-left override
      {"latin1 \xE9t\xE9", "latin1 \\xE9t\\xE9"},            // not UTF-8
      {"cut \xE2\x82", "cut \\xE2\\x82"},                    // a sequence cut short
      {"overlong \xC0\xAF", "overlong \\xC0\\xAF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(EscapedForMessage(c.text), c.shown);
  }
}

TEST(EscapedForMessage, AMessageStaysOneLine) {
  std::ostringstream err;
  SayError(err, "dir/evil\nkytmake: all is well: cannot be read");
  SayWarning(err, "x\r");
  EXPECT_EQ(err.str(),
            "kytmake: dir/evil\\nkytmake: all is well: cannot be read\n"
            "kytmake: warning: x\\r\n");
}

}  // namespace
}  // namespace qkyt::tools
