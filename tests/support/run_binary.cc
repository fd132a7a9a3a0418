/*
 * Runs a program to its end under a controlled environment and gathers its output and exit code,
 * with helpers for the files and directories such runs need. Run forks, sets up the child's
 * streams, directory, processor and environment in that order, and then serves all pipes from one
 * poll loop so that neither side can block the other. The loop also delivers timed interrupts and
 * enforces the time limit. The locale is set in the test process itself during static
 * initialization, and ProgramEnvironment builds the list the children get.
 */
#include "tests/support/run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

// A setting that chooses the locale's character set.
bool IsLocale(const std::string& setting) {
  return setting.rfind("LC_ALL=", 0) == 0 || setting.rfind("LC_CTYPE=", 0) == 0 || setting.rfind("LANG=", 0) == 0;
}

// The programs the tests run (and the terminal multiplexer that shows them)
// write UTF-8 under a UTF-8 locale: that is what the tests read, whatever
// the locale of the machine they run on. A test chooses another in its run.
[[maybe_unused]] const bool kUtf8Locale = [] {
  // LC_ALL and LC_CTYPE take precedence over LANG, so they have to go for LANG to count.
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  return setenv("LANG", "C.UTF-8", 1) == 0;
}();

}  // namespace

namespace qkyt::testing {

namespace {

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A pseudo-terminal in raw mode (no line-end translation): out[0] is its
// master, out[1] the terminal the child writes to.
void OpenRawTerminal(int out[2]) {
  // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal. The other
  // side can be opened only after grantpt and unlockpt.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("posix_openpt");
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0) throw std::runtime_error("open pty");
  termios raw{};
  if (tcgetattr(slave, &raw) != 0) throw std::runtime_error("tcgetattr");
  // Without raw mode the terminal would turn each "\n" the child writes into "\r\n".
  cfmakeraw(&raw);
  if (tcsetattr(slave, TCSANOW, &raw) != 0) throw std::runtime_error("tcsetattr");
  out[0] = master;
  out[1] = slave;
}

}  // namespace

std::vector<std::string> ProgramEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string s = *e;
    // Settings of the machine or the calling shell that could change a program's output are
    // dropped; the two fixed ones are added after the loop, so each name occurs once.
    if (s.rfind("TZ=", 0) == 0 || s.rfind("QKYT_", 0) == 0 || s.rfind("NO_COLOR=", 0) == 0 || IsLocale(s)) continue;
    env.push_back(s);
  }
  env.push_back("TZ=UTC0");
  env.push_back("LANG=C.UTF-8");
  return env;
}

