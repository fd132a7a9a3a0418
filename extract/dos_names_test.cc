// The 8.3 names of stored names: element mapping, and output paths built
// from the caller's choices alone, never from the run's settings.
#include "extract/dos_names.h"

#include <gtest/gtest.h>

#include "extract/output.h"
#include "runstate/settings.h"

namespace qkyt {
namespace {

constexpr char kExt = 0x1C;   // name and extension
constexpr char kElem = 0x1D;  // directory elements

std::string Copied(const std::string& stored, std::size_t* consumed = nullptr) {
  std::string out = "<";
  std::size_t pos = 0;
  CopyNameComponent(out, stored, pos);
  if (consumed != nullptr) *consumed = pos;
  return out.substr(1);
}

TEST(NameCharMap, KeepsMapsAndReplacesByTheTable) {
  const std::string kept = "!#$%&'-0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ^_`{}~";
  for (int c = 0; c < 128; ++c) {
    const char ch = static_cast<char>(c);
    char expected = '~';
    if (kept.find(ch) != std::string::npos) expected = ch;
    if (c >= 'a' && c <= 'z') expected = static_cast<char>(c - 0x20);
    EXPECT_EQ(NameCharMap[c], expected) << "character " << c;
  }
}

struct ElementCase {
  std::string stored;
  std::string written;
};

TEST(CopyNameComponent, BuildsEightThreeElements) {
  const std::vector<ElementCase> cases = {
      {"README" + std::string(1, kExt) + "DOC", "README.DOC"},
      {"ABCDEFGHIJ" + std::string(1, kExt) + "TXT", "ABCDEFGH.TXT"},
      {"ABCDEFGHIJKL", "ABCDEFGH.IJK"},
      {"NAME" + std::string(1, kExt) + "EXTENSION", "NAME.EXTENSI"},
      {"my file.txt", "MY~FILE.TXT"},
      {"x.tar.gz", "X~TAR.GZ"},
      {"abc.defg", "ABC~DEFG"},
      {"a.b.c", "A.B~C"},
      {".profile", "~PROFILE"},
      {"ABCDEFGH", "ABCDEFGH"},
      {"ABCDEFGHI", "ABCDEFGH.I"},
      {"a/b\\c:d", "A~B~C~D"},
      {std::string("\xE1\xAE\xDC", 3), "A~~"},  // looked up by the low 7 bits
      {std::string(40, 'q'), "QQQQQQQQ.QQQ"},
      // The dot put in after 8 characters is not a placed dot: a later one
      // still cuts the name back to 8 and overwrites it.
      {"ABCDEFGHIJ.TXT", "ABCDEFGH.TXT"},
      {"ABCDEFGHIJKLMNOP" + std::string(1, kExt) + "TXT", "ABCDEFGH.TXT"},
      {"ABCDEFGH.xy.z", "ABCDEFGH.Z"},  // the first dot, 5 from the end, is written as "~" and then overwritten
      {"A" + std::string(1, kExt) + "B" + std::string(1, kExt) + "C", "A.B.C"},
      {std::string(1, kExt), "."},
      {std::string(2, kExt), ".."},
      {"", ""},
  };
  for (const ElementCase& c : cases) EXPECT_EQ(Copied(c.stored), c.written) << c.stored;
}

TEST(CopyNameComponent, StopsAtTheElementSeparatorAndConsumesIt) {
  std::size_t consumed = 0;
  EXPECT_EQ(Copied("DOCS" + std::string(1, kElem) + "SUB", &consumed), "DOCS");
  EXPECT_EQ(consumed, 5u);
  // A dot counts the rest of the whole stored string, later elements included.
  EXPECT_EQ(Copied("A.B" + std::string(1, kElem) + "CD"), "A~B");
  EXPECT_EQ(Copied("A.B" + std::string(1, kElem) + "C"), "A.B");
}

TEST(CopyNameComponent, AppendsAfterWhatIsThere) {
  std::string out = "DIR\\";
  const std::string stored = "one" + std::string(1, kElem) + "two";
  std::size_t pos = 0;
  CopyNameComponent(out, stored, pos);
  out += '\\';
  CopyNameComponent(out, stored, pos);
  EXPECT_EQ(out, "DIR\\ONE\\TWO");
  EXPECT_EQ(pos, stored.size());
}

SubfileName DocsReadMe() {
  SubfileName n;
  n.device = "C";
  n.directory = "docs" + std::string(1, kElem) + "old";
  n.fileName = "read" + std::string(1, kExt) + "me";
  n.rooted = 1;
  return n;
}

TEST(DosOutputPath, FollowsItsArgumentsAndNotTheRunSettings) {
  const SubfileName n = DocsReadMe();
  struct Case {
    bool dropDirectory;
    std::string under;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {false, "", "DOCS\\OLD\\READ.ME"},
      {true, "", "READ.ME"},
      {false, "OUT\\", "OUT\\DOCS\\OLD\\READ.ME"},
      {true, "D:", "D:READ.ME"},
      {false, std::string(70, 'P'), std::nullopt},  // 70 + 16 characters: too long
      {true, std::string(70, 'P'), std::string(70, 'P') + "READ.ME"},
  };
  // Whatever the run's settings say, the arguments alone decide.
  RunSettings odd;
  odd.outPath = "ELSEWHERE";
  odd.longNames = true;
  odd.pathFlags = kDropDevice | kDropDirectory;
  for (const RunSettings& settings : {RunSettings{}, odd}) {
    Settings = settings;
    for (const Case& c : cases) {
      EXPECT_EQ(DosOutputPath(n, c.dropDirectory, c.under), c.expected) << c.dropDirectory << " " << c.under;
    }
    EXPECT_EQ(DosDisplayPath(n), "C:\\DOCS\\OLD\\READ.ME");
  }
  Settings = RunSettings{};
}

// kytmake warns with DosOutputPath(name, false, ""): that is the path the
// reader gives the name with its default settings.
TEST(DosOutputPath, IsTheReadersPathUnderTheDefaultSettings) {
  Settings = RunSettings{};
  SubfileName dots;
  dots.directory = ".." + std::string(1, kElem) + "a b";
  dots.fileName = "prn";
  SubfileName longName;
  longName.fileName = std::string(100, 'x');
  SubfileName empty;
  for (const SubfileName& n : {DocsReadMe(), dots, longName, empty}) {
    EXPECT_EQ(DosOutputPath(n, false, ""), BuildSubfilePath(&n, OutputForm(Settings.pathFlags), Settings)) << n.fileName;
  }
  EXPECT_EQ(DosOutputPath(dots, false, ""), "~~\\A~B\\PRN");
  EXPECT_EQ(DosOutputPath(empty, false, ""), std::nullopt);
}

}  // namespace
}  // namespace qkyt
