/*
 * Compares the listing texts with complete expected strings, so a shifted column or a changed
 * blank fails a test. The saving is computed from a table of sizes, and the line and totals tests
 * then show the same percentage in place. Lines with a time depend on the process time zone, which
 * their tests set before they format anything.
 */
#include "driver/listing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace qkyt {
namespace {

// The fields have 32 bits like a subfile's sizes and are widened to 64 when passed to
// SavingPercent.
struct PercentCase {
  std::uint32_t size;
  std::uint32_t stored;
  int percent;
};

void PrintTo(const PercentCase& c, std::ostream* os) { *os << c.size << " / " << c.stored; }

class SavingPercentTest : public ::testing::TestWithParam<PercentCase> {};

TEST_P(SavingPercentTest, Computes) {
  EXPECT_EQ(SavingPercent(GetParam().size, GetParam().stored), GetParam().percent)
      << GetParam().size << " / " << GetParam().stored;
}

// The result is cut, not rounded: 488 * 100 / 500 is 97.6 and gives 97. For the largest size with
// one stored byte this keeps 99, so 100 appears only when nothing is stored.
INSTANTIATE_TEST_SUITE_P(
    Cases, SavingPercentTest,
    ::testing::Values(PercentCase{0, 0, 0}, PercentCase{0, 5, 0}, PercentCase{100, 100, 0}, PercentCase{100, 0, 100},
                      PercentCase{500, 12, 97}, PercentCase{3, 2, 33},
                      // 100 times these sizes does not fit 32 bits.
                      PercentCase{100000000, 50000000, 50}, PercentCase{0xFFFFFFFFu, 1, 99},
                      // More stored than expanded: no saving.
                      PercentCase{10, 12, 0}),
    [](const ::testing::TestParamInfo<PercentCase>& info) {
      // The test name is built from the two sizes, so no pair may occur twice in the table.
      return "Size" + std::to_string(info.param.size) + "Stored" + std::to_string(info.param.stored);
    });

// An unknown number yields a text of the same width, so even such a line keeps its columns.
TEST(MethodName, FiveCharactersWide) {
  EXPECT_STREQ(MethodName(0), "STORE");
  EXPECT_STREQ(MethodName(1), "LH5  ");
  EXPECT_STREQ(MethodName(2), "?????");
  EXPECT_STREQ(MethodName(255), "?????");
}

TEST(ListingLine, ColumnsFollowTheLineFormat) {
  // The expected time is in UTC; without this the hour would follow the zone of the machine.
  setenv("TZ", "UTC0", 1);
  SubfileInfo info;
  info.size = 123456;
  // Exactly half of the size, hence the 50 in the line.
  info.storedBytes = 61728;
  info.method = 1;
  info.type = '8';
  info.crc = 0x00ABCDEF;
  info.time = 773326809;
  info.maxLine = 65535;
  EXPECT_EQ(ListingLine("PROGRAM.EXE", info),
            "    PROGRAM.EXE    123456    61728 50 LH5   07-04-94 13:00:09 8 00abcdef 65535\n");
  // Ten digits don't fit the field of eight. The number is printed whole and pushes the rest of
  // the line to the right.
  info.size = 4000000000u;
  info.storedBytes = 4000000000u;
  EXPECT_EQ(ListingLine("", info), "                 4000000000 4000000000  0 LH5   07-04-94 13:00:09 8 00abcdef 65535\n");
}

// The same bytes are padded differently by text code. The name ending in \xFF has six bytes but
// five characters as shown, and so gets 12 - 5 = 7 blanks.
TEST(ListingLine, HostNamesArePaddedByCharacters) {
  setenv("TZ", "UTC0", 1);
  SubfileInfo info;
  info.size = 5;
  info.storedBytes = 5;
  info.type = 'T';
  info.time = 773326809;
  const std::string rest = "        5        5  0 STORE 07-04-94 13:00:09 T 00000000     0\n";
  // Six characters in 12 bytes: six blanks make the column.
  EXPECT_EQ(ListingLine("\xE6\x97\xA5\xE6\x9C\xAC.md", info, TextCode::kHost),
            "    \xE6\x97\xA5\xE6\x9C\xAC.md       " + rest);
  // An invalid byte is one character as shown; a longer name is not cut.
  EXPECT_EQ(ListingLine("caf\xC3\xA9\xFF", info, TextCode::kHost), "    caf\xC3\xA9\xFF       " + rest);
  // Sixteen characters exceed the column, so only the format's single blank separates the name
  // from the size.
  EXPECT_EQ(ListingLine("na\xC3\xAFve-r\xC3\xA9sum\xC3\xA9.txt", info, TextCode::kHost),
            "    na\xC3\xAFve-r\xC3\xA9sum\xC3\xA9.txt" + rest);
  // As code page 437 every byte is a character.
  EXPECT_EQ(ListingLine("caf\xC3\xA9", info), "    caf\xC3\xA9       " + rest);
}

TEST(TotalsText, DashesThenTheSums) {
  ListingTotals totals;
  // Fresh totals are all zero, which also takes SavingPercent through its guard against a zero
  // size.
  EXPECT_EQ(TotalsText(totals), "                 -------- -------- --\n   0 files              0        0  0\n");
  totals.files = 12;
  totals.size = 2000;
  totals.storedBytes = 500;
  // The percentage comes from the sums: (2000 - 500) * 100 / 2000 = 75.
  EXPECT_EQ(TotalsText(totals), "                 -------- -------- --\n  12 files           2000      500 75\n");
  // Three subfiles of 3 GiB: the sums pass 2^32 and widen their columns.
  totals.files = 3;
  totals.size = 3 * 3221225472ull;
  totals.storedBytes = 3 * 1073741824ull;
  // Two thirds are saved, 66.67 percent, again cut to 66.
  EXPECT_EQ(TotalsText(totals), "                 -------- -------- --\n   3 files       9663676416 3221225472 66\n");
}

TEST(ListingHeader, FourLinesOfSeventyNine) {
  const std::string header = ListingHeader();
  // Box characters take one byte each in code page 437, so a line is 79 bytes and its line end,
  // and line n begins at n * 80.
  ASSERT_EQ(header.size(), 4u * 80u);
  for (std::size_t line = 0; line < 4; ++line) EXPECT_EQ(header[line * 80 + 79], '\n');
  // Bar, 15 blanks, bar, eight letters and bar make the 26 characters.
  EXPECT_EQ(header.substr(80, 26), "\xB3               \xB3Original\xB3");
  EXPECT_EQ(header.substr(160, 17), "\xB3     Name      \xB3");
}

}  // namespace
}  // namespace qkyt
