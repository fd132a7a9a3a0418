#include "platform/write_behind.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <pthread.h>
#include <unistd.h>

#include "platform/worker_thread.h"

namespace qkyt::platform {

namespace {

// About 100 microseconds of waiting without sleeping.
constexpr int kSpins = 4096;

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

std::size_t WriteWhole(int fd, const std::uint8_t* data, std::size_t n, int& error) {
  std::size_t done = 0;
  error = 0;
  while (done < n) {
    const ssize_t w = write(fd, data + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (w == 0) {
      error = ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(w);
  }
  return done;
}

long ReadWholeAt(int fd, std::int64_t offset, std::uint8_t* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t r = pread(fd, out + done, n - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return static_cast<long>(done);
}

// What the two threads share, under the mutex.
struct WriteBehind::Shared {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
  std::atomic<bool> given{false};  // a job waits for the thread or is being written
  bool stop = false;
  int fd = -1;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t done = 0;
  int error = 0;
  WorkerThread thread;
};

void* WriteBehind::Loop(void* arg) {
  auto& s = *static_cast<WriteBehind::Shared*>(arg);
  pthread_mutex_lock(&s.mutex);
  for (;;) {
    while (!s.given.load(std::memory_order_relaxed) && !s.stop) pthread_cond_wait(&s.changed, &s.mutex);
    if (s.stop) break;
    const int fd = s.fd;
    const std::uint8_t* data = s.data;
    const std::size_t size = s.size;
    pthread_mutex_unlock(&s.mutex);
    int error = 0;
    const std::size_t done = WriteWhole(fd, data, size, error);
    pthread_mutex_lock(&s.mutex);
    s.done = done;
    s.error = error;
    s.given.store(false, std::memory_order_release);
    pthread_cond_broadcast(&s.changed);
  }
  pthread_mutex_unlock(&s.mutex);
  return nullptr;
}

WriteBehind::WriteBehind() : shared_(std::make_unique<Shared>()) {}

WriteBehind::~WriteBehind() {
  if (!started_) return;
  Finish();
  pthread_mutex_lock(&shared_->mutex);
  shared_->stop = true;
  pthread_cond_broadcast(&shared_->changed);
  pthread_mutex_unlock(&shared_->mutex);
  shared_->thread.Join();
}

void WriteBehind::Append(const std::uint8_t* data, std::size_t n) {
  std::vector<std::uint8_t>& b = buffers_[staged_];
  if (b.size() < stagedSize_ + n) b.resize(stagedSize_ + n);
  std::memcpy(b.data() + stagedSize_, data, n);
  stagedSize_ += n;
}

WriteBehind::Result WriteBehind::Finish() {
  Result r;
  if (!inFlight_) return r;
  Shared& s = *shared_;
  // A write in flight is often about to end: waiting a moment without
  // sleeping spares the wake-up of a sleeping thread.
  for (int spin = 0; spin < kSpins && s.given.load(std::memory_order_acquire); ++spin) Pause();
  pthread_mutex_lock(&s.mutex);
  while (s.given.load(std::memory_order_relaxed)) pthread_cond_wait(&s.changed, &s.mutex);
  r.fd = s.fd;
  r.asked = s.size;
  r.done = s.done;
  r.error = s.error;
  pthread_mutex_unlock(&s.mutex);
  inFlight_ = false;
  return r;
}

bool WriteBehind::Begin(int fd) {
  Shared& s = *shared_;
  if (!started_) {
    // The thread takes no signal: a break interrupts the program's own
    // calls, as before. Only the file size limit's signal is left to it, so
    // that a write of the thread past the limit ends the program as one
    // made on the main thread does.
    if (!s.thread.Start(Loop, &s, /*fileSizeSignal=*/true)) return false;
    started_ = true;
  }
  pthread_mutex_lock(&s.mutex);
  s.fd = fd;
  s.data = buffers_[staged_].data();
  s.size = stagedSize_;
  s.done = 0;
  s.error = 0;
  s.given.store(true, std::memory_order_relaxed);
  pthread_cond_broadcast(&s.changed);
  pthread_mutex_unlock(&s.mutex);
  inFlight_ = true;
  staged_ ^= 1;  // the next blocks are staged while these are written
  stagedSize_ = 0;
  return true;
}

}  // namespace qkyt::platform
