// Test support: run a program in a directory with answers on standard input
// and collect its exit code, standard output and standard error (the
// console text when standard error is not a terminal).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qkyt::testing {

struct RunOptions {
  std::vector<std::string> args;                       // after the program name
  std::string input;                                   // fed to standard input, then closed
  std::string cwd;                                     // empty: the current directory
  std::vector<std::pair<std::string, std::string>> env;  // set (added to a clean TZ=UTC0 environment)
  int timeoutSeconds = 60;
  // Sends SIGINT this many times, each after the given delay in milliseconds
  // from the start (0: none).
  std::vector<int> interruptsAtMs;
  // Standard output on a pseudo-terminal in raw mode instead of a pipe, so
  // that the program sees a terminal there; its bytes still arrive in `out`.
  bool stdoutTerminal = false;
  // Standard output and standard error both into this file, created empty
  // (as `>FILE 2>&1` does): `out` then holds both streams in the order they
  // were written, and `err` stays empty; not with stdoutTerminal.
  std::string outputsToFile;
  // The program may run on one processor only (the first it is allowed),
  // where it does all its work on its own thread.
  bool oneProcessor = false;
};

struct RunResult {
  int exitCode = -1;       // -1 when killed by a signal or timed out
  bool timedOut = false;
  std::string out;         // standard output
  std::string err;         // standard error (console)
};

RunResult Run(const std::string& program, const RunOptions& options);

// The environment a test gives the program it runs: the test's own without
// its TZ, QKYT_, NO_COLOR and locale settings, with TZ=UTC0 and a UTF-8
// locale (LANG=C.UTF-8), so every run sees the same zone and character set.
std::vector<std::string> ProgramEnvironment();

// The built binaries.
std::string QkytPath();
std::string KytmakePath();
// The reader the damage sweeps run: QKYT_SWEEP_BINARY when set (a release
// build, for speed), else QkytPath().
std::string SweepBinaryPath();

// A fresh empty directory under the test temporary directory; removed by
// the returned object's destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// Makes a FIFO at path (mode 0644); false when the host refuses.
bool MakeFifo(const std::string& path);

// Makes a self-extracting file: the qkyt binary followed by the archive bytes.
void WriteSelfExtractor(const std::string& path, const std::vector<std::uint8_t>& archive);

}  // namespace qkyt::testing
