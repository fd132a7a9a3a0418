// The break key on a running qkyt: a first break warns and the run goes on
// to the end of the current subfile, where the program asks whether to go
// on. Continue finishes the run with exit code 0; Quit stops it there, and a
// second break ends the program at once after reporting and closing an open
// archive. A run stopped either way ends with exit code 130, the code a
// shell gives a program ended by SIGINT, so a script never takes it for a
// success.
//
// The program is kept busy by a self-extracting file whose first subfile is
// large, or waits on a prompt with standard input open but silent; each
// break is sent only after the console text (or the output file) shows that
// the program reached the wanted point, never after a fixed delay.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/live_run.h"
#include "tests/support/run_binary.h"
#include "archive/kyt_writer.h"

namespace qkyt::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Large enough that the program is still writing it when a break sent on
// seeing its first bytes, and a second one sent on seeing the warning,
// arrive, also on a loaded machine of two cores.
constexpr std::size_t kHugeSize = 64u << 20;
constexpr char kHugeByte = 'h';
const char* const kHugeName = "HUGE.BIN";
const char* const kLastName = "LAST.TXT";
constexpr std::string_view kLastText = "the subfile after the large one\n";
const char* const kWarning = "Press <BREAK> again to abort";
// Its trailing blank is written with the answer's echo (no line of the
// plain console ends in blanks).
const char* const kQuestion = "<BREAK> (C)ontinue or (Q)uit?";
const char* const kAbnormal = "\nABNORMAL TERMINATION- KYT file is read-only.  Close status:  (0100) OK\n";
constexpr int kInterrupted = 130;

// A self-extractor of one large stored subfile and a small one after it,
// so that an extraction runs long enough for breaks to arrive in the middle
// of the first, and shows by the second whether the run went on.
class BreakE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    exeDir_ = new TempDir;
    tools::ArchiveSpec spec;
    spec.letter = 'C';
    tools::SubfileSpec huge;
    huge.fileName = tools::StoredName("HUGE", "BIN");
    huge.method = 0;
    huge.data.assign(kHugeSize, static_cast<std::uint8_t>(kHugeByte));
    huge.time = 1000000000;
    spec.subfiles.push_back(std::move(huge));
    tools::SubfileSpec last;
    last.fileName = tools::StoredName("LAST", "TXT");
    last.method = 0;
    last.type = 'T';
    last.data.assign(kLastText.begin(), kLastText.end());
    last.time = 1000000000;
    spec.subfiles.push_back(std::move(last));
    WriteSelfExtractor(*exeDir_ / "SFX", tools::WriteArchive(spec));
  }
  static void TearDownTestSuite() {
    delete exeDir_;
    exeDir_ = nullptr;
  }
  static std::string Exe() { return *exeDir_ / "SFX"; }

  // The size of the large subfile's output so far; -1 while there is none.
  std::intmax_t HugeBytes() const {
    std::error_code ec;
    const std::uintmax_t n = std::filesystem::file_size(out / kHugeName, ec);
    return ec ? -1 : static_cast<std::intmax_t>(n);
  }
  // Waits until the program has written a megabyte (more than its console
  // text and its first held bytes come to): the large subfile is being
  // written, under no name until it is whole.
  static bool WaitForHugeBytes(pid_t pid) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (WrittenBy(pid) < (1 << 20)) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
  // The bytes the process has handed to write calls so far (0 when unknown).
  static std::intmax_t WrittenBy(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    std::intmax_t value = 0;
    while (io >> key >> value)
      if (key == "wchar:") return value;
    return 0;
  }
  // The large subfile's output holds every byte it should.
  bool HugeIsWhole() const {
    if (HugeBytes() != static_cast<std::intmax_t>(kHugeSize)) return false;
    return ReadFile(out / kHugeName).find_first_not_of(kHugeByte) == std::string::npos;
  }

  // Breaks twice, the second after the warning, while the large subfile of
  // the extraction run is written; the run ends with the interrupted code.
  static void BreakTwiceWhileTheLargeFileIsWritten(LiveRun& run) {
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.WaitForConsole(std::string("Extracting: ") + kHugeName)) << run.err;
    ASSERT_TRUE(WaitForHugeBytes(run.Pid())) << run.err;
    run.Interrupt();
    ASSERT_TRUE(run.WaitForConsole(kWarning)) << run.err;
    run.Interrupt();
    EXPECT_EQ(run.Wait(), kInterrupted) << run.err;
  }

  TempDir out;

 private:
  static TempDir* exeDir_;
};

TempDir* BreakE2e::exeDir_ = nullptr;

