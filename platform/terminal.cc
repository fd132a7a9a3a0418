#include "platform/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/system.h"

namespace qkyt::platform {
namespace {

// The mode to put back; written before raw mode is switched on, read by
// the exit routine and the fatal-signal handler.
struct SavedTerminal {
  termios mode{};
  int fd = -1;
  volatile sig_atomic_t active = 0;
  volatile sig_atomic_t colour = 0;
};
SavedTerminal saved;

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT};

extern "C" void OnFatalSignal(int sig) {
  RestoreTerminal();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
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
  mode.c_lflag |= ISIG;
  mode.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON));
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    for (int sig : kFatalSignals) {
      struct sigaction old {};
      sigaction(sig, nullptr, &old);
      if (old.sa_handler == SIG_IGN) continue;  // keep an ignored hang-up ignored
      struct sigaction sa {};
      sa.sa_handler = OnFatalSignal;
      sigemptyset(&sa.sa_mask);
      sigaction(sig, &sa, nullptr);
    }
  }
  saved.active = 1;
  if (tcsetattr(fd, TCSAFLUSH, &mode) != 0) {
    saved.active = 0;
    return false;
  }
  return true;
}

void NoteColourUsed() { saved.colour = 1; }

void RestoreTerminal() {
  if (saved.colour) {
    static constexpr char kReset[] = "\x1b[0m";
    ssize_t ignored = write(STDERR_FILENO, kReset, sizeof kReset - 1);
    (void)ignored;
    saved.colour = 0;
  }
  if (!saved.active) return;
  saved.active = 0;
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
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, wait);
    if (r < 0) {
      if (errno == EINTR) {
        ServiceBreaks();
        continue;
      }
      return kReadEnded;
    }
    if (r == 0) return kReadTimedOut;
    unsigned char b = 0;
    const ssize_t n = read(fd, &b, 1);
    if (n == 1) return b;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      if (errno == EINTR) ServiceBreaks();
      continue;
    }
    return kReadEnded;
  }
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
      int r = 0, c = 0;
      if (std::sscanf(reply.c_str(), "\x1b[%d;%dR", &r, &c) == 2 && r > 0 && c > 0) {
        row = r;
        col = c;
        return true;
      }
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
