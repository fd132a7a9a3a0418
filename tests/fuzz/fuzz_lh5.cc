// Fuzz target: the LH5 decoder alone, the declared size from the input.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fuzz/lh5_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string wrong = qkyt::fuzz::DecodeLh5(data, size);
  if (!wrong.empty()) {
    std::fprintf(stderr, "broken properties:\n%s", wrong.c_str());
    std::abort();
  }
  return 0;
}
