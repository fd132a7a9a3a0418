// The command line, the menu, script files and the run's outcome, run
// through the real binary: messages on the console (standard error), exit
// codes and the files written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/cmdline.h"
#include "platform/version.h"
#include "tests/support/run_binary.h"
#include "archive/kyt_writer.h"

namespace qkyt::testing {
namespace {

using tools::ArchiveSpec;
using tools::SubfileSpec;

// Runs a small self-extracting archive through the real program and checks the command line, the
// menu, script files and the outcome of a run. SetUp writes the archive into a new temporary
// directory that is also the working directory, so extracted files land beside it and Exists can
// look for them by relative name. RunSfx passes the arguments and the keys typed on standard
// input, and returns the exit code and both streams. Tests that need an environment variable, or
// the program without an archive behind it, fill in RunOptions themselves. A faulty command line
// ends with 255, a run that passed over damage with 254.
constexpr const char* kHint = "For command assistance type:  QKYT ?\n";
// Looked for in both streams, since the help tests also check that the usage stays off the
// console.
constexpr const char* kUsageFirstLine = "  Usage Syntax:  QKYT <command> [<options>] <file>* -<filespec>*";
constexpr const char* kTitle = "Quintaris Self Extractor v1.35 for MS-DOS";

SubfileSpec Subfile(std::vector<std::string> directory, const std::string& name, const std::string& ext,
                    const std::string& data, char type = 'T') {
  SubfileSpec s;
  s.directory = std::move(directory);
  s.fileName = tools::StoredName(name, ext);
  s.data.assign(data.begin(), data.end());
  s.type = type;
  s.time = 773326800;
  s.maxLine = 40;
  return s;
}

ArchiveSpec SmallArchive() {
  ArchiveSpec spec;
  spec.subfiles.push_back(Subfile({}, "README", "TXT", "Read me first.\n"));
  spec.subfiles.push_back(Subfile({}, "OLD", "BAK", "old\n"));
  spec.subfiles.push_back(Subfile({"DOC"}, "GUIDE", "TXT", "The guide.\n"));
  return spec;
}

class DriverE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    sfx_ = dir_ / "sfx";
    WriteSelfExtractor(sfx_, tools::WriteArchive(SmallArchive()));
  }
  // An empty input means that standard input ends at once, which the menu takes like the Enter
  // key. With stdoutTerminal set, viewed text is expected in err rather than in out.
  RunResult RunSfx(std::vector<std::string> args, const std::string& input = "", bool stdoutTerminal = false) {
    RunOptions options;
    options.args = std::move(args);
    options.input = input;
    options.cwd = dir_.path();
    options.stdoutTerminal = stdoutTerminal;
    return qkyt::testing::Run(sfx_, options);
  }
  bool Exists(const std::string& relative) const { return FileExists(dir_ / relative); }

  TempDir dir_;
  std::string sfx_;
};

struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  // The problem lines alone; the test adds the hint and the final line end.
  std::string messages;
};

// Found by GoogleTest through the argument's namespace, so that a failure names the case instead
// of dumping the bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class CommandLineFailure : public DriverE2e, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CommandLineFailure, ReportsAndExits255) {
  const RunResult r = RunSfx(GetParam().args);
  EXPECT_EQ(r.exitCode, 255);
  // The messages, the hint, and the line end of the exit routine; no banner.
  EXPECT_EQ(r.err, GetParam().messages + kHint + "\n");
  EXPECT_EQ(r.out, "");
  // A command line with a problem in it must stop the run before the first file is written, even
  // when its command is a valid extract.
  EXPECT_FALSE(Exists("README.TXT"));
}

