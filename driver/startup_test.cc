#include "driver/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "archive/archive.h"
#include "console/messages.h"
#include "console/prompts.h"
#include "platform/console.h"
#include "testing/test_console.h"

namespace qkyt {
namespace {

// Sets TZ for the life of the object (unset for none) and puts the old value back.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    if (tz) setenv("TZ", tz, 1); else unsetenv("TZ");
  }
  ~ScopedTz() {
    if (old_) setenv("TZ", old_->c_str(), 1); else unsetenv("TZ");
  }

 private:
  std::optional<std::string> old_;
};

TEST(FormatTime, LocalTimeByTheZoneRules) {
  struct Case {
    const char* tz;
    std::uint32_t seconds;
    const char* text;
  };
  const Case cases[] = {
      {"UTC0", 773327109, "07-04-94 13:05:09"},
      {"EST5EDT", 773341509, "07-04-94 13:05:09"},  // daylight time in July
      {"EST5EDT", 758635200, "01-15-94 07:00:00"},  // standard time in January
      {"CET-1CEST", 773319909, "07-04-94 13:05:09"},
      {"CET-1CEST", 758635200, "01-15-94 13:00:00"},
      {"NST3:30NDT", 758635200, "01-15-94 08:30:00"},
      {"EST5", 773341509, "07-04-94 12:05:09"},     // no daylight name: no daylight time
      {"EST5EDT", 765356399, "04-03-94 01:59:59"},    // first Sunday in April, just before 02:00
      {"EST5EDT", 765356400, "04-03-94 03:00:00"},
      {"EST5EDT", 783496799, "10-30-94 01:59:59"},    // last Sunday in October, still daylight
      {"EST5EDT", 783496800, "10-30-94 01:00:00"},
      {"EST5EDT", 513172800, "04-06-86 07:00:00"},    // before 1987 daylight starts late in April
      {"UTC0", 1136073599, "12-31-05 23:59:59"},
      {"EST5EDT", 0, "12-31-69 19:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tz ? c.tz : "(none)") + " " + std::to_string(c.seconds));
    ScopedTz tz(c.tz);
    const std::string text = FormatTime(c.seconds);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(text.size(), 17u);
  }
}

TEST(RunSettings, Defaults) {
  const RunSettings s;
  EXPECT_EQ(s.command, kCmdNone);
  EXPECT_EQ(s.overwrite, 0);
  EXPECT_EQ(s.pathFlags, 1);
  EXPECT_EQ(s.subdirectories, 1);
  EXPECT_FALSE(s.archiveName);
  EXPECT_FALSE(s.outPath);
  EXPECT_EQ(s.messageLevel, kLevelAll);
  EXPECT_EQ(s.printerWidth, 80);
  EXPECT_EQ(s.outputCharBits, 8);
}

// Start-up and exit run in a child process: they register the exit routine
// and install the break handler.
TEST(InitSettings, ResetsTheRunAndStartsTheConsole) {
  EXPECT_EXIT(
      {
        Settings.command = kCmdList;
        Settings.messageLevel = kLevelNone;
        Settings.outPath = "X";
        exitStatus = 0x1234;
        damagedData = true;
        ArchiveHandle forgotten;  // only the pointer is dropped
        currentArchive = &forgotten;
        ColorError = 1;
        const Status s = InitSettings();
        const bool ok = s == 0 && Settings.command == kCmdNone && Settings.messageLevel == kLevelAll &&
                        !Settings.outPath && exitStatus == 0 && !damagedData && currentArchive == nullptr && ColorError == 78 &&
                        ColorNormal == 7 && BreakPending == 0;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// As main does: the end of the program leaves through the exit path.
template <typename F>
[[noreturn]] void AsMain(F body) {
  try {
    body();
  } catch (const ProgramEnd& end) {
    std::exit(end.code);
  }
  std::exit(3);  // not reached: every body ends the program
}

TEST(EndProgram, ExitsWithTheLowByteThroughTheExitRoutines) {
  EXPECT_EXIT(AsMain([] {
                InitSettings();
                currentArchive = NewArchiveHandle();
                EndProgram(0x81FD);
              }),
              ::testing::ExitedWithCode(0xFD),
              "\nABNORMAL TERMINATION- KYT file is read-only\\.  Close status:  \\(0100\\) OK\n");
  EXPECT_EXIT(AsMain([] {
                InitSettings();
                EndProgram(0xFF00);
              }),
              ::testing::ExitedWithCode(0), "");
}

// In process the end is a value, and the exit routines run when asked.
TEST(EndProgram, InProcessThrowsTheCodeAndTheExitRoutinesCloseTheArchive) {
  platform::TestConsole console;
  platform::SetConsole(&console);
  currentArchive = NewArchiveHandle();
  int code = -1;
  try {
    EndProgram(0x81FD);
  } catch (const ProgramEnd& end) {
    code = end.code;
  }
  EXPECT_EQ(code, 0xFD);
  EXPECT_NE(currentArchive, nullptr);  // nothing ran yet
  RunExitRoutines();
  EXPECT_EQ(currentArchive, nullptr);
  EXPECT_NE(console.Transcript().find("ABNORMAL TERMINATION- KYT file is read-only.  Close status:  (0100) OK"),
            std::string::npos);
  platform::SetConsole(nullptr);
}

struct ExitCodeCase {
  const char* label;
  std::uint16_t status;
  bool damaged;
  bool unmatched;
  int code;
};

// Damaged data gives 254 and a name that selected nothing 252 only when no
// failure left a code of its own; neither is OR-ed into the status, where
// it would turn a failure into 255 or another code. Damaged data outranks
// an unmatched name.
TEST(ExitCodeOf, DamagedDataAndUnmatchedNamesOnlyWhenTheStatusGivesNoCode) {
  const ExitCodeCase cases[] = {
      {"clean run", 0, false, false, 0},
      {"damaged data alone", 0, true, false, 254},
      {"a failure's low byte wins", 0x8501, true, false, 1},
      {"Bad table wins", 253, true, false, 253},
      {"command line wins", 0xFFFF, true, false, 255},
      {"a status without a low byte", 0x8600, true, false, 254},
      {"a failure without damage", 0x840D, false, false, 13},
      {"an unmatched name alone", 0, false, true, 252},
      {"an unmatched name with a status without a low byte", 0x8600, false, true, 252},
      {"damaged data outranks an unmatched name", 0, true, true, 254},
      {"a failure outranks an unmatched name", 0x840B, false, true, 11},
      {"Bad table outranks an unmatched name", 253, false, true, 253},
  };
  for (const ExitCodeCase& c : cases) {
    SCOPED_TRACE(c.label);
    damagedData = c.damaged;
    unmatchedNames = c.unmatched;
    EXPECT_EQ(ExitCodeOf(c.status), c.code);
  }
  damagedData = false;
  unmatchedNames = false;
}

TEST(StartConsole, SetsTheRunWideDefaults) {
  platform::TestConsole con;
  platform::SetConsole(&con);
  EXPECT_EXIT(
      {
        Settings.printerWidth = 1;
        Settings.outputCharBits = 1;
        BreakPending = 1;
        const Status s = StartConsole();
        const bool ok = s == 0x0800 && ColorNormal == 7 && ColorHighlight == 15 && ColorError == 78 &&
                        ColorWarning == 14 && Settings.printerWidth == 80 && Settings.outputCharBits == 8 &&
                        BreakPending == 0;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  platform::SetConsole(nullptr);
}

}  // namespace
}  // namespace qkyt
