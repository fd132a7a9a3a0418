// Host names: a kytmake tree with long, dotted, UTF-8 and executable names
// comes back as it was (names, bytes, times, modes) from an archive with the
// long-name mark, and as 8.3 names with -LongNames; hostile stored names
// stay inside the target and never pass through a symbolic link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"
#include "archive/kyt_writer.h"

namespace qkyt::testing {
namespace {

namespace fs = std::filesystem;
using tools::ArchiveSpec;
using tools::SubfileSpec;

struct Entry {
  std::string bytes;
  unsigned mode;
  long mtime;
};

// Every file below root: relative path -> bytes, permission bits, time.
std::map<std::string, Entry> Snapshot(const fs::path& root) {
  std::map<std::string, Entry> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    struct stat st {};
    stat(e.path().c_str(), &st);
    // The 07777 mask drops the file type but keeps the set-id and sticky bits, so a copy that
    // gained one would not compare equal.
    files[fs::relative(e.path(), root).string()] = {ReadFile(e.path()), st.st_mode & 07777u,
                                                    static_cast<long>(st.st_mtime)};
  }
  return files;
}

RunResult RunIn(const std::string& program, const std::string& cwd, std::vector<std::string> args,
                std::vector<std::pair<std::string, std::string>> env = {}) {
  RunOptions options;
  options.args = std::move(args);
  options.cwd = cwd;
  options.env = std::move(env);
  return Run(program, options);
}

class LongNamesE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directories have to exist before Put writes into them; out stays empty until a run
    // extracts there.
    fs::create_directories(dir_ / "tree/Source Code/v1.2.3");
    fs::create_directories(dir_ / "tree/Übersicht");
    fs::create_directories(dir_ / "out");
    // These two share their first eight characters and their extension, so both become
    // RELEASE-.TXT in 8.3 form.
    Put("tree/release-notes.txt", "notes\n", 0644, 781808851);
    Put("tree/release-info.txt", "info\n", 0644, 781808852);
    Put("tree/install.sh", "#!/bin/sh\necho installed\n", 0755, 1000000000);
    Put("tree/Source Code/v1.2.3/main.test.cc", std::string(5000, 'm'), 0640, 1234567890);
    Put("tree/Übersicht/Größe.md", "ä ö ü\n", 0600, 1500000000);
    Put("tree/.profile", "export A=1\n", 0444, 1600000000);
  }
  // The order matters: writing changes the time, so utime comes last, and a mode such as 0444
  // would stop a later write by an ordinary user. chmod sets the exact bits whatever the umask is.
  void Put(const std::string& name, const std::string& bytes, unsigned mode, long mtime) {
    WriteFile(dir_ / name, bytes);
    chmod((dir_ / name).c_str(), mode);
    utimbuf t{mtime, mtime};
    utime((dir_ / name).c_str(), &t);
  }
  // The empty entry after --sfx is filled with the reader's path below. It sits at index
  // extra.size() + 1, which is 1 for a plain call and 2 with --dos-names in front.
  RunResult Make(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = extra;
    for (const char* a : {"--sfx", "", "-C", "tree", "-o", "sfx", "."}) args.push_back(a);
    args[extra.size() + 1] = QkytPath();
    return RunIn(KytmakePath(), dir_.path(), args);
  }

  TempDir dir_;
};

TEST_F(LongNamesE2e, TreeComesBackIdentical) {
  const RunResult made = Make();
  ASSERT_EQ(made.exitCode, 0) << made.err;
  EXPECT_EQ(made.err.find("both extract as"), std::string::npos) << "no 8.3 warnings with the mark: " << made.err;
  const RunResult x = RunIn(dir_ / "sfx", dir_ / "out", {"x"});
  ASSERT_EQ(x.exitCode, 0) << x.err;
  const auto want = Snapshot(dir_ / "tree");
  const auto got = Snapshot(dir_ / "out");
  // Equal sizes and a hit for each wanted name together mean that no file is missing and none is
  // extra.
  ASSERT_EQ(got.size(), want.size()) << x.err;
  for (const auto& [name, entry] : want) {
    SCOPED_TRACE(name);
    const auto it = got.find(name);
    ASSERT_NE(it, got.end());
    EXPECT_EQ(it->second.bytes, entry.bytes);
    // The test runs under the umask of its caller: the bits it lets through.
    const mode_t mask = umask(0);
    // umask can only be read by setting it, so the caller's value is put straight back.
    umask(mask);
    // With a umask of 022 a mode of 0755 stays 0755; with 027 it becomes 0750.
    EXPECT_EQ(it->second.mode, entry.mode & ~mask & 0777u);
    EXPECT_EQ(it->second.mtime, entry.mtime);
  }
  // Running the extracted script needs both its bytes and its execute bit.
  const RunResult run = RunIn(dir_ / "out/install.sh", dir_ / "out", {});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "installed\n");
}

