// Outcomes a script can rely on, through the real binary: damaged data
// (a premature end record) ends with 254, a failure of one subfile's name
// does not end the run, a data run cut short leaves no output, an index
// file that gives no names selects nothing, '/' separates in every typed
// path, listing totals past 4 GiB, a break while the printer's open blocks, and a
// FIFO in the way of a file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/live_run.h"
#include "tests/support/run_binary.h"
#include "archive/kyt_writer.h"
#include "codec/crc32.h"
#include "reclayout/record_layout.h"

namespace qkyt::testing {
namespace {

namespace fs = std::filesystem;
using tools::ArchiveSpec;
using tools::SubfileSpec;

constexpr std::uint32_t kTime = 773326800;
constexpr const char* kDataFollows = "data follows the end of the archive\n";

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

SubfileSpec Subfile(std::vector<std::string> directory, const std::string& stored, const std::string& data) {
  SubfileSpec s;
  s.directory = std::move(directory);
  s.fileName = stored;
  s.data = Bytes(data);
  s.type = '8';
  s.time = kTime;
  return s;
}

std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    files[rel] = e.is_directory() ? std::string("<dir>") : ReadFile(e.path().string());
  }
  return files;
}

class OutcomesE2e : public ::testing::Test {
 protected:
  void Make(const std::vector<std::uint8_t>& archive) { WriteSelfExtractor(sfx_, archive); }
  void Make(const ArchiveSpec& spec) { Make(tools::WriteArchive(spec)); }
  RunResult Go(std::vector<std::string> args, const std::string& input = "") {
    RunOptions options;
    options.args = std::move(args);
    options.input = input;
    options.cwd = work_.path();
    return qkyt::testing::Run(sfx_, options);
  }
  void ClearWork() {
    fs::remove_all(work_.path());
    fs::create_directory(work_.path());
  }
  std::string At(const std::string& rel) const { return work_ / rel; }

  TempDir bin_;
  TempDir work_;
  std::string sfx_ = bin_ / "sfx";
};

// Three subfiles; a damaged length can turn the second header into an end
// record, and the rest of the archive then follows it.
ArchiveSpec ThreeSubfiles(char letter) {
  ArchiveSpec spec;
  spec.letter = letter;
  spec.subfiles = {Subfile({}, "one", "first"), Subfile({}, "two", "second"), Subfile({}, "three", "third")};
  return spec;
}

struct TrailerCase {
  const char* label;
  char letter;
  bool damagedLength;           // the second header's length reads as 0
  std::string appended;         // bytes after the archive
  bool warned;
};

// A whole archive, as bytes appended to another.
std::string Appended() {
  const std::vector<std::uint8_t> other = tools::WriteArchive(ThreeSubfiles('C'));
  return std::string(other.begin(), other.end());
}

// An end record is premature only when a subfile header that passes its
// check follows it (or a damaged length made the end record of one); other
// bytes after it are passed over.
TEST_F(OutcomesE2e, DataAfterTheEndRecordWarnsAndEndsWith254) {
  const std::vector<TrailerCase> cases = {
      {"damaged length, binary", 'C', true, "", true},
      {"damaged length, text encoding", 'A', true, "", true},
      {"NUL and 0x1A padding", 'C', false, std::string("\0\0\x1A\x1A\0", 5), false},
      {"line ends are no symbols of the text encoding", 'A', false, "\r\n\r\n", false},
      {"another archive appended: its subfile header passes", 'C', false, Appended(), true},
      {"a stray byte after padding", 'C', false, std::string("\0\0X", 3), false},
      {"a signature and a record of another kind", 'C', false, std::string("QTXGDC\x01\x02recovery data\0\0", 23),
       false},
      {"nothing after the end record", 'C', false, "", false},
  };
  for (const TrailerCase& c : cases) {
    SCOPED_TRACE(c.label);
    ArchiveSpec spec = ThreeSubfiles(c.letter);
    if (c.damagedLength) {
      spec.editRun = [](int index, std::vector<std::uint8_t>& run) {
        if (index == 2) run[0] = run[1] = 0;
      };
    }
    std::vector<std::uint8_t> archive = tools::WriteArchive(spec);
    archive.insert(archive.end(), c.appended.begin(), c.appended.end());
    Make(archive);

    const RunResult list = Go({"l"});
    EXPECT_EQ(list.exitCode, c.warned ? 254 : 0) << list.err;
    EXPECT_NE(list.out.find(c.damagedLength ? "   1 files" : "   3 files"), std::string::npos) << list.out;
    EXPECT_EQ(list.err.find(kDataFollows) != std::string::npos, c.warned) << list.err;

    const RunResult x = Go({"x"});
    EXPECT_EQ(x.exitCode, c.warned ? 254 : 0) << x.err;
    EXPECT_EQ(ReadFile(At("ONE")), "first");
    EXPECT_EQ(FileExists(At("THREE")), !c.damagedLength);
    EXPECT_EQ(x.err.find(kDataFollows) != std::string::npos, c.warned) << x.err;
    ClearWork();
  }
}

