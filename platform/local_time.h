// Local time by a TZ text in the DOS runtime's form: a zone name of three or
// more letters, the hours west of UTC with an optional sign and optional
// ":mm" and ":ss", and an optional daylight zone name ("EST5EDT", "UTC0",
// "CET-1CEST", "NST3:30NDT"). Text after a complete zone is ignored when it
// starts with ','; anything else makes the text malformed. With a daylight
// name, daylight time (one hour less west) runs from 02:00 standard time on
// the first Sunday in April (the last Sunday in April before 1987) to 02:00
// daylight time on the last Sunday in October. TimeZoneOrDefault takes an
// absent or malformed TZ as EST5EDT; ToLocalTime (system.h) uses the host's
// zone rules then.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system.h"

namespace qkyt::platform {

struct TimeZoneRule {
  std::string name;
  std::string daylightName;  // empty: no daylight time
  int secondsWest = 0;
};

// The rule of a TZ text, or none when it is malformed.
std::optional<TimeZoneRule> ParseTimeZone(std::string_view tz);
// The rule in force: the text's, or EST5EDT for none or a malformed one.
TimeZoneRule TimeZoneOrDefault(const char* tz);

LocalTime ToLocalTimeIn(const TimeZoneRule& rule, std::uint32_t seconds);
// Local time by the host's own zone rules (TZ as the C library reads it:
// "Europe/Berlin", ":America/New_York", or the system's zone when unset).
LocalTime HostLocalTime(std::uint32_t seconds);

}  // namespace qkyt::platform
