// kytmake's edges end to end: a missing -C directory, --sfx images that are
// no qkyt program, symbolic links in and out of the tree, times beyond 32
// bits, its own version, and the escape byte 0.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/version.h"
#include "tests/support/run_binary.h"

namespace qkyt::testing {
namespace {

namespace fs = std::filesystem;

// The program runs with cwd as its working directory, so relative names in args such as ok.txt or
// out.kyt resolve inside the test's own temporary directory. It serves both for kytmake and for
// the self-extracting images that kytmake wrote.
RunResult RunIn(const std::string& program, const std::string& cwd, std::vector<std::string> args) {
  RunOptions options;
  options.args = std::move(args);
  options.cwd = cwd;
  return Run(program, options);
}

// 64 bytes of an ELF header of the given type (64-bit little-endian unless
// told), no program headers, entry point 0.
std::string ElfHeader(int type, char elfClass = 2, char byteOrder = 1) {
  std::string h(64, '\0');
  h[0] = 0x7F, h[1] = 'E', h[2] = 'L', h[3] = 'F', h[4] = elfClass, h[5] = byteOrder, h[6] = 1;
  // The type is a two-byte field at offsets 16 and 17. Little-endian puts its low byte first,
  // big-endian last, so ElfHeader(2, 2, 2) sets byte 17 and still reads as type 2.
  h[byteOrder == 2 ? 17 : 16] = static_cast<char>(type);
  return h + std::string(64, 'x');
}

// The cases run one after another in one directory and each must end with exit code 1 and no
// out.kyt, so a case that did write the file would make the later ones fail too.
TEST(KytmakeEdgesE2e, RefusesAMissingDirectoryAndImagesThatAreNoQkytProgram) {
  TempDir dir;
  // Serves twice: as a good input for the --sfx cases, so that only the image can be at fault, and
  // as the plain file given to -C.
  WriteFile(dir / "ok.txt", "fine\r\n");
  WriteFile(dir / "notes.txt", "just some text\n");
  WriteFile(dir / "script", "#!/bin/sh\necho hello\n");
  // In ELF, type 3 is a shared object, 1 a relocatable object and 2 an executable.
  // Position-independent programs have type 3 as well, but this header names no program headers
  // and no entry point.
  WriteFile(dir / "lib.so", ElfHeader(3));
  WriteFile(dir / "obj.o", ElfHeader(1));
  // This file and the next have the executable type, so their class or byte order is what has to
  // get them refused.
  WriteFile(dir / "prog32", ElfHeader(2, 1, 1));
  WriteFile(dir / "prog64be", ElfHeader(2, 2, 2));
  fs::create_directories(dir / "adir");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"-C", "/nonexistent", "out.kyt", "."}, "/nonexistent: no such directory (given with -C)"},
      {{"-C", "ok.txt", "out.kyt", "."}, "ok.txt: not a directory (given with -C)"},
      {{"--sfx", "notes.txt", "out.kyt", "ok.txt"}, "notes.txt: a text file, not the qkyt program"},
      {{"--sfx", "script", "out.kyt", "ok.txt"}, "script: a script, not the qkyt program"},
      {{"--sfx", "lib.so", "out.kyt", "ok.txt"}, "lib.so: an ELF shared library, not the qkyt program"},
      {{"--sfx", "obj.o", "out.kyt", "ok.txt"}, "obj.o: an ELF object file, not the qkyt program"},
      {{"--sfx", "adir", "out.kyt", "ok.txt"}, "adir: is a directory, not the qkyt program"},
      {{"--sfx", "prog32", "out.kyt", "ok.txt"}, "prog32: an ELF file of another machine class"},
      {{"--sfx", "prog64be", "out.kyt", "ok.txt"}, "prog64be: an ELF file of another machine class"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const RunResult r = RunIn(KytmakePath(), dir.path(), c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("kytmake: " + c.message), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(dir / "out.kyt")) << "nothing is written";
  }
}

