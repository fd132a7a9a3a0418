// The break key: SIGINT only counts; the count is served at safe points.
#include <atomic>
#include <csignal>
#include <exception>

#include "platform/break_service.h"
#include "platform/system.h"

namespace qkyt::platform {
namespace {

std::atomic<int> pendingBreaks{0};
static_assert(std::atomic<int>::is_always_lock_free, "the break counter is touched by a signal handler");

void (*breakHook)() = nullptr;
bool serving = false;
bool ended = false;
int held = 0;  // BreaksHeld now alive

extern "C" void OnInterruptSignal(int) { pendingBreaks.fetch_add(1); }

}  // namespace

void InstallBreakSignal(void (*hook)()) {
  breakHook = hook;
  struct sigaction sa {};
  sa.sa_handler = OnInterruptSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked key read must wake up
  sigaction(SIGINT, &sa, nullptr);
}

void ServiceBreaks() {
  // The hook writes to the console, which serves breaks itself; a break
  // that arrives meanwhile waits for the loop below.
  if (serving || ended || held > 0 || breakHook == nullptr) return;
  struct Serving {
    Serving() { serving = true; }
    ~Serving() { serving = false; }
  } guard;
  while (pendingBreaks.load() > 0) {
    pendingBreaks.fetch_sub(1);
    breakHook();
  }
}

BreaksHeld::BreaksHeld() { ++held; }

BreaksHeld::~BreaksHeld() noexcept(false) {
  if (--held == 0 && std::uncaught_exceptions() == 0) ServiceBreaks();
}

BreaksLeftForLater::BreaksLeftForLater() { ++held; }

BreaksLeftForLater::~BreaksLeftForLater() { --held; }

void EndBreakService() { ended = true; }

bool BreaksToServe() {
  return pendingBreaks.load() > 0 && !serving && !ended && held == 0 && breakHook != nullptr;
}

}  // namespace qkyt::platform
