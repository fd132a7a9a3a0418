// Directories, symbolic links, hard links and modes through the real
// binary: links made only inside the target and only at the end of the run,
// never over an entry and never a way for a later file; directory modes and
// times set deepest first; hard links to files of the run, copies where
// none can be made; 8.3 mode (-ln) and the Test command with such subfiles.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/header.h"
#include "archive/kyt_writer.h"
#include "tests/support/run_binary.h"

namespace qkyt::testing {
namespace {

namespace fs = std::filesystem;
using tools::ArchiveSpec;
using tools::SubfileSpec;

constexpr std::uint32_t kTime = 773326800;  // 07-04-94 13:00:00 UTC

SubfileSpec Entry(std::vector<std::string> directory, const std::string& name, const std::string& data,
                  std::uint16_t mode, std::uint32_t time) {
  SubfileSpec s;
  s.directory = std::move(directory);
  s.fileName = name;
  s.data.assign(data.begin(), data.end());
  s.time = time;
  s.trailing = tools::PermissionBytes(mode);
  return s;
}

SubfileSpec File(std::vector<std::string> directory, const std::string& name, const std::string& data,
                 std::uint16_t bits = 0644, std::uint32_t time = kTime) {
  return Entry(std::move(directory), name, data, static_cast<std::uint16_t>(kModeRegular | bits), time);
}

SubfileSpec Dir(std::vector<std::string> directory, const std::string& name, std::uint16_t bits,
                std::uint32_t time) {
  return Entry(std::move(directory), name, "", static_cast<std::uint16_t>(kModeDirectory | bits), time);
}

SubfileSpec Link(std::vector<std::string> directory, const std::string& name, const std::string& target,
                 std::uint32_t time = kTime) {
  return Entry(std::move(directory), name, target, static_cast<std::uint16_t>(kModeSymlink | 0777), time);
}

// A file that says it has further names (stored as hard links after it).
SubfileSpec First(std::vector<std::string> directory, const std::string& name, const std::string& data,
                  std::uint16_t bits = 0644, std::uint32_t time = kTime) {
  SubfileSpec s = File(std::move(directory), name, data, bits, time);
  s.trailing.insert(s.trailing.end(), {kFurtherNamesTag, 0, 0, 0});
  return s;
}

SubfileSpec Hard(std::vector<std::string> directory, const std::string& name, const std::string& first,
                 std::uint16_t bits = 0644) {
  SubfileSpec s = File(std::move(directory), name, first, bits);
  s.trailing.insert(s.trailing.end(), {kHardLinkTag, 0, 0, 0});
  return s;
}

std::vector<std::uint8_t> LongNameArchive(std::vector<SubfileSpec> subfiles) {
  ArchiveSpec spec;
  spec.headerTrailing = tools::LongNameMark();
  spec.subfiles = std::move(subfiles);
  return tools::WriteArchive(spec);
}

struct stat LinkStatus(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

std::string LinkText(const std::string& path) {
  std::error_code error;
  const fs::path target = fs::read_symlink(path, error);
  return error ? std::string("<no link>") : target.string();
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The process's file creation mask, set for a test and put back after it.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(umask(mask)) {}
  ~Umask() { umask(old_); }

 private:
  mode_t old_;
};

class TreeE2e : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(Work()); }
  RunResult Go(const std::vector<std::uint8_t>& archive, std::vector<std::string> args, std::string input = "") {
    WriteSelfExtractor(dir_ / "sfx", archive);
    RunOptions options;
    options.args = std::move(args);
    options.cwd = Work();
    options.input = std::move(input);
    return testing::Run(dir_ / "sfx", options);
  }
  std::string Work(const std::string& rest = "") { return dir_ / ("work" + (rest.empty() ? "" : "/" + rest)); }

