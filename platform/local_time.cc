/*
 * Converts seconds since 1970 in UTC to a calendar date and time, either by a parsed zone rule or
 * by the C library. Parsing eats the text from the left, each Take helper shortening the view it
 * is given. Conversion first shifts to local standard time, decides on daylight time there, and
 * only then splits the result into days and a time of day. The date helpers work on day numbers,
 * with day 0 being 1970-01-01.
 */
#include "platform/local_time.h"

#include <ctime>

#include <cstdint>

namespace qkyt::platform {
namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kHour = 3600;
constexpr int kMaxOffsetHours = 24;

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TakeLetters(std::string_view& s) {
  std::size_t n = 0;
  while (n < s.size() && IsLetter(s[n])) ++n;
  std::string_view letters = s.substr(0, n);
  s.remove_prefix(n);
  return letters;
}

// One to two digits, at most limit; -1 when absent or too large.
int TakeNumber(std::string_view& s, int limit) {
  int n = 0;
  std::size_t len = 0;
  while (len < s.size() && len < 2 && IsDigit(s[len])) n = n * 10 + (s[len++] - '0');
  // A third digit makes the number malformed instead of being left for the next step, so "EST123"
  // is not read as 12 hours.
  if (len == 0 || (len < s.size() && IsDigit(s[len])) || n > limit) return -1;
  s.remove_prefix(len);
  return n;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(int y, int m, int d) {
  // Years are counted from March, which puts the leap day last. 1970-01-01 becomes year 1969: era
  // 4, year of era 369, day of year 306, day of era 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  // Division truncates towards zero, so a negative day is moved down first to land in the era that
  // contains it.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

int WeekdayOf(std::int64_t days) {  // 0 Sunday; 1970-01-01 was a Thursday
  const std::int64_t w = (days + 4) % 7;
  return static_cast<int>(w < 0 ? w + 7 : w);
}

// Rounds down for negative values too: at UTC second 0 in EST the local time is -18000, which
// belongs to day -1 at 19:00, not to day 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

std::int64_t FirstSunday(int year, int month) {
  const std::int64_t first = DaysFromCivil(year, month, 1);
  // 1 April 1994 was a Friday (5), so (7 - 5) % 7 = 2 leads to the 3rd. The outer % 7 keeps a
  // first that is itself a Sunday.
  return first + (7 - WeekdayOf(first)) % 7;
}

std::int64_t LastSunday(int year, int month) {
  // Good for the two months used here, April and October.
  const std::int64_t last = DaysFromCivil(year, month, month == 4 ? 30 : 31);
  return last - WeekdayOf(last);
}

// Whether daylight time is in force at the given local standard time
// (seconds since 1970 counted in local standard time).
bool InDaylightTime(std::int64_t standard) {
  int y = 0, m = 0, d = 0;
  CivilFromDays(FloorDiv(standard, kDay), y, m, d);
  const std::int64_t startDay = y >= 1987 ? FirstSunday(y, 4) : LastSunday(y, 4);
  const std::int64_t start = startDay * kDay + 2 * kHour;
  const std::int64_t end = LastSunday(y, 10) * kDay + 1 * kHour;  // 02:00 daylight = 01:00 standard
  return standard >= start && standard < end;
}

}  // namespace

std::optional<TimeZoneRule> ParseTimeZone(std::string_view tz) {
  TimeZoneRule rule;
  const std::string_view name = TakeLetters(tz);
  if (name.size() < 3) return std::nullopt;
  rule.name = std::string(name);
  int sign = 1;
  if (!tz.empty() && (tz[0] == '+' || tz[0] == '-')) {
    sign = tz[0] == '-' ? -1 : 1;
    tz.remove_prefix(1);
  }
  const int hours = TakeNumber(tz, kMaxOffsetHours);
  if (hours < 0) return std::nullopt;
  int minutes = 0, seconds = 0;
  if (!tz.empty() && tz[0] == ':') {
    tz.remove_prefix(1);
    if ((minutes = TakeNumber(tz, 59)) < 0) return std::nullopt;
    if (!tz.empty() && tz[0] == ':') {
      tz.remove_prefix(1);
      if ((seconds = TakeNumber(tz, 59)) < 0) return std::nullopt;
    }
  }
  rule.secondsWest = sign * (hours * 3600 + minutes * 60 + seconds);
  const std::string_view daylight = TakeLetters(tz);
  if (!daylight.empty() && daylight.size() < 3) return std::nullopt;
  rule.daylightName = std::string(daylight);
  // With no daylight name, whatever follows the offset is checked here as well.
  if (!tz.empty() && tz[0] != ',') return std::nullopt;
  return rule;
}

TimeZoneRule TimeZoneOrDefault(const char* tz) {
  if (tz != nullptr) {
    if (auto rule = ParseTimeZone(tz)) return *rule;
  }
  return TimeZoneRule{"EST", "EDT", 5 * 3600};
}

LocalTime ToLocalTimeIn(const TimeZoneRule& rule, std::uint32_t seconds) {
  // Widened before the subtraction, since times before 1970 come out negative.
  std::int64_t local = static_cast<std::int64_t>(seconds) - rule.secondsWest;
  bool daylight = false;
  // The test needs standard time, so the hour is added after it. Adding it first would move both
  // changeovers.
  if (!rule.daylightName.empty() && InDaylightTime(local)) {
    local += kHour;
    daylight = true;
  }
  const std::int64_t days = FloorDiv(local, kDay);
  const std::int64_t inDay = local - days * kDay;
  LocalTime t{};
  CivilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(inDay / 3600);
  t.minute = static_cast<int>(inDay / 60 % 60);
  t.second = static_cast<int>(inDay % 60);
  t.weekday = WeekdayOf(days);
  t.daylight = daylight;
  return t;
}

LocalTime HostLocalTime(std::uint32_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  LocalTime local{};
  tzset();  // TZ as it stands now
  // If the C library cannot convert the time, UTC is given.
  if (localtime_r(&t, &tm) == nullptr) return ToLocalTimeIn(TimeZoneRule{"UTC", "", 0}, seconds);
  local.year = tm.tm_year + 1900;
  local.month = tm.tm_mon + 1;
  local.day = tm.tm_mday;
  local.hour = tm.tm_hour;
  local.minute = tm.tm_min;
  local.second = tm.tm_sec;
  local.weekday = tm.tm_wday;
  local.daylight = tm.tm_isdst > 0;
  return local;
}

}  // namespace qkyt::platform