// The 32-byte trailer of a recovery record (kytmake --recovery) that
// starts at `start` and is `length` bytes long, trailer included.
std::string RecordTrailer(std::uint64_t start, std::uint64_t length) {
  std::uint8_t t[recovery::kTrailerSize] = {};
  std::memcpy(t, recovery::kTrailerMagic.data(), recovery::kTrailerMagic.size());
  for (int i = 0; i < 8; ++i) {
    t[8 + i] = static_cast<std::uint8_t>(start >> (8 * i));
    t[16 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  }
  const std::uint32_t crc = Crc32Of(t, 28);
  for (int i = 0; i < 4; ++i) t[28 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  return std::string(reinterpret_cast<const char*>(t), sizeof t);
}

// A recovery record's trailer at the file's end bounds the search after
// the end record: what lies inside the record is no part of the archive
// (a header there is passed over), what lies before the record's start
// still is.
TEST_F(OutcomesE2e, TheSearchAfterTheEndRecordStopsWhereARecoveryRecordBegins) {
  for (const bool insideRecord : {true, false}) {
    SCOPED_TRACE(insideRecord ? "another archive inside the record" : "another archive before the record");
    Make(ThreeSubfiles('C'));
    std::string file = ReadFile(sfx_);
    // Padding first, so that the record does not begin right at the end record.
    file += std::string(50, '\0');
    const std::uint64_t padded = file.size();
    file += Appended() + std::string(100, '\0');
    const std::uint64_t start = insideRecord ? padded : file.size();
    file += RecordTrailer(start, file.size() + recovery::kTrailerSize - start);
    WriteFile(sfx_, file);
    fs::permissions(sfx_, fs::perms::owner_all);
    const RunResult list = Go({"l"});
    EXPECT_EQ(list.exitCode, insideRecord ? 0 : 254) << list.err;
    EXPECT_EQ(list.err.find(kDataFollows) != std::string::npos, !insideRecord) << list.err;
  }
}

TEST_F(OutcomesE2e, DataAfterTheEndRecordLeavesAnotherFailuresCodeAlone) {
  ArchiveSpec spec = ThreeSubfiles('C');
  spec.subfiles[0].directory = std::vector<std::string>(9, "abcdefgh");  // a path over 80 characters
  spec.editRun = [](int index, std::vector<std::uint8_t>& run) {
    if (index == 2) run[0] = run[1] = 0;
  };
  Make(spec);
  const RunResult r = Go({"x"});
  EXPECT_EQ(r.exitCode, 0x0B) << r.err;
  EXPECT_NE(r.err.find(kDataFollows), std::string::npos) << r.err;
  // Silent below Warnings; the code still tells.
  const RunResult quiet = Go({"l", "ml=e"});
  EXPECT_EQ(quiet.exitCode, 254);
  EXPECT_EQ(quiet.err, "");
}

struct NameFailureCase {
  const char* label;
  std::vector<std::string> directory;
  std::string stored;
  std::string text;  // the report of the failure
  int exitCode;
};

// A failure that concerns one subfile's name is reported and the run goes
// on; the exit status carries it at the end.
TEST_F(OutcomesE2e, ANameFailureSkipsOnlyItsSubfile) {
  const std::vector<NameFailureCase> cases = {
      {"a path over 80 characters", std::vector<std::string>(9, "abcdefgh"), "long", "Extracting: abcdefgh\\abcdefgh\\abcdefgh\\abcdefgh\\abcdefgh\\abcdefgh\\abcdefgh\\abcdefgh\\abcdefgh\\long"
       " (040b) error rebuilding file name\n", 0x0B},
      {"a directory in the way", {}, "taken", " cannot be accessed.\nExtracting: taken (040d) file could not be accessed: Is a directory\n", 0x0D},
  };
  for (const NameFailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    fs::create_directory(At("TAKEN"));
    ArchiveSpec spec;
    SubfileSpec bad = Subfile({}, "bad", "damaged");
    bad.crc = 1;
    spec.subfiles = {Subfile({}, "before", "b"), Subfile(c.directory, c.stored, "never"), bad,
                     Subfile({}, "after", "a")};
    Make(spec);
    const RunResult r = Go({"x", "+o"}, "K");
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;  // the failure's code, not the Bad CRC's 254
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    EXPECT_EQ(Tree(work_.path()), (std::map<std::string, std::string>{
                                      {"BEFORE", "b"}, {"TAKEN", "<dir>"}, {"BAD", "damaged"}, {"AFTER", "a"}}));
    ClearWork();
  }
}

struct CutCase {
  const char* label;
  char letter;
  std::optional<std::uint8_t> escape;
  std::uint16_t lineLength;
  std::string report;
  int exitCode;
};

// A truncated download: what was written of the cut subfile is removed,
// as after a failed write; the subfiles before it stay.
TEST_F(OutcomesE2e, ASubfileCutShortLeavesNoOutput) {
  const std::vector<CutCase> cases = {
      {"one-byte symbols: a seek past the end", 'C', std::nullopt, 0, " (0701) seek error", 1},
      {"lines: the input ends", 'a', 0xFF, 70, " (0702) I/O error", 2},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.label);
    ArchiveSpec spec;
    spec.letter = c.letter;
    spec.escape = c.escape;
    spec.lineLength = c.lineLength;
    spec.subfiles = {Subfile({}, "whole", "complete"), Subfile({}, "cut", std::string(20000, 'c'))};
    std::vector<std::uint8_t> archive = tools::WriteArchive(spec);
    archive.resize(archive.size() - 8000);
    Make(archive);
    const RunResult r = Go({"x"});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.report), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Bad CRC"), std::string::npos) << r.err;
    EXPECT_EQ(Tree(work_.path()), (std::map<std::string, std::string>{{"WHOLE", "complete"}}));
    ClearWork();
  }
}