  TempDir dir_;
};

// Each link whose text stays inside the target is made, with its own time;
// every other one is refused with its reason and the run goes on.
TEST_F(TreeE2e, LinksInsideTheTargetAreMadeOthersRefused) {
  struct LinkCase {
    std::vector<std::string> directory;
    const char* name;
    const char* target;
    const char* refusal;  // nullptr: made
  };
  const std::vector<LinkCase> cases = {
      {{}, "rel", "sub/f", nullptr},
      {{"sub"}, "up", "../sub/f", nullptr},
      {{}, "dangling", "nowhere/at all", nullptr},
      {{}, "self", ".", nullptr},
      {{"sub"}, "top", "..", nullptr},
      {{}, "parent", "../x", "a link target above the target directory"},
      {{}, "passwd", "/etc/passwd", "an absolute link target"},
      {{}, "sneaky", "a/../../x", "a '..' after a name in the link target"},
      {{}, "through", "self/..", "a '..' after a name in the link target"},
      {{"sub"}, "deep", "../../x", "a link target above the target directory"},
      {{}, "empty", "", "an empty link target"},
      {{}, "nul", "f", nullptr},  // its text gets a NUL below
  };
  std::vector<SubfileSpec> subfiles = {File({"sub"}, "f", "data\n")};
  for (const LinkCase& c : cases) subfiles.push_back(Link(c.directory, c.name, c.target, kTime + 60));
  subfiles.back().data = {'f', 0, 'x'};
  const RunResult r = Go(LongNameArchive(subfiles), {"x"});
  EXPECT_EQ(r.exitCode, 0x0D) << r.err;
  EXPECT_EQ(ReadFile(Work("sub/f")), "data\n");
  for (const LinkCase& c : cases) {
    std::string path;
    for (const std::string& d : c.directory) path += d + "/";
    path += c.name;
    SCOPED_TRACE(path);
    const bool nul = std::string(c.name) == "nul";
    const char* refusal = nul ? "a NUL byte in the link target" : c.refusal;
    std::string shown = path;  // the stored name as shown, '\\' separating
    for (char& ch : shown)
      if (ch == '/') ch = '\\';
    if (refusal == nullptr) {
      EXPECT_EQ(LinkText(Work(path)), c.target);
      EXPECT_EQ(LinkStatus(Work(path)).st_mtime, kTime + 60);
      EXPECT_NE(r.err.find("Linking:    " + shown + " -> " + c.target + "\n"), std::string::npos) << r.err;
    } else {
      EXPECT_FALSE(Exists(Work(path)));
      EXPECT_NE(r.err.find("Extracting: " + shown + " (040d) file could not be accessed: " + refusal + "\n"),
                std::string::npos)
          << r.err;
    }
  }
  // Nothing was made beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);
}

// A link is never made over or through an entry that is there, a file or
// another link; the entries keep what they were.
TEST_F(TreeE2e, LinkNeverReplacesAnExistingEntry) {
  WriteFile(Work("taken"), "mine\n");
  fs::create_symlink(dir_ / "outside", Work("linked"));
  fs::create_directories(Work("dir"));
  const RunResult r = Go(LongNameArchive({File({}, "f", "data\n"), Link({}, "taken", "f"), Link({}, "linked", "f"),
                                          Link({"linked"}, "inner", "../f"), Link({}, "dir", "f")}),
                         {"x", "+o"});
  EXPECT_EQ(r.exitCode, 0x0D) << r.err;
  EXPECT_EQ(ReadFile(Work("taken")), "mine\n");
  EXPECT_EQ(LinkText(Work("linked")), (dir_ / "outside"));
  EXPECT_FALSE(Exists(dir_ / "outside"));
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(Work("dir"))));
  EXPECT_NE(r.err.find("Linking:    taken (040d) file could not be accessed: File exists\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Linking:    linked (040d) file could not be accessed: File exists\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Linking:    dir (040d) file could not be accessed: File exists\n"), std::string::npos)
      << r.err;
  // The directory of "linked\inner" is a link: the link is refused when
  // its directory is reached, before the run's end.
  EXPECT_NE(r.err.find("Extracting: linked\\inner (040d) file could not be accessed"), std::string::npos) << r.err;
}

