// Writes to a file carried out on a thread of their own, one at a time,
// while the caller goes on with the next block: the caller stages the bytes
// in a buffer of this object (allowed while the write before is in flight),
// waits for that write (Finish), and begins the next (Begin). The thread is
// made at the first Begin with every signal but SIGXFSZ blocked, so breaks
// stay with the main thread while a write past the file size limit acts as
// on the main thread, and it lives as long as the process. Only one thread
// (the program's) calls these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qkyt::platform {

// Writes all n bytes to fd, going on after an interrupted or partial
// write; the count written, with the host's error (ENOSPC for a write that
// took nothing) in error when it is short.
std::size_t WriteWhole(int fd, const std::uint8_t* data, std::size_t n, int& error);
// Reads n bytes of fd from offset (pread: no position moves), going on
// after an interrupted or partial read; the count read, fewer only at the
// end of the file, or -1 (errno set) when a read fails.
long ReadWholeAt(int fd, std::int64_t offset, std::uint8_t* out, std::size_t n);

class WriteBehind {
 public:
  struct Result {
    int fd = -1;            // -1: no write was in flight
    std::size_t asked = 0;  // bytes given
    std::size_t done = 0;   // bytes written
    int error = 0;          // the host's error number when done < asked
  };

  WriteBehind();
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Adds bytes to those that the next Begin writes (the write in flight
  // does not use them); Staged() counts them, DropStaged() forgets them.
  void Append(const std::uint8_t* data, std::size_t n);
  std::size_t Staged() const { return stagedSize_; }
  const std::uint8_t* StagedBytes() const { return buffers_[staged_].data(); }
  void DropStaged() { stagedSize_ = 0; }
  // Waits for the write in flight and gives its result.
  Result Finish();
  bool InFlight() const { return inFlight_; }
  // Has the staged bytes written to fd; nothing may be in flight. False
  // (nothing begun, the bytes still staged) when the thread cannot be made.
  bool Begin(int fd);

 private:
  struct Shared;
  static void* Loop(void* shared);  // the thread
  std::unique_ptr<Shared> shared_;
  std::vector<std::uint8_t> buffers_[2];
  int staged_ = 0;  // the buffer that Append fills
  std::size_t stagedSize_ = 0;
  bool inFlight_ = false;
  bool started_ = false;
};

}  // namespace qkyt::platform
