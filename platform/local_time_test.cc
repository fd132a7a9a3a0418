#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <ctime>

#include <cstdlib>
#include <string>

namespace qkyt::platform {
namespace {

TEST(TimeZoneTest, ParsesTheDosForm) {
  struct Case {
    const char* tz;
    const char* name;
    const char* daylight;
    int secondsWest;
  };
  // The sign counts hours west, so "CET-1CEST" gives -3600, and "NST3:30NDT" gives 3 * 3600 + 30 *
  // 60 = 12600. The rule after the comma in the last text is skipped, not applied.
  const Case cases[] = {
      {"EST5EDT", "EST", "EDT", 18000},   {"EST+5EDT", "EST", "EDT", 18000},
      {"PST8PDT", "PST", "PDT", 28800},   {"UTC0", "UTC", "", 0},
      {"GMT0BST", "GMT", "BST", 0},       {"CET-1CEST", "CET", "CEST", -3600},
      {"NST3:30NDT", "NST", "NDT", 12600}, {"XYZ1:02:03", "XYZ", "", 3723},
      {"JST-9", "JST", "", -32400},       {"EST5EDT,M3.2.0,M11.1.0", "EST", "EDT", 18000},
  };
  for (const Case& c : cases) {
    const auto rule = ParseTimeZone(c.tz);
    ASSERT_TRUE(rule.has_value()) << c.tz;
    EXPECT_EQ(rule->name, c.name) << c.tz;
    EXPECT_EQ(rule->daylightName, c.daylight) << c.tz;
    EXPECT_EQ(rule->secondsWest, c.secondsWest) << c.tz;
  }
}

TEST(TimeZoneTest, MalformedTextsAreRefusedAndMeanEst5Edt) {
  // Each text fails at a different point or in a different way: "E5" has too short a name, "EST+"
  // no hours, "EST25" more than 24, "EST5ED" too short a daylight name, and "EST5EDT1" a tail that
  // does not start with a comma. "Europe/Berlin" passes as a name up to the slash, where a number
  // is due.
  for (const char* tz : {"", "Europe/Berlin", "E5", "EST", "EST+", "EST25", "EST5ED", "EST5EDT1", "5EST",
                         "EST5:60", "EST123", ":America/New_York"}) {
    EXPECT_FALSE(ParseTimeZone(tz).has_value()) << tz;
    const TimeZoneRule rule = TimeZoneOrDefault(tz);
    EXPECT_EQ(rule.secondsWest, 18000) << tz;
    EXPECT_EQ(rule.daylightName, "EDT") << tz;
  }
  EXPECT_EQ(TimeZoneOrDefault(nullptr).name, "EST");
}

struct Conversion {
  const char* tz;  // nullptr: TZ absent
  std::uint32_t utc;
  int year, month, day, hour, minute, second, weekday;
  bool daylight;
};

TEST(LocalTimeTest, ConvertsByTheZoneAndTheDaylightRules) {
  const Conversion cases[] = {
      {"UTC0", 0, 1970, 1, 1, 0, 0, 0, 4, false},
      {"UTC0", 4294967295u, 2106, 2, 7, 6, 28, 15, 0, false},
      {nullptr, 0, 1969, 12, 31, 19, 0, 0, 3, false},  // the default zone is EST5EDT
      {nullptr, 773341509, 1994, 7, 4, 13, 5, 9, 1, true},
      {"EST5EDT", 758635200, 1994, 1, 15, 7, 0, 0, 6, false},
      // First Sunday in April 1994 (the 3rd): 02:00 EST becomes 03:00 EDT.
      {"EST5EDT", 765356399, 1994, 4, 3, 1, 59, 59, 0, false},
      {"EST5EDT", 765356400, 1994, 4, 3, 3, 0, 0, 0, true},
      // Last Sunday in October 1994 (the 30th): 02:00 EDT becomes 01:00 EST.
      {"EST5EDT", 783496799, 1994, 10, 30, 1, 59, 59, 0, true},
      {"EST5EDT", 783496800, 1994, 10, 30, 1, 0, 0, 0, false},
      // Before 1987 daylight time starts on the last Sunday in April.
      {"EST5EDT", 513172800, 1986, 4, 6, 7, 0, 0, 0, false},
      {"EST5EDT", 514969199, 1986, 4, 27, 1, 59, 59, 0, false},
      {"EST5EDT", 514969200, 1986, 4, 27, 3, 0, 0, 0, true},
      {"EST5EDT", 514814400, 1986, 4, 25, 7, 0, 0, 5, false},
      // Guards the end of April: in 1977 and 1983 the last Sunday is the 24th
      // (1 May is a Sunday, so a search back from "31 April" lands a week
      // late), in 1982 the 25th.
      {"EST5EDT", 230713199, 1977, 4, 24, 1, 59, 59, 0, false},
      {"EST5EDT", 230713200, 1977, 4, 24, 3, 0, 0, 0, true},
      {"EST5EDT", 231148800, 1977, 4, 29, 4, 0, 0, 5, true},
      {"EST5EDT", 420015599, 1983, 4, 24, 1, 59, 59, 0, false},
      {"EST5EDT", 420015600, 1983, 4, 24, 3, 0, 0, 0, true},
      {"EST5EDT", 388565999, 1982, 4, 25, 1, 59, 59, 0, false},
      {"EST5EDT", 388566000, 1982, 4, 25, 3, 0, 0, 0, true},
      // Guards the 1987 change: from then on daylight time starts on the first
      // Sunday in April (5 April 1987), not the last (26 April).
      {"EST5EDT", 544604399, 1987, 4, 5, 1, 59, 59, 0, false},
      {"EST5EDT", 544604400, 1987, 4, 5, 3, 0, 0, 0, true},
      {"EST5EDT", 546350400, 1987, 4, 25, 8, 0, 0, 6, true},
      {"CET-1CEST", 773323200, 1994, 7, 4, 14, 0, 0, 1, true},
      {"NST3:30NDT", 758635200, 1994, 1, 15, 8, 30, 0, 6, false},
      {"PST8PDT", 1698840000, 2023, 11, 1, 4, 0, 0, 3, false},  // these rules, not today's
      {"JST-9", 773323200, 1994, 7, 4, 21, 0, 0, 1, false},      // no daylight name, no daylight time
      {"Europe/Berlin", 773341509, 1994, 7, 4, 13, 5, 9, 1, true},
  };
  for (const Conversion& c : cases) {
    const LocalTime t = ToLocalTimeIn(TimeZoneOrDefault(c.tz), c.utc);
    const std::string label = std::string(c.tz ? c.tz : "(none)") + " " + std::to_string(c.utc);
    EXPECT_EQ(t.year, c.year) << label;
    EXPECT_EQ(t.month, c.month) << label;
    EXPECT_EQ(t.day, c.day) << label;
    EXPECT_EQ(t.hour, c.hour) << label;
    EXPECT_EQ(t.minute, c.minute) << label;
    EXPECT_EQ(t.second, c.second) << label;
    EXPECT_EQ(t.weekday, c.weekday) << label;
    EXPECT_EQ(t.daylight, c.daylight) << label;
  }
}

TEST(LocalTimeTest, ToLocalTimeReadsTz) {
  const char* old = std::getenv("TZ");
  // Copied, because the pointer from getenv may not survive the setenv and unsetenv calls below.
  const std::string saved = old ? old : "";
  setenv("TZ", "UTC0", 1);
  EXPECT_EQ(ToLocalTime(773341509).hour, 17);
  // Without TZ the host's own zone applies, not a fixed default.
  unsetenv("TZ");
  const std::time_t t = 773341509;
  std::tm host{};
  // localtime_r is not required to read TZ again by itself, so the change is made known first.
  tzset();
  ASSERT_NE(localtime_r(&t, &host), nullptr);
  EXPECT_EQ(ToLocalTime(773341509).hour, host.tm_hour);
  if (old) setenv("TZ", saved.c_str(), 1);
}

}  // namespace
}  // namespace qkyt::platform
