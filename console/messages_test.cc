#include "console/messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/real_console.h"
#include "testing/test_console.h"
#include "runstate/settings.h"

namespace qkyt {
namespace {

using platform::Cell;

// Everything written to standard output while fn runs.
std::string StdoutOf(const std::function<void()>& fn) {
  ::testing::internal::CaptureStdout();
  fn();
  platform::FinishOutput();
  return ::testing::internal::GetCapturedStdout();
}

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings = RunSettings{};
    SetConsoleColours();
    StdoutRedirected = 0;
    platform::SetConsole(&con);
  }
  void TearDown() override {
    platform::SetConsole(nullptr);
    Settings = RunSettings{};
    StdoutRedirected = 0;
  }
  // Fills rows 1..rows with 'X' in attribute 0x20, cursor back at 1,1.
  void FillScreen(int rows) {
    con.SetAttr(0x20);
    for (int r = 1; r <= rows; ++r) {
      con.MoveTo(r, 1);
      for (int c = 1; c < 80; ++c) con.Put('X');
    }
    con.SetAttr(7);
    con.MoveTo(1, 1);
    con.ClearTranscript();
  }
  const Cell& At(int row, int col) const { return con.Screen().At(row, col); }

  platform::TestConsole con;
};

TEST_F(MessagesTest, LevelsDecideWhichClassesAppear) {
  struct Case {
    MessageLevel level;
    bool error, warning, info, infoColor;
  };
  const Case cases[] = {
      {kLevelAll, true, true, true, true},
      {kLevelWarnings, true, true, false, false},
      {kLevelErrors, true, false, false, false},
      {kLevelNone, false, false, false, false},
      {static_cast<MessageLevel>(5), true, true, true, false},  // ShowInfoColor wants exactly All
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.level));
    Settings.messageLevel = c.level;
    con.MoveTo(5, 7);
    con.SetAttr(0x42);
    con.ClearTranscript();
    ShowError("E");
    ShowWarning("W");
    ShowInfo("I");
    ShowInfoColor("C", 31);
    std::string expected;
    if (c.error) expected += "E";
    if (c.warning) expected += "W";
    if (c.info) expected += "I";
    if (c.infoColor) expected += "C";
    EXPECT_EQ(con.Transcript(), expected);
    if (expected.empty()) {
      // A suppressed message leaves cursor and attribute alone.
      EXPECT_EQ(con.Row(), 5);
      EXPECT_EQ(con.Col(), 7);
      EXPECT_EQ(con.Screen().Attr(), 0x42);
    } else {
      EXPECT_EQ(con.Screen().Attr(), ColorNormal);
    }
  }
}

