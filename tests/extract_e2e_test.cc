// eXtract through the real binary: every encoding and method, 8.3 names and
// directories, time stamps, the path settings, the questions about types,
// existing files and bad CRCs, containment of stored names in the target
// tree, and failed writes on a full file system.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"
#include "archive/kyt_writer.h"

namespace qkyt::testing {
namespace {

namespace fs = std::filesystem;
using tools::ArchiveSpec;
using tools::SubfileSpec;

// Subfile() stamps this time on its specs by default, so MTime checks compare with it unless a
// test sets a later time.
constexpr std::uint32_t kTime = 773326800;  // 07-04-94 13:00:00 UTC

// A linear congruential generator: the same n and seed give the same bytes, so a test can build
// the expected content a second time instead of keeping a copy. The uint32_t arithmetic wraps
// modulo 2^32 by definition.
std::vector<std::uint8_t> Pattern(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  return v;
}

std::vector<std::uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }
std::string AsString(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

// Text that compresses: repeated words with line ends.
std::vector<std::uint8_t> Prose(std::size_t n) {
  std::string s;
  // Appends whole lines until there are at least n bytes, and resize then cuts the surplus, so the
  // text may stop in the middle of a line. For n = 100, four lines of 27 bytes make 108, and the
  // last 8 are dropped. The line number repeats after 97 lines.
  for (int i = 0; s.size() < n; ++i) s += "line " + std::to_string(i % 97) + " of the sample text\r\n";
  s.resize(n);
  return Text(s);
}

// Fills in the fields common to the tests and leaves device, rooted and crc at the defaults of
// SubfileSpec; tests that need those set them on the result. Types other than 'T' and '8' make the
// program ask a question, and a method other than 0 or 1 is used here as an unknown one.
SubfileSpec Subfile(std::vector<std::string> directory, const std::string& stored, std::vector<std::uint8_t> data,
                    char type = '8', std::uint8_t method = 0) {
  SubfileSpec s;
  s.directory = std::move(directory);
  s.fileName = stored;
  s.data = std::move(data);
  s.type = type;
  s.method = method;
  s.time = kTime;
  return s;
}

// The files under a directory, by relative path, with their bytes.
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    // Directories get the marker "<dir>" in place of bytes, so comparing a whole map also catches
    // directories that are missing, left over or not expected.
    files[rel] = e.is_directory() ? std::string("<dir>") : ReadFile(e.path().string());
  }
  return files;
}

// Gives 0 when the file cannot be examined, so a missing file fails the comparison with its
// expected time.
std::uint32_t MTime(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::uint32_t>(st.st_mtime);
}

