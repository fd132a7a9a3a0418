// The writer tool's output file, made so that its name never stands for a
// file that is not whole: the bytes go to a new file under a temporary name
// in the same directory (created exclusively, never through a link), and
// only Commit moves it onto the name, over whatever the name stood for (a
// link is replaced, not followed). Until then an interrupt, a hang-up or a
// termination signal removes the temporary and ends the program as the
// signal would; Abandon (and the destructor) remove it too. A name that
// stands for a device or a FIFO is written in place instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qkyt::platform {

class HostOutput {
 public:
  HostOutput() = default;
  ~HostOutput() { Abandon(); }
  HostOutput(const HostOutput&) = delete;
  HostOutput& operator=(const HostOutput&) = delete;

  // Opens the output for `path`; false with the host's error (EISDIR for a
  // directory there).
  bool Create(const std::string& path, int& error);
  // Appends the bytes; false with the host's error (ENOSPC for a write
  // that took nothing).
  bool Write(const std::uint8_t* data, std::size_t size, int& error);
  // Whether the output is a device or FIFO written in place (it cannot be
  // read back).
  bool InPlace() const { return inPlace_; }
  // Where the bytes written so far can be read: the temporary's name.
  const std::string& TemporaryPath() const { return temporary_; }
  // Closes the output and, for a file, gives it the modes 0755 when asked,
  // then moves it onto its name; false with the host's error (the
  // temporary removed).
  bool Commit(bool executable, int& error);
  // Closes the output and removes the temporary, if any.
  void Abandon();

 private:
  int fd_ = -1;
  bool inPlace_ = false;
  std::string path_;
  std::string temporary_;
};

// A file without a name for bytes set aside while the output is made: made
// in a directory and unlinked at once (or never linked), so nothing is
// left behind whatever ends the program.
class HostScratch {
 public:
  HostScratch() = default;
  ~HostScratch();
  HostScratch(const HostScratch&) = delete;
  HostScratch& operator=(const HostScratch&) = delete;

  // Opens one in the directory; false with the host's error.
  bool Create(const std::string& directory, int& error);
  bool IsOpen() const { return fd_ >= 0; }
  // Writes the bytes at the end; false with the host's error.
  bool Append(const std::uint8_t* data, std::size_t size, int& error);
  // Reads size bytes from `at`; false with the host's error (EIO when the
  // file ends before).
  bool ReadAt(std::uint64_t at, std::uint8_t* data, std::size_t size, int& error);
  // Forgets everything written (the next Append writes at 0 again).
  void Clear();

 private:
  int fd_ = -1;
  std::uint64_t end_ = 0;
};

}  // namespace qkyt::platform
