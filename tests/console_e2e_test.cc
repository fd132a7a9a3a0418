// The break key on a running qkyt: a first break warns and the run goes on
// (the question after the current subfile), a second one ends the program
// at once with exit code 0 after reporting and closing an open archive.
//
// The program is kept busy by a large self-extracting archive, or waits on
// a prompt with standard input open but silent; each break is sent only
// after the console text that shows the program reached the wanted point.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"
#include "tools/kyt_writer.h"

extern char** environ;

namespace qkyt::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A child qkyt whose standard input stays open until CloseInput, so that a
// key read blocks; standard output and error are collected as they come.
class LiveRun {
 public:
  LiveRun(const std::string& program, const std::vector<std::string>& args, const std::string& cwd) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      std::vector<std::string> env;
      for (char** e = environ; *e; ++e) {
        const std::string s = *e;
        if (s.rfind("TZ=", 0) == 0 || s.rfind("QKYT_", 0) == 0) continue;
        env.push_back(s);
      }
      env.push_back("TZ=UTC0");
      std::vector<char*> envp;
      for (auto& s : env) envp.push_back(s.data());
      envp.push_back(nullptr);
      std::vector<std::string> argStrings{program};
      argStrings.insert(argStrings.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& s : argStrings) argv.push_back(s.data());
      argv.push_back(nullptr);
      execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
    fcntl(err_, F_SETFL, fcntl(err_, F_GETFL) | O_NONBLOCK);
    signal(SIGPIPE, SIG_IGN);
  }

  ~LiveRun() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_, err_}) {
      if (fd >= 0) close(fd);
    }
  }

  bool Started() const { return pid_ > 0; }

  // Collects output until the console text holds `text` after `from`;
  // false when the program ends or the time runs out first.
  bool WaitForConsole(const std::string& text, std::size_t from = 0, int seconds = 60) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (err.find(text, from) == std::string::npos) {
      if (Clock::now() > deadline || !Pump(100)) return err.find(text, from) != std::string::npos;
    }
    return true;
  }

  void Interrupt() { kill(pid_, SIGINT); }

  void Send(const std::string& bytes) {
    if (in_ >= 0 && write(in_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) CloseInput();
  }

  void CloseInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }

  // The exit code once the program has ended; -1 when it was killed or
  // did not end in time.
  int Wait(int seconds = 60) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Pump(100)) {
      if (Clock::now() > deadline) return -1;
    }
    int status = 0;
    for (;;) {
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) break;
      if (Clock::now() > deadline) return -1;
      usleep(10000);
    }
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string out;
  std::string err;

 private:
  // Reads what is there; false once both outputs are closed.
  bool Pump(int timeoutMs) {
    pollfd fds[2];
    int n = 0;
    if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
    if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
    if (n == 0) return false;
    poll(fds, n, timeoutMs);
    char buf[65536];
    for (int i = 0; i < n; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      int& fd = fds[i].fd == out_ ? out_ : err_;
      std::string& into = fds[i].fd == out_ ? out : err;
      const ssize_t r = read(fd, buf, sizeof buf);
      if (r > 0) {
        into.append(buf, static_cast<std::size_t>(r));
      } else if (r == 0 || errno != EAGAIN) {
        close(fd);
        fd = -1;
      }
    }
    return out_ >= 0 || err_ >= 0;
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  int in_ = -1, out_ = -1, err_ = -1;
};

constexpr std::size_t kBigSize = 8u << 20;
constexpr int kBigFiles = 4;
const char* const kWarning = "Press <BREAK> again to abort";
const char* const kQuestion = "<BREAK> (C)ontinue or (Q)uit? ";
const char* const kAbnormal = "\nABNORMAL TERMINATION- KYT file is read-only.  Close status:  (0100) OK\n";

// A self-extractor of four large stored subfiles, so that an extraction
// runs long enough for a break to arrive in the middle of it.
class BreakE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    exeDir_ = new TempDir;
    tools::ArchiveSpec spec;
    spec.letter = 'C';
    for (int i = 0; i < kBigFiles; ++i) {
      tools::SubfileSpec f;
      f.fileName = tools::StoredName("BIG" + std::to_string(i), "BIN");
      f.method = 0;
      f.data.assign(kBigSize, static_cast<std::uint8_t>('a' + i));
      f.time = 1000000000;
      spec.subfiles.push_back(std::move(f));
    }
    WriteSelfExtractor(*exeDir_ / "SFX", tools::WriteArchive(spec));
  }
  static void TearDownTestSuite() {
    delete exeDir_;
    exeDir_ = nullptr;
  }
  static std::string Exe() { return *exeDir_ / "SFX"; }

  TempDir out;

 private:
  static TempDir* exeDir_;
};

