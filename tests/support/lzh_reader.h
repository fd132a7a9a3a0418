// Test support: reads the members of an .lzh archive made by a real LHA
// archiver (header levels 0, 1 and 2), so that the compressed stream of each
// member can be fed to our decoder and its result compared with the sizes
// and CRC-16 the archiver recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qkyt::testing {

struct LzhMember {
  std::string name;                  // the stored file name (no directory)
  std::string method;                // "-lh5-", "-lh0-", ...
  int headerLevel = 0;
  std::uint32_t originalSize = 0;
  std::uint16_t crc16 = 0;           // CRC-16 of the original bytes
  std::vector<std::uint8_t> packed;  // exactly the member's compressed bytes
};

// Every member in order up to the end mark (a zero header size byte, or the
// end of the bytes). Throws std::runtime_error naming the fault when a
// header is cut short, fails its checksum, or has an unknown level.
std::vector<LzhMember> ReadLzh(const std::vector<std::uint8_t>& archive);

// ReadLzh of a file's contents.
std::vector<LzhMember> ReadLzhFile(const std::string& path);

}  // namespace qkyt::testing
