#include "platform/dos_path.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "platform/files.h"

namespace qkyt::platform {
namespace {

class DosPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qkyt-dospath-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    Touch("readme");
    Touch("Setup");
    Touch("setup.exe");
    mkdir((dir_ + "/Doc").c_str(), 0777);
    Touch("Doc/Notes.Txt");
    Touch("Doc/notes.txt.bak");
    Touch("BOTH");
    Touch("both");
    Touch("Mixed");
    Touch("mixed");
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  void Touch(const std::string& name) {
    const int fd = open((dir_ + "/" + name).c_str(), O_CREAT | O_WRONLY, 0666);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  std::string Map(const std::string& dosRest) { return MapDosPath(DosFormOf(dir_) + dosRest, std::nullopt, ""); }
  std::string Host(const std::string& rest) { return dir_ + "/" + rest; }

  std::string dir_;
};

TEST_F(DosPathTest, ComponentsResolveWithoutRegardToCase) {
  // DosFormOf(dir) ends its last component with '.', which names it too.
  EXPECT_EQ(Map("\\README"), Host("readme"));
  EXPECT_EQ(Map("\\README."), Host("readme"));  // a name without extension
  EXPECT_EQ(Map("\\SETUP."), Host("Setup"));
  EXPECT_EQ(Map("\\SETUP.EXE"), Host("setup.exe"));
  EXPECT_EQ(Map("\\DOC\\NOTES.TXT"), Host("Doc/Notes.Txt"));
  EXPECT_EQ(Map("/doc/notes.txt"), Host("Doc/Notes.Txt"));  // '/' separates too
  EXPECT_EQ(Map("\\\\DOC\\\\NOTES.TXT"), Host("Doc/Notes.Txt"));
}

TEST_F(DosPathTest, AnExactMatchWinsThenTheFirstInByteOrder) {
  EXPECT_EQ(Map("\\both"), Host("both"));
  EXPECT_EQ(Map("\\BOTH"), Host("BOTH"));
  EXPECT_EQ(Map("\\MIXED"), Host("Mixed"));  // "Mixed" < "mixed"
}

TEST_F(DosPathTest, MissingNamesAreKeptAsGiven) {
  EXPECT_EQ(Map("\\NEWDIR\\NEW.TXT"), Host("NEWDIR/NEW.TXT"));
  EXPECT_EQ(Map("\\DOC\\New.Txt"), Host("Doc/New.Txt"));
  EXPECT_EQ(Map("\\DOC\\NEWNAME."), Host("Doc/NEWNAME"));
  // Guards against a name of dots alone being cut down to ".", which put
  // "...\\X" into the directory itself.
  EXPECT_EQ(Map("\\...\\X"), Host(".../X"));
  EXPECT_EQ(Map("\\...."), Host("...."));
}

// Many names in one directory are looked up through one reading of it;
// what the program creates or removes there, and what others create, is
// still found without regard to case.
// The user's host path is used as typed: no case matching, no drive, '\\'
// as '/'; names below a mark after it are mapped as that mark says.
TEST_F(DosPathTest, TheUserHostPathIsUsedAsTyped) {
  const std::string typed = std::string(1, kUserHostPathMark) + dir_;
  const std::string hostNames = std::string(1, kHostNamesMark);
  const std::string dosNames = std::string(1, kDosNamesMark);
  const struct {
    std::string dos;
    std::string host;
  } cases[] = {
      {typed + "\\DOC\\NOTES.TXT", Host("DOC/NOTES.TXT")},  // "Doc/Notes.Txt" is not looked for
      {typed + "\\README.", Host("README.")},
      {typed + "\\", dir_},
      {typed + "\\" + hostNames + "\\Doc\\x y", Host("Doc/x y")},
      {typed + "\\" + dosNames + "\\DOC\\NOTES.TXT", Host("Doc/Notes.Txt")},
      {std::string(1, kUserHostPathMark) + "C:out", "C:out"},
      {std::string(1, kUserHostPathMark), "."},
      {std::string(1, kUserHostPathMark) + "\\", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(MapDosPath(c.dos, std::nullopt, ""), c.host) << c.dos;
  // Nor is a name in a directory mapped a moment ago looked up alone.
  EXPECT_EQ(HostPath(typed + "\\Doc"), Host("Doc"));
  EXPECT_EQ(HostPath(typed + "\\Doc\\NOTES.TXT"), Host("Doc/NOTES.TXT"));
}

TEST_F(DosPathTest, LookupsFollowEntriesCreatedAndRemovedLater) {
  for (int i = 0; i < 500; ++i) {
    const std::string name = "FILE" + std::to_string(i) + ".TXT";
    ASSERT_EQ(Map("\\DOC\\" + name), Host("Doc/" + name));
    Touch("Doc/" + name);
    NoteEntryCreated(Host("Doc/" + name));
  }
  EXPECT_EQ(Map("\\DOC\\file321.txt"), Host("Doc/FILE321.TXT"));
  // Created by someone else: the directory changed and is read again. (Its
  // time is set apart, as a later clock tick would: the host's file clock
  // may not have moved since the program's own last entry.)
  Touch("Doc/Other.Dat");
  const timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Host("Doc").c_str(), times, 0), 0);
  EXPECT_EQ(Map("\\DOC\\OTHER.DAT"), Host("Doc/Other.Dat"));
  // Removed by the program: an entry in other case comes first again.
  Touch("Doc/file321.TXT");
  EXPECT_EQ(Map("\\DOC\\File321.txt"), Host("Doc/FILE321.TXT"));
  ASSERT_EQ(unlink(Host("Doc/FILE321.TXT").c_str()), 0);
  NoteEntryRemoved(Host("Doc/FILE321.TXT"));
  EXPECT_EQ(Map("\\DOC\\File321.txt"), Host("Doc/file321.TXT"));
}

// Once a directory has been read, its kept entries answer as the host
// would: an exact match first, then the name without its final '.', then
// the first entry in byte order without regard to case.
TEST_F(DosPathTest, AReadDirectoryAnswersAsItsEntriesWould) {
  ASSERT_EQ(Map("\\NOSUCH.TXT"), Host("NOSUCH.TXT"));  // reads the directory
  const std::pair<const char*, const char*> cases[] = {
      {"\\both", "both"},     {"\\BOTH", "BOTH"},   {"\\Both", "BOTH"},   {"\\mixed", "mixed"},
      {"\\MIXED", "Mixed"},   {"\\README.", "readme"}, {"\\SETUP.", "Setup"}, {"\\SETUP.EXE", "setup.exe"},
      {"\\NEW.", "NEW"},      {"\\...", "..."},
  };
  for (const auto& [dos, host] : cases) EXPECT_EQ(Map(dos), Host(host)) << dos;
}

// HostPath looks a name up in the directory just mapped and tells when
// the directory's kept entries lack it; what the program makes is found.
TEST_F(DosPathTest, HostPathTellsANameMissingFromAReadDirectory) {
  const std::string doc = DosFormOf(dir_) + "\\DOC";
  ASSERT_EQ(HostPath(doc), Host("Doc"));
  bool missing = true;
  EXPECT_EQ(HostPathOf(doc + "\\NOTES.TXT", &missing), Host("Doc/Notes.Txt"));
  EXPECT_FALSE(missing);
  EXPECT_EQ(HostPathOf(doc + "\\NEW1.TXT", &missing), Host("Doc/NEW1.TXT"));
  EXPECT_TRUE(missing);
  EXPECT_EQ(HostPathOf(doc + "\\NEW2.TXT", &missing), Host("Doc/NEW2.TXT"));
  EXPECT_TRUE(missing);
  Touch("Doc/new2.txt");
  NoteEntryCreated(Host("Doc/new2.txt"));
  EXPECT_EQ(HostPathOf(doc + "\\NEW2.TXT", &missing), Host("Doc/new2.txt"));
  EXPECT_FALSE(missing);
  ForgetDirectoryLookups();
}

// Names that a loosely matching file system (FAT, a share from a DOS or
// Windows host, a case-folding directory) may resolve to an entry listed
// under another name: the kept entries never call these absent.
TEST(DosPathAliasTest, NamesALooseFileSystemMayResolveOtherwise) {
  const std::pair<const char*, bool> cases[] = {
      {"README.TXT", false}, {"readme.txt", false}, {"f00001.txt", false}, {"A-B_C.D", false},
      {"LONGNA~1.TXT", true}, {"NAME.", true},      {"name ", true},       {"caf\xC3\xA9", true},
      {"\x82T\x82.TXT", true}, {"", true},
  };
  for (const auto& [name, alias] : cases) EXPECT_EQ(MayNameAnAlias(name), alias) << name;
}

TEST(DosPathMapTest, DrivesSeparatorsAndRelativePaths) {
  struct Case {
    const char* dos;
    const char* host;
  };
  // Names that do not exist anywhere, so no lookup changes them.
  const Case cases[] = {
      {"C:\\QKYTNONE\\F.TXT", "/QKYTNONE/F.TXT"},
      {"C:QKYTNONE\\F", "QKYTNONE/F"},
      {"qkytnone\\a\\", "qkytnone/a"},
      {"\\", "/"},
      {"C:\\", "/"},
      {"C:", "."},
      {"..\\QKYTNONE", "../QKYTNONE"},
      {".\\QKYTNONE.", "./QKYTNONE"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MapDosPath(c.dos, std::nullopt, ""), c.host) << c.dos;
}

TEST(DosPathMapTest, TheProgramsOwnPathNamesItsFile) {
  const std::optional<std::string> program = "\\opt\\My Files\\setup.";
  EXPECT_EQ(MapDosPath("\\OPT\\MY FILES\\SETUP.", program, "/proc/self/exe"), "/proc/self/exe");
  EXPECT_EQ(MapDosPath("\\opt\\my files\\setup.", program, "/proc/self/exe"), "/proc/self/exe");
  EXPECT_NE(MapDosPath("\\OPT\\MY FILES\\SETUP.KYT", program, "/proc/self/exe"), "/proc/self/exe");
}

TEST(DosFormTest, HostPathsInDosForm) {
  struct Case {
    const char* host;
    const char* dos;
  };
  const Case cases[] = {
      {"/tmp/x/setup", "\\tmp\\x\\setup."},
      {"/tmp/x/Setup.exe", "\\tmp\\x\\Setup.exe"},
      {"/tmp/x.d/my-files.sfx", "\\tmp\\x.d\\my-files.sfx"},
      {"/tmp/x.d/prog", "\\tmp\\x.d\\prog."},  // a dot in a directory does not count
      {"/tmp/a\\b", "\\tmp\\a\\b."},
  };
  for (const Case& c : cases) EXPECT_EQ(DosFormOf(c.host), c.dos) << c.host;
}

}  // namespace
}  // namespace qkyt::platform
