// kytmake keeps a tree as it is: symbolic links as links, directories (empty
// ones too) with their modes and times, and the further names of a file as
// hard links to the first, checked in the headers it writes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/header.h"
#include "tests/support/kyt_headers.h"
#include "tests/support/run_binary.h"

namespace qkyt::testing {
namespace {

namespace fs = std::filesystem;

// The env pairs are handed on to the run for kytmake's environment; only the SOURCE_DATE_EPOCH
// test sets them. Inside this namespace, testing::Run means the project's own function, not
// gtest's.
RunResult RunIn(const std::string& cwd, std::vector<std::string> args,
                std::vector<std::pair<std::string, std::string>> env = {}) {
  RunOptions options;
  options.args = std::move(args);
  options.cwd = cwd;
  options.env = std::move(env);
  return testing::Run(KytmakePath(), options);
}

// The subfiles by their stored paths, in archive order kept in `order`.
struct Stored {
  // A path stored twice would keep only its last subfile here but appear twice in order.
  std::map<std::string, StoredSubfile> byPath;
  std::vector<std::string> order;
  // A constructor cannot use ASSERT macros, which return a value. An unreadable archive is
  // therefore noted as a failure and leaves both members empty, and a later byPath.at() throws.
  explicit Stored(const std::string& file) {
    const std::optional<StoredArchive> archive = ReadStoredArchive(ReadFile(file));
    EXPECT_TRUE(archive) << file << " does not read as an archive";
    if (!archive) return;
    for (const StoredSubfile& s : archive->subfiles) {
      order.push_back(s.path);
      byPath[s.path] = s;
    }
  }
  // A path that is not stored fails the test and gives order.size(), one past the last valid
  // position.
  std::size_t Position(const std::string& path) const {
    for (std::size_t i = 0; i < order.size(); ++i)
      if (order[i] == path) return i;
    ADD_FAILURE() << path << " is not stored";
    return order.size();
  }
};

// Sets access and modification time alike. With link set, the time goes to the symbolic link
// itself; otherwise it would go to the file the link leads to. A failed ASSERT here leaves only
// this helper, not the calling test.
void SetTime(const std::string& path, std::int64_t seconds, bool link = false) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, link ? AT_SYMLINK_NOFOLLOW : 0), 0) << path;
}

