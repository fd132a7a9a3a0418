// The one expansion path on archives in memory: the verdict of every
// method and kind of damage, and the bytes a sink receives.
#include "extract/expand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/format.h"
#include "archive/kyt_writer.h"
#include "codec/crc32.h"
#include "testing/memory_files.h"
#include "testing/test_console.h"
#include "runstate/settings.h"

namespace qkyt {
namespace {

std::vector<std::uint8_t> Text(std::size_t n) {
  std::vector<std::uint8_t> v;
  while (v.size() < n) {
    for (char c : std::string("the quick brown fox jumps over the lazy dog ")) v.push_back(static_cast<std::uint8_t>(c));
  }
  v.resize(n);
  return v;
}

struct VerdictCase {
  const char* name;
  tools::SubfileSpec subfile;
  ExpandVerdict verdict;
  std::size_t received;  // bytes the sink receives
};

tools::SubfileSpec Subfile(std::uint8_t method, std::vector<std::uint8_t> data) {
  tools::SubfileSpec s;
  s.fileName = "F";
  s.method = method;
  s.data = std::move(data);
  return s;
}

std::vector<VerdictCase> Cases() {
  const std::vector<std::uint8_t> big = Text(200000);  // more than one run of either decoder
  std::vector<VerdictCase> cases;
  cases.push_back({"StoredGood", Subfile(format::kMethodStore, big), ExpandVerdict::kGood, big.size()});
  cases.push_back({"StoredEmpty", Subfile(format::kMethodStore, {}), ExpandVerdict::kGood, 0});
  cases.push_back({"Lh5Good", Subfile(format::kMethodLh5, big), ExpandVerdict::kGood, big.size()});
  tools::SubfileSpec badCrc = Subfile(format::kMethodLh5, Text(5000));
  badCrc.crc = 0x12345678;
  cases.push_back({"Lh5BadCrc", badCrc, ExpandVerdict::kBadCrc, 5000});
  // The run holds 300 bytes, the header declares 400 with the CRC of the 300.
  tools::SubfileSpec cut = Subfile(format::kMethodStore, Text(300));
  cut.size = 400;
  cut.crc = Crc32Of(cut.data.data(), cut.data.size());
  cases.push_back({"StoredEndsBeforeItsSize", cut, ExpandVerdict::kBadCrc, 300});
  // A longer run than the size: only the declared bytes, which match.
  tools::SubfileSpec longer = Subfile(format::kMethodStore, Text(300));
  longer.size = 100;
  longer.crc = Crc32Of(longer.data.data(), 100);
  cases.push_back({"StoredLongerThanItsSize", longer, ExpandVerdict::kGood, 100});
  // An unknown method is told even when nothing was to be expanded.
  cases.push_back({"UnknownMethod", Subfile(7, Text(10)), ExpandVerdict::kUnknownMethod, 0});
  cases.push_back({"UnknownMethodEmpty", Subfile(7, {}), ExpandVerdict::kUnknownMethod, 0});
  // LH5 data whose first block header makes no code.
  tools::SubfileSpec damaged = Subfile(format::kMethodLh5, Text(5000));
  damaged.packed = std::vector<std::uint8_t>(64, 0xFF);
  cases.push_back({"Lh5Damaged", damaged, ExpandVerdict::kDamaged, 0});
  return cases;
}

TEST(ExpandInto, GivesTheVerdictAndHandsOnTheBytes) {
  for (const VerdictCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    platform::MemoryFileSystem files;
    platform::TestConsole console;
    platform::SetFiles(&files);
    platform::SetConsole(&console);
    Settings = RunSettings{};
    tools::ArchiveSpec spec;
    spec.subfiles = {c.subfile};
    const std::vector<std::uint8_t> bytes = tools::WriteArchive(spec);
    files.AddFile("ARC.KYT", std::string(bytes.begin(), bytes.end()));
    ArchiveHandle* handle = nullptr;
    ASSERT_EQ(Kopen(handle, "ARC.KYT", HandleMode::kRead), 0);
    ASSERT_TRUE(handle->current);
    console.ClearTranscript();  // the opening's description
    std::vector<std::uint8_t> received;
    const ExpandVerdict verdict = ExpandInto(*handle->current, [&](const std::uint8_t* run, std::size_t n) {
      received.insert(received.end(), run, run + n);
    });
    EXPECT_EQ(verdict, c.verdict);
    ASSERT_EQ(received.size(), c.received);
    if (c.verdict != ExpandVerdict::kDamaged) {
      EXPECT_TRUE(std::equal(received.begin(), received.end(), c.subfile.data.begin()));
    }
    EXPECT_EQ(console.Transcript(), "");  // the caller reports; nothing is shown here
    // A null sink gives the same verdict.
    Kclose(handle);
    handle = nullptr;
    ASSERT_EQ(Kopen(handle, "ARC.KYT", HandleMode::kRead), 0);
    EXPECT_EQ(ExpandInto(*handle->current, nullptr), c.verdict);
    Kclose(handle);
    platform::SetConsole(nullptr);
    platform::SetFiles(nullptr);
  }
}

}  // namespace
}  // namespace qkyt
