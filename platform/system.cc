/*
 * Asks the host for the program's own file, its arguments and the clock, giving paths and
 * arguments in DOS form. ToLocalTime turns seconds such as Now returns into a date.
 */
#include "platform/system.h"

#include <cstdlib>
#include <ctime>

#include <unistd.h>

#include "platform/dos_path.h"
#include "platform/local_time.h"

namespace qkyt::platform {

std::optional<std::string> ProgramPath() {
  std::string target(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", target.data(), target.size());
  // readlink cuts a long path short without an error, so a result that fills all 4096 bytes counts
  // as not found.
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(n));
  return DosFormOf(target);
}

std::vector<std::string> DosArguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    for (char& c : a)
      if (c == '/') c = '\\';
    args.push_back(std::move(a));
  }
  return args;
}

DosVersion GetDosVersion() { return {6, 22}; }

std::uint32_t Now() {
  const std::time_t t = std::time(nullptr);
  // A failed call (-1) and a clock set before 1970 both give 0.
  return t < 0 ? 0 : static_cast<std::uint32_t>(t);
}

LocalTime ToLocalTime(std::uint32_t seconds) {
  const char* tz = std::getenv("TZ");
  if (tz != nullptr) {
    if (const std::optional<TimeZoneRule> rule = ParseTimeZone(tz)) return ToLocalTimeIn(*rule, seconds);
  }
  return HostLocalTime(seconds);
}

}  // namespace qkyt::platform
