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

#include "tests/support/live_run.h"
#include "tests/support/run_binary.h"
#include "tools/kyt_writer.h"

extern char** environ;

namespace qkyt::testing {
namespace {

using Clock = std::chrono::steady_clock;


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
