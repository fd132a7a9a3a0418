// Test fixture of the driver's unit tests: fresh settings, the in-memory
// file system and the test console installed for each test, and the
// entries of a selection list as tag + text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/selection.h"
#include "driver/startup.h"
#include "testing/memory_files.h"
#include "testing/test_console.h"

namespace qkyt {

class InProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings = RunSettings{};
    platform::SetFiles(&files_);
    platform::SetConsole(&console_);
  }
  void TearDown() override {
    platform::SetFiles(nullptr);
    platform::SetConsole(nullptr);
    Settings = RunSettings{};
  }
  static std::vector<std::string> Specs(SelectionList& list) {
    std::vector<std::string> out;
    for (auto e = FirstSpec(list); e; e = NextSpec(list)) out.push_back(std::string(1, e->tag) + std::string(e->text));
    return out;
  }

  platform::MemoryFileSystem files_;
  platform::TestConsole console_;
};

}  // namespace qkyt
