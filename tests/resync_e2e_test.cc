// Damaged archives through the real binary: a damaged subfile header is
// passed over up to the next header that passes, in List, Test and
// eXtract; the bytes passed over are reported once with their offsets in
// the archive file (and the subfile the damaged header probably named), and
// the run ends with 254. Damaged data in a subfile whose header is sound is
// told as before, and the run goes on after it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/kyt_writer.h"
#include "tests/support/run_binary.h"

namespace qkyt::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using tools::ArchiveSpec;
using tools::SubfileSpec;

SubfileSpec Stored(const std::string& name, const std::string& ext, const std::string& data) {
  SubfileSpec s;
  s.fileName = tools::StoredName(name, ext);
  s.data.assign(data.begin(), data.end());
  s.time = 773326800;
  return s;
}

ArchiveSpec FourSubfiles() {
  ArchiveSpec spec;
  spec.subfiles = {Stored("ONE", "TXT", "the first file\n"), Stored("TWO", "TXT", "the second file\n"),
                   Stored("THREE", "TXT", "the third file\n"), Stored("FOUR", "TXT", "the fourth file\n")};
  return spec;
}

// Where each subfile header run starts in the binary encoding's natural
// table (each symbol one byte): signature, letter, table, archive header,
// then each header run and its data.
std::vector<std::size_t> HeaderOffsets(const ArchiveSpec& spec) {
  std::vector<std::size_t> at;
  std::size_t next = 6 + 1 + 256 + 2 + tools::ArchiveHeaderRecordLength(spec);
  for (const SubfileSpec& s : spec.subfiles) {
    at.push_back(next);
    next += 2 + tools::SubfileHeaderRecordLength(s) + s.data.size();
  }
  at.push_back(next);  // the end record
  return at;
}

std::string Hex(std::size_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%zX", v);
  return text;
}

class ResyncE2e : public ::testing::Test {
 protected:
  void Make(const ArchiveSpec& spec) {
    const Bytes bytes = tools::WriteArchive(spec);
    WriteFile(work_ / "damaged.kyt", std::string(bytes.begin(), bytes.end()));
  }
  RunResult Go(const std::string& command, std::vector<std::string> more = {}, const std::string& input = "") {
    RunOptions options;
    options.args = {command, "damaged.kyt"};
    options.args.insert(options.args.end(), more.begin(), more.end());
    options.input = input;
    options.cwd = work_.path();
    return qkyt::testing::Run(QkytPath(), options);
  }
  bool Has(const std::string& name) const { return FileExists(work_ / name); }

  TempDir work_;
};

