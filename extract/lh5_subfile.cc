#include "extract/lh5_subfile.h"

namespace qkyt {

namespace {

Lh5Decoder& TheDecoder() {
  static Lh5Decoder decoder;
  return decoder;
}

// The bytes of a subfile's data run, for the decoder.
std::size_t ReadFromRun(void* context, std::uint8_t* out, std::size_t n) {
  return ReadRunBytes(*static_cast<BitSource*>(context), out, n);
}

}  // namespace

Lh5Status DecodeSubfileLh5(SubfileEntry& entry, const Lh5RunSink& sink) {
  Lh5Decoder& decoder = TheDecoder();
  Lh5Input input;
  input.read = ReadFromRun;
  input.context = entry.source;
  // Counted in 64 bits so that the largest bit counts round up correctly.
  input.bytes = static_cast<std::uint32_t>((std::uint64_t{entry.dataBits} + 7) >> 3);
  decoder.Start(input, entry.size);
  for (;;) {
    const std::uint8_t* run = nullptr;
    std::size_t count = 0;
    const Lh5Status st = decoder.Fill(run, count);
    if (st != Lh5Status::kOk || count == 0) return st;
    sink(run, count);
  }
}

Lh5Refusal LastLh5Refusal() { return TheDecoder().Refusal(); }

}  // namespace qkyt
