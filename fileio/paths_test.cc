#include "fileio/paths.h"

#include <gtest/gtest.h>

namespace qkyt {
namespace {

struct NameCase {
  const char* text;
  std::uint16_t result;
};

TEST(CheckFileName, Classification) {
  const NameCase cases[] = {
      {"C:\\OUT", 1},
      {"C:\\OUT\\", 1},
      {"C:", 1},
      {"*.*", 2},
      {"DOC\\*.TXT", 2},
      {"DOC*\\A.TXT", 0},  // a star is no directory character
      {"A B", 0},
      {"a+b", 0},
      {"A/B", 0},          // a slash separates but is not a directory character
      {"1:X", 0},          // the drive is not a letter
      {"OutPath=x", 0},    // "=" within the first 8 characters
      {"VERYLONGNAME", 1}, // only VERYLONG is tested
      {"VERYLONG=", 1},    // the ninth character is not tested
      {"A.B+C", 0},
      {"A.TXTX+", 1},      // the extension keeps .TXT
      {"", 1},
      {"   ", 1},
      {"  *.TXT", 2},      // leading blanks are skipped
      {"DIR?\\FILE", 0},
      {"DIR\\..", 1},      // a trailing .. is a directory
      {"..", 1},
      {"A\\B\\C.TX?", 2},
      {"z:file", 1},
      {"{x}~!@#$%.&'-", 1},
      {"^_`.TXT", 1},
      {"A\"B", 0},
      {"A(B)", 0},
      {"A;B", 0},
      {"A[B]", 0},
      {"A|B", 0},
      {"A<B>", 0},
      {"A,B", 0},
      {"A\x7F", 0},
      {"A\x82", 0},        // nothing above 0x7E
      {"A\tB", 0},         // nothing below 0x20
      {"C:X:Y", 0},        // a colon elsewhere is an ordinary, forbidden character
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CheckFileName(c.text), c.result);
  }
}

TEST(SplitFileSpec, PartsAndFlags) {
  struct Case {
    const char* path;
    const char* drive;
    const char* directory;
    const char* name;
    const char* extension;
    std::uint16_t flags;
  };
  const Case cases[] = {
      {"", "", "", "", "", 0},
      {"C:\\DIR\\FILE.TXT", "C:", "\\DIR\\", "FILE", ".TXT", kSpecDrive | kSpecDirectory | kSpecName | kSpecExtension},
      {"*.*", "", "", "*", ".*", kSpecWildcards | kSpecName | kSpecExtension},
      {"DIR*\\A", "", "DIR*\\", "A", "", kSpecDirectory | kSpecName},  // wildcards in the directory don't count
      {"A/B", "", "A/", "B", "", kSpecDirectory | kSpecName},
      {"VERYLONGNAME.TEXT", "", "", "VERYLONG", ".TEX", kSpecName | kSpecExtension},
      {"A.B.C", "", "", "A.B", ".C", kSpecName | kSpecExtension},
      {".TXT", "", "", "", ".TXT", kSpecExtension},
      {"C:..", "C:", "..", "", "", kSpecDrive | kSpecDirectory},
      {"X\\.", "", "X\\.", "", "", kSpecDirectory},
      {"NAME.", "", "", "NAME", ".", kSpecName | kSpecExtension},
      {"  A", "", "", "A", "", kSpecName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const FileSpecParts p = SplitFileSpec(c.path);
    EXPECT_EQ(p.drive, c.drive);
    EXPECT_EQ(p.directory, c.directory);
    EXPECT_EQ(p.name, c.name);
    EXPECT_EQ(p.extension, c.extension);
    EXPECT_EQ(p.flags, c.flags);
  }
}

TEST(SplitFileSpec, LimitsOfTheParts) {
  const std::string longDir = std::string(70, 'D') + "\\F";
  const FileSpecParts p = SplitFileSpec(longDir);
  EXPECT_EQ(p.directory, std::string(65, 'D'));
  EXPECT_EQ(p.name, "F");
  // Only the first 80 characters count: the name past them is gone.
  const FileSpecParts q = SplitFileSpec(std::string(80, 'A') + "\\NAME");
  EXPECT_EQ(q.name, std::string(8, 'A'));
  EXPECT_EQ(q.flags, kSpecName);
}

TEST(SplitPath, DirectoryAndName) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
    int result;
  };
  const Case cases[] = {
      {"A\\B\\C.TXT", "A\\B", "C.TXT", 1},
      {"\\C.TXT", "\\", "C.TXT", 1},
      {"C.TXT", "", "C.TXT", 0},
      {"C:\\DIR\\F", "C:\\DIR", "F", 1},
      {"", "", "", 0},
      {"\\", "\\", "", 1},
      {"A\\", "A", "", 1},
      {"\\\\X", "\\", "X", 1},
      {"C:LONGNAME.TXT", "", "C:LONGNAME.TXT", 0},  // the whole name is kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string directory = "old", name = "old";
    EXPECT_EQ(SplitPath(c.path, directory, name), c.result);
    EXPECT_EQ(directory, c.directory);
    EXPECT_EQ(name, c.name);
  }
}

TEST(DefaultExtension, AddsOnlyWhenTheLastComponentHasNoDot) {
  struct Case {
    const char* name;
    const char* extension;
    const char* result;
  };
  const Case cases[] = {
      {"c:\\dir.x\\prog", "KYT", "C:\\DIR.X\\PROG.KYT"},
      {"prog.exe", "KYT", "PROG.EXE"},
      {"prog.", "KYT", "PROG."},
      {"prog", "kytx", "PROG.KYT"},
      {"prog", "", "PROG."},
      {"\\a\\b", "e", "\\A\\B.E"},
      {"", "KYT", ".KYT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DefaultExtension(c.name, c.extension), c.result);
  }
}

}  // namespace
}  // namespace qkyt
