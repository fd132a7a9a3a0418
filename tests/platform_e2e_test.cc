// The host side through the real binary: a self-extractor opens itself
// whatever its host name, upper-cased DOS names find lower-case host files,
// '/' in arguments separates, time stamps are the stored seconds, and the
// console never passes escape bytes from an archive to the terminal. On a
// real terminal (under tmux, when it is installed) the keyboard mode is put
// back on every way out, and the progress window is drawn and taken away
// (seen while strace holds the program).
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_binary.h"
#include "archive/kyt_writer.h"

namespace qkyt::testing {
namespace {

using tools::ArchiveSpec;
using tools::SubfileSpec;

constexpr std::uint32_t kStamp = 773341509;  // 1994-07-04 17:05:09 UTC

SubfileSpec Subfile(const std::string& name, const std::string& ext, const std::string& text, char type = 'T') {
  SubfileSpec s;
  s.fileName = tools::StoredName(name, ext);
  s.data.assign(text.begin(), text.end());
  s.type = type;
  s.time = kStamp;
  s.maxLine = 40;
  return s;
}

ArchiveSpec OneFile(const std::string& text = "hello\r\n") {
  ArchiveSpec spec;
  spec.subfiles.push_back(Subfile("README", "TXT", text));
  return spec;
}

RunResult Go(const std::string& program, const std::string& cwd, std::vector<std::string> args,
             const std::string& input = "", std::vector<std::pair<std::string, std::string>> env = {}) {
  RunOptions options;
  options.args = std::move(args);
  options.input = input;
  options.cwd = cwd;
  options.env = std::move(env);
  return Run(program, options);
}

TEST(PlatformE2e, ASelfExtractorOpensItselfWhateverItsHostName) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "My Dir.d").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir / "back\\slash").c_str(), 0777), 0);  // DOS cannot name it, the program still opens
  for (const std::string name : {"setup", "Setup.exe", "my-files.sfx", "My Dir.d/inst", "back\\slash/setup"}) {
    const std::string sfx = dir / name;
    WriteSelfExtractor(sfx, tools::WriteArchive(OneFile()));
    const RunResult r = Go(sfx, dir.path(), {"L"});
    EXPECT_EQ(r.exitCode, 0) << name << "\n" << r.err;
    EXPECT_NE(r.out.find("README.TXT"), std::string::npos) << name << "\n" << r.out;
  }
}

TEST(PlatformE2e, UpperCasedNamesFindLowerCaseHostFiles) {
  TempDir dir;
  const std::string sfx = dir / "setup";
  WriteSelfExtractor(sfx, tools::WriteArchive(OneFile("new text\r\n")));
  WriteFile(dir / "readme.txt", "old text\n");
  // The existing file is found under its host name: the question comes and
  // Enter (Cancel) keeps it.
  RunResult r = Go(sfx, dir.path(), {"X"});
  EXPECT_NE(r.err.find("File already exists!"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir / "readme.txt"), "old text\n");
  EXPECT_FALSE(FileExists(dir / "README.TXT"));
  // Overwrite writes into the same host file.
  r = Go(sfx, dir.path(), {"X"}, "o");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "readme.txt"), "new text\r\n");
  EXPECT_FALSE(FileExists(dir / "README.TXT"));
}

