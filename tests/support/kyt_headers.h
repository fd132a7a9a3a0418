// Test support: the subfile headers and stored data runs of an archive in
// the binary encoding with its natural table (kytmake's default), read
// straight from the bytes, so tests can check what the writer put there
// without the reader's code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qkyt::testing {

struct StoredSubfile {
  std::string path;            // directory elements and name joined by '/', 0x1C shown as '.'
  std::uint8_t method = 0;
  char type = 0;
  std::uint32_t size = 0;
  std::uint32_t time = 0;
  std::uint32_t crc = 0;
  std::optional<std::uint16_t> mode;  // from the permission bytes
  bool hardLink = false;              // the hard-link tag follows them
  bool furtherNames = false;          // the further-names tag follows them
  std::string data;                   // the data run's bytes
};

struct StoredArchive {
  std::uint32_t created = 0;
  std::vector<StoredSubfile> subfiles;
};

// The archive in bytes (maybe behind a program image); none when it is not
// one this reader follows (another encoding or table, or damaged records).
std::optional<StoredArchive> ReadStoredArchive(const std::string& bytes);

}  // namespace qkyt::testing