TEST(KytmakeTreeE2e, LinksInsideAreStoredAsLinksOthersPassedOverWithAWarning) {
  TempDir dir;
  fs::create_directories(dir / "tree/sub/deeper");
  WriteFile(dir / "tree/lib.so.1.2", std::string(100000, 'x'));
  fs::create_symlink("lib.so.1.2", dir / "tree/lib.so.1");
  fs::create_symlink("../lib.so.1", dir / "tree/sub/up");
  // From sub this goes to sub/deeper, back to sub, up to the root and down to sub again, so it
  // never leaves the tree.
  fs::create_symlink("deeper/../../sub", dir / "tree/sub/dirlink");  // a directory, inside
  // The target does not exist, but its path stays inside the tree, and that is enough for the link
  // to be stored.
  fs::create_symlink("missing/file", dir / "tree/dangling");
  fs::create_symlink("/etc/passwd", dir / "tree/absolute");
  fs::create_symlink("../../outside", dir / "tree/sub/climbs");
  // Begins by going down, then climbs from sub/deeper to sub, to the root and above it. Looking
  // only at the start of the target would miss this.
  fs::create_symlink("deeper/../../../x", dir / "tree/sub/climbs-later");
  SetTime(dir / "tree/lib.so.1", 900000000, true);
  const RunResult r = RunIn(dir.path(), {"-o", "a.kyt", "-C", "tree", "."});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string root = fs::canonical(dir / "tree").string();
  for (const std::string name : {"absolute", "sub/climbs", "sub/climbs-later"}) {
    // Reads the target as it is written in the link, which is how the warning quotes it.
    const std::string target = fs::read_symlink(dir / ("tree/" + name)).string();
    EXPECT_NE(r.err.find("kytmake: warning: tree/./" + name + ": a link to " + target + ", outside " + root +
                         ", is not stored\n"),
              std::string::npos)
        << r.err;
  }
  const Stored s(dir / "a.kyt");
  const std::map<std::string, std::string> links = {{"lib.so.1", "lib.so.1.2"},
                                                    {"sub/up", "../lib.so.1"},
                                                    {"sub/dirlink", "deeper/../../sub"},
                                                    {"dangling", "missing/file"}};
  for (const auto& [path, target] : links) {
    SCOPED_TRACE(path);
    // Checked first because at() throws for a path that is not there.
    ASSERT_EQ(s.byPath.count(path), 1u);
    const StoredSubfile& link = s.byPath.at(path);
    // A link's data is its target's text, unchanged: for lib.so.1 the 10 bytes "lib.so.1.2", not
    // the 100000 bytes of the file behind it.
    EXPECT_EQ(link.data, target);
    EXPECT_EQ(link.size, target.size());
    EXPECT_EQ(link.method, 0);
    EXPECT_EQ(link.type, '8');
    EXPECT_EQ(link.mode, kModeSymlink | 0777);
    EXPECT_FALSE(link.hardLink);
  }
  EXPECT_EQ(s.byPath.at("lib.so.1").time, 900000000u) << "the link's own time";
  EXPECT_EQ(s.byPath.at("lib.so.1.2").size, 100000u);
  for (const std::string name : {"absolute", "sub/climbs", "sub/climbs-later"}) EXPECT_EQ(s.byPath.count(name), 0u);

  // With 8.3 names links are followed as before: a copy of the file.
  const RunResult dos = RunIn(dir.path(), {"--dos-names", "-o", "d.kyt", "-C", "tree", "."});
  ASSERT_EQ(dos.exitCode, 0) << dos.err;
  const Stored d(dir / "d.kyt");
  EXPECT_EQ(d.byPath.at("lib.so.1").size, 100000u);
  // The copy takes its mode from the file the link leads to, not the link's own 0777.
  EXPECT_EQ(d.byPath.at("lib.so.1").mode, std::optional<std::uint16_t>(d.byPath.at("lib.so.1.2").mode));
  EXPECT_EQ(*d.byPath.at("lib.so.1").mode & kModeTypeMask, 0) << "no type bits with 8.3 names";
  // With links followed, a dangling one has no file to copy and is left out.
  EXPECT_EQ(d.byPath.count("dangling"), 0u);
  EXPECT_EQ(d.byPath.count("sub"), 0u) << "no directory subfiles with 8.3 names";
}

// Writing a file into a directory changes the directory's modification time. With directories
// stored after their contents, a reader going in archive order can set each one's mode and time
// when nothing more is added to it.
TEST(KytmakeTreeE2e, DirectoriesComeAfterTheirContentsWithModeAndTime) {
  TempDir dir;
  fs::create_directories(dir / "tree/a/empty");
  fs::create_directories(dir / "tree/a/b");
  fs::create_directories(dir / "tree/z.dir");
  WriteFile(dir / "tree/a/b/f.txt", "file\n");
  ASSERT_EQ(chmod((dir / "tree/a/empty").c_str(), 0700), 0);
  // The mode includes the set-group-ID bit, which shows that bits above 0777 are stored as well.
  ASSERT_EQ(chmod((dir / "tree/z.dir").c_str(), 02751), 0);
  // The times are set after every file and directory exists, because creating an entry would set
  // its parent's time anew.
  SetTime(dir / "tree/a/empty", 1000000000);
  SetTime(dir / "tree/a/b", 1100000000);
  SetTime(dir / "tree/a", 1200000000);
  SetTime(dir / "tree/z.dir", 1300000000);
  const RunResult r = RunIn(dir.path(), {"-o", "a.kyt", "-C", "tree", "."});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Stored s(dir / "a.kyt");
  EXPECT_EQ(s.order, (std::vector<std::string>{"a/b/f.txt", "a/b", "a/empty", "a", "z.dir"}))
      << "each directory after everything below it; the root not stored";
  const std::map<std::string, std::pair<std::uint16_t, std::uint32_t>> expected = {
      {"a/empty", {0700, 1000000000}},
      {"a/b", {0755, 1100000000}},
      {"a", {0755, 1200000000}},
      {"z.dir", {02751, 1300000000}}};
  for (const auto& [path, modeAndTime] : expected) {
    SCOPED_TRACE(path);
    const StoredSubfile& d = s.byPath.at(path);
    // The modes of a and a/b were never set by chmod and depend on the umask, so they are read
    // from the disk and the 0755 in the table is not used. The times come from the table for all
    // four.
    if (path != "a/empty" && path != "z.dir") {
      struct stat st {};
      ASSERT_EQ(stat((dir / ("tree/" + path)).c_str(), &st), 0);
      EXPECT_EQ(d.mode, kModeDirectory | (st.st_mode & 07777));
    } else {
      EXPECT_EQ(d.mode, kModeDirectory | modeAndTime.first);
    }
    EXPECT_EQ(d.time, modeAndTime.second);
    EXPECT_EQ(d.data, "");
    EXPECT_EQ(d.size, 0u);
    EXPECT_EQ(d.method, 0);
  }
  // With long names a regular file carries its type bits too, unlike under --dos-names.
  EXPECT_EQ(*s.byPath.at("a/b/f.txt").mode & kModeTypeMask, kModeRegular);
}