ArchiveSpec TreeArchive() {
  ArchiveSpec spec;
  spec.subfiles = {Subfile({}, tools::StoredName("readme", "txt"), "top"),
                   Subfile({"linux", "usb"}, tools::StoredName("cdc", "h"), "cdc"),
                   Subfile({"linux", "usb"}, tools::StoredName("tmc", "h"), "tmc")};
  return spec;
}

TEST_F(OutcomesE2e, AnIndexFileWithoutNamesSelectsNothing) {
  Make(TreeArchive());
  WriteFile(At("names.txt"), "a+b\n|bad|\n");
  const RunResult r = Go({"x", "IndeXfile=names.txt"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("IndeXfile 'names.txt' does not contain any valid file names\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Skipping:   README.TXT"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Extracting:"), std::string::npos) << r.err;
  EXPECT_EQ(Tree(work_.path()), (std::map<std::string, std::string>{{"names.txt", "a+b\n|bad|\n"}}));
  // With another specification beside it, that one selects.
  const RunResult both = Go({"x", "IndeXfile=names.txt", "README.TXT"});
  EXPECT_EQ(both.exitCode, 0) << both.err;
  EXPECT_EQ(ReadFile(At("README.TXT")), "top");
  EXPECT_FALSE(FileExists(At("LINUX")));
}

TEST_F(OutcomesE2e, SlashSeparatesInIndexFilesAndScripts) {
  Make(TreeArchive());
  WriteFile(At("names.txt"), "LINUX/USB/CDC.H\n");
  const RunResult index = Go({"x", "IndeXfile=names.txt"});
  EXPECT_EQ(index.exitCode, 0) << index.err;
  EXPECT_EQ(index.err.find("is not a file name"), std::string::npos) << index.err;
  EXPECT_EQ(ReadFile(At("LINUX/USB/CDC.H")), "cdc");
  EXPECT_FALSE(FileExists(At("LINUX/USB/TMC.H")));
  ClearWork();

  WriteFile(At("script"), "x\nOutPath=out/here\nLINUX/USB/TMC.H\n@more/next\n");
  fs::create_directory(At("more"));
  WriteFile(At("more/next"), "-LINUX/USB/CDC.H\n");
  const RunResult script = Go({"@script"});
  EXPECT_EQ(script.exitCode, 0) << script.err;
  EXPECT_EQ(Tree(At("out")), (std::map<std::string, std::string>{{"here", "<dir>"},
                                                                   {"here/LINUX", "<dir>"},
                                                                   {"here/LINUX/USB", "<dir>"},
                                                                   {"here/LINUX/USB/TMC.H", "tmc"}}));
}

TEST_F(OutcomesE2e, SlashSeparatesInTheRenameAnswer) {
  Make(TreeArchive());
  WriteFile(At("README.TXT"), "mine");
  const RunResult r = Go({"x", "README.TXT"}, "Rnew/dir/x.txt\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(At("README.TXT")), "mine");
  EXPECT_EQ(ReadFile(At("new/dir/x.txt")), "top");
  EXPECT_NE(r.err.find("To: new\\dir\\x.txt"), std::string::npos) << r.err;
}

TEST_F(OutcomesE2e, ListingTotalsPassFourGibibytes) {
  ArchiveSpec spec;
  for (const char* name : {"a", "b", "c"}) {
    SubfileSpec s = Subfile({}, name, "x");
    s.size = 3221225472u;  // 3 GiB declared; the listing reads no data
    spec.subfiles.push_back(s);
  }
  Make(spec);
  const RunResult r = Go({"l"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("   3 files       9663676416        3 99\n"), std::string::npos) << r.out;
}

// The output is a FIFO: its open waits for a reader, and a break in that
// wait must not fail it. The break is sent once the program has shown the
// target; whether it lands in the open or just before, the file is written.
// The printer named by QKYT_PRINTER may be a FIFO, whose open waits for a
// reader: a break during that wait does not fail the open.
TEST_F(OutcomesE2e, ABreakWhileTheOpenOfAPrinterFifoWaitsDoesNotFailIt) {
  ArchiveSpec spec;
  spec.subfiles = {Subfile({}, "pipe", "through the fifo")};
  Make(spec);
  ASSERT_EQ(mkfifo(At("printer").c_str(), 0666), 0);
  LiveRun run(sfx_, {"p"}, work_.path(), {"QKYT_PRINTER=" + At("printer")});
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitForConsole("Printing:   PIPE")) << run.err;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // into the open's wait
  run.Interrupt();
  ASSERT_TRUE(run.WaitForConsole("Press <BREAK> again to abort")) << run.err;
  const int reader = open(At("printer").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(run.WaitForConsole("<BREAK> (C)ontinue or (Q)uit?")) << run.err;
  run.Send("C\n");
  run.CloseInput();
  EXPECT_EQ(run.Wait(), 0) << run.err;
  std::string got;
  char buf[256];
  for (ssize_t n = read(reader, buf, sizeof buf); n > 0; n = read(reader, buf, sizeof buf)) got.append(buf, n);
  close(reader);
  EXPECT_EQ(got, "through the fifo");
  EXPECT_EQ(run.err.find("error opening printer"), std::string::npos) << run.err;
}

// A FIFO under an output file's name is never opened (the open would wait
// for a reader, and the bytes would go to it instead of a file): it is in
// the way, the subfile cannot be accessed, and the run goes on at once.
TEST_F(OutcomesE2e, AFifoInTheWayOfAFileIsNeverOpened) {
  ArchiveSpec spec;
  spec.subfiles = {Subfile({}, "pipe", "not for the fifo"), Subfile({}, "after", "after")};
  Make(spec);
  ASSERT_EQ(mkfifo(At("PIPE").c_str(), 0666), 0);
  for (const char* overwrite : {"+o", "-o"}) {
    SCOPED_TRACE(overwrite);
    RunOptions options;
    options.args = {"x", overwrite};
    options.cwd = work_.path();
    options.timeoutSeconds = 10;
    const RunResult r = qkyt::testing::Run(sfx_, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0x0D) << r.err;
    EXPECT_NE(r.err.find("Extracting: pipe (040d) file could not be accessed"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_fifo(At("PIPE")));
    EXPECT_EQ(ReadFile(At("AFTER")), "after");
  }
}

}  // namespace
}  // namespace qkyt::testing
