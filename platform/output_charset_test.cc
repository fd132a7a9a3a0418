// The locale's character set and the ASCII stand-ins used outside UTF-8.
#include "platform/output_charset.h"

#include <gtest/gtest.h>

namespace qkyt::platform {
namespace {

TEST(OutputCharset, TheFirstLocaleSetDecidesAndOnlyItsCharacterSetCounts) {
  struct Case {
    const char* all;
    const char* ctype;
    const char* lang;
    bool utf8;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false},            // the host's "C"
      {nullptr, nullptr, "en_US.UTF-8", true},
      {nullptr, nullptr, "C.utf8", true},
      {nullptr, nullptr, "de_DE.utf-8@euro", true},
      {nullptr, nullptr, "en_US.ISO-8859-1", false},
      {nullptr, nullptr, "C", false},
      {nullptr, nullptr, "POSIX", false},
      {nullptr, "C", "en_US.UTF-8", false},          // LC_CTYPE before LANG
      {"", "C.UTF-8", "C", true},                    // an empty LC_ALL counts as unset
      {"C", "C.UTF-8", "C.UTF-8", false},            // LC_ALL before both
      {nullptr, nullptr, "utf8", false},             // no character set part
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.all ? c.all : "-") + " " + (c.ctype ? c.ctype : "-") + " " + (c.lang ? c.lang : "-"));
    EXPECT_EQ(LocaleIsUtf8(c.all, c.ctype, c.lang), c.utf8);
  }
}

TEST(OutputCharset, OutsideUtf8EveryCharacterBeyondAsciiHasOneStandIn) {
  // The banner's box, the progress bar's cells, a name with an accent, a
  // no-break space, and bytes that are no UTF-8 (a lone continuation, a
  // sequence cut short).
  EXPECT_EQ(ForCharset("\u250C\u2500\u2500\u2510\n\u2502ok\u2502\n\u2514\u2500\u2500\u2518", false), "+--+\n|ok|\n+--+");
  EXPECT_EQ(ForCharset("\u2554\u2550\u2557\u2551\u255A\u255D", false), "+-+|++");
  EXPECT_EQ(ForCharset("\u2588\u2588\u25A0\u25A0", false), "##..");
  EXPECT_EQ(ForCharset("caf\u00e9 \u00a0x\u2190", false), "caf?  x?");
  EXPECT_EQ(ForCharset("a\x80" "b\xE2\x94", false), "a?b??");
  EXPECT_EQ(ForCharset("\x1B[1mplain\r\n", false), "\x1B[1mplain\r\n");
  // Under UTF-8 nothing changes.
  EXPECT_EQ(ForCharset("\u2502caf\u00e9\u2502", true), "\u2502caf\u00e9\u2502");
}

}  // namespace
}  // namespace qkyt::platform
