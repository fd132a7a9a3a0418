// Names that select nothing, through the real binary: every include name
// or wildcard (argument, @ script line, index file line) that selected no
// subfile is reported once after the walk, and the run ends with 252
// unless a failure or damaged data gives a code of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/plain_subfile.h"
#include "tests/support/run_binary.h"
#include "archive/kyt_writer.h"

namespace qkyt::testing {
namespace {

using tools::ArchiveSpec;
using tools::SubfileSpec;
constexpr auto Subfile = PlainSubfile;



std::string Warning(const std::string& name) { return "No subfile matches '" + name + "'\n"; }

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class UnmatchedNamesE2e : public ::testing::Test {
 protected:
  void Make(bool longNames, bool damaged = false) {
    ArchiveSpec spec;
    if (longNames) spec.headerTrailing = tools::LongNameMark();
    spec.subfiles = {Subfile({}, "README.TXT", "read me\n"), Subfile({"DOC"}, "GUIDE.TXT", "guide\n"),
                     Subfile({"DOC"}, "NOTES.MD", "notes\n")};
    if (damaged) spec.subfiles[0].crc = 0x12345678;
    WriteSelfExtractor(sfx_, tools::WriteArchive(spec));
  }
  RunResult Go(std::vector<std::string> args) {
    RunOptions options;
    options.args = std::move(args);
    options.cwd = work_.path();
    return qkyt::testing::Run(sfx_, options);
  }

  TempDir bin_;
  TempDir work_;
  std::string sfx_ = bin_ / "sfx";
};

struct UnmatchedCase {
  const char* label;
  bool longNames;
  std::vector<std::string> args;
  std::vector<std::string> reported;  // each exactly once
  std::vector<std::string> written;   // files the run extracts
  int exitCode;
};

TEST_F(UnmatchedNamesE2e, EachNameThatSelectedNothingIsReportedOnceAndTheRunEndsWith252) {
  WriteFile(work_ / "names.lst", "DOC\\GUIDE.TXT\nMISSING.TXT\n");
  WriteFile(work_ / "more.scr", "NOSUCH.TXT\n*.ZZ\n");
  const std::vector<UnmatchedCase> cases = {
      {"one name, nothing extracted", false, {"x", "NOSUCH.TXT"}, {"NOSUCH.TXT"}, {}, 252},
      {"a matching name and a wildcard without a match", false, {"x", "README.TXT", "*.ZZ"}, {"*.ZZ"},
       {"README.TXT"}, 252},
      {"a name given twice, once in a script", false, {"x", "NOSUCH.TXT", "@more.scr"}, {"NOSUCH.TXT", "*.ZZ"}, {},
       252},
      {"an index file line", false, {"x", "IndeXfile=names.lst"}, {"MISSING.TXT"}, {"DOC/GUIDE.TXT"}, 252},
      {"a name whose only file is excluded", false, {"x", "README.TXT", "-README.TXT", "*.MD"}, {"README.TXT"},
       {"DOC/NOTES.MD"}, 252},
      {"two wildcards over the same file", false, {"x", "*.MD", "DOC\\*.MD"}, {}, {"DOC/NOTES.MD"}, 0},
      {"every name matched", false, {"x", "README.TXT", "DOC\\*"}, {}, {"README.TXT", "DOC/GUIDE.TXT"}, 0},
      {"no names at all", false, {"x"}, {}, {"README.TXT", "DOC/GUIDE.TXT", "DOC/NOTES.MD"}, 0},
      {"a host name is shown with '/'", true, {"x", "DOC/nosuch.md", "DOC/*.MD"}, {"DOC/nosuch.md"},
       {"DOC/NOTES.MD"}, 252},
      {"host names match case-sensitively", true, {"x", "readme.txt"}, {"readme.txt"}, {}, 252},
      {"listing", false, {"l", "NOSUCH.TXT"}, {"NOSUCH.TXT"}, {}, 252},
      {"testing", false, {"t", "README.TXT", "NOSUCH.TXT"}, {"NOSUCH.TXT"}, {}, 252},
      {"viewing", false, {"v", "NOSUCH.TXT"}, {"NOSUCH.TXT"}, {}, 252},
      {"quiet: no warning, the code still tells", false, {"x", "NOSUCH.TXT", "ml=e"}, {}, {}, 252},
  };
  for (const UnmatchedCase& c : cases) {
    SCOPED_TRACE(c.label);
    Make(c.longNames);
    for (const char* f : {"README.TXT", "DOC/GUIDE.TXT", "DOC/NOTES.MD"}) std::remove((work_ / f).c_str());
    const RunResult r = Go(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(Count(r.err, "No subfile matches"), static_cast<int>(c.reported.size())) << r.err;
    for (const std::string& name : c.reported) EXPECT_EQ(Count(r.err, Warning(name)), 1) << name << "\n" << r.err;
    for (const std::string& f : c.written) EXPECT_TRUE(FileExists(work_ / f)) << f;
    if (c.written.empty() && c.args[0] == "x") {
      EXPECT_FALSE(FileExists(work_ / "README.TXT"));
    }
  }
}

// The warnings come after the run, below what the run showed, and a code
// of the run's own outranks 252.
TEST_F(UnmatchedNamesE2e, ComeAfterTheRunAndYieldToOtherCodes) {
  Make(false, true);
  const RunResult bad = Go({"x", "README.TXT", "NOSUCH.TXT"});
  EXPECT_EQ(bad.exitCode, 254) << bad.err;
  const std::size_t badCrc = bad.err.find("Bad CRC");
  ASSERT_NE(badCrc, std::string::npos) << bad.err;
  EXPECT_GT(bad.err.find(Warning("NOSUCH.TXT")), badCrc) << bad.err;

  // A name failure of one subfile (a directory where its file goes) keeps
  // its own code.
  Make(false);
  std::filesystem::remove(work_ / "README.TXT");
  std::filesystem::create_directories(work_ / "README.TXT");
  const RunResult blocked = Go({"x", "+o", "README.TXT", "NOSUCH.TXT"});
  EXPECT_EQ(blocked.exitCode, 13) << blocked.err;
  EXPECT_NE(blocked.err.find(Warning("NOSUCH.TXT")), std::string::npos) << blocked.err;
  std::filesystem::remove(work_ / "README.TXT");

  // A listing to a pipe keeps its totals on standard output, the warning on
  // the console.
  const RunResult listed = Go({"l", "*.TXT", "*.ZZ"});
  EXPECT_EQ(listed.exitCode, 252);
  EXPECT_NE(listed.out.find("   2 files"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("No subfile"), std::string::npos);
  EXPECT_NE(listed.err.find(Warning("*.ZZ")), std::string::npos) << listed.err;
}

}  // namespace
}  // namespace qkyt::testing
