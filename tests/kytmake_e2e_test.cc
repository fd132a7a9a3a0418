// The kytmake tool end to end: trees into self-extracting files that the
// real qkyt lists and extracts, every encoding option, header fields, ready
// LH5 streams, and the inputs it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"
#include "codec/lh5_encoder.h"

namespace qkyt::testing {
namespace {

namespace fs = std::filesystem;

// Runs a program with the given working directory, which matters because most tests pass relative
// names for inputs and archives. The arguments start after the program's own name.
RunResult RunTool(const std::string& program, const std::string& cwd, std::vector<std::string> args) {
  RunOptions options;
  options.args = std::move(args);
  options.cwd = cwd;
  return testing::Run(program, options);
}

// Appends whole lines until at least n bytes are there, so the result can run up to 22 bytes past
// n (the longest line has 23). The same seed gives the same bytes on every run, and the repeated
// words leave LH5 something to compress.
std::string RandomText(std::size_t n, std::uint32_t seed) {
  std::mt19937 r(seed);
  std::string s;
  while (s.size() < n) s += "line " + std::to_string(r() % 1000) + " of some text\r\n";
  return s;
}

// Gives exactly n bytes, the low eight bits of each draw, so control bytes, CR, LF and upper-half
// bytes all turn up. Such noise hardly compresses.
std::string RandomBinary(std::size_t n, std::uint32_t seed) {
  std::mt19937 r(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(r());
  return s;
}

// A small tree: two text files, one binary, one two levels down.
struct Tree {
  // The directory out stands beside tree, not in it, so extracted files never become input for
  // kytmake.
  Tree() {
    fs::create_directories(dir / "tree/docs/sub");
    fs::create_directories(dir / "tree/bin");
    fs::create_directories(dir / "out");
    WriteFile(dir / "tree/readme.txt", "Read me first.\r\nThe second line is the longest.\r\n");
    WriteFile(dir / "tree/info.txt", "About this archive.\r\n");
    // Arbitrary byte values make this the file that tests the escaping and line breaking of each
    // encoding; the text files hold plain ASCII only.
    WriteFile(dir / "tree/bin/data.bin", RandomBinary(5000, 1));
    WriteFile(dir / "tree/docs/sub/numbers.txt", RandomText(20000, 2));
    // Both the access and the modification time are set to a fixed past second, so a file that
    // merely got the time of its extraction cannot pass the check on st_mtime.
    utimbuf times{781808851, 781808851};
    utime((dir / "tree/docs/sub/numbers.txt").c_str(), &times);
  }
  // Runs kytmake in the temporary directory: a self-extracting sfx of the tree.
  RunResult Make(std::vector<std::string> options) {
    // Without the long-name mark: these tests check the 8.3 names.
    std::vector<std::string> args = {"--dos-names", "--sfx", QkytPath(), "-C", dir / "tree"};
    // The options go in before the two positional arguments. With no -o among them, the first
    // positional names the archive and the rest are inputs; the "." is taken relative to the -C
    // directory, so stored names do not begin with tree.
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(dir / "sfx");
    args.push_back(".");
    return RunTool(KytmakePath(), dir.path(), args);
  }
  // Runs the archive made by Make as a program, so Make must have succeeded first. The working
  // directory is out, and that is where X puts its files.
  RunResult Sfx(std::vector<std::string> args) { return RunTool(dir / "sfx", dir / "out", std::move(args)); }
  // Compares byte for byte, line ends included. The extracted names are upper case because Make
  // passes --dos-names; without that option these paths would not exist.
  void ExpectExtracted() {
    EXPECT_EQ(ReadFile(dir / "out/README.TXT"), ReadFile(dir / "tree/readme.txt"));
    EXPECT_EQ(ReadFile(dir / "out/INFO.TXT"), ReadFile(dir / "tree/info.txt"));
    EXPECT_EQ(ReadFile(dir / "out/BIN/DATA.BIN"), ReadFile(dir / "tree/bin/data.bin"));
    EXPECT_EQ(ReadFile(dir / "out/DOCS/SUB/NUMBERS.TXT"), ReadFile(dir / "tree/docs/sub/numbers.txt"));
  }
  TempDir dir;
};

// Makes, lists and extracts one tree. The information file is also a member of the tree, so the
// run shows both that it moves to the front and that it is not stored a second time.
TEST(KytmakeE2e, TreeBecomesASelfExtractorThatExtracts) {
  Tree t;
  RunResult made = t.Make({"--info", "info.txt", "--list"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // kytmake's own list shows the host path in its own case, while the reader's list below shows
  // the stored 8.3 name DATA.BIN.
  EXPECT_NE(made.out.find("bin/data.bin"), std::string::npos) << made.out;
  // The four are the files readme.txt, info.txt, data.bin and numbers.txt; the directories bin,
  // docs and docs/sub add nothing to the count.
  EXPECT_NE(made.out.find("4 subfiles"), std::string::npos) << made.out;
  struct stat st {};
  ASSERT_EQ(stat((t.dir / "sfx").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u) << "made executable";

  const RunResult listed = t.Sfx({"L"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  // The information file comes first, then the tree in sorted order.
  const auto info = listed.out.find("INFO.TXT");
  const auto data = listed.out.find("DATA.BIN");
  const auto numbers = listed.out.find("NUMBERS.TXT");
  const auto readme = listed.out.find("README.TXT");
  // Only this name needs the explicit check. npos is the largest value of its type, so a missing
  // INFO.TXT, DATA.BIN or NUMBERS.TXT makes one of the comparisons below fail.
  ASSERT_NE(readme, std::string::npos) << listed.out;
  // Plain sorted order would put bin/data.bin and docs/sub/numbers.txt before info.txt, so this
  // line fails if --info does not move the file to the front.
  EXPECT_LT(info, data);
  EXPECT_LT(data, numbers);
  EXPECT_LT(numbers, readme);
  EXPECT_NE(listed.out.find("LH5"), std::string::npos) << "the numbers compress";
  EXPECT_EQ(listed.out.find("INFO.TXT", info + 1), std::string::npos) << "stored once";

  const RunResult extracted = t.Sfx({"X"});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
  t.ExpectExtracted();
  struct stat ns {};
  ASSERT_EQ(stat((t.dir / "out/DOCS/SUB/NUMBERS.TXT").c_str(), &ns), 0);
  EXPECT_EQ(ns.st_mtime, 781808851) << "the file's time travels with it";
}

// Each case makes an archive with its options, then checks two things: the reader's console names
// the expected format and excluded characters, and the extracted files equal the originals.
TEST(KytmakeE2e, EveryEncodingOptionReadsBack) {
  struct Case {
    std::vector<std::string> options;
    // The line as the reader prints it, with the line length after the slash and 0 where none was
    // asked for. The line end is part of the text, so an expected length of 6 would not match 60.
    const char* format;
    // What the reader shows behind eXCludechars. A null pointer skips the check, while an empty
    // string demands that the line is there with nothing on it.
    const char* excluded;
  };
  // -e takes a word or a format letter: here "a" reads back as BINARY, "B" and "R" as ASCII, and
  // no -e at all as BINARY. The reader shows excluded control characters as three decimal digits,
  // so \x1A comes back as \026, and the added LF and CR as \010 and \013.
  const std::vector<Case> cases = {
      {{"-e", "text", "--line-length", "60", "--escape", "~", "--exclude", "\"{"}, "Format: TEXT/60\n", "\"{"},
      {{"-e", "ascii", "--escape", "0x1B", "--line-length", "40", "--shuffle", "9"}, "Format: ASCII/40\n", nullptr},
      // Guards the shuffle: the excluded characters keep their escaped symbols.
      {{"--escape", "0x1B", "--exclude", "$~", "--shuffle", "5"}, "Format: BINARY/0\n", "$~"},
      {{"-e", "a", "--escape", "0xE5", "--line-length", "72", "--exclude", "\\000\\x1A"}, "Format: BINARY/72\n",
       "\\000\\010\\013\\026"},  // CR and LF go through the escape where lines are broken
      {{"--store", "-e", "B"}, "Format: ASCII/0\n", ""},
      {{"-e", "text"}, "Format: TEXT/0\n", ""},
      // Guards the ASCII table without an escape byte where CR and LF cannot
      // be symbols: they take upper-half bytes instead of being refused.
      {{"-e", "R"}, "Format: ASCII/0\n", ""},
      {{"-e", "B", "--line-length", "50"}, "Format: ASCII/50\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // A new tree for each case: files left in out by the case before would otherwise meet this
    // extraction, and could satisfy the comparison in its place.
    Tree t;
    const RunResult made = t.Make(c.options);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const RunResult extracted = t.Sfx({"X"});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_NE(extracted.err.find(c.format), std::string::npos) << extracted.err;
    if (c.excluded) {
      std::string line = std::string("    eXCludechars: ") + c.excluded;
      // With an empty set the text ends in the blank after the colon, and that blank is dropped
      // here to match the console.
      if (line.back() == ' ') line.pop_back();  // no line of the console log ends in a blank
      EXPECT_NE(extracted.err.find(line + "\n"), std::string::npos)
          << extracted.err;
    }
    // The format line only proves what the header says; this proves that the encoded data really
    // decodes under it.
    t.ExpectExtracted();
  }
}

TEST(KytmakeE2e, HeaderFieldsAsGiven) {
  Tree t;
  // Versions are given in hundredths: 135 is shown as 1.35 and 95 as 0.95, the archive version
  // first.
  const RunResult made = t.Make({"--archive-version", "135", "--format-version", "95", "--created", "781808851",
                                 "--os-name", "OS/2 DOS", "--os-version", "2.10"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const RunResult listed = t.Sfx({"L"});
  EXPECT_EQ(listed.exitCode, 0);
  // Both lines are sought as one string, so their order and adjacency count too. 781808851 seconds
  // are 9048 days and 61651 seconds after the start of 1970, which is 17:07:31 UTC on 10 October
  // 1994.
  EXPECT_NE(listed.err.find("    Version: 1.35/0.95    Format: BINARY/0\n"
                            "    Created: Mon Oct 10 17:07:31 1994 under OS/2 DOS 2.10\n"),
            std::string::npos)
      << listed.err;
}

// Compresses the text with the encoder directly, hands the result to kytmake beside the original
// file, and checks that the reader gets the original back.
TEST(KytmakeE2e, ReadyLh5StreamIsStoredAsGiven) {
  TempDir dir;
  const std::string text = RandomText(9000, 3);
  WriteFile(dir / "data.txt", text);
  const std::vector<std::uint8_t> packed = tools::Lh5Compress(std::vector<std::uint8_t>(text.begin(), text.end()));
  ASSERT_FALSE(packed.empty());
  WriteFile(dir / "data.lh5", std::string(packed.begin(), packed.end()));
  // The value of --lh5-stream pairs an input with the file that holds its compressed form. --store
  // is given as well, and the subfile must still be listed as LH5.
  const RunResult made = RunTool(KytmakePath(), dir.path(),
                                 {"--dos-names", "--store", "--list", "--lh5-stream", "data.txt=data.lh5", "arc.kyt", "data.txt"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // The listed size must be exactly that of the given stream, so compressing the text afresh to
  // another size would show here.
  EXPECT_NE(made.out.find(std::to_string(packed.size()) + " LH5"), std::string::npos) << made.out;
  // A plain archive behind the program makes a self-extracting file too.
  std::string archive = ReadFile(dir / "arc.kyt");
  WriteSelfExtractor(dir / "sfx", std::vector<std::uint8_t>(archive.begin(), archive.end()));
  fs::create_directories(dir / "out");
  const RunResult extracted = RunTool(dir / "sfx", dir / "out", {"X"});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
  // The reader had to decode the stream to get here, which proves that it was stored whole and
  // marked with the right method.
  EXPECT_EQ(ReadFile(dir / "out/DATA.TXT"), text);
}

// In this table exit code 1 stands for a file that cannot be read or stored, and 2 for options
// that are wrong in themselves or together.
TEST(KytmakeE2e, RefusesWhatItCannotStore) {
  TempDir dir;
  WriteFile(dir / "ok.txt", "fine\r\n");
  fs::path deep = dir.path();
  std::string relative;
  // Each element has 120 letters, which the host accepts as a name, but nine of them with their
  // separators make 1088 characters, more than the 1024 bytes a header record may have.
  for (int i = 0; i < 9; ++i) {
    const std::string element(120, static_cast<char>('a' + i));
    deep /= element;
    relative += (relative.empty() ? "" : "/") + element;
  }
  fs::create_directories(deep);
  WriteFile((deep / "f.txt").string(), "deep\r\n");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  // In the case with the longest strings, 255 + 255 + 497 makes 1007 bytes; the rest of the record
  // brings it to 1025, one byte over 1024. A change to the fixed part of the header needs a new
  // count of z here.
  const std::vector<Case> cases = {
      {{"out.kyt", "missing.txt"}, 1, "missing.txt: no such file or directory"},
      {{"--strict", "out.kyt", relative + "/f.txt"}, 1, "f.txt: its header record would be longer than 1024 bytes"},
      {{"out.kyt", "../ok.txt"}, 1, "../ok.txt: a path that climbs out"},
      {{"--escape", "x", "--exclude", "x", "out.kyt", "ok.txt"}, 2, "cannot also be excluded"},
      {{"-e", "S", "out.kyt", "ok.txt"}, 2, "format letter S cannot be written"},
      {{"-e", "K", "out.kyt", "ok.txt"}, 2, "give one with --escape"},
      {{"--exclude", "q", "out.kyt", "ok.txt"}, 2, "need an escape byte"},
      {{"--sfx", "no-such-qkyt", "out.kyt", "ok.txt"}, 1, "no-such-qkyt: the qkyt program cannot be read"},
      {{"--os-name", std::string(256, 'x'), "out.kyt", "ok.txt"}, 2, "more than 255 bytes"},
      // Guards against an archive whose header record the reader refuses.
      {{"--dos-names", "--escape", "0x1B", "--os-name", std::string(255, 'x'), "--os-version", std::string(255, 'y'), "--exclude",
        std::string(497, 'z'), "out.kyt", "ok.txt"},
       2, "the archive header record would be 1025 bytes"},
      {{"--bogus", "out.kyt", "ok.txt"}, 2, "unknown option --bogus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const RunResult r = RunTool(KytmakePath(), dir.path(), c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The directory is shared by all cases, so an archive left behind by one would make the later
    // ones fail too.
    EXPECT_FALSE(FileExists(dir / "out.kyt")) << "nothing is written";
  }
}

// A name that cannot be stored is passed over, with a warning, and the rest
// of the tree is stored; the exit status tells. --strict refuses instead.
TEST(KytmakeE2e, NamesThatCannotBeStoredArePassedOver) {
  TempDir dir;
  // The literal is split because a hex escape takes in every hex digit that follows: unsplit, the
  // d of "dir" would become part of the character's code.
  fs::create_directories(dir / "tree/bad\x01" "dir");
  fs::create_directories(dir / "tree/good");
  fs::create_directories(dir / "out");
  WriteFile(dir / "tree/good/ok.txt", "fine\r\n");
  WriteFile(dir / "tree/back\\slash.txt", "a\r\n");
  WriteFile(dir / "tree/bad\x01" "dir/inner.txt", "b\r\n");
  WriteFile(dir / "tree/z\nlast.txt", "c\r\n");
  // The full path has 9 + 9 * 121 = 1098 characters, too many for a header record. Without its
  // last element it has 977, which still fits, so the deepest directory and its file are passed
  // over while the eight directories above are stored.
  std::string deep = "tree/good";
  for (int i = 0; i < 9; ++i) deep += "/" + std::string(120, static_cast<char>('a' + i));
  fs::create_directories(dir / deep);
  WriteFile(dir / (deep + "/f.txt"), "deep\r\n");
  WriteFile(dir / "named\x7F.txt", "d\r\n");

  const RunResult r =
      RunTool(KytmakePath(), dir.path(), {"--sfx", QkytPath(), "-v", "-o", "sfx", "tree", "named\x7F.txt"});
  // The status is 1 although an archive was written, so a caller cannot take it to mean that there
  // is no output.
  EXPECT_EQ(r.exitCode, 1);
  // The whole text is compared, so the order counts: the tree in sorted order, a directory's
  // contents before the directory itself, then the next command-line argument. The closing count
  // is six because inner.txt goes with its directory and gets no warning of its own.
  EXPECT_EQ(r.err,
            "kytmake: warning: tree/back\\slash.txt: a name with a backslash cannot be stored (it separates DOS "
            "paths); passed over\n"
            "kytmake: warning: tree/bad\\x01dir: a name with control characters cannot be stored; passed over "
            "with everything in it\n"
            "kytmake: warning: " + deep + "/f.txt: its header record would be longer than 1024 bytes (the name and "
            "directory are too long); passed over\n"
            "kytmake: warning: " + deep + ": its header record would be longer than 1024 bytes (the name and "
            "directory are too long); passed over\n"
            "kytmake: warning: tree/z\\nlast.txt: a name with control characters cannot be stored; passed over\n"
            "kytmake: warning: named\\x7F.txt: a name with control characters cannot be stored; passed over\n"
            "kytmake: 6 names could not be stored and were passed over; sfx holds the rest\n");
  // ok.txt and the directories good and the eight above the deepest.
  EXPECT_NE(r.out.find("10 subfiles"), std::string::npos) << r.out;
  const RunResult x = RunTool(dir / "sfx", dir / "out", {"X"});
  EXPECT_EQ(x.exitCode, 0) << x.err;
  EXPECT_EQ(ReadFile(dir / "out/tree/good/ok.txt"), "fine\r\n");
  // A default-constructed iterator is the end, so this counts entries at every depth. There is one
  // more than the ten subfiles because tree is created on the way to them without being a subfile
  // itself.
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dir / "out"), fs::recursive_directory_iterator()), 11)
      << "tree, good, ok.txt and the eight stored directories below good only";

  // One name only: the count and the closing line agree.
  TempDir one;
  WriteFile(one / "ok.txt", "fine\r\n");
  WriteFile(one / "tab\t.txt", "e\r\n");
  const RunResult single = RunTool(KytmakePath(), one.path(), {"-o", "out.kyt", "ok.txt", "tab\t.txt"});
  EXPECT_EQ(single.exitCode, 1);
  // The line end at the front makes sure that the closing message starts a line of its own, after
  // the warning.
  EXPECT_NE(single.err.find("\nkytmake: 1 name could not be stored and was passed over; out.kyt holds the rest\n"),
            std::string::npos)
      << single.err;
  EXPECT_TRUE(FileExists(one / "out.kyt"));

  // With --strict the first bad name ends the run: the message has no "warning:" and no "passed
  // over", and the other bad names of the same tree are not mentioned.
  const RunResult strict = RunTool(KytmakePath(), dir.path(), {"--strict", "-o", "strict.kyt", "tree"});
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_EQ(strict.err,
            "kytmake: tree/back\\slash.txt: a name with a backslash cannot be stored (it separates DOS paths)\n");
  EXPECT_FALSE(FileExists(dir / "strict.kyt"));
}

// Guards against overwriting an input: a file named on the command line as
// the output too is refused and left as it was.
TEST(KytmakeE2e, OutputNamedAsAnInputIsRefused) {
  // Three ways to name one file as output and input: with -o, through --info with a "./" that
  // makes the two spellings differ, and as the first positional argument. The second needs more
  // than a comparison of the names as typed.
  const std::vector<std::vector<std::string>> cases = {
      {"-o", "keep.txt", "keep.txt", "ok.txt"},
      {"-o", "./keep.txt", "--info", "keep.txt", "ok.txt"},
      {"keep.txt", "ok.txt", "keep.txt"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args.back());
    TempDir dir;
    WriteFile(dir / "keep.txt", "precious\r\n");
    WriteFile(dir / "ok.txt", "fine\r\n");
    const RunResult r = RunTool(KytmakePath(), dir.path(), args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("keep.txt: is the file being written and cannot also be stored"), std::string::npos)
        << r.err;
    // The message alone would not show whether the file had been opened for writing and emptied
    // before the refusal.
    EXPECT_EQ(ReadFile(dir / "keep.txt"), "precious\r\n");
  }
  // An archive left inside a packed tree by an earlier run is passed over.
  TempDir dir;
  fs::create_directories(dir / "tree");
  WriteFile(dir / "tree/ok.txt", "fine\r\n");
  WriteFile(dir / "tree/arc.kyt", "old");
  // Here the output is met while walking the tree and not named as an input, so it is left out
  // without an error: only ok.txt is counted and the status is 0.
  const RunResult r = RunTool(KytmakePath(), dir.path(), {"--list", "-o", "tree/arc.kyt", "tree"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The count line keeps the plural even for one subfile.
  EXPECT_NE(r.out.find("1 subfiles"), std::string::npos) << r.out;
}

// Guards against a self-extractor made from another one: its reader would
// find the old archive first.
TEST(KytmakeE2e, SelfExtractorAsTheProgramIsRefused) {
  TempDir dir;
  WriteFile(dir / "one.txt", "one\r\n");
  WriteFile(dir / "two.txt", "two\r\n");
  RunResult r = RunTool(KytmakePath(), dir.path(), {"--sfx", QkytPath(), "-o", "first", "one.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The file made by the run above now serves as the program. It starts with the same reader, so
  // only the archive behind that reader can be the ground for refusing it.
  r = RunTool(KytmakePath(), dir.path(), {"--sfx", "first", "-o", "second", "two.txt"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("first: holds an archive already"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(dir / "second"));
}

// Guards against a half-written archive left behind: a write that fails
// (here at a file size limit) removes the output.
TEST(KytmakeE2e, FailedWriteLeavesNoOutput) {
  TempDir dir;
  // The limit of 8 blocks is at most 8192 bytes, whether the shell counts 512 or 1024 to a block,
  // so 20000 stored bytes cannot fit.
  WriteFile(dir / "noise.bin", RandomBinary(20000, 4));
  RunOptions options;
  options.cwd = dir.path();
  // Ignoring XFSZ turns the signal that would kill the process into a failed write, and an ignored
  // signal stays ignored across exec. The shell takes the argument after the script as $0, here
  // kytmake's path, and exec makes the exit code kytmake's own.
  options.args = {"-c", "trap '' XFSZ; ulimit -f 8; exec \"$0\" --store -o out.kyt noise.bin", KytmakePath()};
  const RunResult r = testing::Run("/bin/sh", options);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("out.kyt: write error: File too large\n"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(dir / "out.kyt"));
}

// A host service that fails is named with the host's own reason.
TEST(KytmakeE2e, FailuresOfTheHostGiveItsReason) {
  TempDir dir;
  WriteFile(dir / "ok.txt", "fine\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // /dev/full opens normally and fails only on writing, unlike the missing directory, which fails
  // on creation. The name of 300 letters is over the host's usual limit of 255, so the reason must
  // be its length and not a missing file.
  const std::vector<Case> cases = {
      {{"-o", "/dev/full", "ok.txt"}, "kytmake: /dev/full: write error: No space left on device\n"},
      {{"-o", "no/such/dir/out.kyt", "ok.txt"},
       "kytmake: no/such/dir/out.kyt: cannot be created: No such file or directory\n"},
      {{"--sfx", "no-such-qkyt", "-o", "out", "ok.txt"},
       "kytmake: no-such-qkyt: the qkyt program cannot be read: No such file or directory\n"},
      {{"-o", "out.kyt", std::string(300, 'n')}, "kytmake: " + std::string(300, 'n') + ": File name too long\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const RunResult r = RunTool(KytmakePath(), dir.path(), c.args);
    EXPECT_EQ(r.exitCode, 1);
    // Equality, not a search: the failure must give this one line and nothing else.
    EXPECT_EQ(r.err, c.message);
  }
  EXPECT_FALSE(FileExists(dir / "out.kyt"));
  EXPECT_FALSE(FileExists(dir / "out"));
}

// A name from disk cannot end kytmake's message line or send a control
// sequence to the terminal: what would is escaped.
TEST(KytmakeE2e, ControlCharactersInNamesAreEscapedInMessages) {
  TempDir dir;
  fs::create_directories(dir / "tree");
  WriteFile(dir / "tree/ok.txt", "fine\r\n");
  WriteFile(dir / "tree/two\nlines\x1B[2J.txt", "odd\r\n");
  // The second input does not exist either, but it goes unmentioned because --strict stops at the
  // bad name in the tree.
  const RunResult r = RunTool(KytmakePath(), dir.path(), {"--strict", "-o", "out.kyt", "tree", "no\tsuch"});
  EXPECT_EQ(r.exitCode, 1);
  // ESC [2J would clear a terminal. Only the ESC byte is escaped; the rest is then ordinary text.
  EXPECT_EQ(r.err, "kytmake: tree/two\\nlines\\x1B[2J.txt: a name with control characters cannot be stored\n");
  const RunResult missing = RunTool(KytmakePath(), dir.path(), {"-C", "no\rdir", "-o", "out.kyt", "."});
  EXPECT_EQ(missing.exitCode, 1);
  // The name given with -C is escaped as well: a raw CR would let the rest of the message
  // overwrite the start of its line.
  EXPECT_EQ(missing.err, "kytmake: no\\rdir: no such directory (given with -C)\n");
}

// Guards the round trip through 8.3 names: in an archive without the
// long-name mark, names that qkyt would extract to one file, or to a path it
// refuses, are pointed out.
TEST(KytmakeE2e, WarnsAboutNamesThatDoNotExtractApart) {
  TempDir dir;
  fs::create_directories(dir / "tree");
  // Cut to eight characters, release-notes and release-info both become RELEASE-, and they share
  // the extension.
  WriteFile(dir / "tree/release-notes.txt", "a\r\n");
  WriteFile(dir / "tree/release-info.txt", "b\r\n");
  WriteFile(dir / "tree/fine.txt", "c\r\n");
  std::string deep = "tree";
  // Each element has eight characters, so 8.3 names do not shorten it. Ten of them with separators
  // and F.TXT make 10 * 9 + 5 = 95 characters, over the limit of 80.
  for (int i = 0; i < 10; ++i) deep += "/level" + std::to_string(i) + "xx";
  fs::create_directories(dir / deep);
  WriteFile(dir / (deep + "/f.txt"), "d\r\n");
  const RunResult r = RunTool(KytmakePath(), dir.path(), {"--dos-names", "-o", "out.kyt", "-C", "tree", "."});
  // These are warnings only, so the status stays 0, unlike a name that is passed over.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("warning: release-notes.txt and release-info.txt both extract as RELEASE-.TXT"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("level9xx/f.txt: qkyt cannot extract it, its 8.3 path is longer than 80 characters"),
            std::string::npos)
      << r.err;
  // A name that extracts apart from the others must draw no warning.
  EXPECT_EQ(r.err.find("fine.txt"), std::string::npos) << r.err;
}

TEST(KytmakeE2e, HelpDescribesTheCommandLine) {
  TempDir dir;
  const RunResult r = RunTool(KytmakePath(), dir.path(), {"--help"});
  EXPECT_EQ(r.exitCode, 0);
  // With a start position of 0, rfind can match only at the very beginning, so the usage line must
  // come first.
  EXPECT_EQ(r.out.rfind("Usage: kytmake [OPTIONS] ARCHIVE", 0), 0u) << r.out;
  // A chosen set, not the whole command line: --strict and --dos-names, for example, are not
  // looked for.
  for (const char* option : {"--sfx", "--encoding", "--line-length", "--escape", "--exclude", "--shuffle", "--info",
                             "--store", "--lh5-stream", "--list", "--created", "--os-name"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace qkyt::testing