// With 8.3 names links are not kept as links (see kytmake_tree_e2e_test).
TEST(KytmakeEdgesE2e, LinksAreFollowedOnlyToFilesInsideTheTree) {
  // Of the four links, near.txt and round.txt end at a file inside the tree, far.txt at one
  // outside, and dirlink at a directory. What counts is where a link ends, not the way its target
  // is written.
  TempDir dir;
  fs::create_directories(dir / "tree/sub");
  fs::create_directories(dir / "out");
  WriteFile(dir / "secret.txt", "outside the tree\r\n");
  WriteFile(dir / "tree/sub/real.txt", "inside the tree\r\n");
  fs::create_symlink("sub/real.txt", dir / "tree/near.txt");
  fs::create_symlink(dir / "secret.txt", dir / "tree/far.txt");
  fs::create_symlink("../tree/sub/real.txt", dir / "tree/round.txt");  // leaves and comes back
  fs::create_symlink("sub", dir / "tree/dirlink");
  const RunResult r =
      RunIn(KytmakePath(), dir.path(), {"--dos-names", "--sfx", QkytPath(), "-o", "sfx", "-C", "tree", "--list", "."});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The warning names the resolved directory, so the expectation has to be canonical too: the
  // temporary directory may itself be reached through a link.
  EXPECT_NE(r.err.find("far.txt: a link to a file outside " + fs::canonical(dir / "tree").string() +
                       " is not followed"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("dirlink: a link to a directory is not followed"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("far.txt"), std::string::npos) << r.out;
  // The three are near.txt, round.txt and sub/real.txt. Had dirlink been followed, real.txt would
  // be counted once more.
  EXPECT_NE(r.out.find("3 subfiles"), std::string::npos) << r.out;
  // The image is itself the program: it is started from the empty out directory with the command X
  // and unpacks there, under the upper-case names that --dos-names gave.
  const RunResult x = RunIn(dir / "sfx", dir / "out", {"X"});
  ASSERT_EQ(x.exitCode, 0) << x.err;
  EXPECT_EQ(ReadFile(dir / "out/NEAR.TXT"), "inside the tree\r\n");
  EXPECT_EQ(ReadFile(dir / "out/ROUND.TXT"), "inside the tree\r\n");
  EXPECT_FALSE(FileExists(dir / "out/FAR.TXT"));
}

TEST(KytmakeEdgesE2e, TimesOutside32BitsWarnAndAreStoredAtTheLimit) {
  TempDir dir;
  WriteFile(dir / "future.txt", "later\r\n");
  WriteFile(dir / "past.txt", "earlier\r\n");
  // The first element is the access time, the second the modification time. The largest unsigned
  // 32-bit second is 4294967295, so 4294967296 + 1000 lies 1001 seconds past it, and -1000 lies
  // before 1970.
  const timespec future[2] = {{0, 0}, {4294967296LL + 1000, 0}};
  const timespec past[2] = {{0, 0}, {-1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "future.txt").c_str(), future, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "past.txt").c_str(), past, 0), 0);
  fs::create_directories(dir / "out");
  const RunResult r =
      RunIn(KytmakePath(), dir.path(), {"--sfx", QkytPath(), "-o", "sfx", "future.txt", "past.txt"});
  // Both times only cause warnings; the archive is still made and the exit code stays 0.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("future.txt: its modification time is beyond what 32 bits hold; stored as 2106-02-07"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("past.txt: its modification time is before 1970"), std::string::npos) << r.err;
  const RunResult x = RunIn(dir / "sfx", dir / "out", {"X"});
  ASSERT_EQ(x.exitCode, 0) << x.err;
  // Only the future time is followed through to the extracted file; the past one is checked by its
  // warning alone.
  struct stat st {};
  ASSERT_EQ(stat((dir / "out/future.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 4294967295LL) << "the last second 32 bits hold";
}

// The default number of threads follows the processors the process may run
// on (taskset, a container's cpuset), not the machine's.
TEST(KytmakeEdgesE2e, DefaultJobsCountTheAffinityMask) {
  TempDir dir;
  WriteFile(dir / "ok.txt", "fine\r\n");
  // Processors this test may run on, for masks of one and two of them.
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<std::string> cpus;
  // Takes the lowest two processors allowed, so a mask of 2, 5 and 7 gives "2" and "5". Asking
  // taskset for a processor outside the mask could fail in a container.
  for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; ++c)
    if (CPU_ISSET(c, &allowed)) cpus.push_back(std::to_string(c));
  ASSERT_FALSE(cpus.empty());
  const std::string one = cpus[0];
  struct Case {
    std::vector<std::string> args;
    std::string shown;
  };
  // The third case shows that an explicit -j 3 wins over a mask of one processor.
  std::vector<Case> cases = {
      {{"taskset", "-c", one, KytmakePath(), "--help"}, "kytmake may run on, here 1);"},
      {{"taskset", "-c", one, KytmakePath(), "-v", "out.kyt", "ok.txt"}, "(compressed on 1 thread)\n"},
      {{"taskset", "-c", one, KytmakePath(), "-v", "-j", "3", "out.kyt", "ok.txt"}, "(compressed on 3 threads)\n"},
  };
  // On a single processor the cases for a mask of two are left out and the rest still run.
  if (cpus.size() == 2) {
    const std::string two = cpus[0] + "," + cpus[1];
    cases.push_back({{"taskset", "-c", two, KytmakePath(), "-v", "out.kyt", "ok.txt"}, "(compressed on 2 threads)\n"});
    cases.push_back({{"taskset", "-c", two, KytmakePath(), "--help"}, "kytmake may run on, here 2);"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    // The shell finds taskset through PATH. The word "sh" becomes $0 and the rest "$@", which
    // keeps each argument whole, and exec makes the exit code that of the command itself.
    std::vector<std::string> args = {"-c", "exec \"$@\"", "sh"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = RunIn("/bin/sh", dir.path(), args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
  }
}

TEST(KytmakeEdgesE2e, VersionIsKytmakesOwn) {
  TempDir dir;
  const RunResult r = RunIn(KytmakePath(), dir.path(), {"--version"});
  EXPECT_EQ(r.exitCode, 0);
  // The output is compared whole, so any further line or text around the version fails the test.
  EXPECT_EQ(r.out, std::string("kytmake ") + kReleaseVersion + "\n");
  EXPECT_FALSE(FileExists(dir / "135"));
}

// Guards the escape byte 0: kytmake writes such archives on request and the
// reader must open them.
TEST(KytmakeEdgesE2e, AnArchiveWithEscapeByteZeroOpensAndExtracts) {
  TempDir dir;
  fs::create_directories(dir / "out");
  // All 256 byte values, written twice, so the file contains the escape byte 0 and the excluded
  // 0x1A as ordinary data.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  WriteFile(dir / "all.bin", all + all);
  WriteFile(dir / "plain.txt", "text\r\n");
  const RunResult made = RunIn(KytmakePath(), dir.path(),
                               {"--escape", "0x00", "--exclude", "\\x1A", "--store", "--sfx", QkytPath(), "-o",
                                "sfx", "all.bin", "plain.txt"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const RunResult x = RunIn(dir / "sfx", dir / "out", {"X"});
  ASSERT_EQ(x.exitCode, 0) << x.out << x.err;
  // Compared inside EXPECT_TRUE so that a failure does not print the binary contents.
  EXPECT_TRUE(ReadFile(dir / "out/all.bin") == all + all);
  EXPECT_EQ(ReadFile(dir / "out/plain.txt"), "text\r\n");
}

}  // namespace
}  // namespace qkyt::testing
