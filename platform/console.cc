#include "platform/console.h"

#include <cstdlib>
#include <memory>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ansi_console.h"
#include "platform/break_service.h"
#include "platform/keyboard.h"
#include "platform/output_charset.h"
#include "platform/plain_console.h"
#include "platform/real_console.h"
#include "platform/terminal.h"

namespace qkyt::platform {
namespace {

constexpr int kCursorReplyMs = 150;
constexpr std::size_t kStdoutFlushAt = 16384;

struct RealConsole {
  std::unique_ptr<Keyboard> keyboard;
  std::unique_ptr<Console> console;
  PlainConsole* plain = nullptr;  // set when the console is the plain one
};

RealConsole* real = nullptr;    // made once, never destroyed (see real_console.h)
Console* installed = nullptr;   // a test's console
std::string* stdoutBuffer = nullptr;

void FlushStdout();

// Standard output goes first: both may end up in the same file.
// The text is UTF-8; it leaves in the locale's character set.
void WriteConsoleBytes(std::string_view text) {
  FlushStdout();
  if (LocaleIsUtf8()) {
    WriteAll(STDERR_FILENO, text.data(), text.size());
    return;
  }
  const std::string shown = ForLocale(text);
  WriteAll(STDERR_FILENO, shown.data(), shown.size());
}

// A file, or a device that is no terminal (/dev/null), takes the text in
// blocks; a pipe, a socket or a dumb terminal may have a reader who
// watches it come, and gets it line by line.
bool NobodyWatches(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  return S_ISREG(st.st_mode) || (S_ISCHR(st.st_mode) && isatty(fd) == 0);
}

bool ColourWanted() {
  const char* noColour = std::getenv("NO_COLOR");
  return noColour == nullptr || noColour[0] == '\0';
}

// A terminal that declares itself dumb (TERM=dumb, as in an editor's shell
// window) has no cursor addressing and no colour: it gets the plain text.
bool DumbTerminal() {
  const char* term = std::getenv("TERM");
  return term != nullptr && std::string(term) == "dumb";
}

bool TerminalAnswers() {
  const char* term = std::getenv("TERM");
  return term != nullptr && std::string(term) != "dumb";
}

AnsiConsoleSetup TerminalSetup(Keyboard& keyboard) {
  AnsiConsoleSetup setup;
  int rows = 0, cols = 0;
  if (TerminalSize(STDERR_FILENO, rows, cols)) {
    setup.rows = rows;
    setup.cols = cols;
  }
  // Where the shell left the cursor; without an answer the bottom row, the
  // usual place of a prompt line, is assumed.
  setup.row = setup.rows;
  setup.col = 1;
  int row = 0, col = 0;
  bool found = false;
  if (TerminalAnswers() && keyboard.IsTerminal()) {
    std::string typeAhead;
    found = QueryCursor(STDERR_FILENO, STDIN_FILENO, kCursorReplyMs, row, col, typeAhead);
    keyboard.AddTypeAhead(typeAhead);
  } else if (TerminalAnswers()) {
    found = QueryCursorOnOwnTerminal(STDERR_FILENO, kCursorReplyMs, row, col);
  }
  if (found) {
    setup.row = row;
    setup.col = col;
  }
  setup.colour = ColourWanted();
  return setup;
}

RealConsole& MakeRealConsole() {
  auto* made = new RealConsole;
  made->keyboard = std::make_unique<Keyboard>(STDIN_FILENO);
  Keyboard* keys = made->keyboard.get();
  auto readKey = [keys] {
    FlushStdout();
    return keys->ReadKey();
  };
  if (isatty(STDERR_FILENO) && !DumbTerminal()) {
    const AnsiConsoleSetup setup = TerminalSetup(*keys);
    if (setup.colour) NoteColourUsed();
    made->console = std::make_unique<AnsiConsole>(setup, WriteConsoleBytes, readKey);
  } else {
    auto plain = std::make_unique<PlainConsole>(WriteConsoleBytes, readKey, NobodyWatches(STDERR_FILENO));
    made->plain = plain.get();
    made->console = std::move(plain);
  }
  real = made;
  return *made;
}

void FlushStdout() {
  if (stdoutBuffer == nullptr || stdoutBuffer->empty()) return;
  WriteAll(STDOUT_FILENO, stdoutBuffer->data(), stdoutBuffer->size());
  stdoutBuffer->clear();
}

extern "C" void FinishAtExit() {
  EndBreakService();
  FinishOutput();
}

// Registered before main runs, so that it runs after every exit routine the
// program registers (those may still write to the console).
const bool kFinishRegistered = std::atexit(FinishAtExit) == 0;

}  // namespace

void FinishOutput() {
  (void)kFinishRegistered;
  FlushStdout();
  if (real != nullptr) {
    if (real->plain != nullptr)
      real->plain->Finish();
    else
      real->console->Flush();
  }
  RestoreTerminal();
}

// Whether a write may run into a file size limit (ulimit -f), whose signal
// ends the program before any text still held back is written. Read once.
bool FileSizeLimited() {
  static const bool limited = [] {
    rlimit limit{};
    return getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY;
  }();
  return limited;
}

void ShowConsoleIfMade() {
  // Text that nobody watches come waits for the next point of order, unless
  // the file service may end the program.
  if (installed == nullptr && real != nullptr && real->plain != nullptr && real->plain->InBlocks() &&
      !FileSizeLimited())
    return;
  FlushConsoleIfMade();
}

void FlushConsoleIfMade() {
  if (installed != nullptr)
    installed->Flush();
  else if (real != nullptr)
    real->console->Flush();
}

Console& Con() {
  if (installed != nullptr) return *installed;
  if (real == nullptr) MakeRealConsole();
  return *real->console;
}

void SetConsole(Console* c) { installed = c; }

bool StdoutIsConsole() { return isatty(STDOUT_FILENO) == 1; }

void WriteStdout(const char* data, std::size_t n) {
  // Console text written before goes out first, whatever the two are.
  FlushConsoleIfMade();
  if (StdoutIsConsole()) {
    WriteAll(STDOUT_FILENO, data, n);
    return;
  }
  if (stdoutBuffer == nullptr) stdoutBuffer = new std::string;  // lives to the exit flush
  stdoutBuffer->append(data, n);
  if (stdoutBuffer->size() >= kStdoutFlushAt) FlushStdout();
}

}  // namespace qkyt::platform
