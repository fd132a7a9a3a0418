/*
 * Builds a one-member archive in memory: a header assembled field by field, then its size and
 * checksum in front, then the packed stream and a zero end mark. The size and CRC in the header
 * come from the original bytes, so a decoder can check its result against them. A separate search
 * looks for an executable decoder.
 */
#include "tests/support/lzh_writer.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace qkyt::testing {

namespace {

void PutLe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::uint16_t LzhCrc16(const std::vector<std::uint8_t>& data) {
  std::uint16_t crc = 0;
  for (std::uint8_t b : data) {
    crc ^= b;
    // A set low bit is shifted out and folds in the polynomial: the single byte 0x01 ends as
    // 0xC0C1, and empty data stays 0.
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

std::vector<std::uint8_t> LzhArchive(const std::string& name, const std::vector<std::uint8_t>& stream,
                                     const std::vector<std::uint8_t>& original) {
  if (name.size() > 200) throw std::invalid_argument("member name too long for a level-0 header");
  std::vector<std::uint8_t> h;  // the header from the method onward
  for (char c : std::string("-lh5-")) h.push_back(static_cast<std::uint8_t>(c));
  PutLe(h, static_cast<std::uint32_t>(stream.size()), 4);
  PutLe(h, static_cast<std::uint32_t>(original.size()), 4);
  PutLe(h, 0x00210000u, 4);  // DOS time 00:00:00, date 1980-01-01
  h.push_back(0x20);         // attribute: archive
  h.push_back(0);            // header level 0
  h.push_back(static_cast<std::uint8_t>(name.size()));
  for (char c : name) h.push_back(static_cast<std::uint8_t>(c));
  PutLe(h, LzhCrc16(original), 2);
  std::uint8_t sum = 0;
  // The byte sum wraps modulo 256 and covers only h, not the size and checksum bytes placed before
  // it.
  for (std::uint8_t b : h) sum = static_cast<std::uint8_t>(sum + b);
  std::vector<std::uint8_t> out;
  out.reserve(2 + h.size() + stream.size() + 1);
  out.push_back(static_cast<std::uint8_t>(h.size()));
  out.push_back(sum);
  out.insert(out.end(), h.begin(), h.end());
  out.insert(out.end(), stream.begin(), stream.end());
  out.push_back(0);  // end of archive
  return out;
}

std::string LhasaPath() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty PATH entry means the current directory.
    const std::string candidate = (dir.empty() ? "." : dir) + "/lhasa";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace qkyt::testing
