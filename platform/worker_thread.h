// A thread of the program's own for work beside it, and a lock with one
// condition for what the two share.
//
// The thread is made with every signal blocked, so that breaks stay with
// the program's thread (a write past the file size limit may be left its
// signal, so that it ends the program as one made on the program's thread
// does). Before the first thread the C runtime is told that the program
// has more than one from then on. A thread is joined before its object
// goes (its routine must have been told to end), unless it was detached.
#pragma once

#include <memory>

namespace qkyt::platform {

class Monitor {
 public:
  Monitor();
  ~Monitor();
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;
  void Lock();
  void Unlock();
  // Waits, the lock held, until woken (or for no reason: callers wait in a
  // loop on their own condition).
  void Wait();
  // The same, for at most the given milliseconds.
  void WaitFor(int milliseconds);
  void WakeAll();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Holds the monitor's lock while it lives.
class MonitorLock {
 public:
  explicit MonitorLock(Monitor& m) : m_(m) { m_.Lock(); }
  ~MonitorLock() { m_.Unlock(); }
  MonitorLock(const MonitorLock&) = delete;
  MonitorLock& operator=(const MonitorLock&) = delete;

 private:
  Monitor& m_;
};

class WorkerThread {
 public:
  WorkerThread();
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  // Runs routine(arg) on a new thread; false when none can be made. The
  // file size limit's signal reaches the thread when fileSizeSignal.
  bool Start(void* (*routine)(void*), void* arg, bool fileSizeSignal = false);
  // Waits for the routine to return; nothing when no thread runs.
  void Join();
  // Lets the thread run on by itself: it is never waited for.
  void Detach();
  bool Started() const { return started_; }

 private:
  struct Id;
  std::unique_ptr<Id> id_;
  bool started_ = false;
};

// Whether the process may run on more than one processor: on one, work
// beside the program would only take turns with it.
bool SeveralProcessors();

}  // namespace qkyt::platform