// A self-extracting program in its own directory and an empty directory to
// extract into.
class ExtractE2e : public ::testing::Test {
 protected:
  // Must run before Extract, because sfx_ is empty until then. It may run again in the same test:
  // create_directory accepts a directory that already exists, and the program goes to the same
  // path each time.
  void Make(const ArchiveSpec& spec) {
    fs::create_directory(bin_.path() + "/x");
    sfx_ = bin_.path() + "/x/sfx";
    WriteSelfExtractor(sfx_, tools::WriteArchive(spec));
  }
  // Runs the program with the eXtract command in front of args. The input holds the answers to its
  // questions in the order they come up. Targets are relative to the working directory, which is
  // work_ unless cwd names another.
  RunResult Extract(std::vector<std::string> args, const std::string& input = "", std::string cwd = "") {
    RunOptions options;
    options.args = {"eXtract"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.input = input;
    options.cwd = cwd.empty() ? work_.path() : cwd;
    // The qualified name is needed: inside a fixture, a plain Run finds the private member
    // function of ::testing::Test first and does not compile.
    return qkyt::testing::Run(sfx_, options);
  }
  std::string At(const std::string& rel) const { return work_ / rel; }

  // The program lives apart from work_, so Tree(work_.path()) shows only what a test or an
  // extraction put there, and work_ can be wiped between cases without losing the program.
  TempDir bin_;
  TempDir work_;
  std::string sfx_;
};

// One way to encode the archive. An empty escape means that no escape character is set, and the
// cases without "lines" in their label use a lineLength of 0.
struct EncodingCase {
  const char* label;
  char letter;
  std::optional<std::uint8_t> escape;
  std::uint16_t lineLength;
  std::vector<std::uint8_t> excludeChars;
};

TEST_F(ExtractE2e, ExtractsEverySubfileInEveryEncodingByteExact) {
  const std::vector<EncodingCase> cases = {
      {"binary", 'C', std::nullopt, 0, {}},
      {"ascii, escape", 'J', 0x7F, 0, {}},
      {"text", 'A', std::nullopt, 0, {}},
      {"text, lines, escape", 'Y', 0x7E, 72, {'"', '\''}},
      {"binary, escape, lines", 'a', 0xFF, 64, {0x1A}},
  };
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.label);
    ArchiveSpec spec;
    spec.letter = c.letter;
    spec.escape = c.escape;
    spec.lineLength = c.lineLength;
    spec.excludeChars = c.excludeChars;
    spec.subfiles = {
        Subfile({}, tools::StoredName("readme", "txt"), Prose(3000), 'T'),
        Subfile({"docs"}, tools::StoredName("Manual", "doc"), Prose(40000), 'T', 1),
        Subfile({"data", "raw"}, "ABCDEFGHIJKL", Pattern(20000, 1), '8'),
        Subfile({"data"}, tools::StoredName("packed", "bin"), Pattern(9000, 2), '8', 1),
        Subfile({"data"}, "empty", {}, '8'),
        Subfile({}, "my file.txt", Text("spaces\r\n"), 'T', 1),
    };
    // The third subfile gets a time 400 days later than the others, which proves that each file
    // receives its own stamp and not one shared by the archive.
    spec.subfiles[2].time = kTime + 86400 * 400;
    Make(spec);
    const RunResult r = Extract({"*.*"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Targets are upper case and cut to 8.3: ABCDEFGHIJKL becomes ABCDEFGH.IJK, with the L
    // dropped, and the space in "my file.txt" becomes "~". DATA/RAW is created although its parent
    // DATA has no entry of its own in the archive.
    const std::map<std::string, std::string> expected = {
        {"README.TXT", AsString(Prose(3000))},
        {"DOCS", "<dir>"},
        {"DOCS/MANUAL.DOC", AsString(Prose(40000))},
        {"DATA", "<dir>"},
        {"DATA/RAW", "<dir>"},
        {"DATA/RAW/ABCDEFGH.IJK", AsString(Pattern(20000, 1))},
        {"DATA/PACKED.BIN", AsString(Pattern(9000, 2))},
        {"DATA/EMPTY", ""},
        {"MY~FILE.TXT", "spaces\r\n"},
    };
    EXPECT_EQ(Tree(work_.path()), expected);
    EXPECT_EQ(MTime(At("README.TXT")), kTime);
    EXPECT_EQ(MTime(At("DATA/RAW/ABCDEFGH.IJK")), kTime + 86400 * 400);
    EXPECT_EQ(MTime(At("DATA/EMPTY")), kTime);
    // The stored name as stored, then its 8.3 target.
    EXPECT_NE(r.err.find("Extracting: data\\raw\\ABCDEFGHIJKL"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("To: DATA\\RAW\\ABCDEFGH.IJK\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Bad CRC"), std::string::npos);
    // The next case extracts the same names, so files left from this one would raise the question
    // about existing files.
    fs::remove_all(work_.path());
    fs::create_directory(work_.path());
  }
}

struct SettingsCase {
  const char* label;
  std::vector<std::string> args;
  std::string expectedPath;
  std::string shownTarget;  // after "To: ", empty when none is shown
};

TEST_F(ExtractE2e, PathSettingsChooseTheTarget) {
  ArchiveSpec spec;
  SubfileSpec s = Subfile({"docs"}, tools::StoredName("read", "me"), Text("content"), 'T');
  s.device = "C";
  s.rooted = true;
  spec.subfiles = {s};
  Make(spec);
  // The wiped target directory holds no "out", so the OutPath cases also show that the program
  // creates it. With -UsePath the stored directory is dropped but OutPath still applies, giving
  // out/READ.ME. A trailing separator on OutPath must not be doubled.
  const std::vector<SettingsCase> cases = {
      {"default", {}, "DOCS/READ.ME", "DOCS\\READ.ME"},
      {"UsePath off", {"-UsePath"}, "READ.ME", "READ.ME"},
      {"OutPath", {"OutPath=out"}, "out/DOCS/READ.ME", "out\\DOCS\\READ.ME"},
      {"OutPath with separator", {"OutPath=out/"}, "out/DOCS/READ.ME", "out\\DOCS\\READ.ME"},
      {"OutPath, UsePath off", {"-UsePath", "OutPath=out"}, "out/READ.ME", "out\\READ.ME"},
      // The stored device and root are not written, so the target is shown.
      {"UseDevice on", {"+UseDevice"}, "DOCS/READ.ME", "DOCS\\READ.ME"},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.label);
    const RunResult r = Extract(c.args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(At(c.expectedPath)), "content");
    // The line shows the name as stored, device and root included.
    EXPECT_NE(r.err.find("Extracting: C:\\docs\\read.me"), std::string::npos) << r.err;
    if (c.shownTarget.empty()) {
      EXPECT_EQ(r.err.find("To: "), std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.err.find("To: " + c.shownTarget + "\n"), std::string::npos) << r.err;
    }
    fs::remove_all(work_.path());
    fs::create_directory(work_.path());
  }
}

TEST_F(ExtractE2e, AnOutPathTooLongForTheNameFails) {
  ArchiveSpec spec;
  spec.subfiles = {Subfile({}, tools::StoredName("ABCDEFGH", "TXT"), Text("x"), 'T')};
  Make(spec);
  // 75 characters of path, a separator and the 12 of ABCDEFGH.TXT make 88. The tree must stay
  // empty afterwards, so not even the OutPath directory may be left behind.
  const RunResult r = Extract({"OutPath=" + std::string(75, 'o')});
  EXPECT_EQ(r.exitCode, 0x0B) << r.err;
  EXPECT_NE(r.err.find("error rebuilding file name"), std::string::npos) << r.err;
  EXPECT_TRUE(Tree(work_.path()).empty());
}

class ExistingFileE2e : public ExtractE2e {
 protected:
  // NOTE.TXT collides with the stored note.txt, and OTHER is a name already taken for the Rename
  // cases. The second subfile collides with nothing, so AFTER shows that the run went on past the
  // answer.
  void SetUp() override {
    ArchiveSpec spec;
    spec.subfiles = {Subfile({}, tools::StoredName("note", "txt"), Text("new bytes"), 'T'),
                     Subfile({}, "after", Text("after"), 'T')};
    Make(spec);
    WriteFile(At("NOTE.TXT"), "old bytes");
    WriteFile(At("OTHER"), "other bytes");
  }
  // The search resumes one character after each match. The tests use the count to tell a question
  // asked once from one asked again.
  static std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

struct ExistingCase {
  const char* label;
  std::vector<std::string> args;
  std::string input;
  std::map<std::string, std::string> files;  // besides AFTER
  std::size_t questions;
};

TEST_F(ExistingFileE2e, AnswersDecideWhatHappensAndNothingElseIsTouched) {
  // The input is read answer by answer. In "ROTHER\nO", R chooses Rename, OTHER is taken and so
  // the question returns, and O then overwrites OTHER while NOTE.TXT keeps its old bytes. A new
  // name is used as typed, hence the lower-case fresh.txt. The last two cases supply an answer
  // that would give the wrong files if a question were asked after all.
  const std::vector<ExistingCase> cases = {
      {"Cancel", {}, "C", {{"NOTE.TXT", "old bytes"}, {"OTHER", "other bytes"}}, 1},
      {"Enter cancels", {}, "\n", {{"NOTE.TXT", "old bytes"}, {"OTHER", "other bytes"}}, 1},
      {"Overwrite", {}, "O", {{"NOTE.TXT", "new bytes"}, {"OTHER", "other bytes"}}, 1},
      {"Rename to a free name", {}, "Rfresh.txt\n",
       {{"NOTE.TXT", "old bytes"}, {"OTHER", "other bytes"}, {"fresh.txt", "new bytes"}}, 1},
      {"Rename to a taken name asks again", {}, "ROTHER\nC",
       {{"NOTE.TXT", "old bytes"}, {"OTHER", "other bytes"}}, 2},
      {"Rename to a taken name, then Overwrite", {}, "ROTHER\nO",
       {{"NOTE.TXT", "old bytes"}, {"OTHER", "new bytes"}}, 2},
      {"An empty Rename asks again", {}, "R\nO", {{"NOTE.TXT", "new bytes"}, {"OTHER", "other bytes"}}, 2},
      {"+Overwrite never asks", {"+Overwrite"}, "C",
       {{"NOTE.TXT", "new bytes"}, {"OTHER", "other bytes"}}, 0},
      {"MessageLevel=Errors keeps it silently", {"MessageLevel=Errors"}, "O",
       {{"NOTE.TXT", "old bytes"}, {"OTHER", "other bytes"}}, 0},
  };
  for (const ExistingCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = c.args;
    args.push_back("*.*");
    const RunResult r = Extract(args, c.input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, std::string> expected = c.files;
    expected["AFTER"] = "after";
    EXPECT_EQ(Tree(work_.path()), expected);
    EXPECT_EQ(Count(r.err, "File already exists! (C)ancel, (R)ename, or (O)verwrite?"), c.questions) << r.err;
    // Picks out the cases that end in a cancel: a question was asked and both files are unchanged.
    // The size test excludes the rename to fresh.txt, where NOTE.TXT and OTHER are untouched as
    // well.
    if (c.questions > 0 && c.files.at("NOTE.TXT") == "old bytes" && c.files.size() == 2 &&
        c.files.at("OTHER") == "other bytes") {
      EXPECT_NE(r.err.find("user cancelled expansion"), std::string::npos) << r.err;
    }
    // This check depends on the word "Errors" in the label, so a new label must keep it for the
    // silent case and avoid it elsewhere.
    if (std::string(c.label).find("Errors") != std::string::npos) {
      EXPECT_EQ(r.err, "");
    }
    // SetUp runs once per test and not once per case, so the loop has to put the two existing
    // files back itself.
    fs::remove_all(work_.path());
    fs::create_directory(work_.path());
    WriteFile(At("NOTE.TXT"), "old bytes");
    WriteFile(At("OTHER"), "other bytes");
  }
}

TEST_F(ExistingFileE2e, AReadOnlyFileCannotBeAccessed) {
  chmod(At("NOTE.TXT").c_str(), 0444);
  // With +Overwrite there is no question, so what stops the write is the file and not an answer.
  // The exit code 0x0D is the low byte of the 040d shown in the message.
  const RunResult r = Extract({"+Overwrite", "*.*"});
  // The failure concerns this file only: reported, and the run goes on,
  // its status kept for the end.
  EXPECT_EQ(r.exitCode, 0x0D) << r.err;
  EXPECT_NE(r.err.find("To: NOTE.TXT cannot be accessed.\n"
                       "Extracting: note.txt (040d) file could not be accessed: Permission denied\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFile(At("NOTE.TXT")), "old bytes");
  EXPECT_EQ(ReadFile(At("AFTER")), "after");
}

// A file where a directory is needed is that subfile's obstacle alone: it
// is reported as not accessible and the run goes on.
TEST_F(ExtractE2e, AFileWhereADirectoryIsNeededEndsOnlyItsSubfile) {
  ArchiveSpec spec;
  spec.subfiles = {Subfile({"docs"}, "inside", Text("x"), 'T'), Subfile({}, "after", Text("after"), 'T')};
  Make(spec);
  // The plain file DOCS takes the name of the directory that docs\inside needs. It must survive
  // with its bytes intact, and AFTER must still be extracted.
  WriteFile(At("DOCS"), "a file in the way");
  const RunResult r = Extract({"*.*"});
  EXPECT_EQ(r.exitCode, 0x0D) << r.err;
  EXPECT_NE(r.err.find("Extracting: docs\\inside (040d) file could not be accessed"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("error creating work file"), std::string::npos) << r.err;
  EXPECT_EQ(Tree(work_.path()),
            (std::map<std::string, std::string>{{"DOCS", "a file in the way"}, {"AFTER", "after"}}));
}

TEST_F(ExtractE2e, TypeQuestionsComeOnlyForNineBitAndUnknownTypes) {
  ArchiveSpec spec;
  spec.subfiles = {Subfile({}, "text", Text("t"), 'T'), Subfile({}, "eight", Text("8"), '8'),
                   Subfile({}, "nine", Text("9"), '9'), Subfile({}, "ninecan", Text("9"), '9'),
                   Subfile({}, "odd", Text("?"), 'Q'), Subfile({}, "oddcan", Text("?"), 'Q')};
  Make(spec);
  // The four answers go to nine, ninecan, odd and oddcan in archive order. A question about text
  // or eight would use up an answer and shift the rest, which would change the tree. Cancelling
  // leaves the file out but keeps the exit code at 0.
  const RunResult r = Extract({"*.*"}, "OCBC");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Tree(work_.path()),
            (std::map<std::string, std::string>{{"TEXT", "t"}, {"EIGHT", "8"}, {"NINE", "9"}, {"ODD", "?"}}));
  EXPECT_NE(r.err.find("9-bit characters will be truncated. (O)k or (C)ancel? O\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("9-bit characters will be truncated. (O)k or (C)ancel? C\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Unknown file type. Extract as (B)inary or (C)ancel? B\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Unknown file type. Extract as (B)inary or (C)ancel? C\n"), std::string::npos) << r.err;
}

TEST_F(ExtractE2e, BadCrcKeepOrDelete) {
  ArchiveSpec spec;
  SubfileSpec kept = Subfile({}, "kept", Text("damaged?"), 'T');
  // A crc set by hand does not match the data, so the check fails once the subfile has been
  // expanded. One subfile uses method 0 and the other method 1, so both go through the check.
  kept.crc = 1;
  SubfileSpec gone = Subfile({}, "gone", Pattern(10000, 4), '8', 1);
  gone.crc = 2;
  spec.subfiles = {kept, gone};
  Make(spec);
  const RunResult r = Extract({"*.*"}, "KD");
  // Kept or deleted, the data was damaged: a code of its own, and the run
  // went on to the end.
  EXPECT_EQ(r.exitCode, 254) << r.err;
  EXPECT_EQ(Tree(work_.path()), (std::map<std::string, std::string>{{"KEPT", "damaged?"}}));
  // A damaged file that is kept still gets its stored time stamp.
  EXPECT_EQ(MTime(At("KEPT")), kTime);
  EXPECT_NE(r.err.find("\nBad CRC after expansion, (K)eep or (D)ELETE file? K\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\nBad CRC after expansion, (K)eep or (D)ELETE file? D\n"), std::string::npos) << r.err;
}

struct DamagedCase {
  const char* label;
  std::vector<std::string> args;
  std::string input;
  int exitCode;
  std::map<std::string, std::string> files;
};

// 254 is kept apart from the other failures: it is the outcome only when
// nothing else gave a code, and never turns another code into 255.
TEST_F(ExtractE2e, ABadCrcEndsWith254UnlessAnotherFailureGivesACode) {
  ArchiveSpec spec;
  SubfileSpec bad = Subfile({}, "bad", Text("one flipped byte"), '8');
  bad.crc = 1;
  SubfileSpec locked = Subfile({}, "locked", Text("new"), '8');
  spec.subfiles = {bad, locked, Subfile({}, "good", Text("good"), '8')};
  Make(spec);
  // In the last case +o suppresses the question about the existing LOCKED file, so the K reaches
  // the CRC question. The outcome is then 13, although a bad CRC alone gives 254.
  const std::vector<DamagedCase> cases = {
      {"asked, Keep", {}, "K", 254, {{"BAD", "one flipped byte"}, {"LOCKED", "new"}, {"GOOD", "good"}}},
      {"asked, DELETE", {}, "D", 254, {{"LOCKED", "new"}, {"GOOD", "good"}}},
      {"silent: ml=e +o keeps it", {"ml=e", "+o"}, "", 254,
       {{"BAD", "one flipped byte"}, {"LOCKED", "new"}, {"GOOD", "good"}}},
      {"a locked file's 13 wins", {"+o"}, "K", 13, {{"BAD", "one flipped byte"}, {"LOCKED", "old"}, {"GOOD", "good"}}},
  };
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The expected code doubles as the switch for the setup: only the case expecting 13 finds a
    // read-only LOCKED file in its way.
    const bool lock = c.exitCode == 13;
    if (lock) {
      WriteFile(At("LOCKED"), "old");
      chmod(At("LOCKED").c_str(), 0444);
    }
    std::vector<std::string> args = c.args;
    args.push_back("*.*");
    const RunResult r = Extract(args, c.input);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(Tree(work_.path()), c.files);
    // The locked case matches neither branch when it has arguments, because its access failure is
    // reported and the error output cannot be empty.
    if (c.args.empty()) {
      EXPECT_NE(r.err.find("Bad CRC after expansion, (K)eep or (D)ELETE file? "), std::string::npos) << r.err;
    } else if (!lock) {
      EXPECT_EQ(r.err, "");
    }
    // The read-only LOCKED file does not hinder this, since removing a file needs write permission
    // on its directory and not on the file itself.
    fs::remove_all(work_.path());
    fs::create_directory(work_.path());
  }
}

TEST_F(ExtractE2e, UnknownMethodIsReportedAndAskedAbout) {
  ArchiveSpec spec;
  // Method 5 is unknown to the program, which reports it and then asks the usual CRC question. The
  // D removes the file, and extraction continues with the next subfile.
  SubfileSpec odd = Subfile({}, "odd", Text("never"), '8', 5);
  spec.subfiles = {odd, Subfile({}, "next", Text("next"), '8')};
  Make(spec);
  const RunResult r = Extract({"*.*"}, "D");
  EXPECT_EQ(r.exitCode, 254) << r.err;
  EXPECT_NE(r.err.find("Unknown compression mode\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Bad CRC after expansion"), std::string::npos) << r.err;
  EXPECT_EQ(Tree(work_.path()), (std::map<std::string, std::string>{{"NEXT", "next"}}));
}

TEST_F(ExtractE2e, SkippedSubfilesAreNeverAskedAbout) {
  const std::vector<EncodingCase> cases = {
      {"binary", 'C', std::nullopt, 0, {}},
      {"ascii, escape", 'J', 0x7F, 0, {}},
      {"text, lines", 'Y', 0x7E, 50, {}},
  };
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.label);
    ArchiveSpec spec;
    spec.letter = c.letter;
    spec.escape = c.escape;
    spec.lineLength = c.lineLength;
    // Both unwanted subfiles carry a wrong CRC, one compressed and one stored, so checking either
    // would raise a question. The wanted one comes last: it can only match byte for byte if the
    // program steps over the data of both correctly in each encoding.
    SubfileSpec bad = Subfile({}, tools::StoredName("bad", "bin"), Pattern(30000, 5), '8', 1);
    bad.crc = 3;
    SubfileSpec badStored = Subfile({}, tools::StoredName("bad2", "bin"), Pattern(7001, 6), '8');
    badStored.crc = 4;
    spec.subfiles = {bad, badStored, Subfile({}, tools::StoredName("want", "txt"), Prose(5000), 'T', 1)};
    Make(spec);
    const RunResult r = Extract({"WANT.TXT"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("Bad CRC"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Skipping:   BAD.BIN"), std::string::npos) << r.err;
    EXPECT_EQ(Tree(work_.path()), (std::map<std::string, std::string>{{"WANT.TXT", AsString(Prose(5000))}}));
    fs::remove_all(work_.path());
    fs::create_directory(work_.path());
  }
}

struct HostileCase {
  const char* label;
  std::string device;
  std::vector<std::string> directory;
  std::string fileName;
  bool rooted;
  std::string expectedPath;  // relative to the target
};

// No stored name can write outside the directory extracted into.
TEST_F(ExtractE2e, StoredNamesStayInsideTheTarget) {
  // This host reads these bytes as dots, so an element made of two would mean the parent
  // directory. It has to come out as the ordinary name "~~".
  const std::string up(2, 0x1C);
  // Separators inside an element must not split it: "../.." becomes the single name "~~~.~". Long
  // elements are cut to 8.3, so 40 times "d" leaves 8 letters, a dot and 3 more.
  const std::vector<HostileCase> cases = {
      {"rooted", "", {"tmp"}, "rooted", true, "TMP/ROOTED"},
      {"device", "C", {}, "device", false, "DEVICE"},
      {"parent elements", "", {up, up, "etc"}, "up", false, "~~/~~/ETC/UP"},
      {"parent file name", "", {"a"}, up, false, "A/~~"},
      {"current element", "", {std::string(1, 0x1C)}, "cur", false, "~/CUR"},
      {"empty first element", "", {"", "top"}, "empty", false, "TOP/EMPTY"},
      {"slashes", "", {"../..", "x"}, "..\\s", false, "~~~.~/X/~.~S"},
      {"long elements", "", {std::string(40, 'd')}, std::string(40, 'f'), false, "DDDDDDDD.DDD/FFFFFFFF.FFF"},
      {"high bytes", "", {"\xAE\xAE"}, "\xAE\xAE\xAF", false, "~~/~~~"},
      // Guards: runs of dots, which this host reads as ".", are written as "~".
      {"runs of dots", "", {std::string(30, 0x1C)}, std::string(3, 0x1C), false, "~~~~~~~~~/~~~"},
  };
  // Each case runs with and without +UseDevice and expects the same path, so the setting must not
  // bring a stored device or root into the target.
  for (const bool useDevice : {false, true}) {
    for (const HostileCase& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (useDevice ? " +UseDevice" : ""));
      ArchiveSpec spec;
      SubfileSpec s = Subfile(c.directory, c.fileName, Text("hostile"), '8');
      s.device = c.device;
      s.rooted = c.rooted;
      spec.subfiles = {s};
      Make(spec);
      // Starting two levels down keeps an escape visible: if the two parent elements were
      // followed, ETC/UP would land directly in work_, where Tree finds it.
      fs::create_directories(work_.path() + "/in/deep");
      std::vector<std::string> args = {"+Overwrite"};
      if (useDevice) args.push_back("+UseDevice");
      const RunResult r = Extract(args, "", work_.path() + "/in/deep");
      EXPECT_EQ(r.exitCode, 0) << r.err;
      std::map<std::string, std::string> tree = Tree(work_.path());
      // This has to come before the lookup below, because operator[] would insert the missing path
      // into the map.
      ASSERT_EQ(tree.count("in/deep/" + c.expectedPath), 1u) << r.err;
      EXPECT_EQ(tree["in/deep/" + c.expectedPath], "hostile");
      // Nothing but the file and its directories, all under in/deep.
      for (const auto& [path, bytes] : tree) {
        EXPECT_TRUE(path == "in" || path.rfind("in/deep", 0) == 0) << path;
        if (bytes != "<dir>") {
          EXPECT_EQ(path, "in/deep/" + c.expectedPath);
        }
      }
      // Tree sees nothing outside work_, so the places that a rooted name or a device name could
      // reach are checked directly.
      EXPECT_FALSE(fs::exists("/tmp/ROOTED"));
      EXPECT_FALSE(fs::exists("/DEVICE"));
      fs::remove_all(work_.path());
      fs::create_directory(work_.path());
    }
  }
}

// A stored name "prn" is a file like any other, not the printer.
TEST_F(ExtractE2e, AStoredPrinterNameIsExtractedToAFile) {
  ArchiveSpec spec;
  spec.subfiles = {Subfile({}, "prn", Text("not for the printer"), 'T')};
  Make(spec);
  RunOptions options;
  options.args = {"eXtract"};
  options.cwd = work_.path();
  // If the stored name were taken for the printer, the output would go to this file; its absence
  // afterwards is the proof. The test calls Run itself because Extract has no way to set the
  // environment.
  options.env = {{"QKYT_PRINTER", bin_ / "printer.out"}};
  const RunResult r = qkyt::testing::Run(sfx_, options);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Tree(work_.path()), (std::map<std::string, std::string>{{"PRN", "not for the printer"}}));
  EXPECT_FALSE(FileExists(bin_ / "printer.out"));
  EXPECT_NE(r.err.find("To: .\\PRN"), std::string::npos) << r.err;
}

// A full disk: the incomplete file is removed and the run ends with an I/O
// error instead of reporting success.
TEST_F(ExtractE2e, AFullFileSystemIsAnIoErrorAndLeavesNoTruncatedFile) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const std::string mnt = work_ / "small";
  fs::create_directory(mnt);
  // 64k leaves room for the 2000 bytes of the first subfile but not for the 300000 of the second.
  // Without root or the right to mount, the test is skipped and not failed.
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  ArchiveSpec spec;
  spec.subfiles = {Subfile({}, tools::StoredName("fits", "txt"), Prose(2000), 'T'),
                   Subfile({}, tools::StoredName("huge", "bin"), Pattern(300000, 8), '8', 1),
                   Subfile({}, tools::StoredName("never", "txt"), Prose(100), 'T')};
  Make(spec);
  const RunResult r = Extract({"*.*"}, "", mnt);
  // The tree is read before unmounting, which discards the contents of a tmpfs. The unmount comes
  // before the checks, so the mount is gone by the time work_ is cleaned up.
  const std::map<std::string, std::string> tree = Tree(mnt);
  umount(mnt.c_str());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("I/O error"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("ABNORMAL TERMINATION"), std::string::npos) << r.err;
  // HUGE.BIN must be gone, and NEVER.TXT must not appear either: unlike a file that cannot be
  // accessed, a failed write ends the whole run.
  EXPECT_EQ(tree, (std::map<std::string, std::string>{{"FITS.TXT", AsString(Prose(2000))}}));
}

}  // namespace
}  // namespace qkyt::testing