// Once a directory has been read for earlier names, later names are still
// matched against what is there without regard to case: an exact match
// first, then the first entry in byte order; files made earlier in the run
// are met too.
TEST(PlatformE2e, NamesLaterInADirectoryStillFindFilesInOtherCase) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "doc").c_str(), 0777), 0);
  ArchiveSpec spec;
  for (const char* name : {"A", "B", "C", "D", "E", "A"}) {
    spec.subfiles.push_back(Subfile(name, "TXT", spec.subfiles.size() < 5 ? name : "again"));
    spec.subfiles.back().directory = {"DOC"};
  }
  const std::string sfx = dir / "setup";
  WriteSelfExtractor(sfx, tools::WriteArchive(spec));
  WriteFile(dir / "doc/b.txt", "old b");
  WriteFile(dir / "doc/C.TXT", "old exact");
  WriteFile(dir / "doc/c.txt", "old other");
  WriteFile(dir / "doc/d.Txt", "old d1");
  WriteFile(dir / "doc/d.tXT", "old d2");
  // Overwrite for b.txt, C.TXT, d.Txt and the second A.
  const RunResult r = Go(sfx, dir.path(), {"X"}, "oooo");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::size_t asked = 0;
  for (std::size_t at = r.err.find("File already exists!"); at != std::string::npos;
       at = r.err.find("File already exists!", at + 1))
    ++asked;
  EXPECT_EQ(asked, 4u) << r.err;
  EXPECT_EQ(ReadFile(dir / "doc/A.TXT"), "again");
  EXPECT_EQ(ReadFile(dir / "doc/b.txt"), "B");
  EXPECT_EQ(ReadFile(dir / "doc/C.TXT"), "C");
  EXPECT_EQ(ReadFile(dir / "doc/c.txt"), "old other");
  EXPECT_EQ(ReadFile(dir / "doc/d.Txt"), "D");  // "d.Txt" < "d.tXT"
  EXPECT_EQ(ReadFile(dir / "doc/d.tXT"), "old d2");
  EXPECT_EQ(ReadFile(dir / "doc/E.TXT"), "E");
  for (const char* absent : {"doc/B.TXT", "doc/D.TXT", "DOC"}) EXPECT_FALSE(FileExists(dir / absent)) << absent;
}