TEST_F(MessagesTest, ListLineOnTheConsoleIsInformation) {
  for (MessageLevel level : {kLevelAll, kLevelWarnings, kLevelErrors, kLevelNone}) {
    SCOPED_TRACE(static_cast<int>(level));
    Settings.messageLevel = level;
    con.ClearTranscript();
    const std::string out = StdoutOf([] { ShowListLine("PATH=\n"); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(con.Transcript(), level == kLevelAll ? "PATH=\n" : "");
  }
}

TEST_F(MessagesTest, ListLineToRedirectedStdoutIgnoresTheLevel) {
  StdoutRedirected = 1;
  for (MessageLevel level : {kLevelAll, kLevelWarnings, kLevelErrors, kLevelNone}) {
    SCOPED_TRACE(static_cast<int>(level));
    Settings.messageLevel = level;
    con.ClearTranscript();
    const std::string out = StdoutOf([] {
      ShowListLine("PATH=A\\B\n");
      ShowListLine("\tx\n");
    });
    // Unchanged bytes: no CR added, no tab expanded.
    EXPECT_EQ(out, "PATH=A\\B\n\tx\n");
    EXPECT_EQ(con.Transcript(), "");
  }
}

TEST_F(MessagesTest, RedirectedListingCarriesBoxCharactersAsUtf8) {
  StdoutRedirected = 1;
  // A corner, a horizontal, a tee: the header's code page 437 bytes.
  const std::string out = StdoutOf([] { ShowListLine("\xDA\xC4\xC2 A\n"); });
  EXPECT_EQ(out, "\u250C\u2500\u252C A\n");
}

TEST_F(MessagesTest, ColouredLinesEndInTheNormalColour) {
  FillScreen(3);
  ShowError("AB\nCD\n");
  EXPECT_EQ(At(1, 1), (Cell{'A', 78}));
  EXPECT_EQ(At(1, 2), (Cell{'B', 78}));
  EXPECT_EQ(At(1, 3), (Cell{'X', 0x20}));  // a line end clears nothing
  EXPECT_EQ(At(2, 1), (Cell{'C', 78}));
  EXPECT_EQ(At(2, 2), (Cell{'D', 78}));
  EXPECT_EQ(At(2, 3), (Cell{'X', 0x20}));
  // The row after the message is cleared from column 1 in the normal colour.
  for (int c = 1; c <= 80; ++c) ASSERT_EQ(At(3, c), (Cell{' ', 7})) << c;
  EXPECT_EQ(con.Row(), 3);
  EXPECT_EQ(con.Col(), 1);
  EXPECT_EQ(con.Screen().Attr(), 7);
}

TEST_F(MessagesTest, WarningWithoutLineEndClearsTheRestOfItsRow) {
  FillScreen(2);
  ShowWarning("Hi");
  EXPECT_EQ(At(1, 1), (Cell{'H', 14}));
  EXPECT_EQ(At(1, 2), (Cell{'i', 14}));
  for (int c = 3; c <= 80; ++c) ASSERT_EQ(At(1, c), (Cell{' ', 7})) << c;
  EXPECT_EQ(At(2, 1), (Cell{'X', 0x20}));
  EXPECT_EQ(con.Col(), 3);
}

TEST_F(MessagesTest, NormalColourTextEndsWithoutClearing) {
  FillScreen(1);
  ShowInfo("ab");
  ShowInfoColor("c", 7);
  EXPECT_EQ(At(1, 3), (Cell{'c', 7}));
  EXPECT_EQ(At(1, 4), (Cell{'X', 0x20}));
}

TEST_F(MessagesTest, RowsScrolledInAtTheBottomAreNormal) {
  con.MoveTo(25, 1);
  ShowError("E\nF\n");
  // F's row came in through a line end written in the normal colour.
  EXPECT_EQ(At(24, 1), (Cell{'F', 78}));
  EXPECT_EQ(At(24, 2), (Cell{' ', 7}));
  EXPECT_EQ(At(24, 80), (Cell{' ', 7}));
  EXPECT_EQ(At(23, 1), (Cell{'E', 78}));
  EXPECT_EQ(At(23, 2), (Cell{' ', 7}));
}

TEST_F(MessagesTest, TabsGoToTheNextColumnOfSixteen) {
  struct Case {
    int from;
    int to;
  };
  const Case cases[] = {{1, 16}, {2, 16}, {15, 16}, {16, 32}, {31, 32}, {32, 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    con.MoveTo(3, c.from);
    ShowInfo("\tY");
    EXPECT_EQ(At(3, c.to).ch, 'Y');
    EXPECT_EQ(con.Col(), c.to + 1);
  }
  // A tab in a coloured text writes blanks in that colour.
  con.MoveTo(4, 1);
  ShowWarning("\tZ");
  EXPECT_EQ(At(4, 1), (Cell{' ', 14}));
  EXPECT_EQ(At(4, 15), (Cell{' ', 14}));
  EXPECT_EQ(At(4, 16), (Cell{'Z', 14}));
}

TEST_F(MessagesTest, TextEndsAtItsFirstNul) {
  ShowInfo(std::string_view("ab\0cd", 5));
  EXPECT_EQ(con.Transcript(), "ab");
}

TEST_F(MessagesTest, NamesAreHostTextWithLongNames) {
  EXPECT_EQ(NameCode(), TextCode::kCp437);
  Settings.longNames = false;
  EXPECT_EQ(NameCode(), TextCode::kCp437);
  EXPECT_EQ(ShownName("a\nb\t\xC3\xA9"), "a\nb\t\xC3\xA9");
  Settings.longNames = true;
  EXPECT_EQ(NameCode(), TextCode::kHost);
  // A name's own line feed and tab are symbols, never a line end or a column.
  EXPECT_EQ(ShownName("a\nb\t\xC3\xA9\x1b"), "a◙b○é←");
}

TEST_F(MessagesTest, HostTextShowsUtf8AndSymbolsForControls) {
  // LF and TAB act; CR, BS, BEL, ESC, C1 and a bidirectional override show
  // as symbols and move nothing.
  ShowInfo("caf\xC3\xA9\tx\r\b\a\x1b\xC2\x9B\xE2\x80\xAE\nnext", TextCode::kHost);
  EXPECT_EQ(con.Transcript(), "café           x♪◘•←┬¢ΓÇ«\nnext");
  EXPECT_EQ(At(1, 4), (Cell{0, 7, U'\u00e9'}));
  EXPECT_EQ(At(1, 16), (Cell{'x', 7}));
  EXPECT_EQ(con.Row(), 2);
  // The same bytes as code page 437 text, as without long names.
  con.ClearTranscript();
  ShowInfo("caf\xC3\xA9", TextCode::kCp437);
  EXPECT_EQ(con.Transcript(), "caf├⌐");
}

TEST_F(MessagesTest, RedirectedHostListLineIsUtf8WithSymbolsForControls) {
  StdoutRedirected = 1;
  const std::string host = StdoutOf([] { ShowListLine("PATH=\xC3\x9C\x1b\xC2\x85\xFF\tx\n", TextCode::kHost); });
  EXPECT_EQ(host, "PATH=Ü←┬à\u00A0\tx\n");
  const std::string bytes = StdoutOf([] { ShowListLine("PATH=\xC3\x9C\n"); });
  EXPECT_EQ(bytes, "PATH=├£\n");
}

TEST_F(MessagesTest, BareCarriageReturnPassesThrough) {
  ShowInfo("Skipping:   X");
  ShowInfo("                      \r");
  ShowInfo("Next");
  EXPECT_EQ(con.Screen().RowText(1), "Nextping:   X");
  EXPECT_EQ(con.Row(), 1);
}

struct ReadLineCase {
  const char* name;
  std::string keys;
  int size;
  int count;
  const char* line;
  int bells;
  const char* row;  // the screen row of the prompt afterwards
};

void PrintTo(const ReadLineCase& c, std::ostream* os) { *os << c.name; }

class ReadLineTest : public MessagesTest, public ::testing::WithParamInterface<ReadLineCase> {};

TEST_P(ReadLineTest, EditsAndLimits) {
  const ReadLineCase& c = GetParam();
  con.SetKeys(c.keys);
  std::string line = "old";
  int count = -1;
  const std::string out = StdoutOf([&] { count = ReadLine("Name? ", line, c.size); });
  EXPECT_EQ(count, c.count);
  EXPECT_EQ(line, c.line);
  EXPECT_EQ(out, std::string(c.bells, '\a'));
  EXPECT_EQ(con.Screen().RowText(1), c.row);
  EXPECT_EQ(con.Row(), 2);  // Enter wrote a line end
  EXPECT_EQ(con.Col(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ReadLineTest,
    ::testing::Values(
        ReadLineCase{"Plain", "abc\n", 80, 3, "abc", 0, "Name? abc"},
        ReadLineCase{"Empty", "\n", 80, 0, "", 0, "Name?"},
        ReadLineCase{"EndOfInputIsEnter", "ab", 80, 2, "ab", 0, "Name? ab"},
        ReadLineCase{"Backspace", "abc\b\bd\n", 80, 2, "ad", 0, "Name? ad"},
        ReadLineCase{"BackspaceOnEmptyIsSilent", "\b\bx\n", 80, 1, "x", 0, "Name? x"},
        ReadLineCase{"EscapeErasesAll", "abc\x1bxy\n", 80, 2, "xy", 0, "Name? xy"},
        ReadLineCase{"EscapeOnEmpty", "\x1b\n", 80, 0, "", 0, "Name?"},
        ReadLineCase{"SizeOneTakesNothing", "ab\n", 1, 0, "", 2, "Name?"},
        ReadLineCase{"FullBufferRings", "abcd\n", 3, 2, "ab", 2, "Name? ab"},
        ReadLineCase{"AccentedLetterRings", "\x82" "a\n", 80, 1, "a", 1, "Name? a"},
        ReadLineCase{"ControlCharacterRings", "\x01\x7f" "a\n", 80, 1, "a", 2, "Name? a"},
        ReadLineCase{"ExtendedKeysAreDropped", std::string("a\0Kb\n", 5), 80, 2, "ab", 0, "Name? ab"},
        ReadLineCase{"PrintableRange", " ~\n", 80, 2, " ~", 0, "Name?  ~"}),
    [](const ::testing::TestParamInfo<ReadLineCase>& info) { return std::string(info.param.name); });

TEST_F(MessagesTest, ReadLineBelowAllStillEchoes) {
  Settings.messageLevel = kLevelWarnings;
  con.SetKeys("new\n");
  std::string line;
  EXPECT_EQ(ReadLine("Name? ", line, 80), 3);
  EXPECT_EQ(line, "new");
  EXPECT_EQ(con.Transcript(), "new\n");
}

// A line the next text writes over: on a screen nothing of a longer old
// line is left beside the new one; on plain output each such line ends.
TEST_F(MessagesTest, ALineToBeWrittenOverIsClearedOnAScreenAndEndedOnPlainOutput) {
  ShowInfo("Skipping:   BIN\\BASHDOC\\RBASH.GZ");
  ShowInfoToLineStart("  ");
  EXPECT_EQ(con.Col(), 1);
  ShowInfo("Viewing:    BIN\\BASH");
  EXPECT_EQ(con.Screen().RowText(1), "Viewing:    BIN\\BASH");
  // The clearing is done once, by the first text after the line.
  ShowInfo(".1\n");
  EXPECT_EQ(con.Screen().RowText(1), "Viewing:    BIN\\BASH.1");

  con.SetHasScreen(false);
  con.ClearTranscript();
  ShowInfo("Skipping:   A");
  ShowInfoToLineStart("  ");
  ShowInfo("Skipping:   B");
  ShowInfoToLineStart("  ");
  EXPECT_EQ(con.Transcript(), "Skipping:   A\nSkipping:   B\n");  // no line ends in blanks

  // Silent below level All, like every information text.
  Settings.messageLevel = kLevelWarnings;
  con.ClearTranscript();
  ShowInfoToLineStart("  ");
  EXPECT_EQ(con.Transcript(), "");
}

}  // namespace
}  // namespace qkyt
