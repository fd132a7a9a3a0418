// A qkyt without an archive of its own reads the archive its command line
// names: an archive behind a foreign DOS program image, a plain archive
// file, another self-extracting file. The name is opened as typed when that
// file exists, otherwise with the default extension; the usual statuses
// come from a named file without an archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"
#include "archive/kyt_writer.h"

namespace qkyt::testing {
namespace {

namespace fs = std::filesystem;
using tools::ArchiveSpec;
using tools::SubfileSpec;
using Bytes = std::vector<std::uint8_t>;

// Only the NoArchiveName case asks for this line, joined to the message, so there the hint must
// follow it directly.
constexpr const char* kHint = "For command assistance type:  QKYT ?\n";

// Builds one subfile from unpacked data. An empty directory list puts it at the top level, and
// method 0 is used unless the caller asks for another.
SubfileSpec Subfile(std::vector<std::string> directory, const std::string& name, const std::string& ext,
                    const std::string& data, std::uint8_t method = 0) {
  SubfileSpec s;
  s.directory = std::move(directory);
  s.fileName = tools::StoredName(name, ext);
  s.type = '8';
  s.method = method;
  s.data.assign(data.begin(), data.end());
  // A fixed time, so the archives built here do not depend on when the tests run.
  s.time = 781808851;
  return s;
}

// One subfile at the top level and three in DOC. Tests count them as "   4 files" and select by
// directory and extension, so a change here also changes those expectations.
Bytes Archive() {
  ArchiveSpec spec;
  spec.subfiles.push_back(Subfile({}, "TOP", "TXT", "top level\r\n"));
  // The one subfile with method 1. Its 3000 equal characters are compared in full after
  // extraction.
  spec.subfiles.push_back(Subfile({"DOC"}, "README", "TXT", std::string(3000, 'r'), 1));
  spec.subfiles.push_back(Subfile({"DOC"}, "NOTES", "TXT", "notes\r\n"));
  // The length 4 is needed: the data starts with a zero byte, and a string made from the literal
  // alone would end there and be empty.
  spec.subfiles.push_back(Subfile({"DOC"}, "PICTURE", "BIN", std::string("\x00\x01\xFF\x80", 4)));
  return tools::WriteArchive(spec);
}

// A small real-mode DOS program: the 28-byte MZ header, padding to its
// 32-byte header, then code that prints a line and ends.
Bytes DosStub() {
  static constexpr std::uint8_t kHeader[] = {'M',  'Z',  0x90, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00,
                                             0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xB8, 0x00, 0x00, 0x00,
                                             0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00};
  static constexpr std::uint8_t kCode[] = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09,
                                           0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21};
  // The '$' ends the text for the DOS print call and is not itself printed.
  const std::string text = "This program needs the archive reader to be run.\r\r\n$";
  // Filled in place in a buffer of its final size (GCC 12 at -O3 warns
  // falsely about growing a vector from a short list).
  Bytes stub(512, 0);
  std::copy(std::begin(kHeader), std::end(kHeader), stub.begin());
  std::copy(std::begin(kCode), std::end(kCode), stub.begin() + 32);
  // The text starts right behind the 14 code bytes, at offset 32 + 14 = 46. These copies check no
  // bounds, so the text must fit in the remaining 512 - 46 = 466 bytes.
  std::copy(text.begin(), text.end(), stub.begin() + 32 + sizeof kCode);
  return stub;
}

// Writes a and then b with no gap between them. With b left out the file holds a alone, which
// gives a plain archive or a bare stub.
void WriteBytes(const std::string& path, const Bytes& a, const Bytes& b = {}) {
  std::string bytes(a.begin(), a.end());
  bytes.append(b.begin(), b.end());
  WriteFile(path, bytes);
}

// GoogleTest builds a new fixture object for each test, so no test sees the files of another. The
// leading :: on the base class is needed because plain "testing" means qkyt::testing in here.
class ReaderModeE2e : public ::testing::Test {
 protected:
  RunResult Qkyt(std::vector<std::string> args, const std::string& cwd = "") {
    RunOptions options;
    options.args = std::move(args);
    // Relative names on the command line are looked up from here: the test's own directory unless
    // the caller names another.
    options.cwd = cwd.empty() ? dir_.path() : cwd;
    // The qualifier is needed: a bare Run would find the member of that name in GoogleTest's Test
    // class first.
    return testing::Run(QkytPath(), options);
  }
  // Reads back an extracted file. Tests that use it create "out" first and run the extraction
  // inside it.
  std::string Out(const std::string& name) { return ReadFile(dir_ / ("out/" + name)); }

