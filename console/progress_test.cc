/*
 * Draws the progress window on an in-memory console and compares the resulting cells with a
 * snapshot taken before. A test usually places the cursor, opens the window, updates or disturbs
 * it, and then checks that the cells beneath have come back. The window's total and top row, the
 * settings, the current console and the break count are shared by the whole process, so the
 * fixture and some tests set them back by hand. Cells are addressed in two ways: At() takes a
 * 1-based row and column, while a snapshot is a flat list of rows of 80 cells.
 */
#include "console/progress.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "console/messages.h"
#include "console/prompts.h"
#include "platform/real_console.h"
#include "platform/system.h"
#include "testing/test_console.h"
#include "runstate/settings.h"

namespace qkyt {
namespace {

using platform::Cell;

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings = RunSettings{};
    SetConsoleColours();
    currentArchive = nullptr;
    platform::SetConsole(&con);
    // A screen full of distinct cells, so that any cell put back wrongly shows.
    for (int r = 1; r <= con.Rows(); ++r) {
      for (int c = 1; c <= con.Cols(); ++c) {
        con.MoveTo(r, c);
        // One column to the right changes the attribute by 1 and one row down changes it by 3, and
        // the letter changes too, so cells put back one place off do not match.
        con.SetAttr(static_cast<std::uint8_t>(r * 3 + c));
        con.Put(static_cast<std::uint8_t>('A' + (r + c) % 26));
      }
    }
    con.SetAttr(7);
    before = Snapshot();
  }
  void TearDown() override {
    // A test may end with its window open. It has to be closed while its console is still the
    // current one, or the nonzero total would carry over and the next open would put old cells on
    // another screen.
    CloseProgress();
    platform::SetConsole(nullptr);
    Settings = RunSettings{};
  }
  std::vector<Cell> Snapshot() {
    std::vector<Cell> cells;
    // The cells come row by row, so on 80 columns the cell at (row, col) is before[(row - 1) * 80
    // + col - 1].
    con.SaveRect(1, 1, con.Rows(), con.Cols(), cells);
    return cells;
  }
  const Cell& At(int row, int col) const { return con.Screen().At(row, col); }
  // Reads the three digits relative to ProgressTop, so it is meaningful only while a window is
  // open.
  std::string Percent() const {
    std::string s;
    for (int c = 44; c <= 46; ++c) s.push_back(static_cast<char>(At(ProgressTop + 1, c).ch));
    return s;
  }
  // Counts full cells wherever they stand in the bar; BarIsContiguous checks that they form one
  // run from the left.
  int FilledCells() const {
    int n = 0;
    for (int c = 17; c <= 66; ++c) n += At(ProgressTop + 2, c).ch == 219 ? 1 : 0;
    return n;
  }
  // Once an empty cell has been seen, a full one further right fails the check, as does another
  // character or a colour other than the window's.
  bool BarIsContiguous() const {
    bool empty = false;
    for (int c = 17; c <= 66; ++c) {
      const std::uint8_t ch = At(ProgressTop + 2, c).ch;
      if (ch != 219 && ch != 254) return false;
      if (ch == 254) empty = true;
      if (ch == 219 && empty) return false;
      if (At(ProgressTop + 2, c).attr != 31) return false;
    }
    return true;
  }

  platform::TestConsole con;
  std::vector<Cell> before;
};