TEST(PlatformE2e, SlashesInArgumentsSeparateAndTimesAreTheStoredSeconds) {
  TempDir dir;
  const std::string sfx = dir / "setup";
  WriteSelfExtractor(sfx, tools::WriteArchive(OneFile()));
  ASSERT_EQ(mkdir((dir / "out").c_str(), 0777), 0);
  for (const char* tz : {"UTC0", "EST5EDT", "CET-1CEST"}) {
    const RunResult r = Go(sfx, dir.path(), {"X", "+O", "OutPath=out/"}, "", {{"TZ", tz}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(stat((dir / "out/README.TXT").c_str(), &st), 0) << tz << "\n" << r.err;
    EXPECT_EQ(st.st_mtime, kStamp) << tz;
  }
}

TEST(PlatformE2e, ArchiveBytesNeverReachTheConsoleAsControlBytes) {
  TempDir dir;
  const std::string sfx = dir / "setup";
  const std::string hostile = "plain \x1b]0;owned\x07 \x1b[2J\x1b[31mred\x1b[0m \x01\x7f end\r\n";
  WriteSelfExtractor(sfx, tools::WriteArchive(OneFile(hostile)));
  RunOptions options;
  options.args = {"V", "README.TXT"};
  options.cwd = dir.path();
  options.stdoutTerminal = true;  // the viewer, not the bytes to standard output
  const RunResult r = qkyt::testing::Run(sfx, options);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Not a terminal: plain text, "\n" line ends, no escape byte at all.
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Viewing:    README.TXT\n"), std::string::npos);
  // Every control byte but the line ends is its glyph, BEL too.
  EXPECT_NE(r.err.find("plain ←]0;owned• ←[2J←[31mred←[0m ☺⌂ end\r\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\a'), std::string::npos) << r.err;
}

// A log of the console (standard error not a terminal) holds no line that
// ends in blanks: the lines a terminal writes over ("Skipping: NAME" and
// its 22 blanks) and a question answered with Enter among them.
TEST(PlatformE2e, NoLineOfAConsoleLogEndsInBlanks) {
  TempDir dir;
  ArchiveSpec spec;
  for (const char* name : {"A", "B", "C", "D"}) spec.subfiles.push_back(Subfile(name, "TXT", std::string(name) + "\r\n"));
  const std::string sfx = dir / "setup";
  WriteSelfExtractor(sfx, tools::WriteArchive(spec));
  WriteFile(dir / "C.TXT", "old");
  const RunResult r = Go(sfx, dir.path(), {"x", "C.TXT", "D.TXT"}, "\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("\nSkipping:   A.TXT\nSkipping:   B.TXT\nExtracting: C.TXT"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("File already exists!"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir / "C.TXT"), "old");
  EXPECT_EQ(ReadFile(dir / "D.TXT"), "D\r\n");
  std::size_t lines = 0;
  for (std::size_t from = 0, nl; (nl = r.err.find('\n', from)) != std::string::npos; from = nl + 1, ++lines)
    EXPECT_TRUE(nl == from || r.err[nl - 1] != ' ') << "line " << lines << ": " << r.err.substr(from, nl - from);
  EXPECT_GT(lines, 8u);
  ASSERT_FALSE(r.err.empty());
  EXPECT_NE(r.err.back(), ' ');
}

// --- On a real terminal, under tmux --------------------------------------

bool HaveTmux() { return system("command -v tmux >/dev/null 2>&1") == 0; }

std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

class TerminalE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    session_ = "qkyt-plat-" + std::to_string(getpid());
    socket_ = dir_ / "tmux.sock";
    sfx_ = dir_ / "setup";
    WriteSelfExtractor(sfx_, tools::WriteArchive(OneFile()));
    ASSERT_EQ(Tmux("new-session -d -s " + session_ + " -x 100 -y 30 'sh'"), 0);
    tty_ = Shell(TmuxCmd("display -p -t " + session_ + " '#{pane_tty}'"));
    while (!tty_.empty() && tty_.back() == '\n') tty_.pop_back();
    ASSERT_FALSE(tty_.empty());
    // tmux finishes setting up the pane's terminal while its shell starts:
    // the mode to come back to is the one the shell reads its lines in.
    Type("'echo pane-ready' Enter");
    ASSERT_TRUE(WaitFor("pane-ready")) << Screen();
    before_ = Mode();
  }
  void TearDown() override {
    if (!session_.empty()) Tmux("kill-session -t " + session_);
  }
  std::string TmuxCmd(const std::string& args) const { return "tmux -S '" + socket_ + "' " + args; }
  int Tmux(const std::string& args) const { return system((TmuxCmd(args) + " >/dev/null 2>&1").c_str()); }
  void Type(const std::string& keys) const { Tmux("send-keys -t " + session_ + " " + keys); }
  std::string Mode() const { return Shell("stty -g < '" + tty_ + "'"); }
  std::string Screen() const { return Shell(TmuxCmd("capture-pane -p -t " + session_)); }
  std::vector<std::string> ScreenRows() const {
    std::vector<std::string> rows;
    const std::string screen = Screen();
    std::size_t from = 0;
    for (std::size_t nl; (nl = screen.find('\n', from)) != std::string::npos; from = nl + 1)
      rows.push_back(screen.substr(from, nl - from));
    return rows;
  }
  // Runs a shell command line in the pane, on a cleared screen.
  void RunLine(const std::string& line) const { Type("'clear; cd " + dir_.path() + " && " + line + "' Enter"); }
  // Waits up to 30 s for the text on the screen (a loaded machine of two
  // cores may take seconds to start a pane's shell).
  bool WaitFor(const std::string& text) const {
    for (int i = 0; i < 600; ++i) {
      if (Screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void StartMenu() {
    Type("'cd " + dir_.path() + " && TZ=UTC0 ./setup; echo rc=$?' Enter");
    ASSERT_TRUE(WaitFor("press <ENTER> to extract")) << Screen();
    EXPECT_NE(Mode(), before_);  // raw while the program runs
  }

  TempDir dir_;
  std::string session_, socket_, sfx_, tty_, before_;
};

TEST_F(TerminalE2e, KeyboardModeIsRestoredAfterQuit) {
  StartMenu();
  Type("q");
  ASSERT_TRUE(WaitFor("rc=0")) << Screen();
  EXPECT_EQ(Mode(), before_);
}

TEST_F(TerminalE2e, KeyboardModeIsRestoredAfterTwoBreaks) {
  StartMenu();
  Type("C-c");
  ASSERT_TRUE(WaitFor("Press <BREAK> again to abort")) << Screen();
  Type("C-c");
  ASSERT_TRUE(WaitFor("rc=130")) << Screen();
  EXPECT_EQ(Mode(), before_);
}

TEST_F(TerminalE2e, KeyboardModeIsRestoredWhenTerminated) {
  StartMenu();
  // The program is the child of this pane's shell (never a process found by
  // name: other runs of the tests may have one of the same name).
  const std::string pid = Shell("pgrep -P \"$(" + TmuxCmd("display -p -t " + session_ + " '#{pane_pid}'") + ")\"");
  ASSERT_FALSE(pid.empty());
  kill(std::stoi(pid), SIGTERM);
  ASSERT_TRUE(WaitFor("rc=143")) << Screen();
  EXPECT_EQ(Mode(), before_);
}

// Guards the way out through a fatal error (damaged LH5 data, exit code 253).
TEST_F(TerminalE2e, KeyboardModeIsRestoredAfterAFatalError) {
  SubfileSpec bad = Subfile("BAD", "BIN", "", '8');
  bad.method = 1;
  bad.packed = std::vector<std::uint8_t>{0x00, 0x01, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x00};  // no valid table
  bad.size = 1000;
  bad.crc = 0;
  ArchiveSpec spec;
  spec.subfiles.push_back(bad);
  WriteSelfExtractor(dir_ / "bad", tools::WriteArchive(spec));
  RunLine("TZ=UTC0 ./bad x; echo rc=$?");
  ASSERT_TRUE(WaitFor("rc=253")) << Screen();
  EXPECT_NE(Screen().find("Bad table"), std::string::npos) << Screen();
  EXPECT_EQ(Mode(), before_);
}

// --- The progress window, with the program held while it is shown --------

bool HaveStrace() { return system("command -v strace >/dev/null 2>&1") == 0; }

// Whether strace may trace a child here (ptrace can be denied in a container).
bool StraceCanTrace() { return system("strace -o /dev/null true >/dev/null 2>&1") == 0; }

// LeakSanitizer cannot run under ptrace and would end an instrumented reader
// with exit code 1: it is turned off for the runs under strace.
constexpr const char* kNoLeakCheck = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"";

// In a trace of `strace -f -e trace=openat`, the ordinal of the first open
// of a file without a name among the openat calls of the thread that makes
// it (strace counts `when=` for each thread on its own); 0 when there is
// none.
int NamelessOpenOrdinal(const std::string& trace) {
  std::vector<std::pair<std::string, std::string>> calls;  // thread, call
  std::size_t from = 0;
  for (std::size_t nl; (nl = trace.find('\n', from)) != std::string::npos; from = nl + 1) {
    // "PID openat(...) = FD", the thread's number padded with spaces.
    const std::string line = trace.substr(from, nl - from);
    const std::size_t digits = line.find_first_not_of("0123456789");
    const std::size_t call = line.find_first_not_of(' ', digits);
    if (digits == 0 || digits == std::string::npos || call == std::string::npos || line.compare(call, 7, "openat(") != 0)
      continue;
    calls.emplace_back(line.substr(0, digits), line.substr(call));
  }
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].second.find("O_TMPFILE") == std::string::npos) continue;
    int ordinal = 0;
    for (std::size_t j = 0; j <= i; ++j) ordinal += calls[j].first == calls[i].first ? 1 : 0;
    return ordinal;
  }
  return 0;
}

// The entries of a directory, "." and ".." left out, in byte order.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Whether the process holds a file without a name in the directory: the
// host shows its descriptor's target as "DIR/#INODE (deleted)".
bool HoldsNamelessFileIn(const std::string& pid, const std::string& dir) {
  const std::string fds = "/proc/" + pid + "/fd";
  for (const std::string& fd : Entries(fds)) {
    char target[4096];
    const ssize_t n = readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string link(target, static_cast<std::size_t>(n));
    if (link.rfind(dir + "/#", 0) == 0 && link.size() > 10 && link.compare(link.size() - 10, 10, " (deleted)") == 0)
      return true;
  }
  return false;
}

// The progress window on a real terminal: drawn two rows below the cursor at
// columns 15 to 68, updated as the subfile is written, and gone without a
// trace once it is written. The program is held with its window shown by
// strace, which stops it with SIGSTOP at its first open of a file without a
// name: the moment the output passes the 64 KiB that are held in memory,
// right after the first 64 KiB block was written and reported to the window
// (2 % of 3 MiB, one bar cell). strace counts calls, not arguments, so a run
// of the same command outside the pane first finds the ordinal of that open.
// The test then checks the screen and the nameless file, lets the program go
// on with SIGCONT, and checks the screen, the file and the exit code.
TEST_F(TerminalE2e, ProgressWindowIsDrawnBelowTheCursorAndTakenAway) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed (it holds the program with its window shown)";
  if (!StraceCanTrace()) GTEST_SKIP() << "strace cannot trace a process on this machine (ptrace is denied)";
  ArchiveSpec spec;
  SubfileSpec big = Subfile("BIG", "BIN", "", '8');
  big.data.assign(3u << 20, 0x5A);
  spec.subfiles.push_back(big);
  const std::vector<std::uint8_t> archive = tools::WriteArchive(spec);
  WriteSelfExtractor(dir_ / "big", archive);

  // The dry run, in a directory of its own.
  ASSERT_EQ(mkdir((dir_ / "dry").c_str(), 0777), 0);
  WriteSelfExtractor(dir_ / "dry/big", archive);
  const std::string trace = dir_ / "dry/openat.trace";
  const std::string dryRc = Shell("cd '" + dir_.path() + "/dry' && TZ=UTC0 " + kNoLeakCheck +
                                  " strace -f -o '" + trace + "' -e trace=openat ./big x +O"
                                  " </dev/null >/dev/null 2>&1; echo $?");
  ASSERT_EQ(dryRc, "0\n") << ReadFile(trace);
  ASSERT_EQ(ReadFile(dir_ / "dry/BIG.BIN").size(), 3u << 20);
  const int ordinal = NamelessOpenOrdinal(ReadFile(trace));
  ASSERT_GT(ordinal, 0) << "no open of a file without a name:\n" << ReadFile(trace);

  // The prompt of the pane's shell, from the line it read at the start, to
  // find it again after the run.
  std::string prompt;
  for (const std::string& row : ScreenRows())
    if (const std::size_t at = row.find("echo pane-ready"); at != std::string::npos && prompt.empty())
      prompt = row.substr(0, at);
  while (!prompt.empty() && prompt.back() == ' ') prompt.pop_back();
  ASSERT_FALSE(prompt.empty()) << Screen();
  RunLine("TZ=UTC0 " + std::string(kNoLeakCheck) +
          " strace -f -qq -o /dev/null -e trace=openat -e inject=openat:signal=SIGSTOP:when=" +
          std::to_string(ordinal) + " ./big x +O; echo rc=$?");

  // The reader is the child of strace, the child of the pane's shell (never
  // a process found by name: other runs of the tests may have one).
  auto trimmed = [](std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  };
  const std::string shell = trimmed(Shell(TmuxCmd("display -p -t " + session_ + " '#{pane_pid}'")));
  ASSERT_FALSE(shell.empty());
  std::string reader;
  for (int i = 0; i < 600 && reader.empty(); ++i) {
    const std::string tracer = trimmed(Shell("pgrep -P " + shell));
    if (!tracer.empty() && tracer.find('\n') == std::string::npos) reader = trimmed(Shell("pgrep -P " + tracer));
    if (reader.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(reader.empty()) << Screen();
  ASSERT_EQ(reader.find('\n'), std::string::npos) << reader;
  // A reader still held when the test stops short is not left behind.
  bool ended = false;
  struct Reaper {
    pid_t pid;
    const bool& ended;
    ~Reaper() {
      if (!ended) kill(pid, SIGKILL);
    }
  } reaper{static_cast<pid_t>(std::stoi(reader)), ended};
  // Held at the open: the file has a host file of its own, still without a name.
  bool held = false;
  char* real = realpath(dir_.path().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string hostDir = real;
  free(real);
  for (int i = 0; i < 600 && !(held = HoldsNamelessFileIn(reader, hostDir)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(held) << Screen();
  EXPECT_FALSE(FileExists(dir_ / "BIG.BIN"));

  // The window as the program left it, below the line with the cursor: a
  // blank row, its frame, the title row with 2 % and the bar with its first
  // cell full; the rows below it stay empty.
  std::string edge, bar = "\u2588";
  for (int i = 0; i < 52; ++i) edge += "\u2550";
  for (int i = 1; i < 50; ++i) bar += "\u25A0";
  const std::string margin(14, ' ');
  const std::vector<std::string> window = {
      "",
      margin + "\u2554" + edge + "\u2557",
      margin + "\u2551" + std::string(19, ' ') + "Progress   2%" + std::string(20, ' ') + "\u2551",
      margin + "\u2551 " + bar + " \u2551",
      margin + "\u255A" + edge + "\u255D",
  };
  std::vector<std::string> rows, tail, expectedTail;
  std::size_t cursor = 0;  // 0-based index of the row with the cursor
  // Polled until the terminal has shown all that the program wrote.
  for (int i = 0; i < 600; ++i) {
    rows = ScreenRows();
    for (cursor = 0; cursor < rows.size() && rows[cursor].find("Extracting: BIG.BIN") == std::string::npos;) ++cursor;
    if (cursor + window.size() < rows.size()) {
      tail.assign(rows.begin() + static_cast<std::ptrdiff_t>(cursor) + 1, rows.end());
      expectedTail = window;
      expectedTail.resize(tail.size());
      if (tail == expectedTail) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_LT(cursor + window.size(), rows.size()) << Screen();
  for (std::size_t r = 0; r < tail.size(); ++r)
    EXPECT_EQ(tail[r], expectedTail[r]) << "row " << cursor + 1 + r << "\n" << Screen();

  // Let go. A SIGCONT that came while strace was still passing the stop on
  // would be lost, so it is sent again each second until the run has ended.
  for (int i = 0; i < 600 && !(ended = Screen().find("rc=0") != std::string::npos); ++i) {
    if (i % 20 == 0) kill(reaper.pid, SIGCONT);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(ended) << Screen();
  // Afterwards the screen is the program's text above the cursor as it was,
  // the blank row the window stood below, and the shell's lines: no cell of
  // the window is left.
  std::vector<std::string> expected(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(cursor) + 1);
  expected.insert(expected.end(), {"", "rc=0", prompt});
  expected.resize(rows.size());
  std::vector<std::string> after;
  for (int i = 0; i < 600 && (after = ScreenRows()) != expected; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(after.size(), expected.size()) << Screen();
  for (std::size_t r = 0; r < after.size(); ++r) EXPECT_EQ(after[r], expected[r]) << "row " << r << "\n" << Screen();
  EXPECT_EQ(ReadFile(dir_ / "BIG.BIN"), std::string(3u << 20, '\x5A'));
  // Nothing else was left in the directory (no temporary name).
  EXPECT_EQ(Entries(dir_.path()), (std::vector<std::string>{"BIG.BIN", "big", "dry", "setup", "tmux.sock"}));
  EXPECT_EQ(Mode(), before_);
}

// Guards a terminal that says it is dumb (TERM=dumb, an editor's shell
// window) against colour and cursor sequences: it gets the plain text.
TEST_F(TerminalE2e, ADumbTerminalGetsPlainText) {
  const std::string log = dir_ / "pane.log";
  ASSERT_EQ(Tmux("pipe-pane -o -t " + session_ + " 'cat >> " + log + "'"), 0);
  Type("'cd " + dir_.path() + " && TERM=dumb TZ=UTC0 ./setup x; echo rc=$?' Enter");
  ASSERT_TRUE(WaitFor("rc=0")) << Screen();
  std::string bytes;
  for (int i = 0; i < 100 && (bytes = ReadFile(log)).find("rc=0") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Tmux("pipe-pane -t " + session_);
  EXPECT_NE(bytes.find("Extracting: README.TXT"), std::string::npos) << bytes;
  EXPECT_EQ(bytes.find('\x1b'), std::string::npos) << bytes;
  EXPECT_EQ(ReadFile(dir_ / "README.TXT"), "hello\r\n");
  EXPECT_EQ(Mode(), before_);
}

// View on a terminal of 30 rows: a page is 29 rows of the file and the
// question on the last row; a BEL in the file shows as its PC symbol and
// never reaches the terminal as a byte.
TEST_F(TerminalE2e, ViewPagesByTheTerminalsHeightAndShowsTheBellAsASymbol) {
  std::string text = "LINE01 bell\x07here\r\n";
  for (int i = 2; i <= 40; ++i) text += "LINE" + std::to_string(100 + i).substr(1) + "\r\n";
  ArchiveSpec spec;
  spec.subfiles.push_back(Subfile("NOTES", "TXT", text));
  WriteSelfExtractor(dir_ / "notes", tools::WriteArchive(spec));
  const std::string log = dir_ / "pane.log";
  ASSERT_EQ(Tmux("pipe-pane -o -t " + session_ + " 'cat >> " + log + "'"), 0);
  RunLine("./notes v; echo rc=$?");
  ASSERT_TRUE(WaitFor("Viewing NOTES.TXT (C)ontinue or (Q)uit?")) << Screen();
  const std::vector<std::string> rows = ScreenRows();
  ASSERT_EQ(rows.size(), 30u) << Screen();
  EXPECT_EQ(rows[0], "LINE01 bell\u2022here") << Screen();
  for (int i = 2; i <= 29; ++i) EXPECT_EQ(rows[i - 1], "LINE" + std::to_string(100 + i).substr(1)) << Screen();
  EXPECT_EQ(rows[29].find("Viewing NOTES.TXT (C)ontinue or (Q)uit?"), 0u) << Screen();
  Type("c");
  ASSERT_TRUE(WaitFor("rc=0")) << Screen();
  Tmux("pipe-pane -t " + session_);
  const std::string bytes = ReadFile(log);
  EXPECT_NE(bytes.find("LINE40"), std::string::npos) << bytes;
  EXPECT_EQ(bytes.find('\a'), std::string::npos) << "a BEL reached the terminal";
  EXPECT_EQ(Mode(), before_);
}

// Ctrl-C while progress windows come and go, then Continue: the warning
// stands on a line of its own, and no piece of any window is left, neither
// on the screen nor in the rows scrolled off it.
TEST_F(TerminalE2e, ABreakAmongProgressWindowsLeavesNoPieceOfThem) {
  ArchiveSpec spec;
  for (int i = 1; i <= 600; ++i) {
    SubfileSpec f = Subfile("F" + std::to_string(1000 + i).substr(1), "BIN", "", '8');
    f.data.assign(128u << 10, static_cast<std::uint8_t>(i));
    spec.subfiles.push_back(std::move(f));
  }
  WriteSelfExtractor(dir_ / "many", tools::WriteArchive(spec));
  RunLine("./many x; echo rc=$?");
  ASSERT_TRUE(WaitFor("Extracting: F")) << Screen();
  Type("C-c");
  ASSERT_TRUE(WaitFor("<BREAK> (C)ontinue or (Q)uit?")) << Screen();
  Type("c");
  ASSERT_TRUE(WaitFor("rc=0")) << Screen();
  const std::string all = Shell(TmuxCmd("capture-pane -p -S - -t " + session_));
  EXPECT_NE(all.find("Extracting: F600.BIN"), std::string::npos) << all;
  EXPECT_NE(all.find("\nPress <BREAK> again to abort\n"), std::string::npos) << all;
  for (const char* piece : {"Progress", "\u2550", "\u2551", "\u25A0", "\u2588"})
    EXPECT_EQ(all.find(piece), std::string::npos) << piece << "\n" << all;
  EXPECT_EQ(Mode(), before_);
}

}  // namespace
}  // namespace qkyt::testing
