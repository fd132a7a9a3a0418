/*
 * Checks TestConsole by driving it as a program would: reading keys, writing bytes, and saving and
 * restoring rectangles. The window test relies on RestoreRect serving two ends, since drawing a
 * window and putting the area back are the same call with different cells.
 */
#include "testing/test_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qkyt::platform {
namespace {

void Write(Console& c, const std::string& s) {
  for (char ch : s) c.Put(static_cast<std::uint8_t>(ch));
}

TEST(TestConsoleTest, KeysComeFromTheStringThenEnter) {
  TestConsole con("y\nab\r\n");
  EXPECT_EQ(con.ReadKey(), 'y');
  EXPECT_EQ(con.ReadKey(), kKeyEnter);
  EXPECT_EQ(con.ReadKey(), 'a');
  EXPECT_EQ(con.ReadKey(), 'b');
  EXPECT_EQ(con.ReadKey(), kKeyEnter);  // CR LF is one Enter
  EXPECT_EQ(con.KeysLeft(), 0u);
  // Running out still counts as a read, which makes the sixth, though the string is used up after
  // five.
  EXPECT_EQ(con.ReadKey(), kKeyEnter);  // the end of the keys
  EXPECT_EQ(con.KeysRead(), 6u);
  // The length is given because the string starts with a zero byte, where a plain C string would
  // end.
  con.SetKeys(std::string("\0H", 2));
  EXPECT_EQ(con.ReadKey(), 0);
  EXPECT_EQ(con.ReadKey(), 72);
}

TEST(TestConsoleTest, TranscriptIsThePlainTextAndTheScreenIsModelled) {
  TestConsole con("", 3, 10);
  con.SetAttr(0x4E);
  Write(con, "Error\r\n\x1b!\r");
  EXPECT_EQ(con.Transcript(), "Error\n←!\r");
  EXPECT_EQ(con.Screen().At(1, 1), (Cell{'E', 0x4E}));
  EXPECT_EQ(con.Screen().RowText(2), "←!");
  EXPECT_EQ(con.Row(), 2);
  EXPECT_EQ(con.Col(), 1);
}

TEST(TestConsoleTest, WithoutAScreenRectanglesFail) {
  TestConsole con;
  std::vector<Cell> cells;
  EXPECT_TRUE(con.HasScreen());
  EXPECT_TRUE(con.SaveRect(1, 1, 2, 2, cells));
  con.SetHasScreen(false);
  EXPECT_FALSE(con.HasScreen());
  EXPECT_FALSE(con.SaveRect(1, 1, 2, 2, cells));
  EXPECT_FALSE(con.RestoreRect(1, 1, 2, 2, cells));
}

TEST(TestConsoleTest, TerminalIsRestoredOnlyWhenWindowsArePutBackAndOutputFlushed) {
  TestConsole con("", 5, 10);
  EXPECT_TRUE(con.TerminalRestored());
  Write(con, "ab");
  EXPECT_FALSE(con.Flushed());
  con.Flush();
  EXPECT_TRUE(con.TerminalRestored());

  std::vector<Cell> under;
  ASSERT_TRUE(con.SaveRect(2, 2, 3, 4, under));
  // Rows 2 to 3 and columns 2 to 4 make six cells; the window must have as many as were saved.
  std::vector<Cell> window(under.size(), Cell{'#', 0x1F});
  ASSERT_TRUE(con.RestoreRect(2, 2, 3, 4, window));  // the window drawn over the area
  con.Flush();
  EXPECT_FALSE(con.WindowsPutBack());
  ASSERT_TRUE(con.RestoreRect(2, 3, 3, 4, std::vector<Cell>(4)));  // another area does not count
  EXPECT_FALSE(con.WindowsPutBack());
  ASSERT_TRUE(con.RestoreRect(2, 2, 3, 4, under));
  EXPECT_TRUE(con.WindowsPutBack());
  EXPECT_FALSE(con.Flushed());  // the restore itself is output
  con.Flush();
  EXPECT_TRUE(con.TerminalRestored());

  // A second save of the same area replaces the first: only its cells put it back.
  ASSERT_TRUE(con.SaveRect(2, 2, 3, 4, under));
  ASSERT_TRUE(con.RestoreRect(2, 2, 3, 4, window));
  std::vector<Cell> second;
  ASSERT_TRUE(con.SaveRect(2, 2, 3, 4, second));
  // The second save took the window's cells as the contents to return to, so the older cells no
  // longer match.
  ASSERT_TRUE(con.RestoreRect(2, 2, 3, 4, under));
  EXPECT_FALSE(con.WindowsPutBack());
  ASSERT_TRUE(con.RestoreRect(2, 2, 3, 4, second));
  EXPECT_TRUE(con.WindowsPutBack());
}

}  // namespace
}  // namespace qkyt::platform
