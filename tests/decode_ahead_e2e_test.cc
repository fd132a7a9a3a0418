// The reader on more than one processor expands subfiles ahead on a thread
// of its own; what the user sees and gets must be what the reader gives on
// one processor, where it does everything on its own thread: the same exit
// code, the same text on both streams, in the same order, the same
// questions, and the same files. Sound trees, and archives with every kind
// of damage the walk meets (a CRC that differs, damaged LH5 data, a
// damaged header, an unknown method, an archive cut short), in eXtract,
// Test and a selection.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/kyt_writer.h"
#include "platform/worker_thread.h"
#include "tests/support/run_binary.h"
#include "tests/support/test_bytes.h"

namespace qkyt::testing {
namespace {

namespace fs = std::filesystem;
using tools::ArchiveSpec;
using tools::SubfileSpec;

std::vector<std::uint8_t> Pattern(std::size_t n, std::uint32_t seed, bool text) {
  return SeededBytes(n, seed, text);
}

SubfileSpec File(std::vector<std::string> dir, const std::string& name, std::vector<std::uint8_t> data,
                 std::uint8_t method) {
  SubfileSpec s;
  s.directory = std::move(dir);
  s.fileName = tools::StoredName(name, "DAT");
  s.method = method;
  s.data = std::move(data);
  s.time = 760000000;
  return s;
}

// Many files of all sizes in a few directories, LH5 and stored.
ArchiveSpec Tree() {
  ArchiveSpec spec;
  for (int i = 0; i < 150; ++i) {
    const std::size_t size = (i * 7919u) % 40000 + (i % 10 == 0 ? 300000 : 0);
    spec.subfiles.push_back(File({"D" + std::to_string(i % 4)}, "F" + std::to_string(i), Pattern(size, 3u + i, i % 3 != 0),
                                 i % 5 == 0 ? format::kMethodStore : format::kMethodLh5));
  }
  // Larger than the thread expands ahead, stored, and last: an archive cut
  // short ends in it (or, cut by more, in the subfile before it).
  spec.subfiles.push_back(File({}, "LARGE", Pattern(800000, 1, true), format::kMethodStore));
  return spec;
}

// Sound subfiles around every kind of damage.
ArchiveSpec Damaged() {
  ArchiveSpec spec;
  for (int i = 0; i < 40; ++i) spec.subfiles.push_back(File({}, "F" + std::to_string(i), Pattern(6000 + 100 * i, 9u + i, true), format::kMethodLh5));
  spec.subfiles[6].crc = 0x01020304;   // a CRC that differs: Keep or DELETE
  spec.subfiles[15].crc = 0x01020305;
  spec.subfiles[11].packed = std::vector<std::uint8_t>(64, 0xFF);  // "Bad table"
  spec.subfiles[20].method = 7;                                    // an unknown method
  spec.editBody = [](int index, std::vector<std::uint8_t>& body) {
    if (index == 26) body.back() ^= 0x40;  // the 26th subfile's header fails its check
  };
  return spec;
}

// Every entry under root with its size and a hash of its bytes (a failure
// then names the files that differ, not their megabytes).
std::map<std::string, std::string> FilesUnder(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    if (e.is_directory()) {
      files[rel] = "<dir>";
      continue;
    }
    const std::string bytes = ReadFile(e.path().string());
    files[rel] = std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
  }
  return files;
}

struct Case {
  const char* what;
  ArchiveSpec (*archive)();
  std::vector<std::string> args;
  std::string input;
  std::size_t cut = 0;  // bytes cut off the archive's end
};

TEST(DecodeAheadE2e, EverythingTheUserSeesAndGetsIsAsOnOneProcessor) {
  if (!platform::SeveralProcessors()) GTEST_SKIP() << "one processor: both runs would be the same run";
  const std::vector<Case> cases = {
      {"a tree, eXtract", Tree, {"eXtract"}, ""},
      {"a tree, Test", Tree, {"Test"}, ""},
      {"a tree, a selection", Tree, {"eXtract", "F1*.DAT"}, ""},
      {"damage, eXtract", Damaged, {"eXtract"}, "KD"},
      {"damage, Test", Damaged, {"Test"}, ""},
      // Cut short in the last subfile, and in one the thread expands ahead.
      {"cut short, eXtract", Tree, {"eXtract"}, "KD", 200000},
      {"cut short in a small one, eXtract", Tree, {"eXtract"}, "KD", 800000 + 20000},
      {"cut short, Test", Tree, {"Test"}, "", 200000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir bin;
    const std::string sfx = bin / "sfx";
    std::vector<std::uint8_t> archive = tools::WriteArchive(c.archive());
    archive.resize(archive.size() - c.cut);
    WriteSelfExtractor(sfx, archive);
    RunResult results[2];
    std::map<std::string, std::string> trees[2];
    for (int one = 0; one < 2; ++one) {
      TempDir work;
      RunOptions options;
      options.args = c.args;
      options.input = c.input;
      options.cwd = work.path();
      options.oneProcessor = one == 1;
      // Both streams into one file, so that their order is compared too.
      options.outputsToFile = bin / ("out" + std::to_string(one));
      results[one] = qkyt::testing::Run(sfx, options);
      trees[one] = FilesUnder(work.path());
    }
    EXPECT_FALSE(results[0].timedOut);
    EXPECT_EQ(results[0].exitCode, results[1].exitCode);
    EXPECT_EQ(results[0].out, results[1].out);
    EXPECT_EQ(trees[0], trees[1]);
    // The runs did what the case is about: files written, damage met.
    if (c.args[0] == "eXtract") {
      EXPECT_FALSE(trees[1].empty());
    }
    if (c.archive == Damaged || c.cut != 0) {
      EXPECT_NE(results[1].exitCode, 0);
    }
  }
}

}  // namespace
}  // namespace qkyt::testing