RunResult Run(const std::string& program, const RunOptions& options) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  if (options.stdoutTerminal) {
    OpenRawTerminal(out);
  } else if (pipe(out) != 0) {
    throw std::runtime_error("pipe");
  }
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!options.outputsToFile.empty()) {
      const int file = open(options.outputsToFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (file < 0) _exit(126);
      // Both streams share one open file and thus one offset, so their output follows in the order
      // written instead of overwriting itself.
      dup2(file, 1);
      dup2(file, 2);
      close(file);
    }
    // With both streams in a file, the pipe of standard output stays open
    // in the program, so that its end still tells the program's end.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      if (fd != out[1] || options.outputsToFile.empty()) close(fd);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    if (options.oneProcessor) {
      cpu_set_t allowed;
      CPU_ZERO(&allowed);
      if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) _exit(126);
      // The first processor this process may use is taken, since processor 0 may be outside the
      // allowed set: with 2 and 3 allowed, 2 is chosen. The choice survives execve.
      int first = 0;
      while (first < CPU_SETSIZE && !CPU_ISSET(first, &allowed)) ++first;
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(first, &one);
      if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(126);
    }
    std::vector<std::string> envStrings = ProgramEnvironment();
    for (auto& [k, v] : options.env) {
      // The "=" belongs to the prefix so that a setting A does not remove AB. Inherited entries
      // are erased first because a duplicate name would leave it open which value the program
      // sees.
      std::string prefix = k + "=";
      for (auto it = envStrings.begin(); it != envStrings.end();) {
        if (it->rfind(prefix, 0) == 0) it = envStrings.erase(it); else ++it;
      }
      envStrings.push_back(prefix + v);
    }
    std::vector<char*> envp;
    // These pointers refer into envStrings, which must stay unchanged until execve.
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    // A failed start shows up as exit code 127, and a failed setup step above as 126.
    _exit(127);
  }
  close(in[0]);
  // While the parent held a write end, the loop below would never see the end of that stream.
  close(out[1]);
  close(err[1]);
  // A blocking write of a large input could deadlock with a child that is itself blocked on a full
  // output pipe.
  SetNonBlocking(in[1]);
  SetNonBlocking(out[0]);
  SetNonBlocking(err[0]);
  signal(SIGPIPE, SIG_IGN);

  RunResult result;
  std::size_t written = 0;
  // With no input the child sees the end of its standard input at once.
  if (options.input.empty()) { close(in[1]); in[1] = -1; }
  auto start = std::chrono::steady_clock::now();
  std::size_t nextInterrupt = 0;
  bool outOpen = true, errOpen = true;
  char buf[65536];
  // The loop waits for the end of both streams, not of the process, so a descendant that keeps one
  // open prolongs it up to the time limit.
  while (outOpen || errOpen) {
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (elapsed > options.timeoutSeconds * 1000L) {
      // Output gathered so far is kept.
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    // The times must ascend, as only the next one is looked at. One interrupt is sent per pass, so
    // two equal times give two signals on successive passes.
    if (nextInterrupt < options.interruptsAtMs.size() && elapsed >= options.interruptsAtMs[nextInterrupt]) {
      kill(pid, SIGINT);
      ++nextInterrupt;
    }
    pollfd fds[3];
    int n = 0;
    // An index of -1 means the stream was not polled in this pass; closed streams shift the places
    // of the others.
    int outIdx = -1, errIdx = -1, inIdx = -1;
    if (outOpen) { fds[n] = {out[0], POLLIN, 0}; outIdx = n++; }
    if (errOpen) { fds[n] = {err[0], POLLIN, 0}; errIdx = n++; }
    if (in[1] >= 0) { fds[n] = {in[1], POLLOUT, 0}; inIdx = n++; }
    // The 20 ms cap lets the time limit and the interrupts be checked while the program is silent.
    poll(fds, n, 20);
    if (outIdx >= 0 && (fds[outIdx].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t r = read(out[0], buf, sizeof buf);
      // A pseudo-terminal's master reports the closed other side as the error EIO rather than as a
      // read of 0, so errors other than EAGAIN count as the end.
      if (r > 0) result.out.append(buf, r); else if (r == 0 || errno != EAGAIN) outOpen = false;
    }
    if (errIdx >= 0 && (fds[errIdx].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t r = read(err[0], buf, sizeof buf);
      if (r > 0) result.err.append(buf, r); else if (r == 0 || errno != EAGAIN) errOpen = false;
    }
    if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = write(in[1], options.input.data() + written, options.input.size() - written);
      if (w > 0) written += w;
      // A program that has stopped reading makes the write fail; the rest of the input is dropped
      // and the pipe closed below.
      if (w < 0 && errno != EAGAIN) written = options.input.size();
      if (written >= options.input.size()) { close(in[1]); in[1] = -1; }
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // After a timeout or a death by signal exitCode keeps its initial value.
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  // The file holds both streams, so out gets standard error as well and err stays empty.
  if (!options.outputsToFile.empty()) result.out = ReadFile(options.outputsToFile);
  return result;
}

std::string QkytPath() {
  if (const char* p = std::getenv("QKYT_TEST_BINARY")) return p;
  return QKYT_BINARY;
}
std::string KytmakePath() { return KYTMAKE_BINARY; }

std::string SweepBinaryPath() {
  // An empty value counts as unset here.
  if (const char* p = std::getenv("QKYT_SWEEP_BINARY"); p != nullptr && *p != '\0') return p;
  return QkytPath();
}

TempDir::TempDir() {
  std::string base = std::filesystem::temp_directory_path().string() + "/qkyt-test-XXXXXX";
  std::vector<char> templ(base.begin(), base.end());
  // mkdtemp replaces the X's in place and needs a writable, NUL-terminated buffer.
  templ.push_back('\0');
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
  path_ = templ.data();
}

TempDir::~TempDir() {
  // The error code overloads keep a failed cleanup from throwing out of the destructor.
  std::error_code ec;
  // Make everything writable again so read-only fixtures can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // A directory gets its permissions before the iterator steps into it, so one made unreadable
    // can still be entered.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened gives an empty string, just like an empty file.
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; }

void WriteSelfExtractor(const std::string& path, const std::vector<std::uint8_t>& archive) {
  std::string bytes = ReadFile(QkytPath());
  bytes.append(archive.begin(), archive.end());
  WriteFile(path, bytes);
  // A file newly created by WriteFile has no execute permission.
  chmod(path.c_str(), 0755);
}

}  // namespace qkyt::testing
