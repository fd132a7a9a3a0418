// What the console shows at MessageLevel=Warnings and =Errors, through the
// real binary: every message that can appear there is a whole line, ended
// by its line end whatever the level (the line ends the program writes as
// information are not shown there), and a failure of one subfile's name
// names its subfile by the stored name at every level.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/plain_subfile.h"
#include "tests/support/run_binary.h"
#include "archive/kyt_writer.h"

namespace qkyt::testing {
namespace {

namespace fs = std::filesystem;
using tools::ArchiveSpec;
using tools::SubfileSpec;
constexpr auto Subfile = PlainSubfile;

constexpr const char* kDeepName =
    "aaaaaaaaaaa1\\bbbbbbbbbbb2\\ccccccccccc3\\ddddddddddd4\\eeeeeeeeeee5\\fffffffffff6\\ggggggggggg7\\file.txt";
constexpr const char* kAbnormalEnd = "\nABNORMAL TERMINATION- KYT file is read-only.  Close status:  (0100) OK\n";


// The fixtures, each a small archive that brings one message up.
enum class Fixture { kPlain, kDeepNames, kBadCrc, kBadTable, kUnknownMethod, kCutShort, kDataAfterEnd };

std::vector<std::uint8_t> ArchiveOf(Fixture fixture) {
  ArchiveSpec spec;
  spec.subfiles = {Subfile({}, "README.TXT", "read me\n")};
  switch (fixture) {
    case Fixture::kPlain:
      break;
    case Fixture::kDeepNames:
      // Two subfiles whose 8.3 paths are longer than 80 characters: their
      // messages must not run together on one line.
      for (const char* name : {"file.txt", "other.txt"}) {
        spec.subfiles.push_back(Subfile({"aaaaaaaaaaa1", "bbbbbbbbbbb2", "ccccccccccc3", "ddddddddddd4",
                                         "eeeeeeeeeee5", "fffffffffff6", "ggggggggggg7"},
                                        name, "deep\n"));
      }
      break;
    case Fixture::kBadCrc:
      spec.subfiles[0].crc = 0x12345678;
      break;
    case Fixture::kBadTable: {
      SubfileSpec& bad = spec.subfiles[0];
      bad.method = 1;
      bad.packed = std::vector<std::uint8_t>{0x00, 0x01, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x00};  // no valid table
      bad.size = 1000;
      bad.crc = 0;
      break;
    }
    case Fixture::kUnknownMethod:
      spec.subfiles[0].method = 7;
      break;
    case Fixture::kCutShort: {
      spec.subfiles[0].data.assign(4000, 'x');
      std::vector<std::uint8_t> archive = tools::WriteArchive(spec);
      archive.resize(archive.size() - 2000);
      return archive;
    }
    case Fixture::kDataAfterEnd: {
      spec.subfiles.push_back(Subfile({}, "TWO.TXT", "two\n"));
      spec.editRun = [](int index, std::vector<std::uint8_t>& run) {
        if (index == 2) run[0] = run[1] = 0;  // the second header reads as the end record
      };
      break;
    }
  }
  return tools::WriteArchive(spec);
}

struct LevelCase {
  const char* label;
  Fixture fixture;
  std::vector<std::string> args;  // after the command's level is added
  std::string input;
  std::string warnings;           // the whole console text at ml=w
  std::string errors;             // the whole console text at ml=e
  int exitCode;
  bool reader = false;            // run a plain qkyt, the archive beside it
};

TEST(QuietLevelsE2e, EveryMessageEndsItsLineAtWarningsAndErrors) {
  const std::string deep = std::string("Extracting: ") + kDeepName;
  std::string other = deep;
  other.replace(other.rfind("file.txt"), 8, "other.txt");
  const std::vector<LevelCase> cases = {
      {"names too long for 8.3 paths", Fixture::kDeepNames, {"x"}, "",
       deep + " (040b) error rebuilding file name\n" + other + " (040b) error rebuilding file name\n",
       deep + " (040b) error rebuilding file name\n" + other + " (040b) error rebuilding file name\n", 11},
      {"a directory in the way of a file", Fixture::kPlain, {"x", "+o"}, "",
       "Extracting: README.TXT (040d) file could not be accessed: Is a directory\n",
       "Extracting: README.TXT (040d) file could not be accessed: Is a directory\n", 13},
      {"the archive is not found", Fixture::kPlain, {"l", "nosuch.kyt"}, "", " (0003) KYT file not found\n",
       "", 3, true},
      {"damaged LH5 data", Fixture::kBadTable, {"x"}, "", "Bad table\n", "Bad table\n", 253},
      {"a bad CRC, kept", Fixture::kBadCrc, {"x"}, "k",
       "\nBad CRC after expansion, (K)eep or (D)ELETE file? K\n", "", 254},
      {"a bad CRC, tested", Fixture::kBadCrc, {"t"}, "", "Testing:    README.TXT  Bad CRC after expansion\n", "",
       254},
      {"a bad CRC, viewed to a pipe", Fixture::kBadCrc, {"v"}, "", "Bad CRC after expansion\n", "", 254},
      {"an unknown method", Fixture::kUnknownMethod, {"x"}, "",
       "Unknown compression mode\n\nBad CRC after expansion, (K)eep or (D)ELETE file?\n",
       "Unknown compression mode\n", 254},
      {"the archive ends inside a subfile", Fixture::kCutShort, {"x"}, "", std::string(" (0701) seek error\n") +
       kAbnormalEnd, " (0701) seek error\n", 1},
      {"data after the end record", Fixture::kDataAfterEnd, {"l"}, "", "data follows the end of the archive\n", "",
       254},
      {"a name that selects nothing", Fixture::kPlain, {"x", "NOSUCH.TXT"}, "", "No subfile matches 'NOSUCH.TXT'\n",
       "", 252},
      {"an index file that cannot be opened", Fixture::kPlain, {"x", "ix=missing.lst"}, "",
       "IndeXfile=missing.lst (0a02) can't open IndexFile\n", "", 255},
      {"options in conflict", Fixture::kPlain, {"x", "+ud", "op=OUT"}, "",
       "'OutPath' and 'UseDevice' options confict\n", "", 255},
  };
  for (const LevelCase& c : cases) {
    for (const char* level : {"ml=w", "ml=e"}) {
      SCOPED_TRACE(std::string(c.label) + ", " + level);
      TempDir dir;
      const std::string archive = dir / "setup";
      if (!c.reader) WriteSelfExtractor(archive, ArchiveOf(c.fixture));
      if (c.fixture == Fixture::kPlain && c.args.back() == "+o") fs::create_directory(dir / "README.TXT");
      RunOptions options;
      options.args = c.args;
      options.args.insert(options.args.begin() + 1, level);
      options.input = c.input;
      options.cwd = dir.path();
      const RunResult r = qkyt::testing::Run(c.reader ? QkytPath() : archive, options);
      EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
      EXPECT_EQ(r.err, std::string(level) == "ml=w" ? c.warnings : c.errors);
    }
  }
}

}  // namespace
}  // namespace qkyt::testing