// A stored link "d -> real" followed by the file d/f: the file goes into a
// directory d of its own, never through the link into real, and the link
// then finds d taken.
TEST_F(TreeE2e, LaterFileNeverGoesThroughAStoredLink) {
  const RunResult r = Go(LongNameArchive({Dir({}, "real", 0755, kTime), Link({}, "d", "real"),
                                          File({"d"}, "f", "through?\n")}),
                         {"x"});
  EXPECT_EQ(r.exitCode, 0x0D) << r.err;
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(Work("d"))));
  EXPECT_EQ(ReadFile(Work("d/f")), "through?\n");
  EXPECT_TRUE(fs::is_empty(Work("real")));
  EXPECT_NE(r.err.find("Linking:    d (040d) file could not be accessed: File exists\n"), std::string::npos)
      << r.err;
}

// Directories get their stored modes (rwx only, masked) and times after
// every file and link below them, the deepest first; an empty one is made.
TEST_F(TreeE2e, DirectoryModesAndTimesRestoredDeepestFirst) {
  const Umask mask(022);
  const RunResult r = Go(LongNameArchive({
                             File({"a", "b"}, "f", "f\n", 0600, kTime + 1),
                             Dir({"a"}, "b", 0750, kTime + 2),
                             File({"a", "ro"}, "g", "g\n", 0644, kTime + 3),
                             Dir({"a"}, "ro", 0555, kTime + 4),
                             Link({"a"}, "l", "b/f", kTime + 5),
                             Dir({}, "a", 04777, kTime + 6),
                             Dir({}, "empty", 0700, kTime + 7),
                             Dir({"x", "y"}, "z", 0711, kTime + 8),
                         }),
                         {"x"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  struct Want {
    const char* path;
    mode_t mode;
    std::uint32_t time;
  };
  for (const Want& w : std::vector<Want>{{"a/b/f", 0600, kTime + 1},
                                         {"a/b", 0750, kTime + 2},
                                         {"a/ro/g", 0644, kTime + 3},
                                         {"a/ro", 0555, kTime + 4},
                                         {"a", 0755, kTime + 6},
                                         {"empty", 0700, kTime + 7},
                                         {"x/y/z", 0711, kTime + 8}}) {
    SCOPED_TRACE(w.path);
    const struct stat st = LinkStatus(Work(w.path));
    EXPECT_EQ(st.st_mode & 07777, w.mode);
    EXPECT_EQ(st.st_mtime, w.time);
  }
  EXPECT_EQ(LinkText(Work("a/l")), "b/f");
  EXPECT_EQ(LinkStatus(Work("a/l")).st_mtime, kTime + 5);
  EXPECT_TRUE(fs::is_empty(Work("empty")));
}

// A hard link to a file of the run is the same file; with +o it replaces a
// file there; one whose first name was not extracted, or does not say it
// has further names (the reader remembers only those), is refused.
TEST_F(TreeE2e, HardLinksToFilesOfTheRun) {
  WriteFile(Work("replaced"), "old\n");
  const RunResult r = Go(LongNameArchive({First({}, "first", "bytes\n", 0640), First({}, "excluded", "no\n"),
                                          File({}, "unmarked", "plain\n"), Hard({}, "second", "first", 0640),
                                          Hard({"sub"}, "third", "first", 0640), Hard({}, "replaced", "first", 0640),
                                          Hard({}, "orphan", "excluded"), Hard({}, "stray", "unmarked")}),
                         {"x", "+o", "-excluded"});
  EXPECT_EQ(r.exitCode, 0x0D) << r.err;
  const struct stat first = LinkStatus(Work("first"));
  EXPECT_EQ(first.st_nlink, 4u);
  for (const char* name : {"second", "sub/third", "replaced"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(LinkStatus(Work(name)).st_ino, first.st_ino);
    EXPECT_EQ(ReadFile(Work(name)), "bytes\n");
  }
  EXPECT_FALSE(Exists(Work("orphan")));
  EXPECT_FALSE(Exists(Work("excluded")));
  EXPECT_NE(r.err.find("Extracting: orphan (040d) file could not be accessed: its first name 'excluded' was not "
                       "extracted in this run\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(Exists(Work("stray")));
  EXPECT_EQ(LinkStatus(Work("unmarked")).st_nlink, 1u);
}

// Without +o a hard link asks about an existing file as a file does.
TEST_F(TreeE2e, HardLinkAsksAboutAnExistingFile) {
  WriteFile(Work("second"), "old\n");
  const std::vector<std::uint8_t> archive = LongNameArchive({First({}, "first", "bytes\n"), Hard({}, "second", "first")});
  RunResult r = Go(archive, {"x"}, "c");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFile(Work("second")), "old\n");
  EXPECT_NE(r.err.find("File already exists"), std::string::npos) << r.err;
  fs::remove(Work("first"));
  r = Go(archive, {"x"}, "rnew\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(LinkStatus(Work("new")).st_ino, LinkStatus(Work("first")).st_ino);
  EXPECT_EQ(ReadFile(Work("second")), "old\n");
}

// 8.3 mode (-ln): files and directories get their stored bits masked by
// the umask, a link is refused and nothing stands in for it, and a hard
// link is a copy of its first file.
TEST_F(TreeE2e, ShortNamesRestoreModesRefuseLinksAndCopyHardLinks) {
  const Umask mask(027);
  const RunResult r = Go(LongNameArchive({First({"sub"}, "tool", "#!/bin/sh\n", 0755, kTime + 1),
                                          Dir({}, "sub", 0775, kTime + 2), Link({}, "link", "sub/tool"),
                                          Hard({}, "copy", "sub/tool", 0755), Dir({}, "empty", 0777, kTime + 3)}),
                         {"x", "-ln"});
  EXPECT_EQ(r.exitCode, 0x0D) << r.err;
  const struct stat tool = LinkStatus(Work("SUB/TOOL"));
  EXPECT_EQ(tool.st_mode & 07777, 0750u);
  EXPECT_EQ(LinkStatus(Work("SUB")).st_mode & 07777, 0750u);
  EXPECT_EQ(LinkStatus(Work("SUB")).st_mtime, kTime + 2);
  EXPECT_EQ(LinkStatus(Work("EMPTY")).st_mode & 07777, 0750u);
  const struct stat copy = LinkStatus(Work("COPY"));
  EXPECT_NE(copy.st_ino, tool.st_ino);
  EXPECT_EQ(copy.st_mode & 07777, 0750u);
  EXPECT_EQ(copy.st_mtime, kTime);
  EXPECT_EQ(ReadFile(Work("COPY")), "#!/bin/sh\n");
  EXPECT_FALSE(Exists(Work("LINK")));
  EXPECT_FALSE(Exists(Work("link")));
  EXPECT_NE(r.err.find("Extracting: link (040d) file could not be accessed: links are made only with long names\n"),
            std::string::npos)
      << r.err;
  // Nothing else was made.
  std::vector<std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(Work())) entries.push_back(fs::relative(e.path(), Work()));
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"COPY", "EMPTY", "SUB", "SUB/TOOL"}));
}

// Test and List take every kind as data: a directory's empty run and a
// link's text hold their CRCs.
TEST_F(TreeE2e, TestAndListTakeEveryKind) {
  const std::vector<std::uint8_t> archive = LongNameArchive(
      {First({"d"}, "f", "data\n"), Dir({}, "d", 0755, kTime), Link({}, "l", "d/f"), Hard({}, "h", "d/f")});
  RunResult r = Go(archive, {"t"});
  EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_EQ(r.out.find("Bad"), std::string::npos) << r.out;
  r = Go(archive, {"l"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("   4 files"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_empty(Work()));
}

}  // namespace
}  // namespace qkyt::testing
