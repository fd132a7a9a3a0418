#include "console/prompts.h"

#include <gtest/gtest.h>

#include <string>

#include "archive/archive.h"
#include "console/messages.h"
#include "console/progress.h"
#include "testing/test_console.h"
#include "runstate/settings.h"

namespace qkyt {
namespace {

using platform::Cell;

class PromptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings = RunSettings{};
    SetConsoleColours();
    // A 1 left over from another test would make the next OnBreak end the test process.
    BreakPending = 0;
    currentArchive = nullptr;
    platform::SetConsole(&con);
  }
  void TearDown() override {
    CloseProgress();
    platform::SetConsole(nullptr);
    Settings = RunSettings{};
    BreakPending = 0;
    currentArchive = nullptr;
  }
  platform::TestConsole con;
};

struct AskCase {
  const char* name;
  std::string text;
  std::string keys;
  int option;
  // Counts raw reads, so an extended key counts twice: its 0 and its scan code.
  std::size_t keysRead;
  std::string transcript;
};

// Failure messages then show the case name instead of the structure's bytes.
void PrintTo(const AskCase& c, std::ostream* os) { *os << c.name; }

class AskOptionTest : public PromptsTest, public ::testing::WithParamInterface<AskCase> {};

TEST_P(AskOptionTest, AnswersFromKeys) {
  const AskCase& c = GetParam();
  con.SetKeys(c.keys);
  EXPECT_EQ(AskOption(c.text), c.option);
  EXPECT_EQ(con.KeysRead(), c.keysRead);
  EXPECT_EQ(con.Transcript(), c.transcript);
  // Hot keys switch to the highlight colour, so this catches a question that leaves it on.
  EXPECT_EQ(con.Screen().Attr(), ColorNormal);
}

const std::string kContinue = "~Continue or ~Quit? ";
const std::string kShown = "(C)ontinue or (Q)uit? ";
// Answered with Enter, the line ends at the question mark: the plain
// transcript ends no line in blanks.
const std::string kShownBare = "(C)ontinue or (Q)uit?";

// 78 marks of A, then Y as the 79th key, then a 80th mark that is dropped.
std::string TooManyKeys() {
  std::string text;
  for (int i = 0; i < 78; ++i) text += "~A";
  return text + "~Y~Z";
}
// Z stands without brackets because the list already holds 79 keys; Y, the last one, has position
// 78.
std::string TooManyShown() {
  std::string text;
  for (int i = 0; i < 78; ++i) text += "(A)";
  return text + "(Y)Z";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, AskOptionTest,
    ::testing::Values(
        AskCase{"EnterIsOptionZero", kContinue, "\n", 0, 1, kShownBare + "\n"},
        AskCase{"EndOfInputIsEnter", kContinue, "", 0, 1, kShownBare + "\n"},
        AskCase{"HotKeyEchoedInCapitals", kContinue, "q", 1, 1, kShown + "Q\n"},
        AskCase{"FirstHotKey", kContinue, "C", 0, 1, kShown + "C\n"},
        AskCase{"OtherKeysIgnored", kContinue, "xz\x1b q", 1, 5, kShown + "Q\n"},
        AskCase{"ScanCodeOfExtendedKeyDiscarded", kContinue, std::string("\0Qc", 3), 0, 3, kShown + "C\n"},
        AskCase{"NoHotKeysAnyKeyIsZero", "Press a key", "x", 0, 1, "Press a key\n"},
        AskCase{"NoHotKeysExtendedKeysNeverDecide", "Press a key", std::string("\0;\0Hx", 5), 0, 5, "Press a key\n"},
        AskCase{"LetterListedTwiceFirstWins", "~Alpha ~aleph ~Beta", "a", 0, 1, "(A)lpha (a)leph (B)etaA\n"},
        AskCase{"ThirdOption", "~Alpha ~aleph ~Beta", "xb", 2, 2, "(A)lpha (a)leph (B)etaB\n"},
        AskCase{"LineEndInText", "\nFile already exists! ~Cancel, ~Rename, or ~Overwrite? ", "o", 2, 1,
                "\nFile already exists! (C)ancel, (R)ename, or (O)verwrite? O\n"},
        AskCase{"TildeAtTheEndShowsNothing", "Go~", "x", 0, 1, "Go\n"},
        AskCase{"NoTabExpansion", "a\t~b", "b", 0, 1, "a\xE2\x97\x8B(b)B\n"},
        AskCase{"SeventyNineKeysAtMost", TooManyKeys(), "zy", 78, 2, TooManyShown() + "Y\n"}),
    [](const ::testing::TestParamInfo<AskCase>& info) { return std::string(info.param.name); });