TEST_F(LongNamesE2e, ListShowsTheLongNames) {
  ASSERT_EQ(Make().exitCode, 0);
  const RunResult l = RunIn(dir_ / "sfx", dir_ / "out", {"l"});
  ASSERT_EQ(l.exitCode, 0) << l.err;
  EXPECT_NE(l.out.find("PATH=Source Code\\v1.2.3\n    main.test.cc"), std::string::npos) << l.out;
  EXPECT_NE(l.out.find("    release-notes.txt"), std::string::npos) << l.out;
  // -ln shortens names in the listing as well: release-notes is cut to eight characters and put in
  // upper case.
  const RunResult shortNames = RunIn(dir_ / "sfx", dir_ / "out", {"l", "-ln"});
  EXPECT_NE(shortNames.out.find("    RELEASE-.TXT"), std::string::npos) << shortNames.out;
}

TEST_F(LongNamesE2e, MinusLongNamesGivesEightThreeNames) {
  ASSERT_EQ(Make().exitCode, 0);
  // Both release files become one 8.3 name; the second replaces the first.
  const RunResult x = RunIn(dir_ / "sfx", dir_ / "out", {"x", "-LongNames", "+o"});
  ASSERT_EQ(x.exitCode, 0) << x.err;
  // The content is that of release-notes.txt, so release-info.txt has to come first in the archive
  // and be replaced.
  EXPECT_EQ(ReadFile(dir_ / "out/RELEASE-.TXT"), "notes\n");
  EXPECT_EQ(ReadFile(dir_ / "out/INSTALL.SH"), "#!/bin/sh\necho installed\n");
  // Source Code turns its blank into '~', keeps eight characters and gets the rest as its
  // extension. main.test.cc keeps its last dot, turns the other into '~' and is cut to MAIN~TES.
  // The directory v1.2.3 keeps its first dot instead.
  EXPECT_EQ(ReadFile(dir_ / "out/SOURCE~C.ODE/V1.2~3/MAIN~TES.CC"), std::string(5000, 'm'));
  EXPECT_FALSE(FileExists(dir_ / "out/install.sh"));
}

TEST_F(LongNamesE2e, DosNamesArchiveExtractsEightThreeUnlessAsked) {
  const RunResult made = Make({"--dos-names"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // kytmake warns while building, because without the mark the two names collide on extraction.
  EXPECT_NE(made.err.find("release-notes.txt and release-info.txt both extract as RELEASE-.TXT"),
            std::string::npos)
      << made.err;
  const RunResult x = RunIn(dir_ / "sfx", dir_ / "out", {"x", "INSTALL.SH"});
  ASSERT_EQ(x.exitCode, 0) << x.err;
  EXPECT_TRUE(FileExists(dir_ / "out/INSTALL.SH"));
  // The same archive gives the long name back with +ln, so the name is stored in full and
  // shortened only on extraction.
  const RunResult y = RunIn(dir_ / "sfx", dir_ / "out", {"x", "+ln", "install.sh"});
  ASSERT_EQ(y.exitCode, 0) << y.err;
  EXPECT_EQ(ReadFile(dir_ / "out/install.sh"), "#!/bin/sh\necho installed\n");
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "out/install.sh").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);
}

// Archives made with the writer library: hostile stored names.
SubfileSpec Hostile(std::vector<std::string> directory, const std::string& fileName, std::uint16_t mode = 0) {
  SubfileSpec s;
  s.directory = std::move(directory);
  s.fileName = fileName;
  s.data = {'b', 'a', 'd'};
  // A mode of 0 adds no permission bytes at all, so this helper cannot store an explicit mode of
  // 0.
  if (mode != 0) s.trailing = tools::PermissionBytes(mode);
  return s;
}

struct HostileCase {
  const char* label;
  SubfileSpec subfile;
  const char* reason;  // in the refusal
};

class HostileNameTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileNameTest, StaysInsideTheTarget) {
  const HostileCase& c = GetParam();
  TempDir dir;
  // The target lies two levels below dir, so a name that climbs twice, such as ../../evil, would
  // land in dir, where the scan below still finds it.
  fs::create_directories(dir / "base/target");
  ArchiveSpec spec;
  spec.headerTrailing = tools::LongNameMark();
  spec.subfiles.push_back(c.subfile);
  WriteSelfExtractor(dir / "sfx", tools::WriteArchive(spec));
  const RunResult r = RunIn(dir / "sfx", dir / "base/target", {"x", "+o"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  // Nothing is written anywhere: neither inside the target nor beside it.
  EXPECT_TRUE(fs::is_empty(dir / "base/target"));
  std::vector<std::string> beside;
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    if (e.path().filename() != "sfx" && e.path() != dir / "base/target" && e.path() != dir / "base")
      beside.push_back(e.path().string());
  // GoogleTest builds the message only when the check fails, and then beside holds at least one
  // path, so front() is not called on an empty vector.
  EXPECT_TRUE(beside.empty()) << beside.front();
}

// Each directory element stands for one level, so "../x" is refused for its separator. A backslash
// counts as a separator too, 0x7f counts as a control byte like 0x1b, and 256 bytes is one past
// the limit of 255.
INSTANTIATE_TEST_SUITE_P(
    Names, HostileNameTest,
    ::testing::Values(
        HostileCase{"ParentElement", Hostile({"..", ".."}, "evil"), "'..' element"},
        HostileCase{"DotElement", Hostile({"."}, "."), "'.' element"},
        HostileCase{"ParentFileName", Hostile({}, ".."), "'..' element"},
        HostileCase{"SlashInElement", Hostile({"../x"}, "f"), "a separator inside an element"},
        HostileCase{"SlashInFileName", Hostile({}, "../../evil"), "a separator inside an element"},
        HostileCase{"BackslashInFileName", Hostile({}, "..\\evil"), "a separator inside an element"},
        HostileCase{"ControlByte", Hostile({"a\x1b[2J"}, "f"), "a control byte inside an element"},
        HostileCase{"EscapeInFileName", Hostile({}, std::string("f\x7f")), "a control byte inside an element"},
        HostileCase{"LongElement", Hostile({std::string(256, 'd')}, "f"), "longer than 255 bytes"},
        HostileCase{"EmptyFileName", Hostile({"dir"}, ""), "an empty file name"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.label); });

TEST(LongNamesRoot, RootAndDeviceAreShownButNotUsed) {
  TempDir dir;
  fs::create_directories(dir / "target");
  ArchiveSpec spec;
  spec.headerTrailing = tools::LongNameMark();
  SubfileSpec s = Hostile({"tmp"}, "rooted.txt");
  // The console shows the full C:\tmp\rooted.txt, but the file has to arrive below the target as
  // tmp/rooted.txt, without device or root.
  s.rooted = true;
  s.device = "C";
  spec.subfiles.push_back(s);
  WriteSelfExtractor(dir / "sfx", tools::WriteArchive(spec));
  const RunResult r = RunIn(dir / "sfx", dir / "target", {"x"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Extracting: C:\\tmp\\rooted.txt"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir / "target/tmp/rooted.txt"), "bad");
}

TEST(LongNamesLinks, ASymbolicLinkInTheTargetIsNeverFollowed) {
  TempDir dir;
  fs::create_directories(dir / "target");
  fs::create_directories(dir / "outside");
  WriteFile(dir / "outside/victim", "keep");
  // One link stands where a directory is needed and the other where the file itself would go, so
  // both ways out of the target are tried.
  fs::create_directory_symlink(dir / "outside", dir / "target/link");
  fs::create_symlink(dir / "outside/victim", dir / "target/file-link");
  ArchiveSpec spec;
  spec.headerTrailing = tools::LongNameMark();
  spec.subfiles.push_back(Hostile({"link"}, "planted", 0777));
  spec.subfiles.push_back(Hostile({}, "file-link", 0777));
  for (std::size_t i = 0; i < spec.subfiles.size(); ++i) {
    SCOPED_TRACE(i);
    // One archive per subfile gives each its own exit code; in a shared one, a refusal of the
    // first could hide what happens to the second.
    ArchiveSpec one = spec;
    one.subfiles = {spec.subfiles[i]};
    WriteSelfExtractor(dir / "sfx", tools::WriteArchive(one));
    const RunResult r = RunIn(dir / "sfx", dir / "target", {"x", "+o"});
    EXPECT_NE(r.exitCode, 0) << r.err;
  }
  EXPECT_FALSE(FileExists(dir / "outside/planted"));
  EXPECT_EQ(ReadFile(dir / "outside/victim"), "keep");
  struct stat st {};
  ASSERT_EQ(stat((dir / "outside/victim").c_str(), &st), 0);
  // The file-link subfile carries mode 0777, so an execute bit on victim would mean that the mode
  // was set through the link.
  EXPECT_EQ(st.st_mode & 0111u, 0u) << "the link's target keeps its mode";
}

TEST(LongNamesModes, SetIdAndStickyBitsAreNeverRestored) {
  TempDir dir;
  fs::create_directories(dir / "target");
  ArchiveSpec spec;
  spec.headerTrailing = tools::LongNameMark();
  // 07755 asks for set-user-id, set-group-id and sticky on top of 0755.
  spec.subfiles.push_back(Hostile({}, "tool", 07755));
  WriteSelfExtractor(dir / "sfx", tools::WriteArchive(spec));
  const RunResult r = RunIn(dir / "sfx", dir / "target", {"x"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  struct stat st {};
  ASSERT_EQ(stat((dir / "target/tool").c_str(), &st), 0);
  const mode_t mask = umask(0);
  umask(mask);
  // Comparing under 07777 makes any of the three special bits fail the test; with a umask of 022
  // the expected mode is 0755.
  EXPECT_EQ(st.st_mode & 07777u, 0755u & ~mask);
}

}  // namespace
}  // namespace qkyt::testing
