/*
 * Drives GetCmds with argument lists and checks its return code, what it wrote into the global
 * Settings and the exact text on the test console. Script and index files come from the in-memory
 * files_, so the names used here need not exist on the host. The calls leave ownArchive at its
 * default of true: the archive name is the program itself, the first file name is an include
 * specification, and an empty command line opens the menu. Settings outlives a call, so a test
 * that calls GetCmds again first assigns a fresh RunSettings. The last test leaves the parser
 * alone and compares UsageText with two lists of lines.
 */
#include "driver/cmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/in_process_test.h"
#include "driver/selection.h"
#include "driver/startup.h"
#include "testing/memory_files.h"
#include "testing/test_console.h"

namespace qkyt {
namespace {

using Args = std::vector<std::string>;

class GetCmdsTest : public InProcessTest {};

TEST_F(GetCmdsTest, CommandOptionsAndNames) {
  ASSERT_EQ(GetCmds(Settings, {"ext", "a.txt", "+DOC\\*.TXT", "-*.bak", "-old.txt", "+o", "-up", "-s", "ml=w"}), 0);
  EXPECT_EQ(Settings.command, kCmdExtract);
  EXPECT_EQ(Settings.overwrite, 1);
  // Only -up acts on the flags here, setting kDropDirectory; the other bit of the 3 is
  // kDropDevice, which is set by default.
  EXPECT_EQ(Settings.pathFlags, 3);
  EXPECT_EQ(Settings.subdirectories, 0);
  EXPECT_EQ(Settings.messageLevel, kLevelWarnings);
  // A leading N stands for a plain name and W for a wildcard. The plus of "+DOC\*.TXT" is gone: it
  // is included just as it would be without the sign.
  EXPECT_EQ(Specs(Settings.includeList), (std::vector<std::string>{"Na.txt", "WDOC\\*.TXT"}));
  EXPECT_EQ(Specs(Settings.excludeList), (std::vector<std::string>{"W*.bak", "Nold.txt"}));
  ASSERT_TRUE(Settings.archiveName);
  EXPECT_FALSE(Settings.archiveName->empty());
  EXPECT_EQ(console_.Transcript(), "");
}

// The last use of a switch wins. A plus on UseDevice or UsePath clears the matching drop bit, so
// +ud undoes -ud and +up clears the default's neighbour, leaving 0.
TEST_F(GetCmdsTest, SwitchesCanBeTurnedBack) {
  ASSERT_EQ(GetCmds(Settings, {"l", "-ud", "+ud", "+up", "-o", "+s"}), 0);
  EXPECT_EQ(Settings.command, kCmdList);
  EXPECT_EQ(Settings.pathFlags, 0);
  EXPECT_EQ(Settings.overwrite, 0);
  EXPECT_EQ(Settings.subdirectories, 1);
}

// An exclusion never touches the include list, so GetCmds finds it empty after the last token and
// adds the default "*.*".
TEST_F(GetCmdsTest, ExcludeAloneIncludesEverything) {
  ASSERT_EQ(GetCmds(Settings, {"x", "-*.bak"}), 0);
  EXPECT_EQ(Specs(Settings.includeList), (std::vector<std::string>{"W*.*"}));
  EXPECT_EQ(Specs(Settings.excludeList), (std::vector<std::string>{"W*.bak"}));
}

TEST_F(GetCmdsTest, MessageLevels) {
  const std::pair<const char*, std::uint8_t> cases[] = {
      {"ml=a", kLevelAll}, {"ml=Warnings", kLevelWarnings}, {"MessageLevel=e", kLevelErrors}, {"ml=N", kLevelNone}};
  for (const auto& [token, level] : cases) {
    Settings = RunSettings{};
    // The leading ml=n makes the second token prove itself: were it ignored, the first three cases
    // would stay at kLevelNone.
    ASSERT_EQ(GetCmds(Settings, {"l", "ml=n", token}), 0) << token;
    EXPECT_EQ(Settings.messageLevel, level) << token;
  }
}

// -UseDevice sets kDropDevice, which OnOutPath demands, so the two go together in this order. A
// second OutPath= replaces the first; only the value left after the last token is checked and
// stored.
TEST_F(GetCmdsTest, OutPathIsTakenForExtract) {
  ASSERT_EQ(GetCmds(Settings, {"x", "-UseDevice", "OutPath=C:\\OUT", "op=D:\\NEW"}), 0);
  ASSERT_TRUE(Settings.outPath);
  EXPECT_EQ(*Settings.outPath, "D:\\NEW");
}

// A valid path of the given length: C:\ and directories of eight letters.
std::string PathOfLength(std::size_t length) {
  std::string path = "C:";
  while (path.size() + 9 <= length) path += "\\AAAAAAAA";
  path += "\\";
  // For 80, the loop stops at 74 characters (2 + 8 * 9), the separator makes 75 and five Bs
  // complete it; for 81 it is six Bs.
  path.append(length - path.size(), 'B');
  return path;
}

TEST_F(GetCmdsTest, OutPathOfEightyCharactersIsAcceptedAndEightyOneIsTooLong) {
  const std::string path = PathOfLength(80);
  ASSERT_EQ(path.size(), 80u);
  ASSERT_EQ(GetCmds(Settings, {"x", "op=" + path}), 0) << console_.Transcript();
  EXPECT_EQ(Settings.outPath.value_or(""), path);

  Settings = RunSettings{};
  const std::string longer = PathOfLength(81);
  // 0x8801 is the value of kGetCmdsFailed. SettleOutPath refuses a size above kDosPathLimit before
  // it looks at the name's form, so 81 characters are reported as too long, not as invalid.
  EXPECT_EQ(GetCmds(Settings, {"x", "op=" + longer}), 0x8801);
  EXPECT_EQ(console_.Transcript(), "OutPath '" + longer + "' is too long\n");
}

// OnOutPath returns before it stores the value or counts an error, hence the 0. It can judge this
// because the command is parsed ahead of the options.
TEST_F(GetCmdsTest, OutPathWithoutExtractIsOnlyAWarning) {
  ASSERT_EQ(GetCmds(Settings, {"l", "OutPath=C:\\OUT"}), 0);
  EXPECT_FALSE(Settings.outPath);
  EXPECT_EQ(console_.Transcript(), "'OutPath=' is valid only for 'eXtract' -- Ignored\n");
}

struct FailureCase {
  const char* name;
  Args args;
  // The whole transcript, compared exactly: a missing, repeated or additional warning fails the
  // case.
  std::string messages;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class GetCmdsFailureTest : public GetCmdsTest, public ::testing::WithParamInterface<FailureCase> {};

// Errors are counted and parsing goes on, so one call can report several problems and still fails
// only at the end.
TEST_P(GetCmdsFailureTest, ReportsEveryProblem) {
  EXPECT_EQ(GetCmds(Settings, GetParam().args), 0x8801);
  EXPECT_EQ(console_.Transcript(), GetParam().messages);
}

// Order matters in several cases. Once OutPath= has been taken, either sign of UseDevice
// conflicts; before it, only the plus form does, as it clears kDropDevice. MessageLevel= acts from
// its own place onward, so "foo=bar" is reported and "bar=foo" is not. Silenced errors are still
// counted, so those calls return failure with an empty transcript. In SwitchAsCommand the "x" that
// follows is no longer a command but a file name, which gives no second message.
INSTANTIATE_TEST_SUITE_P(
    Problems, GetCmdsFailureTest,
    ::testing::Values(
        FailureCase{"UnknownCommand", {"foo", "a.txt"}, "'foo' is not a recognized command\n"},
        FailureCase{"SwitchAsCommand", {"+o", "x"}, "'+o' is not a recognized command\n"},
        FailureCase{"EveryUnknownOption",
                    {"x", "foo=bar", "a b", "+a b"},
                    "The string 'foo=bar' is not a recognized option\n"
                    "The string 'a b' is not a recognized option\n"
                    "The string '+a b' is not a recognized option\n"},
        FailureCase{"OutPathThenUseDevice",
                    {"x", "OutPath=C:\\OUT", "+UseDevice"},
                    "'OutPath' and 'UseDevice' options confict\n"},
        FailureCase{"OutPathThenNoUseDevice",
                    {"x", "OutPath=C:\\OUT", "-UseDevice"},
                    "'OutPath' and 'UseDevice' options confict\n"},
        FailureCase{"UseDeviceThenOutPath",
                    {"x", "+UseDevice", "OutPath=C:\\OUT"},
                    "'OutPath' and 'UseDevice' options confict\n"},
        FailureCase{"OutPathWildcard", {"x", "op=C:\\*.*"}, "OutPath 'C:\\*.*' is not a valid pathname\n"},
        FailureCase{"OutPathInvalid", {"x", "op=a+b"}, "OutPath 'a+b' is not a valid pathname\n"},
        FailureCase{"MessageLevelUnknown", {"x", "ml=q"}, "Invalid 'MessageLevel=' option\n"},
        FailureCase{"MessageLevelEmpty", {"x", "ml="}, "Invalid 'MessageLevel=' option\n"},
        FailureCase{"IndexFileInvalidName", {"x", "ix=a+b"}, "a+b is not a valid file name\n"},
        FailureCase{"IndexFileMissing", {"x", "ix=NONE.LST"}, "IndeXfile=NONE.LST (0a02) can't open IndexFile\n"},
        FailureCase{"SilencedByNone", {"x", "ml=n", "foo=bar"}, ""},
        FailureCase{"SilencedByErrors", {"x", "ml=e", "foo=bar"}, ""},
        FailureCase{"LevelTakesEffectInOrder",
                    {"x", "ml=w", "foo=bar", "ml=n", "bar=foo"},
                    "The string 'foo=bar' is not a recognized option\n"},
        FailureCase{"ScriptFileMissing", {"x", "@MISSING"}, "Cannot open script file 'MISSING'\n"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// With no script there is no command to read, so GetCmds returns before parsing anything; "foo"
// draws no message. A script missing later in the line is counted as an error and ends the token
// loop instead.
TEST_F(GetCmdsTest, FirstScriptThatCannotBeOpenedFailsAtOnce) {
  EXPECT_EQ(GetCmds(Settings, {"@NOSUCH", "foo"}), 0x8801);
  EXPECT_EQ(console_.Transcript(), "Cannot open script file 'NOSUCH'\n");
}

// While a script is open NextToken reads only from it, and its end is the end of the tokens.
// "c.txt" and "foo=bar" are seen only by the early scan for LongNames, so the bad option goes
// unreported. Blank lines, whether LF or CRLF, are skipped.
TEST_F(GetCmdsTest, ScriptLinesAreTokensAndLaterArgumentsAreIgnored) {
  files_.AddFile("CMDS", "a.txt\r\n\nb.txt\n\r\n");
  ASSERT_EQ(GetCmds(Settings, {"x", "@CMDS", "c.txt", "foo=bar"}), 0) << console_.Transcript();
  EXPECT_EQ(Specs(Settings.includeList), (std::vector<std::string>{"Na.txt", "Nb.txt"}));
}

TEST_F(GetCmdsTest, ScriptMayHoldTheCommand) {
  files_.AddFile("RUN", "l\n-*.BAK\n");
  ASSERT_EQ(GetCmds(Settings, {"@RUN", "foo=bar"}), 0) << console_.Transcript();
  EXPECT_EQ(Settings.command, kCmdList);
  EXPECT_EQ(Specs(Settings.excludeList), (std::vector<std::string>{"W*.BAK"}));
}

// ScriptToken cuts a line only at CR, LF or NUL. Blanks neither split nor trim it, so " +o" does
// not begin with its sign and is no switch.
TEST_F(GetCmdsTest, ScriptLineIsOneTokenWithItsBlanks) {
  files_.AddFile("RUN", "x\na.txt b.txt\n +o\n");
  EXPECT_EQ(GetCmds(Settings, {"@RUN"}), 0x8801);
  EXPECT_EQ(console_.Transcript(),
            "The string 'a.txt b.txt' is not a recognized option\n"
            "The string ' +o' is not a recognized option\n");
}

// The first line is read with keepBlank set, so an empty one is taken as the command and refused.
// The "x" below it then counts as a file name.
TEST_F(GetCmdsTest, BlankFirstScriptLineIsTheCommandToken) {
  files_.AddFile("RUN", "\nx\n");
  EXPECT_EQ(GetCmds(Settings, {"@RUN"}), 0x8801);
  EXPECT_EQ(console_.Transcript(), "'' is not a recognized command\n");
}

TEST_F(GetCmdsTest, LongScriptLineContinuesAsTheNextToken) {
  // The 256-character line buffer holds 255 and a terminator, so the first read ends just before
  // "B.TXT", which the next read returns as a separate token.
  const std::string first(255, 'A');
  files_.AddFile("RUN", "x\n" + first + "B.TXT\n");
  ASSERT_EQ(GetCmds(Settings, {"@RUN"}), 0) << console_.Transcript();
  EXPECT_EQ(Specs(Settings.includeList), (std::vector<std::string>{"N" + first, "NB.TXT"}));
}

// The open script is closed before the next is opened and is not resumed, so "never.txt" is not
// read.
TEST_F(GetCmdsTest, ChainedScriptReplacesTheOpenOne) {
  files_.AddFile("RUN", "x\n@MORE\nnever.txt\n");
  files_.AddFile("MORE", "more.txt\n");
  ASSERT_EQ(GetCmds(Settings, {"@RUN"}), 0) << console_.Transcript();
  EXPECT_EQ(Specs(Settings.includeList), (std::vector<std::string>{"Nmore.txt"}));
}

// The limit counts scripts opened during one command line, including the one named as first
// argument; closing a script does not lower the count.
TEST_F(GetCmdsTest, FiveScriptsChainAndASixthIsRefused) {
  files_.AddFile("S1", "x\n@S2\n");
  files_.AddFile("S2", "@S3\n");
  files_.AddFile("S3", "@S4\n");
  files_.AddFile("S4", "@S5\n");
  files_.AddFile("S5", "five.txt\n");
  ASSERT_EQ(GetCmds(Settings, {"@S1"}), 0) << console_.Transcript();
  EXPECT_EQ(Specs(Settings.includeList), (std::vector<std::string>{"Nfive.txt"}));

  Settings = RunSettings{};
  files_.AddFile("S5", "five.txt\n@S6\nafter.txt\n");
  files_.AddFile("S6", "six.txt\n");
  EXPECT_EQ(GetCmds(Settings, {"@S1"}), 0x8801);
  EXPECT_EQ(console_.Transcript(), "Script chaining depth exceeded at 'S6'\n");
  // The sixth script breaks the token loop, so "after.txt" is not read, but what was stored before
  // the failure stays in Settings.
  EXPECT_EQ(Specs(Settings.includeList), (std::vector<std::string>{"Nfive.txt"}));
}

// The index file is read when its token is met, so its names come before "b.txt". Its lines may be
// wildcards too.
TEST_F(GetCmdsTest, IndexFileNamesJoinTheIncludeList) {
  files_.AddFile("LISTS\\NAMES.TXT", "A.TXT\nDOC\\*.*\n");
  ASSERT_EQ(GetCmds(Settings, {"l", "IndeXfile=LISTS\\NAMES.TXT", "b.txt"}), 0) << console_.Transcript();
  EXPECT_EQ(Specs(Settings.includeList), (std::vector<std::string>{"NA.TXT", "WDOC\\*.*", "Nb.txt"}));
}

struct MenuCase {
  const char* name;
  const char* keys;
  CommandState command;
};

void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class MenuTest : public GetCmdsTest, public ::testing::WithParamInterface<MenuCase> {};

// An empty argument list leads to RunMenu. Help and Quit have no case here because they end the
// program instead of returning.
TEST_P(MenuTest, KeyChoosesTheCommand) {
  console_.SetKeys(GetParam().keys);
  // Cleared first, so that the 1 expected below can only come from the menu.
  Settings.subdirectories = 0;
  ASSERT_EQ(GetCmds(Settings, {}), 0);
  EXPECT_EQ(Settings.command, GetParam().command);
  EXPECT_EQ(Settings.subdirectories, 1);
  EXPECT_EQ(Specs(Settings.includeList), (std::vector<std::string>{"W*.*"}));
  EXPECT_NE(console_.Transcript().find("(E)xtract the contents of the archive"), std::string::npos);
}

// AskOption returns the position of the hot key in the order E, V, L, D, Q, so V gives 1,
// kMenuView. Enter and the end of input both give 0, which is extract; "z" is no hot key and is
// passed over.
INSTANTIATE_TEST_SUITE_P(Keys, MenuTest,
                         ::testing::Values(MenuCase{"Enter", "\n", kCmdExtract},
                                           MenuCase{"EndOfInput", "", kCmdExtract},
                                           MenuCase{"LowerCaseE", "e", kCmdExtract},
                                           MenuCase{"OtherKeyThenV", "zv", kCmdInfo},
                                           MenuCase{"UpperCaseL", "L", kCmdListMore}),
                         [](const ::testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.name); });

// The usage's own eleven lines, each as it is and in its order; the lines
// added for this host's keywords come between and after them.
const std::vector<std::string> kUsageOwnLines = {
    "  Usage Syntax:  QKYT <command> [<options>] <file>* -<filespec>*",
    "",
    "    <command>   = eXtract | List | ListMore | View | Print | Help | ?",
    "    <options>   = +/-Subdirectories          +/-UsePath",
    "                  +/-UseDevice               +/-Overwrite",
    "                  MessageLevel={All|Warnings|Errors|None}",
    "                  OutPath=<pathname>",
    "    <file>      = [<filespec> | IndeXfile=<filename>]",
    "    -<filespec> = filename or wildcard to exclude",
    "    <filespec>  = Explicit file name or wildcard specification",
    "    <filename>  = Explicit file name",
};
// The order counts here as well: the test walks this list with its own cursor. The empty string is
// the usage's second blank line.
const std::vector<std::string> kUsageAddedLines = {
    "                  | Test   (check every file's CRC, write nothing)",
    "                  | INFO   (show the archive's information file)",
    "                  +/-LongNames  (stored names as they are, or 8.3 names)",
    "    @<filename> = read further arguments from a script file, one a line",
    "",
    "  Reader form:  qkyt <command> ARCHIVE [<options>] <file>* -<filespec>*",
    "                (a qkyt that carries no archive reads the one named first)",
};

TEST(UsageText, KeepsItsOwnLinesInOrderAndAddsTheHostsOnes) {
  const std::string text = UsageText;
  // A final line end would also make the split below yield one more, empty line.
  EXPECT_NE(text.back(), '\n');
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    // On the last line end is npos; the count is then larger than what remains and substr stops at
    // the end of the text.
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  EXPECT_EQ(lines.size(), kUsageOwnLines.size() + kUsageAddedLines.size());
  // Every own line, in order, with only added lines between them.
  std::size_t own = 0;
  std::size_t added = 0;
  for (const std::string& line : lines) {
    // Own lines are tried first. The first blank line therefore matches the own list; by the
    // second, that list is used up and the blank falls to the added lines.
    if (own < kUsageOwnLines.size() && line == kUsageOwnLines[own]) {
      ++own;
    } else if (added < kUsageAddedLines.size() && line == kUsageAddedLines[added]) {
      ++added;
    } else {
      ADD_FAILURE() << "unexpected line: '" << line << "'";
    }
  }
  // The loop reports only lines it does not expect; a line that is absent shows up here, as a
  // cursor that did not reach its end.
  EXPECT_EQ(own, kUsageOwnLines.size());
  EXPECT_EQ(added, kUsageAddedLines.size());
  // Test and INFO stand below the unchanged command line, LongNames below
  // the switches.
  EXPECT_NE(text.find(kUsageOwnLines[2] + "\n" + kUsageAddedLines[0] + "\n" + kUsageAddedLines[1] + "\n" +
                      kUsageOwnLines[3] + "\n"),
            std::string::npos);
  EXPECT_NE(text.find(kUsageOwnLines[4] + "\n" + kUsageAddedLines[2] + "\n" + kUsageOwnLines[5] + "\n"),
            std::string::npos);
  // Every line fits the 80 columns of the help screen.
  for (const std::string& line : lines) EXPECT_LT(line.size(), 80u) << line;
}

}  // namespace
}  // namespace qkyt
