#include "codec/crc32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qkyt {
namespace {

std::uint32_t CrcOfText(const std::string& s) {
  return Crc32Of(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

TEST(Crc32, TableEntriesOfTheReflectedPolynomial) {
  EXPECT_EQ(Crc32Table[0], 0x00000000u);
  EXPECT_EQ(Crc32Table[1], 0x77073096u);
  EXPECT_EQ(Crc32Table[128], 0xEDB88320u);  // one shift of the top bit: the polynomial itself
  EXPECT_EQ(Crc32Table[255], 0x2D02EF8Du);
}

TEST(Crc32, KnownValues) {
  EXPECT_EQ(CrcOfText(""), 0u) << "no bytes: the inverted preset";
  EXPECT_EQ(CrcOfText("123456789"), 0xCBF43926u);
  EXPECT_EQ(CrcOfText("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  EXPECT_EQ(CrcOfText(std::string(1, '\0')), 0xD202EF8Du);
}

TEST(Crc32, UpdateIsOneStepOfTheBlockCrc) {
  const std::string s = "QKYT archive header";
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : s) crc = Crc32Update(crc, c);
  EXPECT_EQ(crc ^ 0xFFFFFFFFu, CrcOfText(s));
  // The top byte of the register is shifted out, not kept.
  EXPECT_EQ(Crc32Update(0xFF000000u, 0), Crc32Table[0] ^ 0x00FF0000u);
}

// The buffer routines against the byte table: every length up to 600 at
// every alignment of 0..15, and random lengths up to 70000 bytes, from
// random running registers. The carry-less path is checked where the
// processor has it, the eight-table path always.
TEST(Crc32, BufferRoutinesEqualTheByteTableForEveryLengthAndAlignment) {
  std::uint32_t x = 0x12345678u;
  auto rnd = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  std::vector<std::uint8_t> data(70000 + 16);
  for (auto& b : data) b = static_cast<std::uint8_t>(rnd());
  auto byTable = [](std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) crc = Crc32Update(crc, p[i]);
    return crc;
  };
  std::uint32_t folded = 0;
  const bool hasFolding = Crc32Folded(folded, data.data(), 64);
  int checked = 0;
  auto check = [&](std::size_t offset, std::size_t n) {
    const std::uint32_t start = rnd();
    const std::uint8_t* p = data.data() + offset;
    const std::uint32_t want = byTable(start, p, n);
    ASSERT_EQ(Crc32Sliced(start, p, n), want) << "sliced, offset " << offset << " length " << n;
    ASSERT_EQ(Crc32Buffer(start, p, n), want) << "buffer, offset " << offset << " length " << n;
    if (hasFolding) {
      std::uint32_t crc = start;
      ASSERT_TRUE(Crc32Folded(crc, p, n));
      ASSERT_EQ(crc, want) << "folded, offset " << offset << " length " << n;
    }
    ++checked;
  };
  for (std::size_t offset = 0; offset < 16; ++offset) {
    for (std::size_t n = 0; n <= 600; ++n) check(offset, n);
  }
  for (int i = 0; i < 300; ++i) check(rnd() % 16, rnd() % 70001);
  EXPECT_EQ(checked, 16 * 601 + 300);
  EXPECT_EQ(Crc32Buffer(0xFFFFFFFFu, reinterpret_cast<const std::uint8_t*>("123456789"), 9) ^ 0xFFFFFFFFu,
            0xCBF43926u);
}

}  // namespace
}  // namespace qkyt