TEST_F(ProgressTest, WindowImage) {
  con.MoveTo(10, 30);
  OpenProgress(10000);
  ASSERT_EQ(ProgressTotal, 10000u);
  ASSERT_EQ(ProgressTop, 12);
  // The title starts at column 35 and the % sign stands at column 47; the three blanks just before
  // it are the percentage before any update.
  const std::string row2 = "\xBA                   Progress    %                    \xBA";
  const std::string row3 = "\xBA " + std::string(50, '\xFE') + " \xBA";
  const std::string edge = std::string(52, '\xCD');
  const std::string rows[4] = {"\xC9" + edge + "\xBB", row2, row3, "\xC8" + edge + "\xBC"};
  for (int r = 0; r < 4; ++r) {
    ASSERT_EQ(rows[r].size(), 54u);
    for (int c = 0; c < 54; ++c) {
      // The cast matters because plain char may be signed, and the frame characters lie above 127.
      ASSERT_EQ(At(12 + r, 15 + c), (Cell{static_cast<std::uint8_t>(rows[r][c]), 31})) << r << "," << c;
    }
  }
  // Nothing outside the window changed, and the cursor stays.
  EXPECT_EQ(At(12, 14), before[11 * 80 + 13]);
  EXPECT_EQ(At(12, 69), before[11 * 80 + 68]);
  EXPECT_EQ(At(11, 15), before[10 * 80 + 14]);
  EXPECT_EQ(At(16, 15), before[15 * 80 + 14]);
  EXPECT_EQ(con.Row(), 10);
  EXPECT_EQ(con.Col(), 30);
}

TEST_F(ProgressTest, RowsFollowTheCursor) {
  // Pairs of cursor row and expected top row. Rows 19 and 20 lie on either side of the switch from
  // below the cursor to above it; row 25 is the last of the screen.
  const int cases[][2] = {{10, 12}, {19, 21}, {20, 15}, {25, 20}, {1, 3}, {23, 18}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    con.MoveTo(c[0], 1);
    OpenProgress(8192);
    ASSERT_EQ(ProgressTotal, 8192u);
    EXPECT_EQ(ProgressTop, c[1]);
    EXPECT_EQ(At(c[1], 15).ch, 201);
    EXPECT_EQ(At(c[1] + 3, 68).ch, 188);
    CloseProgress();
    EXPECT_EQ(ProgressTotal, 0u);
    EXPECT_EQ(Snapshot(), before);  // the screen comes back exactly
  }
}

