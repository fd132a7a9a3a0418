/*
 * Checks how bytes are judged text or binary and how the longest line is found, first on whole
 * data and then on pieces whose counts are joined. The later tests cover the stored form of file
 * names, the parsing of character lists, single bytes and the command line, and the encoding
 * letter that a set of options leads to. The table-driven tests run the same checks on each row
 * and print the row's data, settings or error text on a failure, so a new boundary case is added
 * as a row.
 */
#include "kytmake/kytmake.h"

#include <gtest/gtest.h>

#include <string>

#include "kytmake/kytmake_subfile.h"
#include "kytmake/text_count.h"

namespace qkyt::tools {
namespace {

// The range of the whole string is copied, so NUL bytes inside it survive. A literal with a NUL
// must still reach std::string with an explicit length, or it ends at that NUL.
std::vector<std::uint8_t> B(const std::string& s) { return {s.begin(), s.end()}; }

TEST(KytmakeText, TextTestAndLongestLine) {
  struct Case {
    std::string data;
    bool text;
    std::uint16_t longest;
  };
  // Line ends are left out of the length but other control bytes count: "tab", TAB, 13 letters and
  // spaces and the FF make 18. The share of plain bytes decides the type: 96 of 100 is text, while
  // 90 of 96 is 93.75% and so binary.
  const Case cases[] = {
      {"", true, 0},
      {"one\r\nthree\r\n", true, 5},
      {"no line end at all", true, 18},
      {"lf only\nlonger line\n", true, 11},
      {std::string("a\0b", 3), false, 3},
      {std::string(96, 'x') + "\x01\x02\x03\x04", true, 100},   // 4% control bytes
      {std::string(90, 'x') + "\x01\x02\x03\x04\x05\x06", false, 96},
      {"tab\tand form feed\f\r\n", true, 18},
      // Guards the type test at the text/binary boundary: one NUL makes a
      // long text binary, and exactly 95 plain bytes in 100 are still text.
      {std::string(999, 'x') + std::string(1, '\0'), false, 1000},
      {std::string(95, 'x') + "\x01\x02\x03\x04\x05", true, 100},
      {std::string(94, 'x') + "\x01\x02\x03\x04\x05\x06", false, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(LooksLikeText(B(c.data)), c.text);
    EXPECT_EQ(LongestLine(B(c.data)), c.longest);
  }
}

// The counts of a large file's pieces, joined, must give what the whole
// file gives: lines and CR LF pairs cut at a piece's edge included.
TEST(KytmakeText, CountsOfPiecesJoinToTheCountOfTheWhole) {
  struct Case {
    std::string data;
    std::uint16_t longest;
  };
  // A CR counts as part of its line unless an LF or the end of the data follows it. So "mid\rcr"
  // is 6 long and "and\r" before its CR LF is 4, while the CR that ends "cr at the end\r" is left
  // out and gives 13. The last row has a line of 70000 bytes, which must be held at 65535 and not
  // wrap.
  const Case cases[] = {
      {"one\r\nthree\r\n", 5},
      {"a line without an end", 21},
      {"\n\n\nlong line here\r\n\r\nx", 14},
      {"cr at the end\r", 13},
      {"mid\rcr\nand\r\r\n", 6},
      {std::string("nul\0inside\n", 11), 10},
      {std::string(300, 'y') + "\n" + std::string(70000, 'z'), 65535},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> data = B(c.data);
    const TextCount whole = CountText(data.data(), data.size());
    EXPECT_EQ(LongestLineOf(whole), c.longest) << c.data.substr(0, 40);
    // Every pair of cuts in a short case; around its one LF in the long one.
    std::vector<std::size_t> cuts;
    if (data.size() < 100) {
      for (std::size_t i = 0; i <= data.size(); ++i) cuts.push_back(i);
    } else {
      // The LF is at offset 300, so cuts at 300 and 301 fall just before and just after it. The
      // cut at 35000 splits the long line into parts that each fit in 16 bits, though their sum
      // does not.
      cuts = {0, 1, 299, 300, 301, 302, 35000, data.size() - 1, data.size()};
    }
    for (std::size_t a : cuts) {
      for (std::size_t b : cuts) {
        // Equal cuts are kept, so an empty middle piece is joined too and must change nothing.
        if (b < a) continue;
        SCOPED_TRACE(c.data.substr(0, 40) + " cut at " + std::to_string(a) + " and " + std::to_string(b));
        // Three pieces are joined from the left. With b one past a, the middle piece is a single
        // byte, perhaps just the CR or the LF of a pair, and the join must carry its state across
        // both edges.
        const TextCount joined =
            JoinText(JoinText(CountText(data.data(), a), CountText(data.data() + a, b - a)),
                     CountText(data.data() + b, data.size() - b));
        EXPECT_EQ(IsText(joined), IsText(whole));
        EXPECT_EQ(LongestLineOf(joined), LongestLineOf(whole));
        EXPECT_EQ(joined.plain, whole.plain);
      }
    }
  }
}

// The plain bytes are counted many at a time in small counters that are
// added up every few thousand bytes: long runs of plain bytes must not
// overflow them, and every length must count its last bytes.
TEST(KytmakeText, PlainBytesCountedExactlyAtEveryLength) {
  auto plainByte = [](unsigned b) { return (b >= 0x20 && b <= 0x7E) || b == 9 || b == 10 || b == 12 || b == 13; };
  std::vector<std::uint8_t> mixed(70000);
  // A fixed seed and wrapping 32-bit arithmetic give the same bytes on each run. The top byte is
  // taken because the low bits of such a generator repeat after short periods.
  std::uint32_t x = 12345;
  for (std::uint8_t& b : mixed) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  const std::vector<std::uint8_t> allPlain(70000, 'a');
  // The sizes sit on and beside multiples of 32 and of 8160, which is 32 times 255, the most an
  // 8-bit counter holds. 16353 is two runs of 8160 and 33 bytes more, so it ends with a full group
  // of 32 and one odd byte.
  for (std::size_t size : {0, 1, 31, 32, 33, 255, 8159, 8160, 8161, 8191, 16320, 16353, 70000}) {
    SCOPED_TRACE("size " + std::to_string(size));
    EXPECT_EQ(CountText(allPlain.data(), size).plain, size);
    std::uint64_t expected = 0;
    for (std::size_t i = 0; i < size; ++i) expected += plainByte(mixed[i]);
    EXPECT_EQ(CountText(mixed.data(), size).plain, expected);
  }
  // Every byte value once.
  std::vector<std::uint8_t> every(256);
  for (unsigned b = 0; b < 256; ++b) every[b] = static_cast<std::uint8_t>(b);
  EXPECT_EQ(CountText(every.data(), every.size()).plain, 95u + 4u);  // 0x20-0x7E, tab, LF, FF, CR
}

TEST(KytmakeText, StoredNamesAndRefusedNames) {
  // Only the last dot is replaced, and a name without a dot stays as it is. The separator byte
  // itself is refused in an input name, since it could not be told from the one put in for the
  // dot.
  EXPECT_EQ(StoredFileName("readme.txt"), "readme\x1Ctxt");
  EXPECT_EQ(StoredFileName("archive.tar.gz"), "archive.tar\x1Cgz");
  EXPECT_EQ(StoredFileName("Makefile"), "Makefile");
  EXPECT_FALSE(NameProblem("ok name.txt"));
  EXPECT_TRUE(NameProblem(""));
  EXPECT_TRUE(NameProblem("back\\slash"));
  EXPECT_TRUE(NameProblem(std::string("sep\x1Cx")));
  EXPECT_TRUE(NameProblem("tab\there"));
}

TEST(KytmakeOptions, CharacterListsAndBytes) {
  // A backslash and three digits is a decimal value: \032 gives byte 32, a space, where octal
  // would give 26. The eight bytes expected are a, b, backslash, CR, LF, TAB, 0x7F and that space.
  EXPECT_EQ(ParseCharList("ab\\\\\\r\\n\\t\\x7F\\032"), B(std::string("ab\\\r\n\t\x7F ", 8)));
  // An escape that is cut short or unknown refuses the list: one hex digit after \x, two decimal
  // digits, or a backslash at the end.
  EXPECT_FALSE(ParseCharList("\\x7"));
  EXPECT_FALSE(ParseCharList("\\q"));
  EXPECT_FALSE(ParseCharList("trailing\\"));
  EXPECT_FALSE(ParseCharList("\\25"));
  EXPECT_EQ(ParseByte("~"), '~');
  EXPECT_EQ(ParseByte("27"), 27);
  EXPECT_EQ(ParseByte("0xE5"), 0xE5);
  EXPECT_FALSE(ParseByte("256"));
  EXPECT_FALSE(ParseByte("ab"));
}

TEST(KytmakeOptions, CommandLineErrorsNameTheArgument) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // Each text is searched for within the message, so wording around it may change but the named
  // argument may not. 65536 is the first value beyond the 16-bit range.
  const Case cases[] = {
      {{}, "no archive to write"},
      {{"out.kyt"}, "nothing to store"},
      {{"--line-length", "x", "o", "f"}, "--line-length: 'x' is not a number from 0 to 65535"},
      {{"--line-length", "65536", "o", "f"}, "--line-length: '65536'"},
      {{"--escape"}, "--escape needs a value"},
      {{"--frobnicate", "o", "f"}, "unknown option --frobnicate"},
      {{"--lh5-stream", "nostream", "o", "f"}, "--lh5-stream wants INPUT=STREAM"},
  };
  for (const Case& c : cases) {
    KytmakeOptions o;
    std::string error;
    EXPECT_FALSE(ParseKytmakeArgs(c.args, o, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  KytmakeOptions o;
  std::string error;
  // Covers both ways to give a value, after '=' and as the next argument. The first free argument
  // is the output and the others are inputs; after "--" even "-dash" is an input and not an
  // option.
  ASSERT_TRUE(ParseKytmakeArgs({"--escape=0x1B", "--exclude", "\\000$", "--created", "781808851", "out", "a", "--",
                                "-dash"},
                               o, error))
      << error;
  EXPECT_EQ(o.output, "out");
  EXPECT_EQ(o.inputs, (std::vector<std::string>{"a", "-dash"}));
  EXPECT_EQ(o.escape, 0x1B);
  EXPECT_EQ(o.excludeChars, (std::vector<std::uint8_t>{0, '$'}));
  EXPECT_EQ(o.created, 781808851u);
}

TEST(KytmakeOptions, LetterFromEncodingEscapeAndLines) {
  struct Case {
    std::string encoding;
    std::optional<std::uint8_t> escape;
    std::uint16_t lineLength;
    std::vector<std::uint8_t> exclude;
    char letter;  // 0: refused
  };
  // Options that do not fit together are refused: binary with lines of 64 needs an escape, and
  // gets 'a' once 0xE5 is given. A letter given directly is also checked, so "C" with an escape
  // fails though binary without options leads to 'C'.
  const Case cases[] = {
      {"binary", std::nullopt, 0, {}, 'C'},   {"ascii", std::nullopt, 0, {}, 'B'},
      {"text", std::nullopt, 0, {}, 'A'},     {"text", std::nullopt, 70, {}, 'Q'},
      {"text", '~', 70, {'"'}, 'Y'},          {"binary", 0xFF, 0, {}, 'K'},
      {"ascii", 0x7F, 64, {}, 'Z'},           {"binary", 0xE5, 64, {0}, 'a'},
      {"binary", std::nullopt, 64, {}, 0},    {"ascii", std::nullopt, 0, {'x'}, 0},
      {"ascii", std::nullopt, 64, {}, 'R'},  // CR and LF take upper-half bytes
      {"binary", 'x', 0, {'x'}, 0},           {"binary", 13, 10, {}, 0},
      {"R", std::nullopt, 0, {}, 'R'},        {"S", std::nullopt, 0, {}, 0},
      {"J", std::nullopt, 0, {}, 0},          {"C", '~', 0, {}, 0},
      {"D", std::nullopt, 0, {}, 0},          {"octal", std::nullopt, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding + " " + std::to_string(c.lineLength));
    KytmakeOptions o;
    o.encoding = c.encoding;
    o.escape = c.escape;
    o.lineLength = c.lineLength;
    o.excludeChars = c.exclude;
    std::string error;
    EXPECT_EQ(ChooseLetter(o, error), c.letter) << error;
    // The message must be set exactly when the letter is 0, so a caller can rely on either sign of
    // a refusal.
    EXPECT_EQ(error.empty(), c.letter != 0) << error;
  }
}

}  // namespace
}  // namespace qkyt::tools