TEST_F(PromptsTest, HotKeysAreHighlighted) {
  con.SetKeys("q");
  AskOption(kContinue);
  const auto& screen = con.Screen();
  EXPECT_EQ(screen.At(1, 1), (Cell{'(', 15}));
  EXPECT_EQ(screen.At(1, 2), (Cell{'C', 15}));
  EXPECT_EQ(screen.At(1, 3), (Cell{')', 15}));
  EXPECT_EQ(screen.At(1, 4), (Cell{'o', 7}));
  EXPECT_EQ(screen.At(1, 15), (Cell{'(', 15}));
  EXPECT_EQ(screen.At(1, 16), (Cell{'Q', 15}));
  // The shown text takes 22 columns, so the echo lands in column 23.
  EXPECT_EQ(screen.At(1, 23), (Cell{'Q', 7}));  // the echo
}

TEST_F(PromptsTest, BelowWarningsNothingIsShownNorRead) {
  for (MessageLevel level : {kLevelErrors, kLevelNone}) {
    Settings.messageLevel = level;
    con.SetKeys("q");
    EXPECT_EQ(AskOption(kContinue), 0);
    // The key stays unread: the question returns before it touches the console.
    EXPECT_EQ(con.KeysRead(), 0u);
    EXPECT_EQ(con.Transcript(), "");
  }
  Settings.messageLevel = kLevelWarnings;
  con.SetKeys("q");
  EXPECT_EQ(AskOption(kContinue), 1);
}

TEST_F(PromptsTest, FirstBreakWarnsAndResumes) {
  EXPECT_EQ(OnBreak(), 1);
  EXPECT_EQ(BreakPending, 1);
  EXPECT_EQ(con.Transcript(), "Press <BREAK> again to abort\n");
  EXPECT_EQ(con.Screen().At(1, 1), (Cell{'P', 14}));
}

// The warning comes whenever the break is served, often in the middle of a
// line: it stands on a line of its own, and the line end the interrupted
// line was to get is not written a second time.
TEST_F(PromptsTest, TheBreakWarningStandsOnALineOfItsOwn) {
  ShowInfo("Extracting: HUGE.BIN  To: HUGE.BIN");
  OnBreak();
  ShowInfo("\n");
  ShowInfo("\n");  // only the first line end was the interrupted line's
  ShowInfo("next\n");
  EXPECT_EQ(con.Transcript(), "Extracting: HUGE.BIN  To: HUGE.BIN\nPress <BREAK> again to abort\n\nnext\n");
  EXPECT_EQ(con.Screen().At(2, 1), (Cell{'P', 14}));
  // A text that does not start with a line end is written whole.
  con.ClearTranscript();
  BreakPending = 0;
  ShowInfo("Viewing:    A");
  OnBreak();
  ShowInfo("text\n");
  EXPECT_EQ(con.Transcript(), "Viewing:    A\nPress <BREAK> again to abort\ntext\n");
  // While a question waits for its key, the answer's own line end ends the
  // answer: the next line end is written as usual.
  con.ClearTranscript();
  BreakPending = 0;
  ShowInfo("Ask: ");
  OnBreak();
  con.SetKeys("y");
  AskOption("~Yes");
  ShowInfo("\nafter\n");
  EXPECT_EQ(con.Transcript(), "Ask:\nPress <BREAK> again to abort\n(Y)esY\n\nafter\n");
}

