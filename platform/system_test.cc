/*
 * Checks the process services against the real host: its clock, its zone rules, real SIGINT
 * signals and pipes in place of a keyboard. TZ, the SIGINT handler and hookCalls belong to the
 * whole process, so the zone and break fixtures set them up before each test and settle TZ and the
 * handler after it. The break tests raise the signal first and then look at hookCalls, which moves
 * only when ServiceBreaks or ReadByte serves the count.
 */
#include "platform/system.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/terminal.h"

namespace qkyt::platform {
namespace {

TEST(SystemTest, DosArgumentsTurnSlashesIntoBackslashes) {
  char a0[] = "qkyt", a1[] = "OutPath=/tmp/out", a2[] = "DOC/*.TXT", a3[] = "+S", a4[] = "";
  char* argv[] = {a0, a1, a2, a3, a4, nullptr};
  // The program name is skipped, and the empty last argument is kept as an empty string rather
  // than dropped.
  EXPECT_EQ(DosArguments(5, argv), (std::vector<std::string>{"OutPath=\\tmp\\out", "DOC\\*.TXT", "+S", ""}));
  EXPECT_TRUE(DosArguments(1, argv).empty());
}

TEST(SystemTest, TheProgramFindsItsOwnFileThroughItsDosPath) {
  const auto path = ProgramPath();
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->front(), '\\');
  EXPECT_EQ(path->find('/'), std::string::npos);
  // Upper-cased, as the default-extension step leaves it, it still opens.
  std::string upper = *path;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const Handle h = Files().OpenRead(upper);
  ASSERT_NE(h, kNoHandle);
  std::uint8_t magic[4] = {};
  EXPECT_EQ(Files().Read(h, magic, 4), 4);
  // The literal is split because 'E' is a hex digit: written in one piece, the escape would run on
  // past 7f.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(magic), 4), "\x7f" "ELF");
  EXPECT_TRUE(Files().Close(h));
}

TEST(SystemTest, VersionAndClock) {
  EXPECT_EQ(GetDosVersion().major, 6);
  EXPECT_EQ(GetDosVersion().minor, 22);
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  // Both sides are widened to signed 64 bits so that a difference below zero does not wrap; two
  // seconds allow for the clock ticking between the calls.
  EXPECT_LE(std::abs(static_cast<std::int64_t>(Now()) - now), 2);
}

// Sets TZ (or removes it) for one test and puts the old value back.
class ZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied, since a later setenv may invalidate the pointer; no value means TZ was unset, which
    // differs from set but empty.
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  static void Zone(const char* tz) {
    if (tz != nullptr) setenv("TZ", tz, 1);
    else unsetenv("TZ");
    // localtime_r need not look at TZ again by itself, so the C library is told of each change.
    tzset();
  }
  std::optional<std::string> saved_;
};

struct ZoneCase {
  const char* label;
  const char* tz;
  std::uint32_t seconds;
  int hour;
  bool daylight;
};

class ZoneRulesTest : public ZoneTest, public ::testing::WithParamInterface<ZoneCase> {};

constexpr std::uint32_t kJuly2021Noon = 1625140800;    // Thu 2021-07-01 12:00:00 UTC
constexpr std::uint32_t kMarch1994Noon = 764942400;    // Sun 1994-03-27 12:00:00 UTC (EU summer time begun)

TEST_P(ZoneRulesTest, HourOfTheLocalTime) {
  const ZoneCase& c = GetParam();
  if (c.tz[0] != 'E' && c.tz[0] != 'C' && access("/usr/share/zoneinfo/Europe/Berlin", R_OK) != 0)
    GTEST_SKIP() << "the host has no zone database (tzdata)";
  Zone(c.tz);
  const LocalTime t = ToLocalTime(c.seconds);
  EXPECT_EQ(t.hour, c.hour);
  EXPECT_EQ(t.daylight, c.daylight);
}

