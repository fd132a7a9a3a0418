/*
 * Expands coefficients into ISA-L's 32-byte multiplication tables and runs them over whole blocks:
 * MultiplyAdd accumulates into its outputs, Apply overwrites them, and Invert yields the matrix
 * Apply needs to undo a system.
 */
#include "recovery/gf_rows.h"

#include <isa-l/erasure_code.h>

#include "reclayout/record_layout.h"

namespace qkyt::recovery {

void MultiplyAdd(std::span<const std::uint8_t> coefficients, const std::uint8_t* source,
                 std::span<std::uint8_t* const> outputs, std::vector<std::uint8_t>& tables) {
  const int rows = static_cast<int>(coefficients.size());
  if (rows == 0) return;
  // The caller owns tables, so repeated calls reuse its storage; three coefficients need 96 bytes.
  tables.resize(32 * coefficients.size());
  ec_init_tables(1, rows, const_cast<unsigned char*>(coefficients.data()), tables.data());
  ec_encode_data_update(static_cast<int>(kBlockSize), 1, rows, 0, tables.data(),
                        const_cast<unsigned char*>(source), const_cast<unsigned char**>(outputs.data()));
}

void Apply(std::span<const std::uint8_t> matrix, std::span<std::uint8_t* const> sources,
           std::span<std::uint8_t* const> outputs) {
  const int n = static_cast<int>(sources.size());
  if (n == 0) return;
  std::vector<std::uint8_t> tables(32 * matrix.size());
  ec_init_tables(n, n, const_cast<unsigned char*>(matrix.data()), tables.data());
  ec_encode_data(static_cast<int>(kBlockSize), n, n, tables.data(), const_cast<unsigned char**>(sources.data()),
                 const_cast<unsigned char**>(outputs.data()));
}

// The matrix is taken by value because gf_invert_matrix destroys its input. An empty system counts
// as invertible, which a stripe with only parity damage relies on.
bool Invert(std::vector<std::uint8_t> matrix, std::size_t n, std::vector<std::uint8_t>& inverse) {
  inverse.assign(n * n, 0);
  if (n == 0) return true;
  return gf_invert_matrix(matrix.data(), inverse.data(), static_cast<int>(n)) == 0;
}

}  // namespace qkyt::recovery
