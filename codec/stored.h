// The stored method as a decoder: the data run's bytes are the subfile's
// bytes. It has the LH5 decoder's interface (Start on a supply and an
// expanded size, then Fill a run at a time), so that expansion treats every
// method alike.
//
// The supply is asked for the expanded size, a block at a time; a delivery
// short of what was asked (the data run ended, or its read failed) ends the
// data: the bytes delivered are handed on, then Fill gives count 0, fewer
// bytes in all than the size. A longer data run is never read past the
// size. Nothing here fails: the status is always kOk.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "codec/lh5.h"

namespace qkyt {

class StoredDecoder {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  void Start(const Lh5Input& input, std::uint32_t size) {
    input_ = input;
    left_ = size;
  }
  // The next run of at most kBlockSize bytes; count 0 once the size was
  // reached or the supply ran short.
  Lh5Status Fill(const std::uint8_t*& run, std::size_t& count) {
    run = block_.data();
    count = 0;
    if (left_ == 0) return Lh5Status::kOk;
    const std::size_t want = std::min<std::size_t>(block_.size(), left_);
    count = input_.read(input_.context, block_.data(), want);
    left_ = count < want ? 0 : left_ - static_cast<std::uint32_t>(count);
    return Lh5Status::kOk;
  }

 private:
  Lh5Input input_{};
  std::uint32_t left_ = 0;  // bytes still to ask of the supply
  std::array<std::uint8_t, kBlockSize> block_{};
};

}  // namespace qkyt
