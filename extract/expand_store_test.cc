// STORE expansion against the declared size: a data run longer than the
// subfile's size never makes the output longer, and one that ends before
// the declared size is damage even when the CRC of its bytes matches.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "archive/archive.h"
#include "codec/crc32.h"
#include "driver/questions.h"
#include "extract/expand.h"
#include "extract/subfile.h"
#include "testing/memory_files.h"
#include "testing/test_console.h"
#include "runstate/settings.h"
#include "archive/kyt_writer.h"

namespace qkyt {
namespace {

struct StoreCase {
  const char* name;
  std::uint32_t declared;  // the header's size; the data run holds 300 bytes
  bool crcOfDeclared;      // the header's CRC is that of the first min(declared, 300) bytes
  std::size_t kept;        // bytes in the output file after Keep
  bool asked;              // the Bad CRC question comes
};

class StoreDeclaredSize : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoreDeclaredSize, OutputStopsAtTheDeclaredSize) {
  const StoreCase c = GetParam();
  platform::MemoryFileSystem files;
  platform::TestConsole console("K");
  platform::SetFiles(&files);
  platform::SetConsole(&console);
  Settings = RunSettings{};

  std::vector<std::uint8_t> data(300);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  tools::SubfileSpec f;
  f.fileName = "DATA";
  f.data = data;
  f.size = c.declared;
  if (c.crcOfDeclared) f.crc = Crc32Of(data.data(), std::min<std::size_t>(c.declared, data.size()));
  tools::ArchiveSpec spec;
  spec.subfiles = {f};
  const std::vector<std::uint8_t> bytes = tools::WriteArchive(spec);
  files.AddFile("ARC.KYT", std::string(bytes.begin(), bytes.end()));

  ArchiveHandle* handle = nullptr;
  ASSERT_EQ(Kopen(handle, "ARC.KYT", HandleMode::kRead), 0);
  {
    SubfileWalk walk(*handle, TheRun, ConsoleQuestions());
    ASSERT_EQ(walk.Open(OpenTarget::kFile), 0x0400);
    walk.Expand();
    walk.Close();
  }
  Kclose(handle);

  ASSERT_TRUE(files.Exists("DATA"));
  EXPECT_EQ(files.Find("DATA")->data, std::vector<std::uint8_t>(data.begin(), data.begin() + c.kept));
  EXPECT_EQ(console.Transcript().find("Bad CRC") != std::string::npos, c.asked);
  platform::SetFiles(nullptr);
  platform::SetConsole(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Store, StoreDeclaredSize,
    ::testing::Values(StoreCase{"ShorterSizeWithItsCrc", 100, true, 100, false},
                      StoreCase{"ShorterSizeWithTheWholeRunsCrc", 100, false, 100, true},
                      StoreCase{"ZeroSize", 0, true, 0, false}, StoreCase{"TheWholeRun", 300, true, 300, false},
                      // The run ends 100 bytes early; the CRC is that of the 300 bytes there are.
                      StoreCase{"LargerSizeWithTheCrcOfTheRun", 400, true, 300, true}),
    [](const ::testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qkyt