TEST_F(ResyncE2e, ADamagedHeaderIsPassedOverInListTestAndExtract) {
  ArchiveSpec spec = FourSubfiles();
  const std::vector<std::size_t> at = HeaderOffsets(spec);
  spec.editBody = [](int index, Bytes& body) {
    if (index == 2) body.back() ^= 0x01;  // TWO's header fails its CRC
  };
  Make(spec);
  const std::string report =
      "Damaged data from offset " + Hex(at[1]) + " to " + Hex(at[2] - 1) + " passed over, its first subfile probably TWO.TXT\n";

  const RunResult list = Go("l");
  EXPECT_EQ(list.exitCode, 254) << list.err;
  EXPECT_NE(list.err.find(report), std::string::npos) << list.err;
  EXPECT_NE(list.out.find("ONE.TXT"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("TWO.TXT"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("FOUR.TXT"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("   3 files"), std::string::npos) << list.out;

  const RunResult test = Go("t");
  EXPECT_EQ(test.exitCode, 254) << test.err;
  // The report goes to standard output, the warning to the console.
  EXPECT_NE(test.out.find("Testing:    ONE.TXT  OK\nTesting:    THREE.TXT  OK\nTesting:    FOUR.TXT  OK\n"),
            std::string::npos)
      << test.out;
  EXPECT_NE(test.err.find(report), std::string::npos) << test.err;

  const RunResult x = Go("x");
  EXPECT_EQ(x.exitCode, 254) << x.err;
  EXPECT_NE(x.err.find("To: ONE.TXT\n" + report + "Extracting: THREE.TXT"), std::string::npos) << x.err;
  EXPECT_EQ(ReadFile(work_ / "ONE.TXT"), "the first file\n");
  EXPECT_FALSE(Has("TWO.TXT"));
  EXPECT_EQ(ReadFile(work_ / "THREE.TXT"), "the third file\n");
  EXPECT_EQ(ReadFile(work_ / "FOUR.TXT"), "the fourth file\n");
  EXPECT_EQ(x.err.find("ABNORMAL TERMINATION"), std::string::npos) << x.err;

  // Below Warnings the report is not shown; the code still tells.
  fs::remove(work_ / "ONE.TXT");
  const RunResult quiet = Go("x", {"ml=e", "+o"});
  EXPECT_EQ(quiet.exitCode, 254) << quiet.err;
  EXPECT_EQ(quiet.err, "");
}

// Damage that leaves no name to read, at the first subfile and in the last
// one (whose range runs to the end of the file, over the end record).
TEST_F(ResyncE2e, DamageAtTheFirstAndTheLastSubfile) {
  ArchiveSpec spec = FourSubfiles();
  const std::vector<std::size_t> at = HeaderOffsets(spec);
  const std::size_t size = tools::WriteArchive(spec).size();
  spec.editRun = [](int index, Bytes& run) {
    if (index == 1 || index == 4) run[0] = 0xEE;  // a length over 1024
  };
  Make(spec);
  const RunResult x = Go("x");
  EXPECT_EQ(x.exitCode, 254) << x.err;
  const std::string first = "Damaged data from offset " + Hex(at[0]) + " to " + Hex(at[1] - 1) + " passed over\n";
  const std::string last = "Damaged data from offset " + Hex(at[3]) + " to " + Hex(size - 1) + " passed over\n";
  const std::size_t where = x.err.find(first);
  ASSERT_NE(where, std::string::npos) << x.err;
  EXPECT_NE(x.err.find("Extracting: TWO.TXT", where), std::string::npos) << x.err;
  EXPECT_NE(x.err.find("To: THREE.TXT\n" + last), std::string::npos) << x.err;
  EXPECT_FALSE(Has("ONE.TXT"));
  EXPECT_TRUE(Has("TWO.TXT"));
  EXPECT_TRUE(Has("THREE.TXT"));
  EXPECT_FALSE(Has("FOUR.TXT"));
  EXPECT_EQ(x.err.find("data follows the end"), std::string::npos) << x.err;
}

// A subfile whose header is sound but whose data is damaged is told as
// before (the CRC question, Bad table) and never left as if whole; the next
// header, damaged too, is passed over, and the run goes on.
TEST_F(ResyncE2e, DamagedDataThenADamagedHeader) {
  ArchiveSpec spec = FourSubfiles();
  spec.subfiles[0].crc = 0x12345678;  // ONE's bytes do not match
  SubfileSpec bad;
  bad.fileName = tools::StoredName("BAD", "LH5");
  bad.method = 1;
  bad.packed = Bytes{0x00, 0x01, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x00};  // no valid code table
  bad.size = 1000;
  bad.crc = 0;
  spec.subfiles.insert(spec.subfiles.begin() + 2, bad);
  spec.editBody = [](int index, Bytes& body) {
    if (index == 2 || index == 4) body[5] ^= 0x10;  // TWO's and THREE's headers
  };
  Make(spec);
  const RunResult x = Go("x", {}, "d");
  EXPECT_EQ(x.exitCode, 253) << x.err;  // Bad table's code wins over damaged data
  EXPECT_NE(x.err.find("Bad CRC after expansion, (K)eep or (D)ELETE file? D\n"), std::string::npos) << x.err;
  EXPECT_NE(x.err.find("To: BAD.LH5\nBad table\n"), std::string::npos) << x.err;
  EXPECT_NE(x.err.find("passed over, its first subfile probably TWO.TXT\n"), std::string::npos) << x.err;
  EXPECT_NE(x.err.find("passed over, its first subfile probably THREE.TXT\n"), std::string::npos) << x.err;
  EXPECT_FALSE(Has("ONE.TXT"));
  EXPECT_FALSE(Has("BAD.LH5"));
  EXPECT_FALSE(Has("TWO.TXT"));
  EXPECT_FALSE(Has("THREE.TXT"));
  EXPECT_EQ(ReadFile(work_ / "FOUR.TXT"), "the fourth file\n");

  const RunResult t = Go("t");
  EXPECT_EQ(t.exitCode, 253) << t.err;
  EXPECT_NE(t.out.find("Testing:    FOUR.TXT  OK\n"), std::string::npos) << t.out;
}

}  // namespace
}  // namespace qkyt::testing