TempDir* BreakE2e::exeDir_ = nullptr;

TEST_F(BreakE2e, OneBreakWarnsAndTheRunGoesOn) {
  LiveRun run(Exe(), {"x"}, out.path());
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForConsole("Extracting: ")) << run.err;
  run.Interrupt();
  ASSERT_TRUE(run.WaitForConsole(kWarning)) << run.err;
  // The question comes after the subfile that was being extracted.
  const std::size_t warnedAt = run.err.find(kWarning);
  ASSERT_TRUE(run.WaitForConsole(kQuestion, warnedAt)) << run.err;
  run.Send("C\n");
  run.CloseInput();
  EXPECT_EQ(run.Wait(), 0) << run.err;
  EXPECT_NE(run.err.find(std::string(kQuestion) + "C\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("ABNORMAL TERMINATION"), std::string::npos) << run.err;
  for (int i = 0; i < kBigFiles; ++i) {
    const std::string name = out / ("BIG" + std::to_string(i) + ".BIN");
    ASSERT_TRUE(FileExists(name)) << name << "\n" << run.err;
    const std::string got = ReadFile(name);
    EXPECT_EQ(got.size(), kBigSize);
    EXPECT_EQ(got.find_first_not_of(static_cast<char>('a' + i)), std::string::npos);
  }
}

TEST_F(BreakE2e, TwoBreaksCloseTheArchiveAndEndWithZero) {
  LiveRun run(Exe(), {"x"}, out.path());
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForConsole("Extracting: ")) << run.err;
  run.Interrupt();
  ASSERT_TRUE(run.WaitForConsole(kWarning)) << run.err;
  run.Interrupt();
  EXPECT_EQ(run.Wait(), 0) << run.err;
  const std::size_t warnedAt = run.err.find(kWarning);
  const std::size_t abnormalAt = run.err.find(kAbnormal);
  ASSERT_NE(abnormalAt, std::string::npos) << run.err;
  EXPECT_GT(abnormalAt, warnedAt);
  // The program ended at once: no further subfile was started.
  EXPECT_FALSE(FileExists(out / ("BIG" + std::to_string(kBigFiles - 1) + ".BIN"))) << run.err;
}

TEST_F(BreakE2e, SecondBreakAtTheQuestionEndsTheRun) {
  LiveRun run(Exe(), {"x"}, out.path());
  ASSERT_TRUE(run.WaitForConsole("Extracting: ")) << run.err;
  run.Interrupt();
  ASSERT_TRUE(run.WaitForConsole(kQuestion)) << run.err;
  run.Interrupt();  // the blocked key read notices it
  EXPECT_EQ(run.Wait(), 0) << run.err;
  EXPECT_NE(run.err.find(kAbnormal, run.err.find(kQuestion)), std::string::npos) << run.err;
}

TEST_F(BreakE2e, BreaksAtTheMenu) {
  // Two breaks while the menu waits for its key: no archive is open yet, so
  // there is no report, only the exit with code 0.
  {
    LiveRun run(Exe(), {}, out.path());
    ASSERT_TRUE(run.WaitForConsole("press <ENTER> to extract ")) << run.err;
    run.Interrupt();
    ASSERT_TRUE(run.WaitForConsole(kWarning)) << run.err;
    run.Interrupt();
    EXPECT_EQ(run.Wait(), 0) << run.err;
    EXPECT_EQ(run.err.find("ABNORMAL TERMINATION"), std::string::npos) << run.err;
    EXPECT_FALSE(FileExists(out / "BIG0.BIN"));
  }
  // One break: the menu still takes its answer.
  {
    LiveRun run(Exe(), {}, out.path());
    ASSERT_TRUE(run.WaitForConsole("press <ENTER> to extract ")) << run.err;
    run.Interrupt();
    ASSERT_TRUE(run.WaitForConsole(kWarning)) << run.err;
    run.Send("Q");
    run.CloseInput();
    EXPECT_EQ(run.Wait(), 0) << run.err;
    EXPECT_NE(run.err.find(std::string(kWarning) + "Q\n"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace qkyt::testing