TEST_F(ProgressTest, NoWindowBelowAllOrForSmallTotals) {
  struct Case {
    MessageLevel level;
    std::uint32_t total;
  };
  // 8191 is one byte short of the smallest total that gets a window. Level 6 would let information
  // texts through, yet the window asks for exactly kLevelAll.
  const Case cases[] = {{kLevelWarnings, 100000}, {kLevelErrors, 100000}, {kLevelNone, 100000},
                        {kLevelAll, 8191},       {kLevelAll, 0},         {static_cast<MessageLevel>(6), 100000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    Settings.messageLevel = c.level;
    con.MoveTo(10, 1);
    OpenProgress(c.total);
    EXPECT_EQ(ProgressTotal, 0u);
    // With a total of 0 this also shows that the update returns before it divides.
    UpdateProgress(c.total / 2);
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(ProgressTest, NoWindowWithoutScreenOrOnANarrowScreen) {
  con.SetHasScreen(false);
  OpenProgress(100000);
  EXPECT_EQ(ProgressTotal, 0u);
  con.SetHasScreen(true);

  // The window's right edge is column 68, so 67 columns are one too few.
  platform::TestConsole narrow("", 25, 67);
  platform::SetConsole(&narrow);
  narrow.MoveTo(10, 1);
  OpenProgress(100000);
  EXPECT_EQ(ProgressTotal, 0u);
  UpdateProgress(50000);
  ShowInfo("goes on\n");
  EXPECT_EQ(narrow.Transcript(), "goes on\n");
}

// Guards the window's row on a terminal of more than 255 rows: the window
// goes where the cursor is and the screen comes back exactly.
TEST_F(ProgressTest, TallScreenKeepsTheWindowByTheCursor) {
  platform::TestConsole tall("", 300, 80);
  platform::SetConsole(&tall);
  // Runs even when an ASSERT leaves the test early. Being declared after tall, it is destroyed
  // first, so the window is closed while its console still exists.
  struct Back {
    platform::TestConsole& to;
    ~Back() {
      CloseProgress();
      platform::SetConsole(&to);
    }
  } back{con};
  for (int r = 1; r <= 300; ++r) {
    tall.MoveTo(r, 1);
    for (int c = 1; c < 80; ++c) tall.Put(static_cast<std::uint8_t>('A' + (r + c) % 26));
  }
  std::vector<Cell> start;
  tall.SaveRect(1, 1, 300, 80, start);
  tall.MoveTo(290, 1);
  OpenProgress(10000);
  ASSERT_EQ(ProgressTotal, 10000u);
  // 290 - 5 = 285, a row that does not fit in 8 bits, where it would become 29.
  EXPECT_EQ(ProgressTop, 285);
  EXPECT_EQ(tall.Screen().At(285, 15).ch, 201);
  UpdateProgress(5000);
  EXPECT_EQ(tall.Screen().At(286, 45).ch, '5');
  CloseProgress();
  std::vector<Cell> end;
  tall.SaveRect(1, 1, 300, 80, end);
  EXPECT_EQ(end, start);
}

TEST_F(ProgressTest, PercentageAndBar) {
  struct Case {
    std::uint32_t total;
    std::uint32_t position;
    const char* percent;
    int filled;
  };
  // The percentage is cut, not rounded, and the bar has half as many cells, rounded up: 199 of
  // 10000 gives 1 % and one cell, 300 gives 3 % and two cells, and 75 % gives 38 cells.
  const Case cases[] = {
      {10000, 0, "  0", 0},
      {10000, 100, "  1", 1},
      {10000, 199, "  1", 1},
      {10000, 300, "  3", 2},
      {10000, 5000, " 50", 25},
      {10000, 5100, " 51", 26},
      {10000, 9800, " 98", 49},
      {10000, 9900, " 99", 50},
      {10000, 10000, "100", 50},
      {10000, 4000000, "100", 50},        // past the total
      {100000000, 99000000, " 99", 50},   // position * 100 is beyond 32 bits
      {4000000000u, 3000000000u, " 75", 38},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + " " + std::to_string(c.position));
    con.MoveTo(10, 1);
    OpenProgress(c.total);
    ASSERT_NE(ProgressTotal, 0u);
    EXPECT_EQ(Percent(), "   ");  // blank until the first update
    UpdateProgress(c.position);
    EXPECT_EQ(Percent(), c.percent);
    for (int col = 44; col <= 46; ++col) EXPECT_EQ(At(ProgressTop + 1, col).attr, 31);
    EXPECT_EQ(At(ProgressTop + 1, 47).ch, '%');
    EXPECT_EQ(FilledCells(), c.filled);
    EXPECT_TRUE(BarIsContiguous());
    CloseProgress();
  }
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(ProgressTest, UpdatesCanGoBack) {
  con.MoveTo(10, 1);
  OpenProgress(10000);
  UpdateProgress(9000);
  // Each update redraws the whole bar, so going from 90 % to 20 % turns cells 11 to 45 back to
  // empty.
  UpdateProgress(2000);
  EXPECT_EQ(Percent(), " 20");
  EXPECT_EQ(FilledCells(), 10);
}

TEST_F(ProgressTest, ReopeningPutsTheFirstWindowBack) {
  con.MoveTo(10, 1);
  OpenProgress(10000);
  UpdateProgress(5000);
  con.MoveTo(19, 1);
  OpenProgress(20000);
  EXPECT_EQ(ProgressTop, 21);
  EXPECT_EQ(ProgressTotal, 20000u);
  // Checked while the second window is still open: the first one, on rows 12 to 15, has to go at
  // the reopening, because there is only one save area.
  EXPECT_EQ(At(12, 15), before[11 * 80 + 14]);
  CloseProgress();
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(ProgressTest, FirstMessageRemovesTheWindow) {
  con.MoveTo(10, 1);
  OpenProgress(10000);
  UpdateProgress(3000);
  ShowWarning("W");
  EXPECT_EQ(ProgressTotal, 0u);
  UpdateProgress(6000);  // updates after the removal do nothing
  // Outside the warning's own row everything must match the old screen. The cursor never left (10,
  // 1), so W stands at index 9 * 80 and the rest of that row is cleared in the normal colour.
  std::vector<Cell> expected = before;
  expected[9 * 80 + 0] = Cell{'W', 14};
  for (int c = 2; c <= 80; ++c) expected[9 * 80 + c - 1] = Cell{' ', 7};
  EXPECT_EQ(Snapshot(), expected);
}

TEST_F(ProgressTest, RedirectedListingKeepsTheWindow) {
  con.MoveTo(10, 1);
  OpenProgress(10000);
  StdoutRedirected = 1;
  ::testing::internal::CaptureStdout();
  // Redirected, the line goes to standard output and not to the console, so the window has no
  // reason to go.
  ShowListLine("listing\n");
  platform::FinishOutput();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "listing\n");
  StdoutRedirected = 0;
  EXPECT_EQ(ProgressTotal, 10000u);
}

// A console that serves breaks whenever it writes a rectangle, as the
// terminal console does when it hands its output on.
class BreakServingConsole : public platform::TestConsole {
 public:
  bool RestoreRect(int top, int left, int bottom, int right, const std::vector<Cell>& cells) override {
    const bool done = TestConsole::RestoreRect(top, left, bottom, right, cells);
    // This runs while the progress functions still hold breaks back, so a break raised earlier
    // must wait here until the whole operation is done.
    platform::ServiceBreaks();
    return done;
  }
};

// Guards a break that lands while the window is drawn, updated or taken
// away: its warning takes the window away, and nothing of it may be drawn
// after that.
TEST_F(ProgressTest, ABreakWhileTheWindowIsDrawnLeavesNoPieceOfIt) {
  BreakServingConsole serving;
  platform::SetConsole(&serving);
  StartBreakHandling();
  for (const int step : {0, 1, 2}) {
    SCOPED_TRACE(step);
    // Each pass needs its break to be the first one, since the warning announces that another
    // would abort.
    BreakPending = 0;
    serving.MoveTo(10, 30);
    // The signal is raised just before the call, so it is already waiting when the first rectangle
    // is written. Once the warning has closed the window, the remaining calls of the pass find a
    // total of 0 and do nothing.
    if (step == 0) std::raise(SIGINT);  // during the drawing of the window
    OpenProgress(100000);
    if (step == 1) std::raise(SIGINT);  // during an update
    UpdateProgress(50000);
    if (step == 2) std::raise(SIGINT);  // during the taking away
    CloseProgress();
    EXPECT_EQ(BreakPending, 1);
    EXPECT_EQ(ProgressTotal, 0u);
    // With the cursor on row 10 the window stood on rows 12 to 15; a cell there still in attribute
    // 31 would be a leftover piece.
    for (int r = 12; r <= 15; ++r)
      for (int c = 15; c <= 68; ++c) ASSERT_NE(serving.Screen().At(r, c).attr, 31) << r << "," << c;
    EXPECT_TRUE(serving.WindowsPutBack());
  }
  EXPECT_NE(serving.Transcript().find("Press <BREAK> again to abort\n"), std::string::npos);
  // The fixture does not reset the count, so a later test would otherwise start with a break
  // pending.
  BreakPending = 0;
}

TEST_F(ProgressTest, PromptAndExitRoutineRemoveTheWindow) {
  con.MoveTo(10, 1);
  OpenProgress(10000);
  con.SetKeys("\n");
  AskOption("~Ok? ");
  EXPECT_EQ(ProgressTotal, 0u);
  EXPECT_EQ(At(12, 15), before[11 * 80 + 14]);

  // From row 5 the window opens at row 7, so its top left corner is before[6 * 80 + 14].
  con.MoveTo(5, 1);
  OpenProgress(10000);
  Settings.messageLevel = kLevelAll;
  AbnormalExit();
  EXPECT_EQ(ProgressTotal, 0u);
  EXPECT_EQ(At(7, 15), before[6 * 80 + 14]);
}

}  // namespace
}  // namespace qkyt
