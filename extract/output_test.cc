// The run's paths for stored names: the display and output forms under the
// path settings, and the containment of output paths in the target tree.
#include "extract/output.h"

#include <gtest/gtest.h>

#include <random>

#include "runstate/settings.h"

namespace qkyt {
namespace {

// In a directory element this byte stands for a dot when shown, so the cases below spell a stored
// ".." as two of them.
constexpr char kExt = 0x1C;   // name and extension
constexpr char kElem = 0x1D;  // directory elements

// Settings is shared by the whole program, so it is reset on both sides of each test: an OutPath
// left behind would prefix the paths of whichever test runs next.
class BuildPathTest : public ::testing::Test {
 protected:
  void SetUp() override { Settings = RunSettings{}; }
  void TearDown() override { Settings = RunSettings{}; }

  // Holds a device, a root, a directory and an extension at once, so every path setting has
  // something to keep or drop.
  static SubfileName DocsReadMe() {
    SubfileName n;
    n.device = "C";
    n.directory = "DOCS";
    n.fileName = "READ" + std::string(1, kExt) + "ME";
    n.rooted = 1;
    return n;
  }
};

TEST_F(BuildPathTest, DisplayFormShowsTheNameAsStored) {
  const SubfileName n = DocsReadMe();
  EXPECT_EQ(BuildSubfilePath(&n, kDisplayForm, Settings), "C:\\DOCS\\READ.ME");
  Settings.outPath = "D:\\OUT";  // never part of the display form
  EXPECT_EQ(BuildSubfilePath(&n, kDisplayForm, Settings), "C:\\DOCS\\READ.ME");
  SubfileName plain;
  plain.directory = "a" + std::string(1, kElem) + "b";
  plain.fileName = "f";
  EXPECT_EQ(BuildSubfilePath(&plain, kDisplayForm, Settings), "A\\B\\F");
  // Same result as without a device: the display form puts "X:" in front for a drive letter alone.
  plain.device = "1";  // not a drive letter
  EXPECT_EQ(BuildSubfilePath(&plain, kDisplayForm, Settings), "A\\B\\F");
}

struct SettingsCase {
  const char* label;
  std::uint16_t pathFlags;
  std::optional<std::string> outPath;
  std::string expected;
};

// Flags 0 and 1 give the same path because an output path takes no device either way; 3 adds the
// bit that drops the directory. The separator after the OutPath depends on its last character:
// "D:\OUT" gains one, "D:\" already has it, "D:" takes none since "D:\" would mean the root
// instead of the drive's current directory, and "" takes none since "\DOCS" would be rooted.
TEST_F(BuildPathTest, OutputFormFollowsThePathSettings) {
  const std::vector<SettingsCase> cases = {
      {"default", 1, std::nullopt, "DOCS\\READ.ME"},
      {"UseDevice on", 0, std::nullopt, "DOCS\\READ.ME"},
      {"UsePath off", 3, std::nullopt, "READ.ME"},
      {"OutPath", 1, "D:\\OUT", "D:\\OUT\\DOCS\\READ.ME"},
      {"OutPath with separator", 1, "D:\\OUT\\", "D:\\OUT\\DOCS\\READ.ME"},
      {"OutPath of a root", 1, "D:\\", "D:\\DOCS\\READ.ME"},
      {"OutPath of a drive", 1, "D:", "D:DOCS\\READ.ME"},
      {"OutPath, UsePath off", 3, "out", "out\\READ.ME"},
      {"empty OutPath: the current directory", 1, "", "DOCS\\READ.ME"},
  };
  const SubfileName n = DocsReadMe();
  for (const SettingsCase& c : cases) {
    Settings.outPath = c.outPath;
    EXPECT_EQ(BuildSubfilePath(&n, OutputForm(c.pathFlags), Settings), c.expected) << c.label;
  }
}

TEST_F(BuildPathTest, RefusesEmptyNamesAndPathsOverEightyCharacters) {
  SubfileName n = DocsReadMe();
  n.fileName.clear();
  EXPECT_EQ(BuildSubfilePath(&n, kDisplayForm, Settings), std::nullopt);
  // A null name gives none before the name mode or the form is looked at.
  EXPECT_EQ(BuildSubfilePath(nullptr, kDisplayForm, Settings), std::nullopt);

  SubfileName twelve;
  twelve.fileName = "ABCDEFGH" + std::string(1, kExt) + "TXT";
  Settings.outPath = std::string(75, 'O');
  EXPECT_EQ(BuildSubfilePath(&twelve, OutputForm(1), Settings), std::nullopt);
  Settings.outPath = std::string(67, 'O');  // 67 + '\' + 12 = 80: fits
  EXPECT_EQ(BuildSubfilePath(&twelve, OutputForm(1), Settings)->size(), 80u);
  // 68 + 1 + 12 = 81, one over the limit, so 80 itself is the last length accepted.
  Settings.outPath = std::string(68, 'O');
  EXPECT_EQ(BuildSubfilePath(&twelve, OutputForm(1), Settings), std::nullopt);
  Settings.outPath.reset();
  // A file name that maps to nothing leaves no file to write.
  SubfileName separatorFirst;
  separatorFirst.fileName = std::string(1, kElem) + "X";
  EXPECT_EQ(BuildSubfilePath(&separatorFirst, OutputForm(1), Settings), std::nullopt);

  // Seven directory elements of 12 characters and separators: 91 > 80.
  SubfileName deep;
  for (int i = 0; i < 7; ++i) deep.directory += std::string(12, 'D') + kElem;
  deep.fileName = "F";
  EXPECT_EQ(BuildSubfilePath(&deep, kDisplayForm, Settings), std::nullopt);
  EXPECT_EQ(BuildSubfilePath(&deep, OutputForm(3), Settings), "F");  // no directory: fits
}

struct ContainCase {
  const char* label;
  std::string device;
  std::string directory;
  std::string fileName;
  std::uint8_t rooted;
  std::string output;
  std::string display;
};

TEST_F(BuildPathTest, OutputPathsStayInsideTheTargetTree) {
  const std::string dots(2, kExt);
  const std::string dot(1, kExt);
  const std::string e(1, kElem);
  // Two extension marks become "~~" in the output, which keeps the element but can no longer
  // climb, while the display shows "..". An empty first element is dropped, as joining it would
  // start the path with a separator. '/' does not part elements, so "..//etc" is one element whose
  // first four characters each turn into '~'.
  const std::vector<ContainCase> cases = {
      {"rooted", "", "DOCS", "F", 1, "DOCS\\F", "\\DOCS\\F"},
      {"device and root", "C", "DOCS", "F", 1, "DOCS\\F", "C:\\DOCS\\F"},
      {"device, no directory", "Z", "", "F", 0, "F", "Z:F"},
      {"parent element", "", dots + e + dots, "F", 0, "~~\\~~\\F", "..\\..\\F"},
      {"current element", "", dot, "F", 0, "~\\F", ".\\F"},
      {"parent as file name", "", "A", dots, 0, "A\\~~", "A\\.."},
      {"empty first element", "", e + "ETC", "F", 0, "ETC\\F", "\\ETC\\F"},
      {"empty elements", "", e + e + "X", "F", 0, "X\\F", "\\\\X\\F"},
      {"slashes and colons", "", "..//etc", "a:b", 0, "~~~~ETC\\A~B", "~~~~ETC\\A~B"},
      {"the printer device", "", "", "prn", 0, ".\\PRN", "PRN"},
      // Guards: a run of dots is read as "." on this host, so it is neutralised too.
      {"a run of dots", "", std::string(30, kExt), std::string(3, kExt), 0, "~~~~~~~~~\\~~~", ".........\\..."},
  };
  for (const ContainCase& c : cases) {
    SubfileName n;
    n.device = c.device;
    n.directory = c.directory;
    n.fileName = c.fileName;
    n.rooted = c.rooted;
    EXPECT_EQ(BuildSubfilePath(&n, OutputForm(0), Settings), c.output) << c.label;
    EXPECT_EQ(BuildSubfilePath(&n, kDisplayForm, Settings), c.display) << c.label;
    Settings.outPath = "T";
    // The ".\" in front of PRN is expected only when nothing else precedes the name; under OutPath
    // "T" the result is "T\PRN", so the two characters are cut off. rfind from position 0 matches
    // at the start alone.
    const std::string under = c.output.rfind(".\\", 0) == 0 ? c.output.substr(2) : c.output;
    EXPECT_EQ(BuildSubfilePath(&n, OutputForm(0), Settings), "T\\" + under) << c.label;
    // The next case expects paths without an OutPath, and SetUp does not run between cases of one
    // test.
    Settings.outPath.reset();
  }
}

// Whatever bytes a stored name holds, its output path is relative, holds no
// drive and no element of dots alone.
TEST_F(BuildPathTest, NoStoredNameLeavesTheTree) {
  // The literal spells 14 bytes; the length 15 takes in its terminating zero too, so stored names
  // with NUL bytes are tried.
  const std::string alphabet = std::string("\x1C\x1D./\\:Aa \x9C\x9D\xAE\xDC\xBA", 15);
  // A fixed seed gives the same names on every run, so a failure can be repeated.
  std::mt19937 random(12345);
  const auto randomText = [&](std::size_t maxLength) {
    // Lengths run from 0 to maxLength inclusive, so empty devices, directories and file names
    // occur.
    std::string s(random() % (maxLength + 1), ' ');
    for (char& ch : s) ch = alphabet[random() % alphabet.size()];
    return s;
  };
  int built = 0;
  for (int i = 0; i < 20000; ++i) {
    SubfileName n;
    n.device = randomText(2);
    n.directory = randomText(30);
    n.fileName = randomText(14);
    n.rooted = static_cast<std::uint8_t>(random() % 2);
    for (std::uint16_t flags : {0, 1, 2, 3}) {
      const std::optional<std::string> path = BuildSubfilePath(&n, OutputForm(flags), Settings);
      // A refusal is a valid outcome here; only paths that were built have to keep the rules.
      if (!path) continue;
      ++built;
      // Has to stop the test, since front() on an empty string is undefined.
      ASSERT_FALSE(path->empty());
      EXPECT_NE(path->front(), '\\') << *path;
      EXPECT_EQ(path->find(':'), std::string::npos) << *path;
      EXPECT_EQ(path->find('/'), std::string::npos) << *path;
      std::size_t start = 0;
      // With "A\~~" (size 4) start goes 0, 2, 5 and the loop ends; min turns a missing separator
      // into the end of the path.
      while (start <= path->size()) {
        const std::size_t end = std::min(path->find('\\', start), path->size());
        const std::string element = path->substr(start, end - start);
        // The empty test is needed because find_first_not_of gives npos for an empty element as
        // well. The alphabet's only letters are A and a, so PRN, whose ".\" prefix would fail this
        // check, cannot be spelled.
        EXPECT_FALSE(!element.empty() && element.find_first_not_of('.') == std::string::npos) << *path;
        start = end + 1;
      }
    }
  }
  // Keeps the test from passing because nearly everything was refused: of 80,000 attempts (20,000
  // names, four flag values) more than 10,000 must give a path.
  EXPECT_GT(built, 10000);
}

}  // namespace
}  // namespace qkyt
