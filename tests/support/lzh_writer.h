// Test support: wraps an -lh5- stream in a one-member .lzh archive (level 0
// header) so that an independent LHA decoder can judge it, and finds that
// decoder (lhasa) on the PATH.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qkyt::testing {

// CRC-16 of LHA (reflected polynomial 0xA001, preset 0).
std::uint16_t LzhCrc16(const std::vector<std::uint8_t>& data);

// A whole archive: one level-0 member named `name` holding the stream, the
// original bytes' size and CRC-16, and the end mark.
std::vector<std::uint8_t> LzhArchive(const std::string& name, const std::vector<std::uint8_t>& stream,
                                     const std::vector<std::uint8_t>& original);

// The full path of lhasa, or "" when it is not installed.
std::string LhasaPath();

}  // namespace qkyt::testing
