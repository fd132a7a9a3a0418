#include "platform/ansi_console.h"

#include <gtest/gtest.h>

#include <string>

namespace qkyt::platform {
namespace {

// The lambdas given to the console hold this, so a Terminal must stay where it was built and not
// be copied or moved. The string and the counter are declared before con so that they exist before
// it and outlive it.
struct Terminal {
  std::string written;
  int keys = 0;
  AnsiConsole con;
  explicit Terminal(AnsiConsoleSetup setup = {})
      : con(setup, [this](std::string_view s) { written += s; }, [this] {
          ++keys;
          return 'k';
        }) {}
  void Write(const std::string& s) {
    // Each char goes in as one code page 437 byte; UTF-8 text passed here would come out as
    // several glyphs.
    for (char c : s) con.Put(static_cast<std::uint8_t>(c));
    con.Flush();
  }
  std::string Take() {
    std::string s;
    s.swap(written);
    return s;
  }
};

// For 0x4E the low three bits are 6, brown, which is ANSI 3, and the bright bit makes it 93; the
// background 4, red, is ANSI 1 and gives 41.
TEST(AnsiConsoleTest, AttributesMapToTheSixteenColours) {
  struct Case {
    std::uint8_t attr;
    const char* sgr;
  };
  const Case cases[] = {
      {0x07, "\x1b[0m"},          // the normal text: the terminal's own colours
      {0x0F, "\x1b[0;97;40m"},    // white
      {0x0E, "\x1b[0;93;40m"},    // yellow (bright brown)
      {0x06, "\x1b[0;33;40m"},    // brown
      {0x4E, "\x1b[0;93;41m"},    // yellow on red
      {0x1F, "\x1b[0;97;44m"},    // white on blue
      {0x31, "\x1b[0;34;46m"},    // blue on cyan
      {0x00, "\x1b[0;30;40m"},
      {0x08, "\x1b[0;90;40m"},    // dark grey
      {0x75, "\x1b[0;35;47m"},    // magenta on grey
      {0xF2, "\x1b[0;32;47m"},    // the blink bit is not shown
  };
  // The cast makes a failure print the attribute as a number, since a uint8_t would print as a
  // character.
  for (const Case& c : cases) EXPECT_EQ(AnsiAttrSequence(c.attr), c.sgr) << int(c.attr);
}

TEST(AnsiConsoleTest, TextColourAndLineEnds) {
  Terminal t;
  t.con.SetAttr(0x4E);
  t.Write("Hi\x1b");
  EXPECT_EQ(t.Take(), "\x1b[0;93;41mHi←");
  t.con.SetAttr(7);
  t.Write("\r\n");
  EXPECT_EQ(t.Take(), "\r\x1b[0m\n");
  t.Write("ab\nc");  // a bare LF keeps the column
  EXPECT_EQ(t.Take(), "ab\n\x1b[3Gc");
  EXPECT_EQ(t.con.Row(), 3);
  EXPECT_EQ(t.con.Col(), 4);
  t.Write("\b\a");
  EXPECT_EQ(t.Take(), "\b•");  // BEL never reaches the terminal
}

TEST(AnsiConsoleTest, ClearToEolAndWrapAtTheLastColumn) {
  AnsiConsoleSetup setup;
  setup.cols = 4;
  Terminal t(setup);
  t.con.SetAttr(0x1F);
  t.con.ClearToEol();
  // ClearToEol only fills the buffer, so it needs this flush. The colour precedes the erase so
  // that the cleared cells take the blue background.
  t.con.Flush();
  EXPECT_EQ(t.Take(), "\x1b[0;97;44m\x1b[K");
  t.Write("abcd");
  // The PC moves to the next row at once; the terminal is told so.
  EXPECT_EQ(t.Take(), "abcd\r\n");
  EXPECT_EQ(t.con.Row(), 2);
  EXPECT_EQ(t.con.Col(), 1);
}

TEST(AnsiConsoleTest, CodePointsLeaveAsUtf8AndNeverAsControls) {
  AnsiConsoleSetup setup;
  setup.cols = 4;
  Terminal t(setup);
  t.con.PutCodePoint(U'\u00e9');
  t.con.PutCodePoint(U'\x9b');    // C1 CSI
  t.con.PutCodePoint(U'\u202e');  // right-to-left override
  t.con.PutCodePoint(U'\u65e5');
  t.con.Flush();
  EXPECT_EQ(t.Take(), "\u00e9\ufffd\ufffd\u65e5\r\n");
  // A cell written as a code point has 0 as its character byte and keeps the character in its
  // third field, here the replacement that was shown.
  EXPECT_EQ(t.con.Screen().At(1, 2), (Cell{0, 7, U'\ufffd'}));
  EXPECT_EQ(t.con.Row(), 2);
  // A saved cell holding a code point is drawn as that character again.
  std::vector<Cell> saved;
  ASSERT_TRUE(t.con.SaveRect(1, 1, 1, 2, saved));
  ASSERT_TRUE(t.con.RestoreRect(1, 3, 1, 4, saved));
  EXPECT_EQ(t.Take(), "\x1b[1;3H\u00e9\ufffd\x1b[2;1H");
}

TEST(AnsiConsoleTest, RestoredRectangleIsDrawnAndTheCursorPutBack) {
  AnsiConsoleSetup setup;
  setup.row = 10;
  setup.col = 5;
  Terminal t(setup);
  std::vector<Cell> saved;
  ASSERT_TRUE(t.con.SaveRect(12, 3, 13, 4, saved));
  EXPECT_EQ(saved, std::vector<Cell>(4, Cell{' ', 7}));
  // Cells run row by row, so the first two are the blue top row. The colour is sent once for both
  // and again only where the attribute changes to 7.
  const std::vector<Cell> box = {{0xC9, 0x1F}, {0xBB, 0x1F}, {'x', 7}, {'y', 7}};
  ASSERT_TRUE(t.con.RestoreRect(12, 3, 13, 4, box));
  EXPECT_EQ(t.Take(), "\x1b[12;3H\x1b[0;97;44m╔╗\x1b[13;3H\x1b[0mxy\x1b[10;5H");
  EXPECT_EQ(t.con.Row(), 10);
  EXPECT_EQ(t.con.Col(), 5);
  EXPECT_EQ(t.con.Screen().At(12, 3), (Cell{0xC9, 0x1F}));
  // Row 26 lies outside the 25-row screen, so the save is refused.
  EXPECT_FALSE(t.con.SaveRect(12, 3, 26, 4, saved));
}

TEST(AnsiConsoleTest, WithoutColourNoColourSequenceIsSent) {
  AnsiConsoleSetup setup;
  setup.colour = false;
  Terminal t(setup);
  t.con.SetAttr(0x4E);
  t.Write("Err\r\n");
  t.con.ClearToEol();
  const std::vector<Cell> box = {{'a', 0x1F}};
  ASSERT_TRUE(t.con.RestoreRect(1, 1, 1, 1, box));
  // The erase and cursor sequences are still sent, as only colours are held back. The cursor
  // returns to row 2, where the line end had left it.
  EXPECT_EQ(t.Take(), "Err\r\n\x1b[K\x1b[1;1Ha\x1b[2;1H");
}

TEST(AnsiConsoleTest, OutputIsFlushedBeforeAKeyIsRead) {
  Terminal t;
  t.con.Put('?');
  // One character is neither a line end nor enough to fill the buffer, so nothing but the key read
  // can push it out.
  EXPECT_EQ(t.written, "");  // still buffered
  EXPECT_EQ(t.con.ReadKey(), 'k');
  EXPECT_EQ(t.written, "?");
  EXPECT_EQ(t.keys, 1);
}

}  // namespace
}  // namespace qkyt::platform
