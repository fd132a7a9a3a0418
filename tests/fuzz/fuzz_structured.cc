// Fuzz target: an archive whose fields the input chooses, written with valid
// CRCs by the writer library, then run through the whole reader.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/fuzz/archive_choices.h"
#include "tests/fuzz/reader_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> archive = qkyt::fuzz::BuildChosenArchive(data, size);
  // QKYT_FUZZ_ARCHIVE=FILE writes the archive built, to replay a finding through the real reader.
  if (const char* keep = std::getenv("QKYT_FUZZ_ARCHIVE")) {
    if (FILE* f = std::fopen(keep, "wb")) {
      std::fwrite(archive.data(), 1, archive.size(), f);
      std::fclose(f);
    }
  }
  const auto violations = qkyt::fuzz::RunWholeReader(archive.data(), archive.size());
  if (!violations.empty()) {
    std::fprintf(stderr, "broken properties:\n%s", qkyt::fuzz::Describe(violations).c_str());
    std::abort();
  }
  return 0;
}