// The expected texts are complete, so a missing or additional line fails too. The OutPath and
// UseDevice cases show that the conflict is reported in either order, and for -UseDevice as well
// as +UseDevice. EveryProblem shows that checking goes on after the first problem and reports them
// in the order of the arguments.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineFailure,
    ::testing::Values(
        FailureCase{"UnknownCommand", {"foo", "README.TXT"}, "'foo' is not a recognized command\n"},
        FailureCase{"SwitchAsCommand", {"+o", "x"}, "'+o' is not a recognized command\n"},
        FailureCase{"UnknownOption", {"x", "foo=bar"}, "The string 'foo=bar' is not a recognized option\n"},
        FailureCase{"OutPathThenUseDevice",
                    {"x", "OutPath=C:\\OUT", "+UseDevice"},
                    "'OutPath' and 'UseDevice' options confict\n"},
        FailureCase{"OutPathThenNoUseDevice",
                    {"x", "OutPath=C:\\OUT", "-UseDevice"},
                    "'OutPath' and 'UseDevice' options confict\n"},
        FailureCase{"UseDeviceThenOutPath",
                    {"x", "+UseDevice", "OutPath=C:\\OUT"},
                    "'OutPath' and 'UseDevice' options confict\n"},
        FailureCase{"OutPathTooLong",
                    {"x", "op=" + std::string(81, 'A')},
                    "OutPath '" + std::string(81, 'A') + "' is too long\n"},
        FailureCase{"OutPathInvalid", {"x", "op=a+b"}, "OutPath 'a+b' is not a valid pathname\n"},
        FailureCase{"MessageLevelUnknown", {"x", "MessageLevel=loud"}, "Invalid 'MessageLevel=' option\n"},
        FailureCase{"IndexFileInvalidName", {"x", "ix=a+b"}, "a+b is not a valid file name\n"},
        FailureCase{"IndexFileMissing", {"x", "ix=missing.lst"}, "IndeXfile=missing.lst (0a02) can't open IndexFile\n"},
        FailureCase{"ScriptFileMissing", {"x", "@missing"}, "Cannot open script file 'missing'\n"},
        FailureCase{"ScriptFileInPlaceOfCommand", {"@missing", "x"}, "Cannot open script file 'missing'\n"},
        FailureCase{"EveryProblem",
                    {"bogus", "foo=bar", "ml=q"},
                    "'bogus' is not a recognized command\n"
                    "The string 'foo=bar' is not a recognized option\n"
                    "Invalid 'MessageLevel=' option\n"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The levels differ in what they let through: ml=n and ml=e drop the message, the hint and the
// closing line end, while ml=w keeps the message and drops the other two. The exit code stays 255,
// so a script still learns of the failure when nothing is printed.
TEST_F(DriverE2e, SilencedCommandLineFailureStillExits255) {
  for (const char* level : {"ml=n", "ml=e"}) {
    const RunResult r = RunSfx({"x", level, "foo=bar"});
    EXPECT_EQ(r.exitCode, 255) << level;
    EXPECT_EQ(r.err, "") << level;
    EXPECT_FALSE(Exists("README.TXT"));
  }
  const RunResult warnings = RunSfx({"x", "ml=w", "foo=bar"});
  EXPECT_EQ(warnings.exitCode, 255);
  EXPECT_EQ(warnings.err, "The string 'foo=bar' is not a recognized option\n");
}

TEST_F(DriverE2e, OutPathWithoutExtractOnlyWarns) {
  const RunResult r = RunSfx({"l", "OutPath=out"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Unlike the conflicts in the table above, this leaves the command valid: the option is ignored
  // and the listing follows.
  EXPECT_NE(r.err.find("'OutPath=' is valid only for 'eXtract' -- Ignored\n"), std::string::npos);
  EXPECT_NE(r.out.find("   3 files"), std::string::npos);
}

// Standard output is a pipe here: the usage goes there, like the listing,
// and the banner stays on the console.
TEST_F(DriverE2e, HelpPrintsBannerAndUsageAndExitsZero) {
  // The first list spells out its type because the range's element type is deduced from it; the
  // plain braces after it convert to that type. The lists with foo=bar and @missing show that help
  // wins over arguments that would otherwise end the run with 255.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"?"}, {"h"}, {"HELP"}, {"help", "foo=bar", "@missing"}, {"--help"}, {"-h"},
        {"-?"}, {"--help", "foo=bar"}}) {
    SCOPED_TRACE(args[0]);
    const RunResult r = RunSfx(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find(kTitle), std::string::npos) << r.err;
    // Position 0 means that nothing, the banner included, comes before the usage on standard
    // output.
    EXPECT_EQ(r.out.find(kUsageFirstLine), 0u) << r.out;
    EXPECT_NE(r.out.find("    <filename>  = Explicit file name\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(kUsageFirstLine), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("not a recognized"), std::string::npos);
    EXPECT_EQ(r.err.find("Reading:"), std::string::npos) << "the archive is not opened";
  }
}

// The whole usage, as `--help`, `?` and a bare reader show it: the usage
// text (its lines are checked beside it) and its line end; among them the
// lines for this host's keywords and the reader form.
TEST_F(DriverE2e, HelpListsTheHostsKeywordsAndTheReaderForm) {
  const std::string usage = std::string(UsageText) + "\n";
  // Each text begins and ends with a line end, so it has to match a whole line of the usage and
  // not a part of one.
  for (const char* line : {"\n                  | INFO   (show the archive's information file)\n",
                           "\n                  +/-LongNames  (stored names as they are, or 8.3 names)\n",
                           "\n    @<filename> = read further arguments from a script file, one a line\n",
                           "\n  Reader form:  qkyt <command> ARCHIVE [<options>] <file>* -<filespec>*\n"}) {
    EXPECT_NE(usage.find(line), std::string::npos) << line;
  }
  for (const char* help : {"--help", "?"}) {
    SCOPED_TRACE(help);
    const RunResult r = RunSfx({help});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, usage);
  }
  // Neither arguments nor an archive: the plain program shows the usage, where the self-extracting
  // file without arguments shows its menu.
  RunOptions bare;
  bare.cwd = dir_.path();
  const RunResult reader = qkyt::testing::Run(QkytPath(), bare);
  EXPECT_EQ(reader.exitCode, 0);
  EXPECT_EQ(reader.out, usage);
}

TEST_F(DriverE2e, VersionIsOneLineOnStandardOutput) {
  const RunResult r = RunSfx({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  // An exact comparison, so a banner or an additional line on standard output fails. The number
  // comes from kReleaseVersion, not from the 1.35 in kTitle.
  EXPECT_EQ(r.out, std::string("qkyt ") + kReleaseVersion + "\n");
  EXPECT_EQ(r.err.find("Reading:"), std::string::npos) << r.err;
  // Only as the first argument, where a command stands; later it is an
  // exclusion like any other minus word.
  const RunResult later = RunSfx({"l", "--version"});
  EXPECT_EQ(later.exitCode, 0) << later.err;
  EXPECT_EQ(later.out.find("qkyt "), std::string::npos) << later.out;
  EXPECT_NE(later.out.find("   3 files"), std::string::npos) << later.out;
}

// A script without tokens is not the same as no arguments: RunSfx({}) brings up the menu, but this
// shows the usage and exits with 0.
TEST_F(DriverE2e, EmptyFirstScriptShowsTheUsage) {
  WriteFile(dir_ / "empty", "");
  const RunResult r = RunSfx({"@empty"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find(kUsageFirstLine), std::string::npos) << r.out;
}

TEST_F(DriverE2e, MenuEnterExtractsEverything) {
  // Enter, the end of the input and the letter in lower case must all lead to extraction.
  for (const char* keys : {"\n", "", "e"}) {
    // Removes what the previous pass extracted. Otherwise the program would ask about existing
    // files, with no answer left in the input, and the checks below could pass on old files. On
    // the first pass there is nothing to remove, which is no error.
    std::filesystem::remove_all(dir_ / "DOC");
    std::filesystem::remove(dir_ / "README.TXT");
    std::filesystem::remove(dir_ / "OLD.BAK");
    const RunResult r = RunSfx({}, keys);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("  This is a Quintaris Self-Extracting Archive file.  Please select one of\n"),
              std::string::npos);
    EXPECT_NE(r.err.find("      (E)xtract the contents of the archive into the current directory\n"),
              std::string::npos);
    EXPECT_EQ(ReadFile(dir_ / "README.TXT"), "Read me first.\n");
    EXPECT_EQ(ReadFile(dir_ / "DOC/GUIDE.TXT"), "The guide.\n");
    EXPECT_TRUE(Exists("OLD.BAK"));
  }
}

TEST_F(DriverE2e, MenuViewShowsTheInformationFile) {
  // The key is lower case, and standard output is a terminal, so the viewed text is expected in
  // err among the console's lines.
  const RunResult r = RunSfx({}, "v", true);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Viewing:    README.TXT\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Read me first."), std::string::npos);
  // View from the menu stops at the information file; it does not go through the other subfiles.
  EXPECT_EQ(r.err.find("GUIDE"), std::string::npos);
  EXPECT_FALSE(Exists("README.TXT"));
}

TEST_F(DriverE2e, MenuListListsTheDirectory) {
  const RunResult r = RunSfx({}, "L");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("    GUIDE.TXT "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("   3 files"), std::string::npos);
}

TEST_F(DriverE2e, MenuHelpAndQuitEndWithExitZero) {
  const RunResult help = RunSfx({}, "d");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find(kUsageFirstLine), std::string::npos);
  EXPECT_EQ(help.err.find("Reading:"), std::string::npos);
  // The x is no choice of this menu. It is passed over without an echo and the menu reads on, so
  // the prompt is followed by Q alone.
  const RunResult quit = RunSfx({}, "xq");
  EXPECT_EQ(quit.exitCode, 0);
  EXPECT_EQ(quit.err.find(kUsageFirstLine), std::string::npos);
  EXPECT_EQ(quit.err.find("Reading:"), std::string::npos);
  EXPECT_NE(quit.err.find("press <ENTER> to extract Q\n"), std::string::npos) << quit.err;
  EXPECT_FALSE(Exists("README.TXT"));
}

TEST_F(DriverE2e, ExtractSelectsSkipsAndReports) {
  // The pattern in lower case excludes OLD.BAK, so case does not count in matching. The -s keeps
  // the run out of subdirectories, so DOC\GUIDE.TXT is skipped and the directory DOC is not
  // created.
  const RunResult r = RunSfx({"x", "-*.bak", "-s"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Exists("README.TXT"));
  EXPECT_FALSE(Exists("OLD.BAK"));
  EXPECT_FALSE(Exists("DOC"));
  // Not a terminal: each line that a terminal would write over ends, without
  // the blanks that clear it on a terminal.
  EXPECT_NE(r.err.find("Skipping:   OLD.BAK\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Skipping:   DOC\\GUIDE.TXT\n"), std::string::npos);
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
}

TEST_F(DriverE2e, ExtractIntoOutPath) {
  std::filesystem::create_directory(dir_ / "out");
  // The selection is in lower case with a forward slash, yet it matches the stored DOC\GUIDE.TXT.
  // The stored directory is kept below OutPath, which gives out/DOC/GUIDE.TXT.
  const RunResult r = RunSfx({"x", "OutPath=out", "doc/*.*"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(dir_ / "out/DOC/GUIDE.TXT"), "The guide.\n");
  EXPECT_FALSE(Exists("out/README.TXT"));
}

TEST_F(DriverE2e, DeclinedExtractionIsReportedAndSkipped) {
  WriteFile(dir_ / "README.TXT", "mine\n");
  // The existing file brings up the overwrite question, and c answers it with Cancel. Declining is
  // the user's choice and not a failure, so the exit code stays 0 although a status is printed.
  const RunResult r = RunSfx({"x", "README.TXT"}, "c");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(dir_ / "README.TXT"), "mine\n");
  EXPECT_NE(r.err.find("Extracting: README.TXT (040c) user cancelled expansion\n"), std::string::npos) << r.err;
}

TEST_F(DriverE2e, PrintSendsTheSelectedSubfilesToThePrinter) {
  RunOptions options;
  options.args = {"p", "README.TXT", "DOC\\GUIDE.TXT"};
  options.cwd = dir_.path();
  // The variable names a file that takes the place of the printer, so the printed bytes can be
  // read back. They follow one another with nothing added between the two subfiles.
  options.env = {{"QKYT_PRINTER", dir_ / "printer.out"}};
  const RunResult r = qkyt::testing::Run(sfx_, options);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(dir_ / "printer.out"), "Read me first.\nThe guide.\n");
  EXPECT_NE(r.err.find("Printing:   README.TXT\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Printing:   DOC\\GUIDE.TXT\n"), std::string::npos);
  EXPECT_NE(r.err.find("Skipping:   OLD.BAK"), std::string::npos);
}

TEST_F(DriverE2e, ScriptGivesTokensAndLaterArgumentsAreIgnored) {
  // Mixes both kinds of line end with an empty line: the carriage return must not become part of
  // the name, and the empty line must not count as a token.
  WriteFile(dir_ / "cmds", "README.TXT\r\n\nDOC\\GUIDE.TXT\n");
  // Both arguments after the script would show if they were read: OLD.BAK would be listed, and
  // foo=bar would end the run with 255.
  const RunResult r = RunSfx({"l", "@cmds", "OLD.BAK", "foo=bar"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("    README.TXT "), std::string::npos);
  EXPECT_NE(r.out.find("    GUIDE.TXT "), std::string::npos);
  EXPECT_EQ(r.out.find("OLD.BAK"), std::string::npos);
}

TEST_F(DriverE2e, FiveChainedScriptsWorkAndASixthFails) {
  // The command itself comes from the first script, and each script hands over to the next with
  // its last line. Five are open in a row before the file name is reached, which selects one
  // subfile.
  WriteFile(dir_ / "s1", "l\n@s2\n");
  WriteFile(dir_ / "s2", "@s3\n");
  WriteFile(dir_ / "s3", "@s4\n");
  WriteFile(dir_ / "s4", "@s5\n");
  WriteFile(dir_ / "s5", "README.TXT\n");
  const RunResult five = RunSfx({"@s1"});
  EXPECT_EQ(five.exitCode, 0) << five.err;
  EXPECT_NE(five.out.find("   1 files"), std::string::npos);

  WriteFile(dir_ / "s5", "README.TXT\n@s6\n");
  // The sixth script exists, so the failure comes from the depth and not from a file that cannot
  // be opened.
  WriteFile(dir_ / "s6", "OLD.BAK\n");
  const RunResult six = RunSfx({"@s1"});
  EXPECT_EQ(six.exitCode, 255);
  EXPECT_EQ(six.err, std::string("Script chaining depth exceeded at 's6'\n") + kHint + "\n");
}

TEST_F(DriverE2e, ProgramWithoutArchiveReportsItsStatus) {
  WriteFile(dir_ / "plain", ReadFile(QkytPath()));
  RunOptions options;
  options.args = {"l", "plain"};
  options.cwd = dir_.path();
  const RunResult r = qkyt::testing::Run(QkytPath(), options);
  EXPECT_EQ(r.exitCode, 11);
  EXPECT_NE(r.err.find(" (000b) Self-Extracting Archive is empty"), std::string::npos) << r.err;
  // The banner is shown here, unlike after a faulty command line: the arguments were sound, and
  // the run failed on opening the archive.
  EXPECT_NE(r.err.find(kTitle), std::string::npos);
}

TEST_F(DriverE2e, DamagedSubfileHeaderIsPassedOverAndTheRunGoesOn) {
  ArchiveSpec spec = SmallArchive();
  // Break the CRC of the second subfile's header: reading it fails while the
  // first subfile is closed, and the walk goes on from the third.
  spec.editBody = [](int index, std::vector<std::uint8_t>& body) {
    // Index 0 is the archive's own header and 1 the first subfile's, so 2 is OLD.BAK.
    if (index == 2) body.back() ^= 0xFF;
  };
  // Replaces the sound archive that SetUp wrote under the same name.
  WriteSelfExtractor(sfx_, tools::WriteArchive(spec));
  const RunResult r = RunSfx({"x"});
  EXPECT_EQ(r.exitCode, 254) << r.err;
  // On a line of its own, between the subfiles' lines; the name still reads.
  const std::size_t warning = r.err.find("To: README.TXT\nDamaged data from offset 0x");
  ASSERT_NE(warning, std::string::npos) << r.err;
  // Searches from the warning onwards, so the text must follow it. The offsets between the two
  // pieces are left unchecked, which keeps the test independent of the archive's exact layout.
  EXPECT_NE(r.err.find(" passed over, its first subfile probably OLD.BAK\nExtracting: DOC\\GUIDE.TXT", warning),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("ABNORMAL TERMINATION"), std::string::npos) << r.err;
  EXPECT_TRUE(Exists("README.TXT"));
  EXPECT_FALSE(Exists("OLD.BAK"));
  EXPECT_TRUE(Exists("DOC/GUIDE.TXT"));
}

}  // namespace
}  // namespace qkyt::testing