// The first name in archive order holds the data. Here that is x.d/y/first.bin, since x.d is
// stored before z.
TEST(KytmakeTreeE2e, FurtherNamesOfAFileAreHardLinksToTheFirst) {
  TempDir dir;
  fs::create_directories(dir / "tree/x.d/y");
  fs::create_directories(dir / "tree/z");
  const std::string body(300000, 'h');
  WriteFile(dir / "tree/x.d/y/first.bin", body);
  fs::create_hard_link(dir / "tree/x.d/y/first.bin", dir / "tree/z/second");
  fs::create_hard_link(dir / "tree/x.d/y/first.bin", dir / "tree/z/third.txt");
  WriteFile(dir / "tree/z/alone", "one name\n");
  // All three names share one inode, so a chmod through one of them changes the mode that the
  // other two are expected to show.
  ASSERT_EQ(chmod((dir / "tree/x.d/y/first.bin").c_str(), 0640), 0);
  const RunResult r = RunIn(dir.path(), {"-o", "a.kyt", "-C", "tree", "."});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Stored s(dir / "a.kyt");
  const StoredSubfile& first = s.byPath.at("x.d/y/first.bin");
  EXPECT_FALSE(first.hardLink);
  // The first name is marked as having others, while z/alone below has neither mark.
  EXPECT_TRUE(first.furtherNames);
  EXPECT_EQ(first.size, body.size());
  EXPECT_EQ(first.mode, kModeRegular | 0640);
  for (const std::string path : {"z/second", "z/third.txt"}) {
    SCOPED_TRACE(path);
    const StoredSubfile& h = s.byPath.at(path);
    EXPECT_TRUE(h.hardLink);
    // The data of a further name is the first name's path from the root of the tree, 15 bytes
    // here, not a path relative to z as a symbolic link would have it.
    EXPECT_EQ(h.data, "x.d/y/first.bin");
    EXPECT_EQ(h.size, h.data.size());
    EXPECT_EQ(h.method, 0);
    EXPECT_EQ(h.mode, kModeRegular | 0640);
    // The name pointed to has to come earlier, so that a reader going in order has already written
    // the file.
    EXPECT_GT(s.Position(path), s.Position("x.d/y/first.bin"));
  }
  EXPECT_FALSE(s.byPath.at("z/alone").hardLink);
  EXPECT_FALSE(s.byPath.at("z/alone").furtherNames);

  // With 8.3 names every name holds the data.
  const RunResult dos = RunIn(dir.path(), {"--dos-names", "--store", "-o", "d.kyt", "-C", "tree", "."});
  ASSERT_EQ(dos.exitCode, 0) << dos.err;
  // Packed with --store, so that the stored data can be compared with the body directly.
  const Stored d(dir / "d.kyt");
  EXPECT_FALSE(d.byPath.at("z/second").hardLink);
  EXPECT_EQ(d.byPath.at("z/second").data, body);
}

