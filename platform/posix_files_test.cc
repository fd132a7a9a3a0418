#include "platform/posix_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos_path.h"
#include "platform/worker_thread.h"

namespace qkyt::platform {
namespace {

class PosixFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array; afterwards it holds the
    // real directory name.
    char tmpl[] = "/tmp/qkyt-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    dos_ = DosFormOf(dir_);
  }
  void TearDown() override {
    // OpenPrinter prefers this variable to a spooler, so a value left behind would keep later
    // tests from reaching lpr.
    unsetenv("QKYT_PRINTER");
    // Write permission is restored first, because entries cannot be removed from a directory that
    // lacks it.
    std::string cmd = "chmod -R u+w '" + dir_ + "'; rm -rf '" + dir_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string Dos(const std::string& rest) const { return dos_ + "\\" + rest; }
  std::string Host(const std::string& rest) const { return dir_ + "/" + rest; }
  // A file that cannot be opened yields an empty string, the same as an empty file.
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  long WriteText(Handle h, const std::string& s) {
    return fs_.Write(h, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  }

  std::string dir_, dos_;
  PosixFileSystem fs_;
};

TEST_F(PosixFilesTest, CreateWriteReadSeekTellLength) {
  const Handle w = fs_.Create(Dos("OUT.TXT"));
  ASSERT_NE(w, kNoHandle);
  EXPECT_EQ(WriteText(w, "hello, world"), 12);
  EXPECT_EQ(fs_.Tell(w), 12);
  EXPECT_EQ(fs_.Length(w), 12);
  EXPECT_TRUE(fs_.Close(w));
  EXPECT_EQ(Slurp(Host("OUT.TXT")), "hello, world");  // created under the name given

  const Handle r = fs_.OpenRead(Dos("out.txt"));
  ASSERT_NE(r, kNoHandle);
  std::uint8_t buf[64];
  // Offset 7 skips "hello, ", leaving 12 - 7 = 5 bytes. Read asks the host again until the buffer
  // is full or the file ends, so it returns 5 of the 64 asked and then 0.
  EXPECT_EQ(fs_.Seek(r, 7), 7);
  EXPECT_EQ(fs_.Read(r, buf, sizeof buf), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), "world");
  EXPECT_EQ(fs_.Read(r, buf, sizeof buf), 0);
  EXPECT_TRUE(fs_.Close(r));

  // Create truncates.
  const Handle again = fs_.Create(Dos("OUT.TXT"));
  ASSERT_NE(again, kNoHandle);
  EXPECT_TRUE(fs_.Close(again));
  EXPECT_EQ(Slurp(Host("OUT.TXT")), "");
}

TEST_F(PosixFilesTest, FailuresAreReportedWithTheHostError) {
  EXPECT_EQ(fs_.OpenRead(Dos("MISSING")), kNoHandle);
  EXPECT_EQ(fs_.LastError(), ENOENT);
  EXPECT_EQ(fs_.Create(Dos("NODIR\\F")), kNoHandle);
  EXPECT_EQ(fs_.LastError(), ENOENT);
  ASSERT_TRUE(fs_.MakeDirectory(Dos("SUB")));
  // The host lets a directory be opened for reading; the refusal comes from the fstat check that
  // OpenRead makes on the new descriptor.
  EXPECT_EQ(fs_.OpenRead(Dos("SUB")), kNoHandle);  // a directory is no file to read
  EXPECT_FALSE(fs_.MakeDirectory(Dos("SUB")));
  EXPECT_EQ(fs_.LastError(), EEXIST);
  EXPECT_FALSE(fs_.Remove(Dos("MISSING")));
}

TEST_F(PosixFilesTest, ProbeKindsAndReadOnlyFiles) {
  // The mixed case matters: DOS paths find this directory as SUB or sub, while the Host paths
  // below must spell it Sub.
  ASSERT_TRUE(fs_.MakeDirectory(Dos("Sub")));
  EXPECT_EQ(fs_.Probe(Dos("SUB")), FileKind::Directory);
  EXPECT_EQ(fs_.Probe(Dos("NONE")), FileKind::Missing);
  const Handle h = fs_.Create(Dos("SUB\\RO.TXT"));
  ASSERT_NE(h, kNoHandle);
  WriteText(h, "keep");
  fs_.Close(h);
  EXPECT_EQ(fs_.Probe(Dos("SUB\\RO.TXT")), FileKind::File);
  // IsReadOnly tests the owner's write bit before it asks access, which root would pass, so mode
  // 0444 counts as read-only for root too.
  ASSERT_EQ(chmod(Host("Sub/RO.TXT").c_str(), 0444), 0);
  EXPECT_EQ(fs_.Probe(Dos("sub\\ro.txt")), FileKind::ReadOnlyFile);
  // A read-only file is not replaced, even when the host would allow it.
  EXPECT_EQ(fs_.Create(Dos("SUB\\RO.TXT")), kNoHandle);
  EXPECT_EQ(fs_.LastError(), EACCES);
  // The text survives because Create refuses before its open with O_TRUNC.
  EXPECT_EQ(Slurp(Host("Sub/RO.TXT")), "keep");
}

TEST_F(PosixFilesTest, RemoveAndSetTime) {
  const Handle h = fs_.Create(Dos("T.DAT"));
  ASSERT_NE(h, kNoHandle);
  fs_.Close(h);
  ASSERT_TRUE(fs_.SetTime(Dos("t.dat"), 773881651u));
  struct stat st {};
  ASSERT_EQ(stat(Host("T.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 773881651);
  ASSERT_TRUE(fs_.Remove(Dos("T.DAT")));
  EXPECT_EQ(fs_.Probe(Dos("T.DAT")), FileKind::Missing);
}

// The time of a file the program writes goes through its handle after the
// last write, and stays after the close; a handle that did not create the
// name, or one read from, is left to SetTime.
TEST_F(PosixFilesTest, TheTimeOfAWrittenFileGoesThroughItsHandle) {
  Handle h = fs_.Create(Dos("W.DAT"));
  ASSERT_NE(h, kNoHandle);
  ASSERT_EQ(WriteText(h, "data"), 4);
  EXPECT_FALSE(fs_.SetOpenTime(h, Dos("OTHER.DAT"), 773881651u));
  ASSERT_TRUE(fs_.SetOpenTime(h, Dos("W.DAT"), 773881651u));
  ASSERT_TRUE(fs_.Close(h));
  struct stat st {};
  ASSERT_EQ(stat(Host("W.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 773881651);
  EXPECT_EQ(Slurp(Host("W.DAT")), "data");
  h = fs_.OpenRead(Dos("W.DAT"));
  ASSERT_NE(h, kNoHandle);
  EXPECT_FALSE(fs_.SetOpenTime(h, Dos("W.DAT"), 1u));
  fs_.Close(h);
  ASSERT_EQ(stat(Host("W.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 773881651);
}

// Large writes go on behind the caller: every byte lands, in order, before
// any other service (the length, the time set through the handle, the
// close), and the time is not changed by a write that lands after it.
TEST_F(PosixFilesTest, WritesBehindTheCallerLandBeforeTheNextService) {
  std::vector<std::uint8_t> block(kWriteBehindBytes * 2);
  std::string expected;
  const Handle h = fs_.Create(Dos("BIG.DAT"));
  ASSERT_NE(h, kNoHandle);
  EXPECT_EQ(WriteText(h, "head"), 4);  // a small write goes at once
  expected += "head";
  for (int i = 0; i < 5; ++i) {
    for (std::size_t k = 0; k < block.size(); ++k) block[k] = static_cast<std::uint8_t>(k * 7 + i);
    ASSERT_EQ(fs_.Write(h, block.data(), block.size()), static_cast<long>(block.size()));
    expected.append(block.begin(), block.end());
    if (i == 2) {
      EXPECT_EQ(fs_.Length(h), static_cast<std::int64_t>(expected.size()));
    }
  }
  ASSERT_TRUE(fs_.SetOpenTime(h, Dos("BIG.DAT"), 773881651u));
  EXPECT_TRUE(fs_.WritesDone(h));
  ASSERT_TRUE(fs_.Close(h));
  struct stat st {};
  ASSERT_EQ(stat(Host("BIG.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 773881651);
  EXPECT_EQ(Slurp(Host("BIG.DAT")), expected);
}

// A write behind the caller that fails (here: the file size limit) is told
// once, by a later write of that file (within two batches) or by
// WritesDone, with the host's error; the writes after it are not carried
// out.
TEST_F(PosixFilesTest, AFailedWriteBehindIsToldByTheNextWriteOrTheFlush) {
  if (!SeveralProcessors()) GTEST_SKIP() << "one processor: every write is made at once";
  for (const bool byFlush : {false, true}) {
    SCOPED_TRACE(byFlush ? "told by WritesDone" : "told by the next write");
    const std::string name = byFlush ? "F.DAT" : "W.DAT";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // In the child: 1.5 blocks fit under the limit.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{kWriteBehindBytes * 3, kWriteBehindBytes * 3};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
      PosixFileSystem fs;
      std::vector<std::uint8_t> block(kWriteBehindBytes * 2, 'x');
      const Handle h = fs.Create(Dos(name));
      if (h == kNoHandle) _exit(11);
      if (fs.Write(h, block.data(), block.size()) != static_cast<long>(block.size())) _exit(12);
      if (fs.Write(h, block.data(), block.size()) != static_cast<long>(block.size())) _exit(13);
      if (byFlush) {
        if (fs.WritesDone(h) || fs.LastError() != EFBIG) _exit(14);
      } else {
        // Told within two batches.
        const std::size_t most = 2 * kWriteBehindBatch / block.size() + 1;
        std::size_t k = 0;
        while (k < most && fs.Write(h, block.data(), block.size()) == static_cast<long>(block.size())) ++k;
        if (k == most || fs.LastError() != EFBIG) _exit(15);
      }
      if (!fs.WritesDone(h)) _exit(16);  // told once
      if (!fs.Close(h)) _exit(17);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st {};
    ASSERT_EQ(stat(Host(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>(kWriteBehindBytes * 3));
  }
}

// Regression: the write-behind thread took every signal blocked, so a
// write of it past the file size limit failed with EFBIG where a write made
// on the main thread ends the program by SIGXFSZ. Both end it now.
// Runs body in a child process under the file size limit (signals as by
// default, no core file) and returns its wait status; a body that returns
// exits with 0, which the limit should have prevented.
int StatusUnderSizeLimit(rlim_t bytes, const std::function<void()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    signal(SIGXFSZ, SIG_DFL);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const rlimit limit{bytes, bytes};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    body();
    _exit(0);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child ? status : -1;
}

TEST_F(PosixFilesTest, AWritePastTheFileSizeLimitEndsTheProgramOnEitherThread) {
  const int status = StatusUnderSizeLimit(kWriteBehindBytes * 3, [this] {
    PosixFileSystem fs;
    std::vector<std::uint8_t> block(kWriteBehindBytes * 2, 'x');
    const Handle h = fs.Create(Dos("L.DAT"));
    if (h == kNoHandle) _exit(11);
    for (std::size_t written = 0; written <= 2 * kWriteBehindBatch; written += block.size())
      fs.Write(h, block.data(), block.size());
    fs.WritesDone(h);
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
}

// A small file is written under its name in one call when it is closed; a
// size limit that call passes still ends the program, and the name goes
// first: nothing less than the whole file is ever under it.
TEST_F(PosixFilesTest, AHeldFilePastTheFileSizeLimitEndsTheProgramAndLeavesNoName) {
  const int status = StatusUnderSizeLimit(kHeldBytes / 4, [this] {
    PosixFileSystem fs;
    std::vector<std::uint8_t> block(kHeldBytes / 2, 'x');
    const Handle h = fs.Create(Dos("S.DAT"));
    if (h == kNoHandle) _exit(11);
    if (fs.Write(h, block.data(), block.size()) != static_cast<long>(block.size())) _exit(12);
    fs.Close(h);
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_NE(access((dir_ + "/S.DAT").c_str(), F_OK), 0);
}

// Guards against a DELETE answer or the close time after printing (or after
// a Rename answer of "prn") reaching a file called PRN in the current directory.
TEST_F(PosixFilesTest, ThePrinterNameNeverRemovesOrRetimesAFile) {
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  // A bare "PRN" would resolve against the current directory, so the test moves to where its own
  // file of that name lies, and goes back at the end.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  { std::ofstream("PRN") << "keep"; }
  struct stat before {};
  ASSERT_EQ(stat("PRN", &before), 0);
  for (const char* name : {"PRN", "prn", "PRN:"}) {
    EXPECT_FALSE(fs_.Remove(name)) << name;
    EXPECT_FALSE(fs_.SetTime(name, 773881651u)) << name;
  }
  struct stat after {};
  EXPECT_EQ(stat("PRN", &after), 0);
  EXPECT_EQ(after.st_mtime, before.st_mtime);
  EXPECT_EQ(Slurp("PRN"), "keep");
  ASSERT_EQ(chdir(here), 0);
}

TEST_F(PosixFilesTest, ThePrinterAppendsToTheFileNamedByQkytPrinter) {
  // Every Create opens this file with O_APPEND, so the three texts pile up in order; truncating
  // would leave just the last.
  setenv("QKYT_PRINTER", Host("printer.out").c_str(), 1);
  for (const char* name : {"PRN", "prn", "PRN:"}) {
    const Handle p = fs_.Create(name);
    ASSERT_NE(p, kNoHandle) << name;
    WriteText(p, std::string(name) + "\r\n");
    EXPECT_TRUE(fs_.Close(p));
  }
  EXPECT_EQ(Slurp(Host("printer.out")), "PRN\r\nprn\r\nPRN:\r\n");
  // The whole path has to match: an extension or a leading backslash makes it an ordinary file
  // name.
  EXPECT_FALSE(IsPrinterName("PRN.TXT"));
  EXPECT_FALSE(IsPrinterName("\\PRN"));
}

TEST_F(PosixFilesTest, WithoutPrinterOrSpoolerThePrinterCannotBeOpened) {
  const char* oldPath = getenv("PATH");
  const std::string saved = oldPath ? oldPath : "";
  // With QKYT_PRINTER unset as well, FindSpooler comes back empty and Create has nothing to open.
  setenv("PATH", dir_.c_str(), 1);  // no lpr or lp here
  EXPECT_EQ(fs_.Create("PRN"), kNoHandle);
  setenv("PATH", saved.c_str(), 1);
}

TEST_F(PosixFilesTest, ThePrintSpoolerIsFedThroughAPipe) {
  // A stand-in spooler on PATH that copies its input to a file.
  const std::string lpr = Host("lpr");
  {
    std::ofstream script(lpr);
    script << "#!/bin/sh\ncat >> '" << Host("spooled") << "'\n";
  }
  ASSERT_EQ(chmod(lpr.c_str(), 0755), 0);
  const char* oldPath = getenv("PATH");
  const std::string saved = oldPath ? oldPath : "";
  // The temporary directory goes first so that its lpr is found before an installed one; the old
  // entries stay because the script needs cat.
  setenv("PATH", (dir_ + ":" + saved).c_str(), 1);
  const Handle p = fs_.Create("PRN");
  // Safe to restore at once: the spooler was forked inside Create and has its own copy of the
  // environment.
  setenv("PATH", saved.c_str(), 1);
  ASSERT_NE(p, kNoHandle);
  EXPECT_EQ(WriteText(p, "page one\f"), 9);
  EXPECT_TRUE(fs_.Close(p));  // waits for the spooler
  // Close shuts the write end before it waits, so cat sees the end of its input and the file is
  // complete by now.
  EXPECT_EQ(Slurp(Host("spooled")), "page one\f");
}

// Guards against a spooler that gives up at once (no printer set up)
// killing the program with SIGPIPE: the write and the close fail instead.
TEST_F(PosixFilesTest, ASpoolerThatGoesAwayFailsTheWriteAndTheClose) {
  const std::string lpr = Host("lpr");
  {
    std::ofstream script(lpr);
    // Leaves without reading its input; the nonzero status is what Close turns into EIO.
    script << "#!/bin/sh\nexit 1\n";
  }
  ASSERT_EQ(chmod(lpr.c_str(), 0755), 0);
  // The block runs in a child process, so its PATH change stays there and a death by SIGPIPE would
  // show as a failed expectation. Exit code 0 needs a short or failed write, a failed close and a
  // recorded error; 2 means the printer did not open.
  EXPECT_EXIT(
      {
        setenv("PATH", dir_.c_str(), 1);
        const Handle p = fs_.Create("PRN");
        if (p == kNoHandle) std::exit(2);
        const std::string page(1 << 20, 'x');  // more than a pipe holds
        const long written = WriteText(p, page);
        const bool closed = fs_.Close(p);
        std::exit(written < static_cast<long>(page.size()) && !closed && fs_.LastError() != 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qkyt::platform
