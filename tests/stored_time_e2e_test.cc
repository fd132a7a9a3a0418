// A stored time of 0, through kytmake and the real reader: kytmake stores a
// file from before 1970 as 1970-01-01 00:00:00 UTC and says so, and the
// reader gives the extracted file exactly that time, not the time it was
// written, whether the file is held in memory until whole or written to a
// file without a name, in both name modes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"

namespace qkyt::testing {
namespace {

constexpr time_t k1960 = -315619200;  // 1960-01-01 00:00:00 UTC

void SetTime(const std::string& path, time_t seconds) {
  timespec times[2] = {};
  times[0].tv_sec = times[1].tv_sec = seconds;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

struct TimeCase {
  const char* label;
  std::vector<std::string> args;
  std::string small;  // the paths they land under
  std::string large;
};

TEST(StoredTimeE2e, ATimeOf0IsSetAsItIs) {
  TempDir dir;
  std::filesystem::create_directory(dir / "tree");
  WriteFile(dir / "tree/old.txt", "from before 1970\n");
  WriteFile(dir / "tree/large.bin", std::string(300000, 'x'));  // beyond what is held in memory
  WriteFile(dir / "tree/new.txt", "a time of its own\n");
  SetTime(dir / "tree/old.txt", k1960);
  SetTime(dir / "tree/large.bin", k1960);
  SetTime(dir / "tree/new.txt", 773326800);
  RunOptions make;
  make.args = {"--sfx", QkytPath(), "-o", dir / "setup", "-C", dir / "tree", "."};
  make.cwd = dir.path();
  const RunResult made = qkyt::testing::Run(KytmakePath(), make);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_NE(made.err.find("1970"), std::string::npos) << made.err;  // it says what it stored

  const std::vector<TimeCase> cases = {
      {"stored names", {"x"}, "old.txt", "large.bin"},
      {"8.3 names", {"x", "-ln"}, "OLD.TXT", "LARGE.BIN"},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir out;
    RunOptions options;
    options.args = c.args;
    options.cwd = out.path();
    const RunResult r = qkyt::testing::Run(dir / "setup", options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const std::string& name : {c.small, c.large}) {
      struct stat st {};
      ASSERT_EQ(stat((out / name).c_str(), &st), 0) << name;
      EXPECT_EQ(st.st_mtime, 0) << name;
    }
    struct stat other {};
    ASSERT_EQ(stat((out / (c.args.size() == 1 ? "new.txt" : "NEW.TXT")).c_str(), &other), 0);
    EXPECT_EQ(other.st_mtime, 773326800);
  }
}

}  // namespace
}  // namespace qkyt::testing
