// Test support: a run of a program that stays attached, so a test can read
// its console as it comes and send keys and breaks while it waits.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace qkyt::testing {

// The child runs in cwd with TZ=UTC0, no QKYT_ settings but the given
// NAME=VALUE settings; its standard input stays open until CloseInput (or
// the end of the run).
class LiveRun {
 public:
  LiveRun(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
          const std::vector<std::string>& settings = {});
  ~LiveRun();
  LiveRun(const LiveRun&) = delete;
  LiveRun& operator=(const LiveRun&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // Collects output until the console text holds `text` after `from`;
  // false when the program ends or the time runs out first.
  bool WaitForConsole(const std::string& text, std::size_t from = 0, int seconds = 60);

  void Interrupt();
  void Send(const std::string& bytes);
  void CloseInput();

  // The exit code once the program has ended; -1 when it was killed or
  // did not end in time.
  int Wait(int seconds = 60);

  std::string out;
  std::string err;

 private:
  // Reads what is there; false once both outputs are closed.
  bool Pump(int timeoutMs);

  pid_t pid_ = -1;
  bool reaped_ = false;
  int in_ = -1, out_ = -1, err_ = -1;
};

}  // namespace qkyt::testing