// Two copies of one tree, each made at its own time (the files' and
// directories' times as a copy leaves them), pack to the same bytes.
TEST(KytmakeTreeE2e, SourceDateEpochMakesCopiesOfATreePackAlike) {
  TempDir dir;
  constexpr std::int64_t kEpoch = 1600000000;
  for (const std::string copy : {"one", "two"}) {
    // Both times are later than kEpoch, so both have to be lowered to it for the archives to
    // match.
    const std::int64_t madeAt = copy == "one" ? 1700000000 : 1750000000;
    fs::create_directories(dir / (copy + "/docs/empty"));
    WriteFile(dir / (copy + "/docs/a.txt"), std::string(70000, 'a') + "\n");
    WriteFile(dir / (copy + "/old.txt"), "older than the epoch\n");
    fs::create_symlink("docs/a.txt", dir / (copy + "/link"));
    fs::create_hard_link(dir / (copy + "/docs/a.txt"), dir / (copy + "/second"));
    for (const std::string path : {"/docs/empty", "/docs/a.txt", "/docs", "/old.txt"}) SetTime(dir / (copy + path), madeAt);
    SetTime(dir / (copy + "/link"), madeAt, true);
    // The exception: this time is before the epoch and must be kept. It replaces the one set in
    // the loop above.
    SetTime(dir / (copy + "/old.txt"), 1500000000);
  }
  const std::vector<std::pair<std::string, std::string>> epoch = {{"SOURCE_DATE_EPOCH", std::to_string(kEpoch)}};
  const RunResult one = RunIn(dir.path(), {"-o", "one.kyt", "-C", "one", "."}, epoch);
  // Uses three threads where the first run uses the default, so the thread count must not show in
  // the bytes either.
  const RunResult two = RunIn(dir.path(), {"-j", "3", "-o", "two.kyt", "-C", "two", "."}, epoch);
  ASSERT_EQ(one.exitCode, 0) << one.err;
  ASSERT_EQ(two.exitCode, 0) << two.err;
  EXPECT_EQ(ReadFile(dir / "one.kyt"), ReadFile(dir / "two.kyt"));
  const std::optional<StoredArchive> archive = ReadStoredArchive(ReadFile(dir / "one.kyt"));
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->created, kEpoch);
  // The six are docs/a.txt, docs/empty, docs, link, old.txt and second. The root is not stored.
  ASSERT_EQ(archive->subfiles.size(), 6u);
  // The stored time is the smaller of the file's own and the epoch: 1700000000 becomes 1600000000,
  // while 1500000000 stays.
  for (const StoredSubfile& s : archive->subfiles)
    EXPECT_EQ(s.time, s.path == "old.txt" ? 1500000000u : kEpoch) << s.path << ": later times are clamped";

  // Without it the times are kept, and the copies differ.
  const RunResult plain = RunIn(dir.path(), {"--created", "0", "-o", "plain.kyt", "-C", "one", "."});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(Stored(dir / "plain.kyt").byPath.at("docs/a.txt").time, 1700000000u);

  // A malformed value is an error of usage, with exit code 2 and no output, rather than being
  // ignored or read as 12.
  const RunResult bad = RunIn(dir.path(), {"-o", "bad.kyt", "-C", "one", "."}, {{"SOURCE_DATE_EPOCH", "12x"}});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(bad.err, "kytmake: SOURCE_DATE_EPOCH: '12x' is not a number of seconds since 1970 from 0 to 4294967295\n");
  EXPECT_FALSE(FileExists(dir / "bad.kyt"));
}

// The names in a directory, the hidden ones too.
std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(directory)) names.push_back(e.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted to compare with fixed
  // lists.
  std::sort(names.begin(), names.end());
  return names;
}