TEST_F(PromptsTest, FirstBreakBelowWarningsIsSilent) {
  Settings.messageLevel = kLevelErrors;
  EXPECT_EQ(OnBreak(), 1);
  // The flag is raised even though the warning is suppressed, so a second break still aborts.
  EXPECT_EQ(BreakPending, 1);
  EXPECT_EQ(con.Transcript(), "");
}

TEST_F(PromptsTest, ExitWithoutArchiveWritesOneLineEnd) {
  AbnormalExit();
  // This line end comes from RestoreBreakState as an information message, which is why level
  // Warnings drops it below.
  EXPECT_EQ(con.Transcript(), "\n");
  con.ClearTranscript();
  Settings.messageLevel = kLevelWarnings;
  AbnormalExit();
  EXPECT_EQ(con.Transcript(), "");
}

TEST_F(PromptsTest, ExitClosesAndReportsAnOpenArchive) {
  currentArchive = NewArchiveHandle();
  ASSERT_NE(currentArchive, nullptr);
  AbnormalExit();
  EXPECT_EQ(currentArchive, nullptr);
  // The close status text brings its own leading blank, hence two after the colon. Of the two
  // final line ends, one closes the report and one is RestoreBreakState's.
  EXPECT_EQ(con.Transcript(), "\nABNORMAL TERMINATION- KYT file is read-only.  Close status:  (0100) OK\n\n");
}

// Below level All the line ends are not shown as information, yet the
// report's line is ended, once; at level None nothing is written.
TEST_F(PromptsTest, ExitReportEndsItsLineAtEveryLevel) {
  const std::pair<MessageLevel, const char*> cases[] = {
      {kLevelAll, "\nABNORMAL TERMINATION- KYT file is read-only.  Close status:  (0100) OK\n\n"},
      {kLevelWarnings, "\nABNORMAL TERMINATION- KYT file is read-only.  Close status:  (0100) OK\n"},
      {kLevelErrors, ""},
      {kLevelNone, ""},
  };
  for (const auto& [level, text] : cases) {
    SCOPED_TRACE(static_cast<int>(level));
    platform::TestConsole console;
    platform::SetConsole(&console);
    Settings.messageLevel = level;
    currentArchive = NewArchiveHandle();
    AbnormalExit();
    EXPECT_EQ(console.Transcript(), text);
  }
  platform::SetConsole(&con);
}

// An error left open on its row at level Errors is ended at the exit.
TEST_F(PromptsTest, ExitEndsARowLeftOpenBelowLevelAll) {
  Settings.messageLevel = kLevelErrors;
  ShowError("Bad table");
  AbnormalExit();
  EXPECT_EQ(con.Transcript(), "Bad table\n");
}

// An abort must not read as a success to a script: 130, the shell's code for
// a program ended by SIGINT. The second break ends the program as every end
// does, by EndProgram: the archive is left open for the exit routine, which
// reports and closes it; a break while the program is on its way out
// changes nothing.
TEST_F(PromptsTest, SecondBreakEndsTheProgramByItsOneExitPath) {
  ResetRunState();
  currentArchive = NewArchiveHandle();
  ASSERT_NE(currentArchive, nullptr);
  BreakPending = 1;
  int code = -1;
  try {
    OnBreak();
  } catch (const ProgramEnd& end) {
    code = end.code;
  }
  EXPECT_EQ(code, 130);
  EXPECT_NE(currentArchive, nullptr);
  EXPECT_EQ(OnBreak(), 1);  // a third break, on the way out
  AbnormalExit();
  EXPECT_EQ(currentArchive, nullptr);
  EXPECT_EQ(con.Transcript(), "\nABNORMAL TERMINATION- KYT file is read-only.  Close status:  (0100) OK\n\n");
  ResetRunState();
}

}  // namespace
}  // namespace qkyt
