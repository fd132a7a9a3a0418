#include "recovery/gf_rows.h"

#include <gtest/gtest.h>

#include <vector>

#include "reclayout/record_layout.h"

namespace qkyt::recovery {
namespace {

// The field is GF(2^8) modulo x^8 + x^4 + x^3 + x^2 + 1 (0x11D): part of the
// record's format, pinned here by products that wrap.
TEST(GfRows, FieldPolynomialIs0x11D) {
  std::vector<std::uint8_t> source(kBlockSize), sum(kBlockSize, 0), tables;
  for (std::size_t i = 0; i < kBlockSize; ++i) source[i] = static_cast<std::uint8_t>(i);
  std::uint8_t* out[] = {sum.data()};
  const std::uint8_t two[] = {2};
  MultiplyAdd(two, source.data(), out, tables);
  EXPECT_EQ(sum[0x80], 0x1D);
  EXPECT_EQ(sum[0x81], 0x1F);
  EXPECT_EQ(sum[0x40], 0x80);
  // Adding is XOR: the same product again cancels.
  MultiplyAdd(two, source.data(), out, tables);
  EXPECT_EQ(sum, std::vector<std::uint8_t>(kBlockSize, 0));
}

TEST(GfRows, InverseUndoesTheMatrix) {
  const std::size_t n = 3;
  std::vector<std::uint8_t> matrix = {Coefficient(0, 0), Coefficient(0, 1), Coefficient(0, 2),
                                      Coefficient(1, 0), Coefficient(1, 1), Coefficient(1, 2),
                                      Coefficient(2, 0), Coefficient(2, 1), Coefficient(2, 2)};
  std::vector<std::uint8_t> inverse;
  ASSERT_TRUE(Invert(matrix, n, inverse));
  std::vector<std::vector<std::uint8_t>> data(n, std::vector<std::uint8_t>(kBlockSize)), coded = data, back = data;
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t i = 0; i < kBlockSize; ++i) data[k][i] = static_cast<std::uint8_t>(i * 7 + k * 31);
  std::vector<std::uint8_t*> d, c, b;
  for (std::size_t k = 0; k < n; ++k) d.push_back(data[k].data()), c.push_back(coded[k].data()), b.push_back(back[k].data());
  Apply(matrix, d, c);
  Apply(inverse, c, b);
  EXPECT_EQ(back, data);
  // A singular matrix is told.
  std::vector<std::uint8_t> singular = {1, 2, 3, 1, 2, 3, 5, 6, 7};
  EXPECT_FALSE(Invert(singular, n, inverse));
}

}  // namespace
}  // namespace qkyt::recovery
