/*
 * Checks the archive description by its console transcript. The fixture installs a test console,
 * resets the global settings, pins the time zone and points the handle at a table of its own; a
 * test changes the handle or table and then reads the output through Shown or ExcludedList.
 * Console, settings and TZ are process-wide, so TearDown puts them back.
 */
#include "archive/info.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "testing/test_console.h"
#include "runstate/settings.h"

namespace qkyt {
namespace {

class ArchiveInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings = RunSettings{};
    platform::SetConsole(&con);
    const char* tz = getenv("TZ");
    // Copied into a string because setenv may invalidate the pointer from getenv.
    savedTz = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "UTC0", 1);
    // -1 means undefined; 0 would define symbol 0.
    table.fill(-1);
    handle.bits.table = &table;
    handle.fileName = "C:\\TOOLS\\SETUP.EXE";
    handle.format = format::Encoding::kBinary;
    handle.version = 100;
    handle.formatVersion = 100;
    handle.created = 781808851;  // Mon Oct 10 17:07:31 1994 UTC
    handle.osName = "OS/2 DOS";
    handle.osVersion = "2.10";
  }
  void TearDown() override {
    // The console is a member of the fixture, so the global pointer must go before it does.
    platform::SetConsole(nullptr);
    Settings = RunSettings{};
    if (savedTz) setenv("TZ", savedTz->c_str(), 1); else unsetenv("TZ");
    handle.bits.table = nullptr;
  }
  std::string Shown(std::string_view title = "Reading") {
    // Keeps a second call in the same test from seeing the first call's text.
    con.ClearTranscript();
    ShowArchiveInfo(title, handle);
    return con.Transcript();
  }
  // The list after "eXCludechars: " up to the line end.
  std::string ExcludedList() {
    std::string text = Shown();
    const std::string key = "    eXCludechars: ";
    auto at = text.find(key);
    // An empty list lands here too: the transcript drops the blank that ends the key.
    if (at == std::string::npos) return "<no list>";
    auto end = text.find('\n', at);
    return text.substr(at + key.size(), end - at - key.size());
  }
  // An entry of 256 or more in the first half marks the escape byte.
  void Escape(int e) { table[static_cast<std::size_t>(e)] = static_cast<std::int16_t>(256 + e); }
  void Escaped(int follower, int symbol) { table[256 + static_cast<std::size_t>(follower)] = static_cast<std::int16_t>(symbol); }

  platform::TestConsole con;
  TranslationTable table;
  ArchiveHandle handle;
  std::optional<std::string> savedTz;
};

TEST_F(ArchiveInfoTest, BinaryArchiveWithoutEscape) {
  EXPECT_EQ(Shown(),
            "Reading: C:\\TOOLS\\SETUP.EXE\n"
            "    Version: 1.00/1.00    Format: BINARY/0\n"
            "    Created: Mon Oct 10 17:07:31 1994 under OS/2 DOS 2.10\n"
            "    eXCludechars:\n");  // the console log ends no line in a blank
}

// CET is one hour ahead of UTC in March, so 05:06:07 shows as 06:06:07.
TEST_F(ArchiveInfoTest, EncodingLineLengthAndLocalTime) {
  handle.format = format::Encoding::kText;
  handle.lineLength = 76;
  handle.version = 135;
  handle.formatVersion = 95;
  handle.created = 983682367;  // Sun Mar  4 05:06:07 2001 UTC
  setenv("TZ", "CET-1CEST", 1);
  std::string text = Shown();
  EXPECT_NE(text.find("    Version: 1.35/0.95    Format: TEXT/76\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    Created: Sun Mar  4 06:06:07 2001 under"), std::string::npos) << text;
  handle.format = format::Encoding::kAscii;
  EXPECT_NE(Shown().find("Format: ASCII/76\n"), std::string::npos);
}

TEST_F(ArchiveInfoTest, TitleIsCutToEightCharacters) {
  EXPECT_EQ(Shown("Extracting").rfind("Extracti: C:\\TOOLS", 0), 0u);
}

// 57 + 33 = 90 is "Z" and 90 + 33 = 123 is "{"; the skipped pair would have added "]".
TEST_F(ArchiveInfoTest, TextEscapesShowNaturalCharacters) {
  handle.format = format::Encoding::kText;
  Escape('~');
  Escaped('a', 57);
  Escaped('b', 90);
  Escaped('~', 60);  // the escape byte's own pair is not listed
  EXPECT_EQ(ExcludedList(), "Z{");
}

TEST_F(ArchiveInfoTest, UnprintableNaturalCharactersAsDecimal) {
  Escape(0xE5);
  Escaped('0', 0);
  Escaped('1', 32);
  Escaped('2', 0x7E);
  Escaped('3', 0xFF);
  EXPECT_EQ(ExcludedList(), "\\000\\032~\\255");
  handle.format = format::Encoding::kAscii;
  // Without this the old mark at 0xE5 would win over 0x1B, since the highest marked byte is taken,
  // and the old pairs would be listed again.
  table.fill(-1);
  Escape(0x1B);
  Escaped('x', 127);
  EXPECT_EQ(ExcludedList(), "\\127");
}

TEST_F(ArchiveInfoTest, SilentBelowLevelAll) {
  for (MessageLevel level : {kLevelWarnings, kLevelErrors, kLevelNone}) {
    Settings.messageLevel = level;
    EXPECT_EQ(Shown(), "");
  }
}

// 7 shows the zero padding: 7 / 100 is 0 and 7 % 100 prints as "07".
TEST(VersionText, SplitsEachWordIntoHundreds) {
  EXPECT_EQ(VersionText(100, 100), "1.00/1.00");
  EXPECT_EQ(VersionText(135, 95), "1.35/0.95");
  EXPECT_EQ(VersionText(7, 1234), "0.07/12.34");
  EXPECT_EQ(VersionText(0xFF38, 0), "-2.00/0.00");  // signed: -200
}

}  // namespace
}  // namespace qkyt
