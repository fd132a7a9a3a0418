// The project's own sample: kytmake packs sample/tree into a self-extracting
// file, and that file, run without arguments and answered with ENTER at its
// menu, extracts the same tree under 8.3 names with the same time stamps.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "tests/support/run_binary.h"

namespace qkyt::testing {
namespace {

namespace fs = std::filesystem;

std::int64_t ModifiedSeconds(const fs::path& p) {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::file_clock::to_sys(fs::last_write_time(p)).time_since_epoch())
      .count();
}

// Every file of a tree by its path relative to the root.
std::map<std::string, fs::path> FilesOf(const fs::path& root) {
  std::map<std::string, fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), root).generic_string()] = e.path();
  }
  return files;
}

TEST(SampleE2e, EnterAtTheMenuExtractsTheSampleTree) {
  TempDir dir;
  const fs::path tree = fs::path(dir.path()) / "tree";
  fs::copy(fs::path(QKYT_SOURCE_DIR) / "sample/tree", tree, fs::copy_options::recursive);
  // Distinct, known times: every file a day apart.
  std::int64_t stamp = 781808851;
  std::map<std::string, std::int64_t> times;
  for (const auto& [name, path] : FilesOf(tree)) {
    fs::last_write_time(path, std::chrono::file_clock::from_sys(
                                  std::chrono::sys_seconds(std::chrono::seconds(stamp))));
    times[name] = stamp;
    stamp += 86400;
  }

  RunOptions make;
  make.args = {"--dos-names", "--sfx", QkytPath(), "--info", "README.TXT", "-C", tree.string(), "-o", dir / "sample", "."};
  const RunResult made = testing::Run(KytmakePath(), make);
  ASSERT_EQ(made.exitCode, 0) << made.err;

  fs::create_directory(dir / "out");
  RunOptions menu;
  menu.cwd = dir / "out";
  menu.input = "\r";  // ENTER: the menu's first choice, extract everything
  const RunResult r = testing::Run(dir / "sample", menu);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Select an option or press <ENTER> to extract"), std::string::npos) << r.err;

  // The stored names become 8.3 names in capitals; everything else is as it was.
  const std::map<std::string, std::string> expected = {
      {"README.TXT", "README.TXT"},
      {"data/BLOCKS.BIN", "DATA/BLOCKS.BIN"},
      {"data/TABLE.TXT", "DATA/TABLE.TXT"},
      {"docs/guide/USAGE.TXT", "DOCS/GUIDE/USAGE.TXT"},
      {"docs/release-notes.txt", "DOCS/RELEASE-.TXT"},
  };
  const auto extracted = FilesOf(fs::path(dir.path()) / "out");
  ASSERT_EQ(extracted.size(), expected.size()) << r.err;
  for (const auto& [source, target] : expected) {
    SCOPED_TRACE(target);
    ASSERT_EQ(extracted.count(target), 1u);
    EXPECT_EQ(ReadFile(extracted.at(target)), ReadFile(tree / source));
    EXPECT_EQ(ModifiedSeconds(extracted.at(target)), times.at(source));
  }
}

}  // namespace
}  // namespace qkyt::testing
