// Opening the archive behind the program's own image, through the real
// binary: the statuses and exit codes of damaged archives, the information
// block, and the program image that must not hold the signature itself.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"
#include "archive/kyt_writer.h"

namespace qkyt::testing {
namespace {

using tools::ArchiveSpec;
using tools::SubfileSpec;
using Bytes = std::vector<std::uint8_t>;

// Runs the real program on small archives and checks what a user or a script would see: the exit
// code, the console text in err and the listing in out. Most tests take Sample(), change a field
// or a byte, turn it into bytes with WriteArchive and hand these to ListArchive, which writes the
// self-extracting file and runs it in a temporary directory. In the refused and failing runs the
// exit code is the low byte of the hexadecimal status in the message: (000c) gives 12, and (0406)
// gives 6.
ArchiveSpec Sample() {
  ArchiveSpec spec;
  spec.version = 135;
  spec.formatVersion = 97;
  spec.created = 781808851;  // Mon Oct 10 17:07:31 1994 UTC
  spec.osName = "OS/2 DOS";
  spec.osVersion = "2.10";
  SubfileSpec f;
  f.fileName = tools::StoredName("HELLO", "TXT");
  f.type = 'T';
  const std::string text = "hello, world\r\n";
  f.data.assign(text.begin(), text.end());
  f.maxLine = 12;
  spec.subfiles.push_back(f);
  return spec;
}

// Writes to the fixed name "sfx" in dir, so a second call with the same directory replaces the
// file of the first. The default argument L lists the archive, which reads it without extracting
// files beside it.
RunResult ListArchive(const TempDir& dir, const Bytes& archive, std::vector<std::string> args = {"L"},
                      std::vector<std::pair<std::string, std::string>> env = {}) {
  WriteSelfExtractor(dir / "sfx", archive);
  RunOptions options;
  options.args = std::move(args);
  options.cwd = dir.path();
  options.env = std::move(env);
  return testing::Run(dir / "sfx", options);
}

TEST(ArchiveE2e, ProgramImageDoesNotHoldTheSignature) {
  const std::string image = ReadFile(QkytPath());
  // An image read as empty or nearly so would pass the search below without proving anything.
  ASSERT_GT(image.size(), 10000u);
  std::string signature = "QTX";
  signature += "GDC";
  EXPECT_EQ(image.find(signature), std::string::npos);
}

TEST(ArchiveE2e, NothingAppendedIsAnEmptyArchive) {
  TempDir dir;
  WriteFile(dir / "setup", ReadFile(QkytPath()));
  RunOptions options;
  options.args = {"L", "setup"};
  options.cwd = dir.path();
  const RunResult r = testing::Run(QkytPath(), options);
  EXPECT_EQ(r.exitCode, 11);
  EXPECT_NE(r.err.find(" (000b) Self-Extracting Archive is empty"), std::string::npos) << r.err;
}

struct Damage {
  const char* label;
  std::function<void(ArchiveSpec&)> change;
  // Matches the status in text: 0x0c is 12, 0x0e is 14.
  int exitCode;
  const char* text;
};

TEST(ArchiveE2e, DamagedArchivesEndWithTheirStatus) {
  const std::vector<Damage> cases = {
      {"refused letter", [](ArchiveSpec& s) { s.letter = 'D'; }, 12, " (000c) Invalid KYT format"},
      {"overlap",
       [](ArchiveSpec& s) {
         // The table is filled in first so that one entry can be spoiled: after the copy,
         // positions 0 and 200 hold the same value, and the table no longer maps one to one.
         s.table = tools::NaturalTable(s);
         s.table[200] = s.table[0];
       },
       14, " (000e) Translation table overlap"},
      {"header CRC", [](ArchiveSpec& s) { s.editBody = [](int i, Bytes& b) { if (i == 0) b[0] ^= 1; }; }, 6,
       " (0006) Bad KYT header"},
      {"format version", [](ArchiveSpec& s) { s.formatVersion = 101; }, 10, " (000a) Incompatible KYT file version"},
      {"first subfile header", [](ArchiveSpec& s) { s.editBody = [](int i, Bytes& b) { if (i == 1) b[0] ^= 1; }; },
       13, " (000d) No subfile found on input"},
      {"missing end record and subfiles",
       [](ArchiveSpec& s) {
         // With no subfile before it, the missing end record gives status 000d.
         // MissingEndRecordFailsAfterTheLastSubfile keeps the subfile and gets 0406 instead.
         s.subfiles.clear();
         s.endRecord = false;
       },
       13, " (000d) No subfile found on input"},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    // A fresh sample for each case, so that one damage does not carry over into the next.
    ArchiveSpec spec = Sample();
    c.change(spec);
    const RunResult r = ListArchive(dir, tools::WriteArchive(spec));
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Reading:"), std::string::npos) << "no information block for a refused archive";
  }
}

TEST(ArchiveE2e, SignatureOnlyOrCutTableIsABadHeader) {
  TempDir dir;
  Bytes signature{'Q', 'T', 'X', 'G', 'D', 'C'};
  RunResult r = ListArchive(dir, signature);
  EXPECT_EQ(r.exitCode, 6);
  Bytes cut = tools::WriteArchive(Sample());
  // Keeps 107 bytes: the six of the signature, one more, and 100 after that, which ends the
  // archive inside the translation table.
  cut.resize(6 + 1 + 100);
  r = ListArchive(dir, cut);
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_NE(r.err.find(" (0006) Bad KYT header"), std::string::npos) << r.err;
}

TEST(ArchiveE2e, MissingEndRecordFailsAfterTheLastSubfile) {
  TempDir dir;
  ArchiveSpec spec = Sample();
  spec.endRecord = false;
  const RunResult r = ListArchive(dir, tools::WriteArchive(spec));
  // The walk fails after it has begun, so the listing line is already on standard output when the
  // error is reported.
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_NE(r.err.find(" (0406) invalid subfile header"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("HELLO.TXT"), std::string::npos) << "the subfile before it is listed";
}

TEST(ArchiveE2e, InformationBlockUnderTheTimeZone) {
  ArchiveSpec spec = Sample();
  spec.letter = 'Y';
  spec.escape = '~';
  spec.lineLength = 64;
  spec.excludeChars = {'"', '{'};
  const Bytes archive = tools::WriteArchive(spec);
  // One archive is read under two zones. In October 1994 EST5EDT is on daylight time, four hours
  // behind UTC, so 17:07:31 becomes 13:07:31.
  struct Zone {
    const char* tz;
    const char* created;
  };
  for (const Zone& z : {Zone{"UTC0", "Mon Oct 10 17:07:31 1994"}, Zone{"EST5EDT", "Mon Oct 10 13:07:31 1994"}}) {
    SCOPED_TRACE(z.tz);
    TempDir dir;
    const RunResult r = ListArchive(dir, archive, {"L"}, {{"TZ", z.tz}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The numbers come from Sample(): version 135 is shown as 1.35 and formatVersion 97 as 0.97.
    // The 64 is the lineLength set above.
    const std::string block = std::string("    Version: 1.35/0.97    Format: TEXT/64\n    Created: ") + z.created +
                              " under OS/2 DOS 2.10\n    eXCludechars: \"{\n";
    const auto at = r.err.find("Reading: ");
    ASSERT_NE(at, std::string::npos) << r.err;
    const auto lineEnd = r.err.find('\n', at);
    // The path on this line changes with the temporary directory, so it is searched for the file
    // name, which was written as "sfx" and is shown in capitals. The block after it is compared
    // exactly.
    EXPECT_NE(r.err.substr(at, lineEnd - at).find("SFX"), std::string::npos) << "the program's own file";
    EXPECT_EQ(r.err.substr(lineEnd + 1, block.size()), block) << r.err;
  }
}

// Guards daylight time before 1987 in the years whose last Sunday in April
// is the 24th (1977, 1983): it starts there, not a week later on 1 May.
TEST(ArchiveE2e, CreatedTimeFollowsTheDaylightRuleOfTheEarlyYears) {
  struct Moment {
    std::uint32_t utc;
    const char* created;
  };
  // The first two moments are one second apart, across the change: 01:59:59 standard time is
  // followed by 03:00:00 daylight time. 29 April 1977 lies between the 24th and 1 May, where a
  // start one week late would show 03:00:00. In 1982 the last Sunday is the 25th, a year outside
  // the special case.
  for (const Moment& m : {Moment{230713199, "Sun Apr 24 01:59:59 1977"}, Moment{230713200, "Sun Apr 24 03:00:00 1977"},
                          Moment{231148800, "Fri Apr 29 04:00:00 1977"}, Moment{420015600, "Sun Apr 24 03:00:00 1983"},
                          Moment{388566000, "Sun Apr 25 03:00:00 1982"}}) {
    SCOPED_TRACE(m.created);
    ArchiveSpec spec = Sample();
    spec.created = m.utc;
    TempDir dir;
    const RunResult r = ListArchive(dir, tools::WriteArchive(spec), {"L"}, {{"TZ", "EST5EDT"}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find(std::string("    Created: ") + m.created + " under OS/2 DOS 2.10\n"), std::string::npos)
        << r.err;
  }
}

TEST(ArchiveE2e, InformationBlockOnlyAtMessageLevelAll) {
  TempDir dir;
  // The level silences the console's information block but not the listing, which is the command's
  // result on standard output.
  const RunResult r = ListArchive(dir, tools::WriteArchive(Sample()), {"L", "MessageLevel=Warnings"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("Reading:"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("HELLO.TXT"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace qkyt::testing