// One break during the large subfile, then the answer at the question that
// follows it: the subfile being written is finished either way.
struct AnswerCase {
  const char* name;
  const char* keys;
  char echo;          // the key as the question shows it
  int exitCode;
  bool runGoesOn;     // the subfile after the large one is extracted
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class BreakAnswerE2e : public BreakE2e, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(BreakAnswerE2e, TheAnswerAtTheBreakQuestionDecidesTheRunAndItsExitCode) {
  const AnswerCase& c = GetParam();
  LiveRun run(Exe(), {"x"}, out.path());
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForConsole(std::string("Extracting: ") + kHugeName)) << run.err;
  run.Interrupt();
  ASSERT_TRUE(run.WaitForConsole(kWarning)) << run.err;
  // The question comes after the subfile that was being extracted.
  const std::size_t warnedAt = run.err.find(kWarning);
  ASSERT_TRUE(run.WaitForConsole(kQuestion, warnedAt)) << run.err;
  run.Send(c.keys);
  run.CloseInput();
  EXPECT_EQ(run.Wait(), c.exitCode) << run.err;
  EXPECT_NE(run.err.find(std::string(kQuestion) + " " + c.echo + "\n"), std::string::npos) << run.err;
  // The warning came in the middle of the extraction's line: it stands on a
  // line of its own, and no empty line follows it before the question.
  const std::size_t warningLine = run.err.find(std::string("\n") + kWarning + "\n");
  ASSERT_NE(warningLine, std::string::npos) << run.err;
  const std::size_t questionAt = run.err.find(kQuestion, warningLine);
  ASSERT_NE(questionAt, std::string::npos) << run.err;
  EXPECT_EQ(run.err.substr(warningLine, questionAt - warningLine).find("\n\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("ABNORMAL TERMINATION"), std::string::npos) << run.err;
  EXPECT_TRUE(HugeIsWhole()) << HugeBytes() << " bytes\n" << run.err;
  EXPECT_EQ(run.err.find(std::string("Extracting: ") + kLastName) != std::string::npos, c.runGoesOn) << run.err;
  EXPECT_EQ(FileExists(out / kLastName), c.runGoesOn) << run.err;
  if (c.runGoesOn) {
    EXPECT_EQ(ReadFile(out / kLastName), kLastText);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, BreakAnswerE2e,
                         ::testing::Values(AnswerCase{"Continue", "C\n", 'C', 0, true},
                                           AnswerCase{"Quit", "q", 'Q', kInterrupted, false}),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(BreakE2e, TwoBreaksWhileALargeFileIsWrittenAbortWithTheInterruptedCode) {
  LiveRun run(Exe(), {"x"}, out.path());
  ASSERT_NO_FATAL_FAILURE(BreakTwiceWhileTheLargeFileIsWritten(run));
  const std::size_t warnedAt = run.err.find(kWarning);
  const std::size_t abnormalAt = run.err.find(kAbnormal);
  ASSERT_NE(abnormalAt, std::string::npos) << run.err;
  EXPECT_GT(abnormalAt, warnedAt);
  // Both breaks came while the large subfile was written: the program ended
  // there, without the question that follows a subfile, and started no other.
  EXPECT_EQ(run.err.find(kQuestion), std::string::npos) << run.err;
  EXPECT_FALSE(FileExists(out / kLastName)) << run.err;
  // A script that finds the file must be able to trust it.
  EXPECT_TRUE(!FileExists(out / kHugeName) || HugeIsWhole())
      << "an incomplete " << kHugeName << " of " << HugeBytes() << " bytes is left under its name";
}

// The second break ends the program by the exit path of every end, which
// drops what was being written: the target directory holds nothing of the
// large subfile afterwards, neither under its name (unless it was whole)
// nor under a temporary one, and the last subfile was never started.
TEST_F(BreakE2e, TwoBreaksDuringALargeWriteLeaveNoTemporaryOrPartialFile) {
  LiveRun run(Exe(), {"x"}, out.path());
  ASSERT_NO_FATAL_FAILURE(BreakTwiceWhileTheLargeFileIsWritten(run));
  EXPECT_NE(run.err.find(kAbnormal), std::string::npos) << run.err;
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(out.path())) left.push_back(e.path().filename().string());
  if (HugeIsWhole()) {
    EXPECT_EQ(left, std::vector<std::string>{kHugeName});
  } else {
    EXPECT_TRUE(left.empty()) << left.size() << " names left, the first " << left.front();
  }
}

TEST_F(BreakE2e, SecondBreakAtTheQuestionEndsTheRun) {
  LiveRun run(Exe(), {"x"}, out.path());
  ASSERT_TRUE(run.WaitForConsole("Extracting: ")) << run.err;
  run.Interrupt();
  ASSERT_TRUE(run.WaitForConsole(kQuestion)) << run.err;
  run.Interrupt();  // the blocked key read notices it
  EXPECT_EQ(run.Wait(), kInterrupted) << run.err;
  EXPECT_NE(run.err.find(kAbnormal, run.err.find(kQuestion)), std::string::npos) << run.err;
}

TEST_F(BreakE2e, BreaksAtTheMenu) {
  // Two breaks while the menu waits for its key: no archive is open yet, so
  // there is no report, only the exit with the interrupted code.
  {
    LiveRun run(Exe(), {}, out.path());
    ASSERT_TRUE(run.WaitForConsole("press <ENTER> to extract")) << run.err;
    run.Interrupt();
    ASSERT_TRUE(run.WaitForConsole(kWarning)) << run.err;
    run.Interrupt();
    EXPECT_EQ(run.Wait(), kInterrupted) << run.err;
    EXPECT_EQ(run.err.find("ABNORMAL TERMINATION"), std::string::npos) << run.err;
    EXPECT_FALSE(FileExists(out / kHugeName));
  }
  // One break: the menu still takes its answer, and Quit there is no abort.
  {
    LiveRun run(Exe(), {}, out.path());
    ASSERT_TRUE(run.WaitForConsole("press <ENTER> to extract")) << run.err;
    run.Interrupt();
    ASSERT_TRUE(run.WaitForConsole(kWarning)) << run.err;
    run.Send("Q");
    run.CloseInput();
    EXPECT_EQ(run.Wait(), 0) << run.err;
    // The warning stands on a line of its own; the answer's echo follows it.
    EXPECT_NE(run.err.find(std::string("to extract\n") + kWarning + "\nQ\n"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace qkyt::testing