// Noon UTC in July is 14 in Berlin (two hours ahead in summer) and 8 in New York (four behind).
// For the March date the host's rules already give Berlin 14, while CET-1CEST is still on standard
// time, one hour ahead: 13.
INSTANTIATE_TEST_SUITE_P(
    Zones, ZoneRulesTest,
    ::testing::Values(ZoneCase{"HostZoneName", "Europe/Berlin", kJuly2021Noon, 14, true},
                      ZoneCase{"HostZoneWithColon", ":America/New_York", kJuly2021Noon, 8, true},
                      ZoneCase{"HostZoneBeforeDosDaylight", "Europe/Berlin", kMarch1994Noon, 14, true},
                      ZoneCase{"DosForm", "EST5EDT", kJuly2021Noon, 8, true},
                      // The DOS rules start daylight time in April, whatever the host says of CET.
                      ZoneCase{"DosFormKeepsDosRules", "CET-1CEST", kMarch1994Noon, 13, false}),
    [](const ::testing::TestParamInfo<ZoneCase>& info) { return std::string(info.param.label); });

TEST_F(ZoneTest, WithoutTzTheHostZoneIsUsed) {
  Zone(nullptr);
  const std::time_t t = kJuly2021Noon;
  std::tm host{};
  ASSERT_NE(localtime_r(&t, &host), nullptr);
  const LocalTime ours = ToLocalTime(kJuly2021Noon);
  EXPECT_EQ(ours.hour, host.tm_hour);
  EXPECT_EQ(ours.day, host.tm_mday);
  EXPECT_EQ(ours.daylight, host.tm_isdst > 0);
}

// Global because the hook is a plain function pointer and can carry no state of its own.
int hookCalls = 0;
void CountingHook() { ++hookCalls; }

class BreakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hookCalls = 0;
    InstallBreakSignal(CountingHook);
  }
  void TearDown() override {
    // Serves what a test left counted, so that it does not show up in the next test's hookCalls.
    ServiceBreaks();
    signal(SIGINT, SIG_DFL);
  }
};

TEST_F(BreakTest, EachBreakIsServedOnceAtASafePoint) {
  raise(SIGINT);
  raise(SIGINT);
  EXPECT_EQ(hookCalls, 0);  // the handler only counts
  ServiceBreaks();
  EXPECT_EQ(hookCalls, 2);
  ServiceBreaks();
  EXPECT_EQ(hookCalls, 2);
}

TEST_F(BreakTest, ABlockedReadWakesUpForABreakAndGoesOnWaiting) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The helper thread must not take the signal itself.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  // A thread inherits the signal mask in force when it is created, so SIGINT is blocked just
  // around the constructor. The signal sent to the process then goes to the main thread, which
  // sits in ReadByte.
  pthread_sigmask(SIG_BLOCK, &block, &old);
  std::thread helper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(getpid(), SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const char b = 'k';
    ASSERT_EQ(write(fds[1], &b, 1), 1);
  });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  int breaksBeforeTheKey = -1;
  const int b = ReadByte(fds[0], -1);
  // Taken before the join, right after the read returns: 1 shows that the break sent at about 50
  // ms was served inside ReadByte, before the key written some 100 ms later ended it.
  breaksBeforeTheKey = hookCalls;
  helper.join();
  EXPECT_EQ(b, 'k');
  EXPECT_EQ(breaksBeforeTheKey, 1);
  close(fds[0]);
  close(fds[1]);
}

// A break counted after the last service but before the read starts to
// wait is served before the wait, not left for the next key: the hook here
// supplies the key, so a read that waited first would time out.
int keyPipe = -1;
void KeyGivingHook() {
  ++hookCalls;
  const char b = 'q';
  // A failed write leaves a count that the test's check for 1 cannot accept.
  if (write(keyPipe, &b, 1) != 1) hookCalls = -100;
}

TEST_F(BreakTest, ABreakJustBeforeTheWaitIsServedBeforeWaiting) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  keyPipe = fds[1];
  InstallBreakSignal(KeyGivingHook);
  raise(SIGINT);  // counted, not yet served
  // The limit of 2000 ms turns a missed break into a failed check instead of a test that hangs.
  EXPECT_EQ(ReadByte(fds[0], 2000), 'q');
  EXPECT_EQ(hookCalls, 1);
  close(fds[0]);
  close(fds[1]);
}

TEST(TerminalReadTest, TimeOutAndEndOfInput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_EQ(ReadByte(fds[0], 20), kReadTimedOut);
  // While the write end is open an empty pipe only times out; once it is closed, the read finds
  // the end of input.
  close(fds[1]);
  EXPECT_EQ(ReadByte(fds[0], 20), kReadEnded);
  close(fds[0]);
}

}  // namespace
}  // namespace qkyt::platform