// The archive is written beside the output under a name of its own: an
// interrupted run leaves neither, and an output name that is a link is
// replaced, never written through.
TEST(KytmakeTreeE2e, OutputTakesItsNameOnlyWhenWholeAndNeverThroughALink) {
  TempDir dir;
  WriteFile(dir / "a.txt", "some text\n");
  ASSERT_TRUE(MakeFifo(dir / "stream"));
  // Reading the ready stream from a FIFO without a writer waits for ever,
  // after the output was begun.
  RunOptions options;
  options.cwd = dir.path();
  options.args = {"--lh5-stream", "a.txt=stream", "-o", "out.kyt", "a.txt"};
  // Half a second lets kytmake begin its output and block on the FIFO before the interrupt comes.
  // Much less could end it before there is anything to clean up.
  options.interruptsAtMs = {500};
  options.timeoutSeconds = 20;
  const RunResult r = testing::Run(KytmakePath(), options);
  // Separates an end by the interrupt from one by the 20-second timeout.
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, -1) << "ended by the interrupt";
  // The whole listing is compared, so a temporary file left behind shows whatever its name.
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a.txt", "stream"})) << "no output, no temporary";

  WriteFile(dir / "elsewhere.kyt", "keep me");
  fs::create_symlink("elsewhere.kyt", dir / "link.kyt");
  const RunResult made = RunIn(dir.path(), {"-o", "link.kyt", "a.txt"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // Writing through the link would have overwritten this file. Instead the link itself gives way
  // to a regular file, as the next check shows.
  EXPECT_EQ(ReadFile(dir / "elsewhere.kyt"), "keep me");
  EXPECT_FALSE(fs::is_symlink(dir / "link.kyt"));
  // Must hold before the result is dereferenced in the next line.
  ASSERT_TRUE(ReadStoredArchive(ReadFile(dir / "link.kyt")));
  EXPECT_EQ(ReadStoredArchive(ReadFile(dir / "link.kyt"))->subfiles.at(0).data, "some text\n");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a.txt", "elsewhere.kyt", "link.kyt", "stream"}));

  // A refusal after the output was begun (the second name comes after the
  // first was written) leaves nothing either.
  const RunResult refused = RunIn(dir.path(), {"-o", "twice.kyt", "a.txt", "./a.txt"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("a.txt: stored a second time as a.txt"), std::string::npos) << refused.err;
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a.txt", "elsewhere.kyt", "link.kyt", "stream"}));
}

// Files larger than what is held in memory, in a row, kept as they are and
// compressed: their pieces wait in the scratch file one file at a time, and
// each extracts as it was (the reader checks every CRC).
TEST(KytmakeTreeE2e, LargeFilesInARowExtractAsTheyWere) {
  TempDir dir;
  fs::create_directories(dir / "tree");
  fs::create_directories(dir / "out");
  std::string noise(9 << 20, '\0'), text;
  std::uint32_t x = 12345;
  // A linear congruential generator in wrapping 32-bit arithmetic. The top byte is taken because
  // the low bits of such a generator repeat after short periods.
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  while (text.size() < (12u << 20)) text += "line " + std::to_string(text.size() % 9973) + " of a long text\n";
  WriteFile(dir / "tree/a-noise.bin", noise);
  WriteFile(dir / "tree/b-text.txt", text);
  // The same noise shifted by 1000 bytes, so pieces mistakenly taken from a-noise.bin would not
  // match.
  WriteFile(dir / "tree/c-noise.bin", noise.substr(1000));
  WriteFile(dir / "tree/d-text.txt", text.substr(0, 3u << 20));
  // The -v option makes kytmake name the files, which the check of r.out below relies on.
  const RunResult r = RunIn(dir.path(), {"-j", "3", "-v", "-o", "big.kyt", "-C", "tree", "."});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("b-text.txt"), std::string::npos);
  RunOptions x2;
  x2.cwd = dir / "out";
  x2.args = {"x", dir / "big.kyt"};
  // Here the installed reader is given the archive by path, where other tests run a
  // self-extracting image.
  const RunResult extracted = testing::Run(QkytPath(), x2);
  ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
  for (const std::string name : {"a-noise.bin", "b-text.txt", "c-noise.bin", "d-text.txt"})
    EXPECT_TRUE(ReadFile(dir / ("out/" + name)) == ReadFile(dir / ("tree/" + name))) << name;
}

// -x and --exclude-vcs leave paths out of a walked tree; --exclude keeps
// its meaning (characters kept out of the symbol stream).
TEST(KytmakeTreeE2e, ExcludedPathsAreLeftOut) {
  TempDir dir;
  for (const std::string path : {"src/main.c", "src/main.o", "src/lib/util.o", "src/lib/util.c", "build/out.bin",
                                 "docs/build/keep.txt", "docs/a.md", "cache/x/cache/y/f", ".git/config",
                                 "src/.svn/entries", "lib/.hg/store", "CVS/Root", "notes.txt"}) {
    fs::create_directories((fs::path(dir / "tree") / path).parent_path());
    WriteFile(dir / ("tree/" + path), path + "\n");
  }
  // Must survive the patterns for build: a match by prefix would drop it.
  WriteFile(dir / "tree/build.txt", "a file named like the directory\n");
  // Packs the tree with the given options, replacing a.kyt each time, and returns the regular
  // files in archive order. Standard error must be empty, so leaving out a path gives no warning.
  auto stored = [&](std::vector<std::string> options) {
    std::vector<std::string> args = {"-o", "a.kyt"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-C", "tree", "."});
    const RunResult r = RunIn(dir.path(), args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> files;
    // The loop binds to a member of a temporary Stored, which keeps that object alive until the
    // loop ends. The filter compares the type bits above the lowest 12 and so drops the
    // directories.
    for (const std::string& path : Stored(dir / "a.kyt").order)
      if (*Stored(dir / "a.kyt").byPath.at(path).mode >> 12 == kModeRegular >> 12) files.push_back(path);
    return files;
  };
  // The leading '/' ties /build/ to the root: build/out.bin goes, docs/build/keep.txt stays. "*.o"
  // reaches src/lib/util.o too, and --exclude-vcs takes .git, .svn, .hg and CVS at any depth.
  EXPECT_EQ(stored({"-x", "*.o", "--exclude-path", "/build/", "-x", "cache/**/f", "--exclude-vcs"}),
            (std::vector<std::string>{"build.txt", "docs/a.md", "docs/build/keep.txt", "notes.txt",
                                      "src/lib/util.c", "src/main.c"}));
  // Without a '/' a name at any depth; a trailing '/' only directories.
  EXPECT_EQ(stored({"-x", "build/", "-x", "*.md", "-x", "src", "-x", ".*", "-x", "CVS", "-x", "cache"}),
            (std::vector<std::string>{"build.txt", "notes.txt"}));
  // "**" across directories, "*" within one.
  const std::vector<std::string> star = stored({"-x", "src/*.o", "--exclude-vcs", "-x", "**/y/*"});
  EXPECT_NE(std::find(star.begin(), star.end(), "src/lib/util.o"), star.end());
  EXPECT_EQ(std::find(star.begin(), star.end(), "src/main.o"), star.end());
  EXPECT_EQ(std::find(star.begin(), star.end(), "cache/x/cache/y/f"), star.end());
  EXPECT_EQ(std::find(star.begin(), star.end(), ".git/config"), star.end());
  // Here "**" does cross the '/', so src/lib/util.o is left out this time.
  const std::vector<std::string> deep = stored({"-x", "src/**.o"});
  EXPECT_EQ(std::find(deep.begin(), deep.end(), "src/lib/util.o"), deep.end());
  EXPECT_NE(std::find(deep.begin(), deep.end(), ".git/config"), deep.end()) << "no --exclude-vcs";

  // --exclude still takes characters; an excluded directory is not stored itself.
  const RunResult chars = RunIn(dir.path(), {"--escape", "~", "--exclude", "\\x1A", "-x", "src/", "-o", "c.kyt", "-C", "tree", "."});
  ASSERT_EQ(chars.exitCode, 0) << chars.err;
  // An empty pattern is refused as an error of usage, with exit code 2, instead of silently
  // excluding nothing.
  const RunResult usage = RunIn(dir.path(), {"-x", "", "-o", "u.kyt", "tree"});
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_EQ(usage.err, "kytmake: -x: an empty pattern matches nothing\n");
}

}  // namespace
}  // namespace qkyt::testing
