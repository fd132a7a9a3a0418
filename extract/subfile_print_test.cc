// A damaged subfile sent to the printer, on the in-memory file system.
#include <gtest/gtest.h>

#include "extract/expand.h"
#include "extract/subfile.h"
#include "testing/memory_files.h"
#include "testing/test_console.h"
#include "runstate/settings.h"
#include "archive/kyt_writer.h"

namespace qkyt {
namespace {

// Guards DELETE after a bad CRC while printing: the printer's output and
// every file stay, whatever the answer.
TEST(SubfilePrintTest, DeleteAfterABadCrcWhilePrintingRemovesNothing) {
  platform::TestConsole console;
  platform::MemoryFileSystem fs;
  Settings = RunSettings{};
  Settings.messageLevel = kLevelAll;
  platform::SetConsole(&console);
  platform::SetFiles(&fs);
  tools::ArchiveSpec spec;
  tools::SubfileSpec bad;
  bad.fileName = "REPORT";
  bad.type = 'T';
  bad.data = {'l', 'i', 'n', 'e', '\r', '\n'};
  bad.crc = 0x12345678;
  spec.subfiles = {bad};
  const std::vector<std::uint8_t> bytes = tools::WriteArchive(spec);
  fs.AddFile("ARC.KYT", std::string(bytes.begin(), bytes.end()));
  fs.AddFile("PRN", "earlier|");
  fs.AddFile("REPORT", "a file of the same name");
  ArchiveHandle* handle = nullptr;
  ASSERT_EQ(Kopen(handle, "ARC.KYT", HandleMode::kRead), 0x0000);
  console.SetKeys("D");
  {
    SubfileWalk walk(*handle, TheRun, FirstAnswers());
    ASSERT_EQ(walk.Open(OpenTarget::kPrinter), 0x0400);
    walk.Expand();
    walk.Close();
  }
  EXPECT_EQ(fs.Text("PRN"), "earlier|line\r\n");
  EXPECT_EQ(fs.Text("REPORT"), "a file of the same name");
  EXPECT_TRUE(fs.Exists("ARC.KYT"));
  Kclose(handle);
  platform::SetFiles(nullptr);
  platform::SetConsole(nullptr);
  Settings = RunSettings{};
}

}  // namespace
}  // namespace qkyt
