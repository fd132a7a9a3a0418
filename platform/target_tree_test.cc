// The directories below a target: DOS names matched as the rest of the
// program matches them, and more directories reached than are held open at
// once, each still the one its path names.
#include "platform/target_tree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos_path.h"
#include "tests/support/run_binary.h"

namespace qkyt::platform {
namespace {

class TargetTreeTest : public ::testing::Test {
 protected:
  void Touch(const std::string& rest) const { qkyt::testing::WriteFile(dir_ + "/" + rest, ""); }
  static ino_t InodeOf(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? st.st_ino : 0;
  }
  ino_t InodeOf(const std::string& rest) const {
    struct stat st {};
    return lstat((dir_ + "/" + rest).c_str(), &st) == 0 ? st.st_ino : 0;
  }

  qkyt::testing::TempDir temp_;
  const std::string& dir_ = temp_.path();
  const std::string base_ = DosFormOf(dir_);
  TargetTree tree_;
};

TEST_F(TargetTreeTest, DosNamesMatchExactlyFirstThenWithoutTheirDotThenInByteOrder) {
  for (const char* name : {"readme", "Readme", "notes.txt", "Notes.TXT", "plain"}) Touch(name);
  std::string key;
  ASSERT_GE(tree_.Reach(base_, "", true, &key), 0);
  struct Case {
    const char* given;
    const char* found;
    bool absent;
  };
  const Case cases[] = {
      {"Readme", "Readme", false},       // exact
      {"README", "Readme", false},       // any case: the first in byte order
      {"README.", "Readme", false},      // a final '.' says "no extension"
      {"NOTES.TXT", "Notes.TXT", false},
      {"notes.txt", "notes.txt", false},
      {"PLAIN", "plain", false},
      {"NEW.TXT", "NEW.TXT", true},      // made under the name given
      {"NEW.", "NEW", false},            // a final '.' may name an alias: asked of the host
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    bool absent = !c.absent;
    EXPECT_EQ(tree_.Resolve(key, c.given, true, &absent), c.found);
    EXPECT_EQ(absent, c.absent);
  }
  // Host names match exactly only.
  bool absent = false;
  EXPECT_EQ(tree_.Resolve(key, "README", false, &absent), "README");
  EXPECT_TRUE(absent);
}

TEST_F(TargetTreeTest, MoreDirectoriesThanAreHeldAreEachReachedAsNamed) {
  const std::size_t count = TargetTree::kHeldDirectories * 2 + 3;
  for (std::size_t i = 0; i < count; ++i) {
    ASSERT_EQ(mkdir((dir_ + "/d" + std::to_string(i)).c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir_ + "/d" + std::to_string(i) + "/sub").c_str(), 0755), 0);
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::string rest = "d" + std::to_string(i) + "/sub";
      std::string key;
      const int fd = tree_.Reach(base_, rest, false, &key);
      ASSERT_GE(fd, 0) << rest;
      EXPECT_EQ(InodeOf(fd), InodeOf(rest)) << rest;
      EXPECT_EQ(tree_.FdOf(key), fd);
    }
  }
  // A pinned directory outlives the others, however many come after it.
  std::string first;
  const int pinned = tree_.Reach(base_, "d0", false, &first);
  ASSERT_GE(pinned, 0);
  tree_.Pin(first);
  for (std::size_t i = 1; i < count; ++i) ASSERT_GE(tree_.Reach(base_, "d" + std::to_string(i), false, nullptr), 0);
  EXPECT_EQ(tree_.FdOf(first), pinned);
  EXPECT_EQ(InodeOf(pinned), InodeOf("d0"));
  tree_.Unpin(first);
}

TEST_F(TargetTreeTest, AnAbsentElementOrALinkOnTheWayIsNotReached) {
  ASSERT_EQ(mkdir((dir_ + "/real").c_str(), 0755), 0);
  ASSERT_EQ(symlink("real", (dir_ + "/link").c_str()), 0);
  Touch("file");
  struct Case {
    const char* names;
    int error;
  };
  // A link is opened as no directory: not followed.
  for (const Case& c : {Case{"none/x", ENOENT}, Case{"link", ENOTDIR}, Case{"LINK", ENOTDIR}, Case{"file", ENOTDIR}}) {
    SCOPED_TRACE(c.names);
    errno = 0;
    EXPECT_EQ(tree_.Reach(base_, c.names, true, nullptr), -1);
    EXPECT_EQ(errno, c.error);
  }
  EXPECT_GE(tree_.Reach(base_, "REAL", true, nullptr), 0);
}

}  // namespace
}  // namespace qkyt::platform