  TempDir dir_;
};

// Checks a premise of the tests that put this stub in front of an archive: the stub's own bytes
// must give a scan result of 0. An edit to the stub that breaks this shows up here by name.
TEST_F(ReaderModeE2e, StubIsNoImageTheSignatureScanStumblesOver) {
  EXPECT_EQ(tools::SignatureScan(DosStub()), 0);
}

TEST_F(ReaderModeE2e, ArchiveBehindAForeignDosStubListsAndExtracts) {
  WriteBytes(dir_ / "STUB.EXE", DosStub(), Archive());
  const RunResult list = Qkyt({"l", "STUB.EXE"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.err.find("Reading: STUB.EXE\n"), std::string::npos) << list.err;
  for (const char* name : {"TOP.TXT", "PATH=DOC\n", "README.TXT", "NOTES.TXT", "PICTURE.BIN"})
    EXPECT_NE(list.out.find(name), std::string::npos) << name << "\n" << list.out;
  // The spaces before the number are part of the match, so a count such as 14 does not pass.
  EXPECT_NE(list.out.find("   4 files"), std::string::npos) << list.out;

  fs::create_directory(dir_ / "out");
  // The program runs inside "out", so the archive is one level up and the extracted files stay
  // apart from it.
  const RunResult x = Qkyt({"x", "../STUB.EXE"}, dir_ / "out");
  ASSERT_EQ(x.exitCode, 0) << x.err;
  EXPECT_EQ(Out("TOP.TXT"), "top level\r\n");
  EXPECT_EQ(Out("DOC/README.TXT"), std::string(3000, 'r'));
  EXPECT_EQ(Out("DOC/NOTES.TXT"), "notes\r\n");
  EXPECT_EQ(Out("DOC/PICTURE.BIN"), std::string("\x00\x01\xFF\x80", 4));
}

// The first name is the archive and the next one selects within it. TOP.TXT fails the pattern by
// its directory and PICTURE.BIN by its extension, so both must be absent.
TEST_F(ReaderModeE2e, PlainArchiveFileWithSelection) {
  WriteBytes(dir_ / "backup.kyt", Archive());
  fs::create_directory(dir_ / "out");
  const RunResult r = Qkyt({"x", "../backup.kyt", "DOC/*.TXT"}, dir_ / "out");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Out("DOC/README.TXT"), std::string(3000, 'r'));
  EXPECT_EQ(Out("DOC/NOTES.TXT"), "notes\r\n");
  EXPECT_FALSE(FileExists(dir_ / "out/TOP.TXT"));
  EXPECT_FALSE(FileExists(dir_ / "out/DOC/PICTURE.BIN"));
}

TEST_F(ReaderModeE2e, AnotherSelfExtractingFileIsRead) {
  WriteSelfExtractor(dir_ / "other-setup", Archive());
  const RunResult r = Qkyt({"l", "other-setup", "TOP.TXT"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("TOP.TXT"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("NOTES.TXT"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("   1 files"), std::string::npos) << r.out;
}

// The counterpart of the test above: the same kind of command, but run by a program that carries
// an archive. Although other.kyt exists and is a valid archive, its content must not be listed.
TEST_F(ReaderModeE2e, ASelfExtractingFileKeepsReadingItself) {
  WriteSelfExtractor(dir_ / "setup", Archive());
  ArchiveSpec other;
  other.subfiles.push_back(Subfile({}, "ELSEWHRE", "TXT", "x"));
  WriteBytes(dir_ / "other.kyt", tools::WriteArchive(other));
  RunOptions options;
  options.args = {"l", "other.kyt"};
  options.cwd = dir_.path();
  const RunResult r = testing::Run(dir_ / "setup", options);
  // The name selects among the program's own subfiles, of which none matches.
  ASSERT_EQ(r.exitCode, 252) << r.err;
  EXPECT_NE(r.err.find("No subfile matches 'other.kyt'"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("ELSEWHRE"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("   0 files"), std::string::npos) << r.out;
}

struct NameCase {
  // Becomes the last part of the test's name, so it must be unique and made of letters and digits.
  const char* label;
  const char* file;  // created in the directory, holding the archive
  const char* typed;
};

class ArchiveNameTest : public ReaderModeE2e, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ArchiveNameTest, ArchiveIsFound) {
  const NameCase& c = GetParam();
  // Makes the missing levels, such as sub/dir for "sub/dir/Files.Arc". For a bare name the parent
  // is the test directory, which already exists, and the call does nothing.
  fs::create_directories(fs::path(dir_ / c.file).parent_path());
  WriteBytes(dir_ / c.file, Archive());
  const RunResult r = Qkyt({"l", c.typed});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("   4 files"), std::string::npos) << r.out;
}

// The first two cases type "backup" when no file has exactly that name, so the default extension
// must be added and matched whatever the case of name or extension. The others name an existing
// file as typed.
INSTANTIATE_TEST_SUITE_P(
    Names, ArchiveNameTest,
    ::testing::Values(NameCase{"DefaultExtension", "BACKUP.KYT", "backup"},
                      NameCase{"DefaultExtensionAnyCase", "Backup.kyt", "backup"},
                      NameCase{"AsTypedWithoutExtension", "old-setup", "old-setup"},
                      NameCase{"AsTypedInADirectory", "sub/dir/Files.Arc", "sub/dir/Files.Arc"},
                      NameCase{"DotDirectory", "sub/x.kyt", "./sub/../sub/x.kyt"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

// The count tells which file was opened: ARC.KYT holds one subfile and arc.kyt four. This needs a
// file system that keeps the two names apart.
TEST_F(ReaderModeE2e, AsTypedIsTheExactFileAmongCaseVariants) {
  ArchiveSpec other;
  other.subfiles.push_back(Subfile({}, "WRONG", "TXT", "x"));
  WriteBytes(dir_ / "ARC.KYT", tools::WriteArchive(other));
  WriteBytes(dir_ / "arc.kyt", Archive());
  const RunResult r = Qkyt({"l", "arc.kyt"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("   4 files"), std::string::npos) << r.out;
}

// The archive's name is the user's own path: a symbolic link to the archive
// is followed, as any program reading a named file follows it.
TEST_F(ReaderModeE2e, AnArchiveNamedThroughALinkIsRead) {
  fs::create_directory(dir_ / "store");
  WriteBytes(dir_ / "store/real.kyt", Archive());
  // A relative link target is resolved from the link's own directory, so this points to
  // store/real.kyt in the test directory.
  fs::create_symlink("store/real.kyt", dir_ / "linked.kyt");
  fs::create_directory_symlink("store", dir_ / "via");
  // The three names cover a link typed in full, a link reached through the default extension, and
  // a real file behind a linked directory.
  for (const char* typed : {"linked.kyt", "linked", "via/real.kyt"}) {
    SCOPED_TRACE(typed);
    const RunResult r = Qkyt({"l", typed});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("   4 files"), std::string::npos) << r.out;
  }
}

TEST_F(ReaderModeE2e, AbsolutePathFromAnotherDirectory) {
  WriteBytes(dir_ / "STUB.EXE", DosStub(), Archive());
  fs::create_directory(dir_ / "elsewhere");
  // The working directory is empty, so the archive can be found only through the full path.
  const RunResult r = Qkyt({"l", dir_ / "STUB.EXE"}, dir_ / "elsewhere");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("   4 files"), std::string::npos) << r.out;
}

TEST_F(ReaderModeE2e, WithoutArgumentsTheUsageIsShown) {
  const RunResult r = Qkyt({});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The usage goes to a redirected standard output.
  EXPECT_NE(r.out.find("  Usage Syntax:  QKYT <command> [<options>] <file>* -<filespec>*"), std::string::npos)
      << r.out;
  // Both streams are searched, so the prompt must not appear on either.
  EXPECT_EQ((r.out + r.err).find("Select an option"), std::string::npos) << r.err;
}

struct FailureCase {
  const char* label;
  std::vector<std::string> args;
  int exitCode;
  // Needs to occur only somewhere in the error output, not to be all of it.
  std::string text;
};

class ReaderFailureTest : public ReaderModeE2e, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ReaderFailureTest, StatusAndText) {
  const FailureCase& c = GetParam();
  // Both files are made for every case, though only the last two name them. The others must fail
  // the same way with them present.
  WriteFile(dir_ / "plain.txt", "no archive in here\n");
  WriteBytes(dir_ / "bare-stub.exe", DosStub());
  const RunResult r = Qkyt(c.args);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
}

// Where the message carries a code, the exit status is that hexadecimal number: (0003) gives 3 and
// (000b) gives 11. Command lines refused for their archive name end with 255; "-*.BAK" is an
// exclusion and does not count as that name.
INSTANTIATE_TEST_SUITE_P(
    Failures, ReaderFailureTest,
    ::testing::Values(
        FailureCase{"NoArchiveName", {"l"}, 255, std::string("KYT file name missing\n") + kHint},
        FailureCase{"OnlyExclusions", {"x", "-*.BAK"}, 255, "KYT file name missing\n"},
        FailureCase{"WildcardArchiveName", {"l", "*.kyt"}, 255,
                    std::string("Wildcards are not permitted in the KYT file name\n")},
        FailureCase{"MissingFile", {"l", "nothing"}, 3, " (0003) KYT file not found"},
        FailureCase{"FileWithoutArchive", {"l", "plain.txt"}, 11, " (000b) Self-Extracting Archive is empty"},
        FailureCase{"StubWithoutArchive", {"x", "bare-stub.exe"}, 11,
                    " (000b) Self-Extracting Archive is empty"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace qkyt::testing
