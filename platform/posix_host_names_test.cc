// The host file system below the host-names mark: the directory it holds
// open between services must never send a file to another directory than
// the one named, nor past a symbolic link, and permissions set through the
// creating handle must come out as asked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos_path.h"
#include "platform/posix_files.h"

namespace qkyt::platform {
namespace {

const std::string kMark = std::string(1, kHostNamesMark);

class PosixHostNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qkyt-names-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    dos_ = DosFormOf(dir_);
  }
  void TearDown() override {
    const std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  // The DOS path of host names below base (a DOS path inside the test's
  // directory; empty: the directory itself).
  std::string Exact(const std::string& base, const std::string& names) const {
    std::string path = base.empty() ? dos_ : dos_ + "\\" + base;
    path += "\\" + kMark;
    for (const char c : names) path += c == '/' ? '\\' : c;
    if (!names.empty()) path.insert(path.size() - names.size(), "\\");
    return path;
  }
  std::string Host(const std::string& rest) const { return dir_ + "/" + rest; }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Put(const std::string& dosPath, const std::string& text) {
    const Handle h = fs_.Create(dosPath);
    if (h == kNoHandle) return false;
    const long n = fs_.Write(h, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return fs_.Close(h) && n == static_cast<long>(text.size());
  }
  static mode_t Mask() {
    const mode_t m = umask(0);
    umask(m);
    return m;
  }
  mode_t ModeOf(const std::string& rest) const {
    struct stat st {};
    EXPECT_EQ(lstat(Host(rest).c_str(), &st), 0) << rest;
    return st.st_mode & 07777;
  }

  std::string dir_, dos_;
  PosixFileSystem fs_;
};

// Each step names a file through a different directory than the one
// before (deeper, shallower, a sibling, the base, another base); the held
// directory must follow.
TEST_F(PosixHostNamesTest, FilesLandInTheDirectoryNamedWhateverCameBefore) {
  ASSERT_EQ(mkdir(Host("Out").c_str(), 0755), 0);
  struct Step {
    std::string base, names, host;
  };
  const std::vector<Step> steps = {
      {"", "a", "a"},
      {"", "a/b", "a/b"},
      {"", "a/b/c", "a/b/c"},
      {"", "a/b/c/f1", "a/b/c/f1"},
      {"", "a/b/f2", "a/b/f2"},
      {"", "a/f3", "a/f3"},
      {"", "d", "d"},
      {"", "d/f4", "d/f4"},
      {"", "a/b/c/f5", "a/b/c/f5"},
      {"", "f6", "f6"},
      {"OUT", "a", "Out/a"},
      {"OUT", "a/f7", "Out/a/f7"},
      {"", "a/f8", "a/f8"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.host);
    const std::string path = Exact(s.base, s.names);
    if (s.names.find('f') == std::string::npos) {
      EXPECT_EQ(fs_.Probe(path), FileKind::Missing);
      ASSERT_TRUE(fs_.MakeDirectory(path));
      EXPECT_EQ(fs_.Probe(path), FileKind::Directory);
    } else {
      ASSERT_TRUE(Put(path, s.host));
      EXPECT_EQ(fs_.Probe(path), FileKind::File);
      ASSERT_TRUE(fs_.SetTime(path, 773881651u));
    }
  }
  for (const Step& s : steps) {
    if (s.names.find('f') == std::string::npos) continue;
    EXPECT_EQ(Slurp(Host(s.host)), s.host);
    struct stat st {};
    ASSERT_EQ(stat(Host(s.host).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 773881651) << s.host;
  }
  // The directories the held one was reached through, and what is not one.
  EXPECT_EQ(fs_.Probe(Exact("", "a/b/c")), FileKind::Directory);
  EXPECT_EQ(fs_.Probe(Exact("", "a/b/c/f1")), FileKind::File);
  EXPECT_EQ(fs_.Probe(Exact("", "a/b/c/none")), FileKind::Missing);
  EXPECT_EQ(fs_.Probe(Exact("", "")), FileKind::Directory);
  ASSERT_TRUE(fs_.Remove(Exact("", "a/b/c/f1")));
  EXPECT_NE(access(Host("a/b/c/f1").c_str(), F_OK), 0);
  EXPECT_EQ(Slurp(Host("a/b/f2")), "a/b/f2");
}

// A base is matched without regard to case: "OUT" stands for "out" until
// an entry called "OUT" is made beside it, here under host names below
// another base. The directory held for "OUT" must not outlive that.
TEST_F(PosixHostNamesTest, ABaseStandsForWhatItMatchesNow) {
  ASSERT_EQ(mkdir(Host("out").c_str(), 0755), 0);
  ASSERT_TRUE(Put(Exact("OUT", "f1"), "one"));
  ASSERT_TRUE(fs_.MakeDirectory(Exact("", "OUT")));
  ASSERT_TRUE(Put(Exact("OUT", "f2"), "two"));
  EXPECT_EQ(Slurp(Host("out/f1")), "one");
  EXPECT_EQ(Slurp(Host("OUT/f2")), "two");
  EXPECT_NE(access(Host("out/f2").c_str(), F_OK), 0);
}

// A directory replaced by a symbolic link after a sibling was used, and a
// link where the held directory's sibling should be: never followed.
TEST_F(PosixHostNamesTest, ALinkBelowTheMarkIsRefusedAfterOtherDirectoriesWereHeld) {
  ASSERT_EQ(mkdir(Host("outside").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Host("t").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Host("t/a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Host("t/a/b").c_str(), 0755), 0);
  ASSERT_TRUE(Put(Exact("T", "a/b/f"), "in"));
  ASSERT_EQ(symlink(Host("outside").c_str(), Host("t/a/link").c_str()), 0);
  EXPECT_FALSE(Put(Exact("T", "a/link/f"), "out"));
  EXPECT_NE(fs_.Probe(Exact("T", "a/link")), FileKind::Directory);
  EXPECT_FALSE(fs_.SetTime(Exact("T", "a/link/f"), 773881651u));
  // The held directory's parent swapped for a link: reached again, refused.
  ASSERT_TRUE(Put(Exact("T", "a/b/g"), "in"));
  ASSERT_EQ(rename(Host("t/a").c_str(), Host("moved").c_str()), 0);
  ASSERT_EQ(symlink(Host("outside").c_str(), Host("t/a").c_str()), 0);
  EXPECT_FALSE(Put(Exact("T", "a/x"), "out"));
  EXPECT_FALSE(fs_.MakeDirectory(Exact("T", "a/b")));
  std::vector<std::string> planted;
  for (const char* name : {"outside/f", "outside/x", "outside/b"})
    if (access(Host(name).c_str(), F_OK) == 0) planted.push_back(name);
  EXPECT_TRUE(planted.empty()) << planted.front();
}

// The directories on the way to the path last reached answer a probe as
// they were; a file or a directory made below one of them still reaches it
// anew, and is refused once it is a link.
TEST_F(PosixHostNamesTest, ADirectoryOnTheWaySwappedForALinkIsRefusedBelowIt) {
  ASSERT_EQ(mkdir(Host("outside").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(Host("t").c_str(), 0755), 0);
  ASSERT_TRUE(fs_.MakeDirectory(Exact("T", "a")));
  ASSERT_TRUE(fs_.MakeDirectory(Exact("T", "a/b")));
  ASSERT_TRUE(fs_.MakeDirectory(Exact("T", "a/b/c")));
  ASSERT_TRUE(Put(Exact("T", "a/b/c/f"), "in"));
  EXPECT_EQ(fs_.Probe(Exact("T", "a")), FileKind::Directory);
  EXPECT_EQ(fs_.Probe(Exact("T", "a/b")), FileKind::Directory);
  ASSERT_EQ(rename(Host("t/a/b").c_str(), Host("moved").c_str()), 0);
  ASSERT_EQ(symlink(Host("outside").c_str(), Host("t/a/b").c_str()), 0);
  EXPECT_FALSE(Put(Exact("T", "a/b/g"), "out"));
  EXPECT_FALSE(fs_.MakeDirectory(Exact("T", "a/b/x")));
  EXPECT_FALSE(Put(Exact("T", "a/b/c/h"), "out"));
  EXPECT_TRUE(Put(Exact("T", "a/i"), "in"));
  std::vector<std::string> planted;
  for (const char* name : {"outside/g", "outside/x", "outside/c", "moved/g", "moved/c/h"})
    if (access(Host(name).c_str(), F_OK) == 0) planted.push_back(name);
  EXPECT_TRUE(planted.empty()) << planted.front();
  EXPECT_EQ(Slurp(Host("t/a/i")), "in");
}

struct ModeCase {
  const char* label;
  mode_t before;  // 0: no file before
  std::uint16_t asked;
};

class PosixHostNamesModeTest : public PosixHostNamesTest, public ::testing::WithParamInterface<ModeCase> {};

// The mode asked for, masked, whatever the creation gave: a new file, a
// replaced file that kept its own mode, one with set-ID bits. Until the
// close the name keeps what it had.
TEST_P(PosixHostNamesModeTest, PermissionsComeOutAsAskedAndMasked) {
  const ModeCase& c = GetParam();
  if (c.before != 0) {
    ASSERT_EQ(close(open(Host("f").c_str(), O_WRONLY | O_CREAT, 0600)), 0);
    ASSERT_EQ(chmod(Host("f").c_str(), c.before), 0);
  }
  const std::string path = Exact("", "f");
  const Handle h = fs_.Create(path);
  ASSERT_NE(h, kNoHandle);
  ASSERT_TRUE(fs_.SetPermissions(path, c.asked));
  if (c.before != 0) {
    EXPECT_EQ(ModeOf("f"), c.before);
  } else {
    EXPECT_NE(access(Host("f").c_str(), F_OK), 0);
  }
  ASSERT_TRUE(fs_.Close(h));
  EXPECT_EQ(ModeOf("f"), static_cast<mode_t>(c.asked & 0777 & ~Mask()));
  // Once closed, through the name.
  ASSERT_TRUE(fs_.SetPermissions(path, 0700));
  EXPECT_EQ(ModeOf("f"), static_cast<mode_t>(0700 & ~Mask()));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PosixHostNamesModeTest,
    ::testing::Values(ModeCase{"NewFileAsCreated", 0, 0666}, ModeCase{"NewFileNarrower", 0, 0640},
                      ModeCase{"NewExecutable", 0, 0755}, ModeCase{"ReplacedKeepsNoOldMode", 0604, 0644},
                      ModeCase{"SetIdBitsCleared", 04755, 0755}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.label); });

// A handle created for one name says nothing about another.
TEST_F(PosixHostNamesTest, PermissionsOfAnotherNameGoThroughThatName) {
  const Handle h = fs_.Create(Exact("", "one"));
  ASSERT_NE(h, kNoHandle);
  ASSERT_TRUE(Put(Exact("", "two"), ""));
  ASSERT_TRUE(fs_.SetPermissions(Exact("", "two"), 0700));
  const Handle again = fs_.Create(Exact("", "three"));
  ASSERT_NE(again, kNoHandle);
  ASSERT_TRUE(fs_.SetPermissions(Exact("", "one"), 0750));
  ASSERT_TRUE(fs_.Close(h));
  ASSERT_TRUE(fs_.Close(again));
  EXPECT_EQ(ModeOf("two"), static_cast<mode_t>(0700 & ~Mask()));
  EXPECT_EQ(ModeOf("one"), static_cast<mode_t>(0750 & ~Mask()));
  EXPECT_EQ(ModeOf("three"), static_cast<mode_t>(0666 & ~Mask()));
}

// The entries of the held directory are read once for the names looked
// for there; what the program makes and removes is followed, and what
// others make is found once the directory shows the change.
TEST_F(PosixHostNamesTest, NamesInTheHeldDirectoryFollowEveryChange) {
  ASSERT_EQ(mkdir(Host("d").c_str(), 0755), 0);
  ASSERT_EQ(close(open(Host("d/there").c_str(), O_WRONLY | O_CREAT, 0644)), 0);
  EXPECT_EQ(fs_.Probe(Exact("", "d/none")), FileKind::Missing);
  EXPECT_EQ(fs_.Probe(Exact("", "d/there")), FileKind::File);
  ASSERT_TRUE(Put(Exact("", "d/made"), "m"));
  EXPECT_EQ(fs_.Probe(Exact("", "d/made")), FileKind::File);
  ASSERT_TRUE(fs_.MakeDirectory(Exact("", "d/sub")));
  EXPECT_EQ(fs_.Probe(Exact("", "d/sub")), FileKind::Directory);
  ASSERT_TRUE(fs_.Remove(Exact("", "d/made")));
  EXPECT_EQ(fs_.Probe(Exact("", "d/made")), FileKind::Missing);
  // Made by someone else (the directory's time set apart, as a later
  // clock tick would), and made read-only.
  ASSERT_EQ(close(open(Host("d/other").c_str(), O_WRONLY | O_CREAT, 0444)), 0);
  const timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Host("d").c_str(), times, 0), 0);
  EXPECT_EQ(fs_.Probe(Exact("", "d/other")), FileKind::ReadOnlyFile);
  EXPECT_EQ(fs_.Create(Exact("", "d/other")), kNoHandle);
  EXPECT_EQ(fs_.Probe(Exact("", "d/there")), FileKind::File);
}

// A name found missing, an empty file just made and closed: both forms of
// path, so that neither memory outlives a change the program made.
class PosixRecentServicesTest : public PosixHostNamesTest, public ::testing::WithParamInterface<bool> {
 protected:
  std::string Name(const std::string& name) const { return GetParam() ? Exact("", name) : dos_ + "\\" + name; }
};

TEST_P(PosixRecentServicesTest, AMissingNameIsSeenOnceTheProgramMadeIt) {
  EXPECT_EQ(fs_.Probe(Name("D")), FileKind::Missing);
  EXPECT_EQ(fs_.Probe(Name("D")), FileKind::Missing);
  ASSERT_TRUE(fs_.MakeDirectory(Name("D")));
  EXPECT_EQ(fs_.Probe(Name("D")), FileKind::Directory);
  EXPECT_EQ(fs_.Probe(Name("F")), FileKind::Missing);
  const Handle h = fs_.Create(Name("F"));
  ASSERT_NE(h, kNoHandle);
  // The name is taken only when the file is closed whole.
  EXPECT_EQ(fs_.Probe(Name("F")), FileKind::Missing);
  ASSERT_TRUE(fs_.Close(h));
  EXPECT_EQ(fs_.Probe(Name("F")), FileKind::File);
  ASSERT_TRUE(fs_.Remove(Name("F")));
  EXPECT_EQ(fs_.Probe(Name("F")), FileKind::Missing);
}

TEST_P(PosixRecentServicesTest, AnEmptyFileCreatedAgainIsTheSameFileAndStillChecked) {
  // Made empty and closed, then created again and written.
  Handle h = fs_.Create(Name("F"));
  ASSERT_NE(h, kNoHandle);
  ASSERT_TRUE(fs_.Close(h));
  EXPECT_EQ(fs_.Probe(Name("F")), FileKind::File);
  ASSERT_TRUE(Put(Name("F"), "data"));
  EXPECT_EQ(Slurp(Host("F")), "data");
  // Made read-only in between by other means: not replaced.
  h = fs_.Create(Name("R"));
  ASSERT_NE(h, kNoHandle);
  ASSERT_TRUE(fs_.Close(h));
  ASSERT_EQ(chmod(Host("R").c_str(), 0444), 0);
  EXPECT_EQ(fs_.Create(Name("R")), kNoHandle);
  EXPECT_EQ(fs_.LastError(), EACCES);
  // Another service in between: the empty file stays as it was made.
  h = fs_.Create(Name("E"));
  ASSERT_NE(h, kNoHandle);
  ASSERT_TRUE(fs_.Close(h));
  ASSERT_TRUE(fs_.SetTime(Name("E"), 773881651u));
  ASSERT_TRUE(Put(Name("G"), "g"));
  struct stat st {};
  ASSERT_EQ(stat(Host("E").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mtime, 773881651);
  ASSERT_TRUE(fs_.Remove(Name("E")));
  EXPECT_NE(access(Host("E").c_str(), F_OK), 0);
  EXPECT_EQ(Slurp(Host("G")), "g");
}

INSTANTIATE_TEST_SUITE_P(Paths, PosixRecentServicesTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "HostNames" : "DosNames");
                         });

}  // namespace
}  // namespace qkyt::platform
