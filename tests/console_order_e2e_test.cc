// The console's text and standard output in one file (`2>&1`), through the
// real binary: the console writes in blocks there, yet every piece of either
// stream lands where a line-by-line writer would have put it, through
// questions answered from standard input, bells for keys refused while a
// name is typed, viewed bytes, bad CRCs and the exit. Each case compares
// the whole transcript with the text both streams gave as they came.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/kyt_writer.h"
#include "tests/support/run_binary.h"

namespace qkyt::testing {
namespace {

using tools::ArchiveSpec;
using tools::SubfileSpec;

constexpr std::uint32_t kTime = 773326800;

SubfileSpec Subfile(const std::string& name, const std::string& data) {
  SubfileSpec s;
  s.fileName = name;
  s.data.assign(data.begin(), data.end());
  s.time = kTime;
  return s;
}

// Three stored subfiles; the second one's CRC is wrong.
ArchiveSpec Archive() {
  ArchiveSpec spec;
  spec.subfiles = {Subfile("A.TXT", "alpha line\n"), Subfile("B.TXT", "bravo line\n"),
                   Subfile("C.TXT", "charlie\n")};
  spec.subfiles[1].crc = 0x12345678;
  return spec;
}

// What every run shows before its first subfile.
std::string Head() {
  return "┌───────────────────────────────────────────────────────────────────┐\n"
         "│Quintaris Self Extractor v1.35 for MS-DOS                          │\n"
         "│Self-extracting archive reader. Run with ? for help.               │\n"
         "└───────────────────────────────────────────────────────────────────┘\n";
}

struct OrderCase {
  const char* label;
  std::vector<std::string> args;
  std::string input;
  int exitCode;
  // The transcript after the archive's description (the lines that start
  // with "Reading:" and the four after it).
  std::string tail;
};

class ConsoleOrderE2e : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ConsoleOrderE2e, BothStreamsInOneFileComeInTheOrderWritten) {
  const OrderCase& c = GetParam();
  TempDir bin, work;
  const std::string sfx = bin / "T.SFX";
  WriteSelfExtractor(sfx, tools::WriteArchive(Archive()));
  WriteFile(work / "A.TXT", "old\n");
  RunOptions options;
  options.args = c.args;
  options.input = c.input;
  options.cwd = work.path();
  options.outputsToFile = bin / "transcript";
  const RunResult r = qkyt::testing::Run(sfx, options);
  EXPECT_EQ(r.exitCode, c.exitCode);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.out.rfind(Head(), 0), 0u) << r.out;
  // The description of the archive: its path, version, date, excluded bytes.
  std::size_t at = r.out.find("Reading: ");
  ASSERT_NE(at, std::string::npos) << r.out;
  for (int line = 0; line < 4 && at != std::string::npos; ++line) at = r.out.find('\n', at + 1);
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(at + 1), c.tail);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ConsoleOrderE2e,
    ::testing::Values(
        // A name typed with refused keys: the bells (standard output) come
        // before the echo, and before the prompt's last space, which the
        // console holds back until something follows it on the line.
        OrderCase{"RenameWithBells",
                  {"x"},
                  std::string("r\x01\x02zz\x08\x08Q.TXT\n") + "k",
                  254,
                  "Extracting: A.TXT              To: A.TXT\n"
                  "File already exists! (C)ancel, (R)ename, or (O)verwrite? R\n"
                  "Name?\x07\x07 zz\b \b\b \bQ.TXT\n"
                  "Extracting: A.TXT              To: Q.TXT\n"
                  "Extracting: B.TXT              To: B.TXT\n"
                  "Bad CRC after expansion, (K)eep or (D)ELETE file? K\n"
                  "\n"
                  "Extracting: C.TXT              To: C.TXT\n"
                  "\n"},
        // Viewed bytes (standard output) between the console's lines, the
        // bad CRC told after the bytes it covers.
        OrderCase{"ViewedBytesBetweenLines",
                  {"v", "A.TXT", "B.TXT", "C.TXT"},
                  "",
                  254,
                  "Viewing:    A.TXT\n"
                  "alpha line\n"
                  "Viewing:    B.TXT\n"
                  "bravo line\n"
                  "Bad CRC after expansion\n"
                  "Viewing:    C.TXT\n"
                  "charlie\n"
                  "\n"},
        // Cancelled at the question, the damage deleted at the next.
        OrderCase{"CancelThenDelete",
                  {"x"},
                  "cd",
                  254,
                  "Extracting: A.TXT              To: A.TXT\n"
                  "File already exists! (C)ancel, (R)ename, or (O)verwrite? C\n"
                  "Extracting: A.TXT (040c) user cancelled expansion\n"
                  "Extracting: B.TXT              To: B.TXT\n"
                  "Bad CRC after expansion, (K)eep or (D)ELETE file? D\n"
                  "\n"
                  "Extracting: C.TXT              To: C.TXT\n"
                  "\n"}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace qkyt::testing
