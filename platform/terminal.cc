#include "platform/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/break_service.h"
#include "platform/system.h"

namespace qkyt::platform {
namespace {

// The mode to put back and the raw mode in use; written before raw mode is
// switched on, read by the exit routine and the signal handlers.
struct SavedTerminal {
  termios mode{};
  termios raw{};
  int fd = -1;
  volatile sig_atomic_t active = 0;
  volatile sig_atomic_t colour = 0;
};
SavedTerminal saved;

// Signals that end the process by default: the terminal is put back first.
// SIGINT is among them until the break key handler replaces it; SIGABRT
// (an uncaught exception, a failed check) and the faults end a run too.
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGINT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

extern "C" void OnFatalSignal(int sig) {
  RestoreTerminal();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void InstallHandler(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

// Ctrl-Z: the shell gets its terminal mode back while the program is
// stopped, and raw mode returns when it goes on.
extern "C" void OnStop(int) {
  const int savedErrno = errno;
  const bool wasRaw = saved.active != 0;
  if (wasRaw) tcsetattr(saved.fd, TCSANOW, &saved.mode);
  std::signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  std::raise(SIGTSTP);  // stops here until SIGCONT
  InstallHandler(SIGTSTP, OnStop);
  if (wasRaw) tcsetattr(saved.fd, TCSANOW, &saved.raw);
  errno = savedErrno;
}

bool DefaultAction(int sig) {
  struct sigaction old {};
  sigaction(sig, nullptr, &old);
  return old.sa_handler == SIG_DFL;
}

long long MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

bool EnterRawMode(int fd) {
  if (saved.active || !isatty(fd)) return false;
  termios mode{};
  if (tcgetattr(fd, &mode) != 0) return false;
  saved.mode = mode;
  saved.fd = fd;
  mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
  // Ctrl-C stays a signal, and the output already written stays too: by
  // default the terminal drops it on an interrupt, which could leave half a
  // window drawn or half taken away.
  mode.c_lflag |= ISIG | NOFLSH;
  mode.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON));
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  saved.raw = mode;
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    // A disposition chosen by someone else (an ignored hang-up, the break
    // key handler) stays.
    for (int sig : kFatalSignals)
      if (DefaultAction(sig)) InstallHandler(sig, OnFatalSignal);
    if (DefaultAction(SIGTSTP)) InstallHandler(SIGTSTP, OnStop);
  }
  saved.active = 1;
  // Keys typed before stay readable.
  if (tcsetattr(fd, TCSANOW, &mode) != 0) {
    saved.active = 0;
    return false;
  }
  return true;
}

void NoteColourUsed() { saved.colour = 1; }

void ReassertRawMode() {
  if (!saved.active) return;
  termios now{};
  if (tcgetattr(saved.fd, &now) != 0) return;
  if (now.c_lflag != saved.raw.c_lflag || now.c_iflag != saved.raw.c_iflag) tcsetattr(saved.fd, TCSANOW, &saved.raw);
}

void RestoreTerminal() {
  if (saved.colour) {
    static constexpr char kReset[] = "\x1b[0m";
    ssize_t ignored = write(STDERR_FILENO, kReset, sizeof kReset - 1);
    (void)ignored;
    saved.colour = 0;
  }
  if (!saved.active) return;
  saved.active = 0;
  // Keys the program did not read are dropped rather than handed to the shell.
  tcsetattr(saved.fd, TCSAFLUSH, &saved.mode);
}

bool TerminalSize(int fd, int& rows, int& cols) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  rows = ws.ws_row;
  cols = ws.ws_col;
  return true;
}

bool WriteAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

int ReadByte(int fd, int timeoutMs) {
  const long long deadline = timeoutMs < 0 ? 0 : MonotonicMs() + timeoutMs;
  for (;;) {
    int wait = -1;
    if (timeoutMs >= 0) {
      const long long left = deadline - MonotonicMs();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    // Breaks are served here, before each wait, with the break signal held
    // back from the check of the count until the wait itself lets it in: a
    // break that lands between the two would otherwise wait for the next key.
    sigset_t breakOnly, before;
    sigemptyset(&breakOnly);
    sigaddset(&breakOnly, SIGINT);
    pthread_sigmask(SIG_BLOCK, &breakOnly, &before);
    if (BreaksToServe()) {
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      ServiceBreaks();
      continue;
    }
    timespec limit{wait / 1000, static_cast<long>(wait % 1000) * 1000000L};
    pollfd p{fd, POLLIN, 0};
    const int r = ppoll(&p, 1, wait < 0 ? nullptr : &limit, &before);
    const int pollError = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = pollError;
    if (r < 0) {
      if (errno == EINTR) {
        // A break (served above), or the program went on after a stop (the
        // shell may have set its own mode meanwhile).
        ReassertRawMode();
        continue;
      }
      return kReadEnded;
    }
    if (r == 0) return kReadTimedOut;
    unsigned char b = 0;
    const ssize_t n = read(fd, &b, 1);
    if (n == 1) return b;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return kReadEnded;
  }
}

bool QueryCursorOnOwnTerminal(int outFd, int timeoutMs, int& row, int& col) {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  termios mode{};
  bool found = false;
  if (tcgetattr(fd, &mode) == 0) {
    termios quiet = mode;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &quiet) == 0) {
      std::string ignored;
      found = QueryCursor(outFd, fd, timeoutMs, row, col, ignored);
      tcsetattr(fd, TCSANOW, &mode);
    }
  }
  close(fd);
  return found;
}

namespace {

// A count of 1 to 9999 at the front of text, taken off it; 0 when there is none.
int TakeCount(std::string_view& text) {
  int n = 0;
  std::size_t used = 0;
  while (used < text.size() && used < 4 && text[used] >= '0' && text[used] <= '9') n = n * 10 + (text[used++] - '0');
  if (used == text.size() || (text[used] >= '0' && text[used] <= '9')) return 0;  // too long, or nothing follows
  text.remove_prefix(used);
  return n;
}

}  // namespace

bool ParseCursorReport(std::string_view reply, int& row, int& col) {
  if (reply.substr(0, 2) != "\x1b[") return false;
  reply.remove_prefix(2);
  const int r = TakeCount(reply);
  if (r == 0 || reply.empty() || reply.front() != ';') return false;
  reply.remove_prefix(1);
  const int c = TakeCount(reply);
  if (c == 0 || reply != "R") return false;
  row = r;
  col = c;
  return true;
}

bool QueryCursor(int outFd, int inFd, int timeoutMs, int& row, int& col, std::string& typeAhead) {
  static constexpr char kAsk[] = "\x1b[6n";
  if (!WriteAll(outFd, kAsk, sizeof kAsk - 1)) return false;
  const long long deadline = MonotonicMs() + timeoutMs;
  std::string reply;
  for (;;) {
    const long long left = deadline - MonotonicMs();
    if (left <= 0) break;
    const int b = ReadByte(inFd, static_cast<int>(left));
    if (b < 0) break;
    if (reply.empty() && b != 0x1b) {
      typeAhead.push_back(static_cast<char>(b));
      continue;
    }
    reply.push_back(static_cast<char>(b));
    if (reply.size() == 2 && reply[1] != '[') {
      typeAhead += reply;
      reply.clear();
      continue;
    }
    if (b == 'R') {
      if (ParseCursorReport(reply, row, col)) return true;
      typeAhead += reply;
      return false;
    }
    if (reply.size() > 16) {
      typeAhead += reply;
      reply.clear();
    }
  }
  typeAhead += reply;
  return false;
}

}  // namespace qkyt::platform
