/*
 * Checks the CRC-32 routine against the well-known check value for nine ASCII digits.
 */
#include <gtest/gtest.h>
#include "codec/crc32.h"
namespace qkyt {
TEST(Crc32, CheckValueOfNineDigits) {
  const char* s = "123456789";
  EXPECT_EQ(Crc32Of(reinterpret_cast<const std::uint8_t*>(s), 9), 0xCBF43926u);
}
}  // namespace qkyt
