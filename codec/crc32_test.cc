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

// Crc32Combine against the CRC-32 of the joined bytes: either side empty,
// one byte, odd lengths that leave the eight-byte and 64-byte steps
// unaligned, and runs long enough that many bits of the length count.
TEST(Crc32Combine, GivesTheCrcOfTheJoinedBytes) {
  struct Case {
    std::size_t a, b;
  };
  const Case cases[] = {{0, 0},    {0, 1},         {1, 0},         {1, 1},       {0, 777},
                        {777, 0},  {3, 5},         {1, 999},       {4093, 1},    {65537, 12345},
                        {7, (std::size_t{3} << 20) + 5},           {(std::size_t{1} << 21) + 1, 1000003}};
  std::uint32_t x = 0x9E3779B9u;
  std::vector<std::uint8_t> data((std::size_t{1} << 21) + 1 + 1000003 + (std::size_t{3} << 20));
  for (auto& byte : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<std::uint8_t>(x >> 24);
  }
  for (const Case& c : cases) {
    const std::uint8_t* p = data.data() + c.b % 13;  // not always at the buffer's start
    const std::uint32_t a = Crc32OfBuffer(p, c.a);
    const std::uint32_t b = Crc32OfBuffer(p + c.a, c.b);
    EXPECT_EQ(Crc32Combine(a, b, c.b), Crc32OfBuffer(p, c.a + c.b)) << c.a << " + " << c.b;
  }
  // With nothing after A, A stays; with nothing before B, the CRC-32 of
  // no bytes (0) joins as nothing.
  EXPECT_EQ(Crc32Combine(0xCBF43926u, 0, 0), 0xCBF43926u);
  EXPECT_EQ(Crc32Combine(0, 0xCBF43926u, 9), 0xCBF43926u);
}

// Pieces of unequal sizes joined one after another in order, as a file cut
// into pieces is checked.
TEST(Crc32Combine, JoinsManyPiecesInOrder) {
  std::vector<std::uint8_t> data(200000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 7));
  const std::size_t sizes[] = {1, 0, 4096, 63, 64, 65, 9, 100000, 3, 50000};
  std::uint32_t crc = 0;
  std::size_t at = 0;
  for (const std::size_t n : sizes) {
    crc = at == 0 ? Crc32OfBuffer(data.data(), n) : Crc32Combine(crc, Crc32OfBuffer(data.data() + at, n), n);
    at += n;
  }
  EXPECT_EQ(crc, Crc32OfBuffer(data.data(), at));
  EXPECT_EQ(crc, Crc32Of(data.data(), at));
}

TEST(Crc32, OfBufferIsTheFinishedCrc) {
  const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc32OfBuffer(check, 9), 0xCBF43926u);
  EXPECT_EQ(Crc32OfBuffer(check, 0), 0u);
}

}  // namespace
}  // namespace qkyt
