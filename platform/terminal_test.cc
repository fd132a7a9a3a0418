#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qkyt::platform {
namespace {

// The cursor report is read strictly: the escape, two counts of 1 to 9999
// and the final R, nothing more.
TEST(ParseCursorReport, TakesOnlyAWholeReport) {
  struct Case {
    const char* reply;
    bool ok;
    int row, col;
  };
  const Case cases[] = {
      {"\x1b[24;80R", true, 24, 80},    {"\x1b[1;1R", true, 1, 1},
      {"\x1b[0012;0003R", true, 12, 3}, {"\x1b[9999;9999R", true, 9999, 9999},
      {"\x1b[0;5R", false, 0, 0},       {"\x1b[5;0R", false, 0, 0},
      {"\x1b[10000;1R", false, 0, 0},   {"\x1b[;5R", false, 0, 0},
      {"\x1b[5R", false, 0, 0},         {"\x1b[5;6", false, 0, 0},
      {"\x1b[5;6Rx", false, 0, 0},      {"\x1b[-5;6R", false, 0, 0},
      {"\x1b[ 5;6R", false, 0, 0},      {"[5;6R", false, 0, 0},
      {"\x1bO5;6R", false, 0, 0},       {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    std::string shown(c.reply);
    if (!shown.empty() && shown[0] == '\x1b') shown.replace(0, 1, "ESC");
    SCOPED_TRACE(shown);
    int row = -1, col = -1;
    EXPECT_EQ(ParseCursorReport(c.reply, row, col), c.ok);
    if (c.ok) {
      EXPECT_EQ(row, c.row);
      EXPECT_EQ(col, c.col);
    } else {
      EXPECT_EQ(row, -1);  // untouched
      EXPECT_EQ(col, -1);
    }
  }
}

// A pseudo-terminal in its normal (line) mode; the child of a test opens
// its terminal side, switches raw mode on and ends in some way.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (name != nullptr) slaveName_ = name;
  }
  ~PseudoTerminal() {
    if (master_ >= 0) close(master_);
  }
  bool Ready() const { return !slaveName_.empty(); }
  const std::string& SlaveName() const { return slaveName_; }
  // The local mode flags of the terminal side now.
  tcflag_t LocalFlags() const {
    const int fd = open(slaveName_.c_str(), O_RDWR | O_NOCTTY);
    termios mode{};
    if (fd >= 0) {
      tcgetattr(fd, &mode);
      close(fd);
    }
    return mode.c_lflag;
  }

 private:
  int master_ = -1;
  std::string slaveName_;
};

// Runs end in a child that has raw mode on; returns its wait status.
int EndInRawMode(const PseudoTerminal& pty, void (*end)()) {
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const int fd = open(pty.SlaveName().c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0 || !EnterRawMode(fd)) _exit(100);
    termios mode{};
    tcgetattr(fd, &mode);
    if ((mode.c_lflag & (ICANON | ECHO)) != 0) _exit(101);
    end();
    _exit(102);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

void Abort() { std::abort(); }
void Exit() { std::exit(3); }
void Terminate() { raise(SIGTERM); }

// Guards the ways out that do not pass the exit routines: the keyboard mode
// is put back when the program ends by abort (an uncaught exception or a
// failed check) as it is by exit and by a termination signal.
TEST(TerminalTest, NormalModeComesBackOnEveryWayOut) {
  struct Case {
    const char* name;
    void (*end)();
    bool signalled;
    int code;  // exit code or signal
  };
  const Case cases[] = {
      {"exit", Exit, false, 3},
      {"SIGTERM", Terminate, true, SIGTERM},
      {"abort", Abort, true, SIGABRT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PseudoTerminal pty;
    ASSERT_TRUE(pty.Ready());
    ASSERT_NE(pty.LocalFlags() & ECHO, 0u);
    const int status = EndInRawMode(pty, c.end);
    if (c.signalled) {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.code);
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), c.code);
    }
    const tcflag_t flags = pty.LocalFlags();
    EXPECT_NE(flags & ICANON, 0u);
    EXPECT_NE(flags & ECHO, 0u);
  }
}

}  // namespace
}  // namespace qkyt::platform
