// Fuzz target: the whole reader over the bytes that follow a program image.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/reader_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto violations = qkyt::fuzz::RunWholeReader(data, size);
  if (!violations.empty()) {
    std::fprintf(stderr, "broken properties:\n%s", qkyt::fuzz::Describe(violations).c_str());
    std::abort();
  }
  return 0;
}
