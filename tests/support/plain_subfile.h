// Test support: the subfile most end-to-end tests need, a binary subfile
// from its directory elements, its stored name (as stored, the last dot
// included) and its bytes, with a fixed modification time.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archive/kyt_writer.h"

namespace qkyt::testing {

constexpr std::uint32_t kPlainSubfileTime = 773326800;  // 07-04-94 13:00:00 UTC

inline tools::SubfileSpec PlainSubfile(std::vector<std::string> directory, const std::string& stored,
                                       const std::string& data) {
  tools::SubfileSpec s;
  s.directory = std::move(directory);
  s.fileName = stored;
  s.data = {data.begin(), data.end()};
  s.type = '8';
  s.time = kPlainSubfileTime;
  return s;
}

}  // namespace qkyt::testing
