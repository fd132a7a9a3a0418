// The table of method decoders.
#include "extract/methods.h"

#include <array>

#include "archive/format.h"
#include "codec/stored.h"

namespace qkyt {

namespace {

template <class Decoder>
Decoder& Instance() {
  static Decoder decoder;
  return decoder;
}

template <class Decoder>
void StartOne(const Lh5Input& input, std::uint32_t size) {
  Instance<Decoder>().Start(input, size);
}

template <class Decoder>
Lh5Status FillOne(const std::uint8_t*& run, std::size_t& count) {
  return Instance<Decoder>().Fill(run, count);
}

template <class Decoder>
constexpr MethodDecoder Entry(std::uint8_t method) {
  return {method, StartOne<Decoder>, FillOne<Decoder>};
}

constexpr std::array kDecoders = {
    Entry<StoredDecoder>(format::kMethodStore),
    Entry<Lh5Decoder>(format::kMethodLh5),
};

}  // namespace

Lh5Refusal LastLh5Refusal() { return Instance<Lh5Decoder>().Refusal(); }

const MethodDecoder* DecoderFor(std::uint8_t method) {
  for (const MethodDecoder& d : kDecoders) {
    if (d.method == method) return &d;
  }
  return nullptr;
}

}  // namespace qkyt
