// What the recovery record is made from and checked against: a file read
// at any offset, through this small interface so that the encoder and the
// repairer work on host files and on bytes in memory alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qkyt::recovery {

class RecordFile {
 public:
  virtual ~RecordFile() = default;
  virtual std::uint64_t Length() = 0;
  // Up to n bytes at offset into buf; the count read (short at the end, or
  // where the file cannot be read). May be called from several threads at once.
  virtual std::size_t Read(std::uint64_t offset, std::uint8_t* buf, std::size_t n) = 0;
};

// Bytes held in memory, read as a file.
class BytesFile : public RecordFile {
 public:
  explicit BytesFile(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t Length() override { return bytes_.size(); }
  std::size_t Read(std::uint64_t offset, std::uint8_t* buf, std::size_t n) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace qkyt::recovery
