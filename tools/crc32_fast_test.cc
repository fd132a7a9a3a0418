/*
 * Checks the eight-byte steps of FastCrc32 against the bytewise Crc32Of, then uses FastCrc32
 * itself as the reference for Crc32Combine, so the second test rests on the first.
 */
#include "tools/crc32_fast.h"

#include <gtest/gtest.h>

#include <vector>

#include "codec/crc32.h"

namespace qkyt::tools {
namespace {

TEST(FastCrc32, MatchesTheByteTableAtEveryLengthAndAlignment) {
  std::vector<std::uint8_t> data(300);
  std::uint32_t seed = 9;
  for (auto& b : data) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  // Steps of 13 reach each remainder modulo 8, so the tail loop runs for 0 to 7 bytes.
  for (std::size_t from : {0u, 1u, 3u, 7u})
    for (std::size_t n = 0; n + from <= data.size(); n += 13)
      EXPECT_EQ(FastCrc32(data.data() + from, n), Crc32Of(data.data() + from, n)) << from << " " << n;
  const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(FastCrc32(check, 9), 0xCBF43926u);
}

TEST(Crc32Combine, GivesTheCrcOfTheJoinedBytesAtEverySplit) {
  std::vector<std::uint8_t> data(3000);
  std::uint32_t seed = 4;
  for (auto& b : data) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  // Splits 0 and 3000 leave one side empty, with a CRC of 0.
  for (std::size_t split : {0u, 1u, 7u, 8u, 1000u, 2999u, 3000u}) {
    const std::uint32_t a = FastCrc32(data.data(), split);
    const std::uint32_t b = FastCrc32(data.data() + split, data.size() - split);
    EXPECT_EQ(Crc32Combine(a, b, data.size() - split), FastCrc32(data.data(), data.size())) << split;
  }
}

}  // namespace
}  // namespace qkyt::tools
