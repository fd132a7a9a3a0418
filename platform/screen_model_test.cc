#include "platform/screen_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qkyt::platform {
namespace {

void Write(ScreenModel& m, const std::string& s) {
  for (char c : s) m.Put(static_cast<std::uint8_t>(c));
}

TEST(ScreenModelTest, CrLfAndBackspaceMoveTheCursorAsOnThePc) {
  ScreenModel m(5, 10);
  Write(m, "abc");
  EXPECT_EQ(m.Col(), 4);
  Write(m, "\b\bX");
  EXPECT_EQ(m.RowText(1), "aXc");  // BS moves without erasing
  Write(m, "\n");
  EXPECT_EQ(m.Row(), 2);
  EXPECT_EQ(m.Col(), 3);  // a bare LF keeps the column
  Write(m, "\r");
  EXPECT_EQ(m.Col(), 1);
  Write(m, "\b\b");
  EXPECT_EQ(m.Col(), 1);  // never left of column 1
  EXPECT_EQ(m.RowText(2), "");
  Write(m, "\a");
  EXPECT_EQ(m.RowText(2), "•");  // BEL is a character of the screen
  EXPECT_EQ(m.Col(), 2);
}

TEST(ScreenModelTest, CodePointsTakeOneCellAndWrapLikeBytes) {
  ScreenModel m(2, 3);
  Write(m, "a");
  m.PutCodePoint(U'\u65e5');
  EXPECT_EQ(m.At(1, 2), (Cell{0, 7, U'\u65e5'}));
  EXPECT_EQ(m.Col(), 3);
  EXPECT_TRUE(m.PutCodePoint(U'\u00e9').wrapped);
  EXPECT_EQ(m.RowText(1), "a\u65e5\u00e9");
  m.PutCodePoint(U' ');  // a blank given as a code point is no trailing blank
  EXPECT_EQ(m.RowText(2), " ");
}

TEST(ScreenModelTest, LastColumnWrapsAndTheBottomRowScrolls) {
  ScreenModel m(3, 4);
  m.SetAttr(0x1F);
  Write(m, "abcd");  // fills row 1 and wraps
  EXPECT_EQ(m.Row(), 2);
  EXPECT_EQ(m.Col(), 1);
  Write(m, "ef\r\ngh\r\n");  // LF on the bottom row scrolls
  EXPECT_EQ(m.Row(), 3);
  EXPECT_EQ(m.RowText(1), "ef");
  EXPECT_EQ(m.RowText(2), "gh");
  EXPECT_EQ(m.RowText(3), "");
  // The scrolled-in row is blank in the current attribute.
  EXPECT_EQ(m.At(3, 4), (Cell{' ', 0x1F}));
  m.SetAttr(7);
  const auto effect = [&] {
    Write(m, "wxy");
    return m.Put('z');
  }();
  EXPECT_TRUE(effect.wrapped);
  EXPECT_TRUE(effect.scrolled);
  EXPECT_EQ(m.RowText(2), "wxyz");
  EXPECT_EQ(m.Row(), 3);
}

// Many scrolls, past every row more than once: the rows keep their order,
// and placing, saving and restoring name the rows as shown.
TEST(ScreenModelTest, RowsStayInOrderAfterManyScrolls) {
  ScreenModel m(3, 5);
  for (int i = 0; i < 11; ++i) Write(m, "L" + std::to_string(i) + "\r\n");
  EXPECT_EQ(m.RowText(1), "L9");
  EXPECT_EQ(m.RowText(2), "L10");
  EXPECT_EQ(m.RowText(3), "");
  m.MoveTo(1, 4);
  Write(m, "x");
  EXPECT_EQ(m.RowText(1), "L9 x");
  std::vector<Cell> saved;
  ASSERT_TRUE(m.Save(1, 1, 2, 5, saved));
  Write(m, "\n\n\n");  // the cursor was on row 1: two moves and a scroll
  EXPECT_EQ(m.RowText(1), "L10");
  ASSERT_TRUE(m.Restore(2, 1, 3, 5, saved));
  EXPECT_EQ(m.RowText(1), "L10");
  EXPECT_EQ(m.RowText(2), "L9 x");
  EXPECT_EQ(m.RowText(3), "L10");
}

TEST(ScreenModelTest, ClearToEndOfRowUsesTheCurrentAttribute) {
  ScreenModel m(2, 6);
  Write(m, "abcdef");
  m.MoveTo(1, 3);
  m.SetAttr(0x4E);
  m.ClearToEol();
  EXPECT_EQ(m.RowText(1), "ab");
  EXPECT_EQ(m.At(1, 2), (Cell{'b', 7}));
  EXPECT_EQ(m.At(1, 3), (Cell{' ', 0x4E}));
  EXPECT_EQ(m.At(1, 6), (Cell{' ', 0x4E}));
  EXPECT_EQ(m.Col(), 3);
}

TEST(ScreenModelTest, RectanglesSaveAndRestoreNeverWrittenCellsAsBlanks) {
  ScreenModel m(4, 8);
  m.MoveTo(2, 2);
  m.SetAttr(0x1F);
  Write(m, "XY");
  std::vector<Cell> saved;
  ASSERT_TRUE(m.Save(2, 1, 3, 3, saved));
  ASSERT_EQ(saved.size(), 6u);
  EXPECT_EQ(saved[0], (Cell{' ', 7}));  // never written
  EXPECT_EQ(saved[1], (Cell{'X', 0x1F}));
  EXPECT_EQ(saved[2], (Cell{'Y', 0x1F}));
  EXPECT_EQ(saved[3], (Cell{' ', 7}));

  std::vector<Cell> box(6, Cell{'#', 0x70});
  ASSERT_TRUE(m.Restore(2, 1, 3, 3, box));
  EXPECT_EQ(m.RowText(3), "###");
  EXPECT_EQ(m.Row(), 2);  // the cursor stays
  EXPECT_EQ(m.Col(), 4);
  ASSERT_TRUE(m.Restore(2, 1, 3, 3, saved));
  EXPECT_EQ(m.RowText(2), " XY");
  EXPECT_EQ(m.RowText(3), "");
}

TEST(ScreenModelTest, RectanglesOffTheScreenOrOfTheWrongSizeAreRefused) {
  ScreenModel m(25, 60);
  std::vector<Cell> cells;
  EXPECT_FALSE(m.Save(10, 15, 13, 68, cells));  // wider than the screen
  EXPECT_FALSE(m.Save(24, 1, 26, 2, cells));
  EXPECT_FALSE(m.Save(0, 1, 1, 1, cells));
  EXPECT_FALSE(m.Save(3, 1, 2, 1, cells));  // bottom above top
  ASSERT_TRUE(m.Save(1, 1, 2, 2, cells));
  cells.pop_back();
  EXPECT_FALSE(m.Restore(1, 1, 2, 2, cells));
}

}  // namespace
}  // namespace qkyt::platform
