/*
 * Wraps pthreads, keeping their types in structs behind pointers so that the header needs none of
 * them. Start sets started_, Join and Detach clear it, and the destructor joins whatever is still
 * started, so an object has at most one thread at a time.
 */
#include "platform/worker_thread.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>

// The C runtime's mark that no thread has been started, which the C++
// runtime reads to leave out atomic operations: cleared before the first.
extern "C" char __libc_single_threaded;

namespace qkyt::platform {

struct Monitor::State {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
};

Monitor::Monitor() : state_(std::make_unique<State>()) {}
Monitor::~Monitor() {
  pthread_cond_destroy(&state_->changed);
  pthread_mutex_destroy(&state_->mutex);
}
void Monitor::Lock() { pthread_mutex_lock(&state_->mutex); }
void Monitor::Unlock() { pthread_mutex_unlock(&state_->mutex); }
void Monitor::Wait() { pthread_cond_wait(&state_->changed, &state_->mutex); }
void Monitor::WakeAll() { pthread_cond_broadcast(&state_->changed); }

void Monitor::WaitFor(int milliseconds) {
  // The deadline is absolute, on the clock that a default condition variable uses. Nanoseconds
  // must stay below one second: 1500 ms added to 700000000 ns gives 2200000000, which becomes 2 s
  // and 200000000 ns.
  timespec until{};
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_nsec += static_cast<long>(milliseconds) * 1000000L;
  until.tv_sec += until.tv_nsec / 1000000000L;
  until.tv_nsec %= 1000000000L;
  pthread_cond_timedwait(&state_->changed, &state_->mutex, &until);
}

struct WorkerThread::Id {
  pthread_t thread{};
};

WorkerThread::WorkerThread() : id_(std::make_unique<Id>()) {}
WorkerThread::~WorkerThread() { Join(); }

bool WorkerThread::Start(void* (*routine)(void*), void* arg, bool fileSizeSignal) {
  if (started_) return false;
  __libc_single_threaded = 0;
  sigset_t all, before;
  // A new thread inherits its creator's mask, so the signals are blocked before pthread_create and
  // the caller's mask is put back afterwards, whether or not a thread was made.
  sigfillset(&all);
  if (fileSizeSignal) sigdelset(&all, SIGXFSZ);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  started_ = pthread_create(&id_->thread, nullptr, routine, arg) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started_;
}

void WorkerThread::Join() {
  if (!started_) return;
  pthread_join(id_->thread, nullptr);
  started_ = false;
}

void WorkerThread::Detach() {
  if (!started_) return;
  pthread_detach(id_->thread);
  started_ = false;
}

bool SeveralProcessors() {
  // Asked once and kept; a failing affinity call counts as one processor.
  static const bool several = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
  }();
  return several;
}

}  // namespace qkyt::platform
