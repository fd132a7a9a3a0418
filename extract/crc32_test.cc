#include "extract/crc32.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace qkyt
