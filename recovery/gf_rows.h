// The GF(2^8) multiply-adds the record is made of, by ISA-L: one source
// block times a column of coefficients added into several blocks, and a
// square matrix applied to a set of blocks. Every block is kBlockSize bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qkyt::recovery {

// outputs[i] += coefficients[i] * source, for every i.
void MultiplyAdd(std::span<const std::uint8_t> coefficients, const std::uint8_t* source,
                 std::span<std::uint8_t* const> outputs, std::vector<std::uint8_t>& tables);

// outputs[i] = sum over j of matrix[i * n + j] * sources[j] (n sources, n outputs).
void Apply(std::span<const std::uint8_t> matrix, std::span<std::uint8_t* const> sources,
           std::span<std::uint8_t* const> outputs);

// The inverse of the n x n matrix (row-major); false when it is singular.
bool Invert(std::vector<std::uint8_t> matrix, std::size_t n, std::vector<std::uint8_t>& inverse);

}  // namespace qkyt::recovery
