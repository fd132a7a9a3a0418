// Process services: the program's own path and arguments, the DOS version
// stand-in, the break key, the clock and time zone, and the ways out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qkyt::platform {

// The running program's own file in DOS form (separators '\'); a host name
// without an extension ends in '.', so a default extension is not added.
// None when it cannot be found.
std::optional<std::string> ProgramPath();

// The arguments after the program name, in DOS form: every '/' becomes '\'.
std::vector<std::string> DosArguments(int argc, char** argv);

struct DosVersion {
  int major;
  int minor;
};
// A fixed stand-in for the DOS get-version service.
DosVersion GetDosVersion();

// Break key (Ctrl-C, SIGINT). The signal handler only counts; the count is
// served at safe points (file transfers, key reads) by calling the hook once
// per break. A blocked key read wakes up for a break.
void InstallBreakSignal(void (*hook)());
// Calls the hook for every break counted since the last call. The hook may
// end the program by throwing; the count goes on from there.
void ServiceBreaks();
// While one lives, ServiceBreaks leaves the breaks counted for later, so
// that a break's message cannot land in the middle of a piece of screen
// work (a text, a window drawn or taken away); the last one to go serves
// the breaks counted meanwhile. The hook may end the program by an
// exception from there; while an exception is already on its way, the
// breaks are left alone.
class BreaksHeld {
 public:
  BreaksHeld();
  ~BreaksHeld() noexcept(false);
  BreaksHeld(const BreaksHeld&) = delete;
  BreaksHeld& operator=(const BreaksHeld&) = delete;
};
// For the work of a destructor, which must not end the program by an
// exception: while one lives, breaks are only counted, and the next safe
// point after it serves them.
class BreaksLeftForLater {
 public:
  BreaksLeftForLater();
  ~BreaksLeftForLater();
  BreaksLeftForLater(const BreaksLeftForLater&) = delete;
  BreaksLeftForLater& operator=(const BreaksLeftForLater&) = delete;
};

// Seconds since 1970-01-01 00:00 UTC.
std::uint32_t Now();

struct LocalTime {
  int year;    // e.g. 1994
  int month;   // 1-12
  int day;     // 1-31
  int hour, minute, second;
  int weekday; // 0 Sunday
  bool daylight;
};
// Local time by the TZ variable in the DOS runtime's form ("EST5EDT",
// "UTC0", "CET-1CEST", "NST3:30NDT"); when TZ is absent or not in that form
// ("Europe/Berlin", ":America/New_York"), by the host's own zone rules.
LocalTime ToLocalTime(std::uint32_t seconds);

}  // namespace qkyt::platform
