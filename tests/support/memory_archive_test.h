// Test support: a fixture for tests of an archive in memory. It installs
// the in-memory file system and the test console with messages silenced,
// opens an archive from its bytes as TEST.KYT, and closes it and puts the
// host back at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "runstate/settings.h"
#include "testing/memory_files.h"
#include "testing/test_console.h"

namespace qkyt::testing {

class MemoryArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings = RunSettings{};
    Settings.messageLevel = kLevelNone;
    platform::SetFiles(&fs);
    platform::SetConsole(&con);
  }
  void TearDown() override {
    if (handle) Kclose(handle);
    platform::SetFiles(nullptr);
    platform::SetConsole(nullptr);
    Settings = RunSettings{};
  }

  // Opens the bytes as the archive (any archive opened before is closed).
  Status Open(const std::vector<std::uint8_t>& bytes) {
    if (handle) Kclose(handle);
    handle = nullptr;
    fs.AddFile("TEST.KYT", std::string(bytes.begin(), bytes.end()));
    return Kopen(handle, "test", HandleMode::kRead);
  }

  platform::MemoryFileSystem fs;
  platform::TestConsole con;
  ArchiveHandle* handle = nullptr;
};

}  // namespace qkyt::testing
