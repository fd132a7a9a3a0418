/*
 * Checks the test console through its public calls: scripted keys, the same bytes seen as
 * transcript and as screen cells, and rectangles refused once the screen is off.
 */
#include "platform/test_console.h"

#include <gtest/gtest.h>

#include <string>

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
  // The fifth call used up both CR and LF, so no second Enter is left over.
  EXPECT_EQ(con.KeysLeft(), 0u);
  EXPECT_EQ(con.ReadKey(), kKeyEnter);  // the end of the keys
  // Six calls, though the last one took no byte.
  EXPECT_EQ(con.KeysRead(), 6u);
  // The length is given because the string would otherwise end at its zero byte; 'H' is 72.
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
  // The closing CR went back to column 1 and left the row's text alone.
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

}  // namespace
}  // namespace qkyt::platform
