// The table of method decoders.
#include "extract/methods.h"

#include <array>

#include "archive/format.h"

namespace qkyt {

// Runs the decoder that a subfile's method number selects, through plain function pointers. Start
// looks the entry up and keeps it in current_, and later Fill calls go to that decoder until the
// next Start.
struct MethodDecoders::Entry {
  std::uint8_t method;  // the number a subfile header stores
  void (*start)(MethodDecoders& set, const Lh5Input& input, std::uint32_t size);
  Lh5Status (*fill)(MethodDecoders& set, const std::uint8_t*& run, std::size_t& count);
};

// The table of entries, one per method; it names the set's decoders.
struct MethodTable {
  // Member is fixed at compile time, so the lambdas capture nothing and convert to Entry's plain
  // pointers.
  template <auto Member>
  static constexpr MethodDecoders::Entry EntryOf(std::uint8_t method) {
    return {method,
            [](MethodDecoders& set, const Lh5Input& input, std::uint32_t size) { (set.*Member).Start(input, size); },
            [](MethodDecoders& set, const std::uint8_t*& run, std::size_t& count) {
              return (set.*Member).Fill(run, count);
            }};
  }
  static const MethodDecoders::Entry* Find(std::uint8_t method);
};

const MethodDecoders::Entry* MethodTable::Find(std::uint8_t method) {
  // Static storage, because current_ keeps the address of an entry after Find returns.
  static constexpr std::array kEntries = {
      EntryOf<&MethodDecoders::stored_>(format::kMethodStore),
      EntryOf<&MethodDecoders::lh5_>(format::kMethodLh5),
  };
  for (const MethodDecoders::Entry& e : kEntries) {
    if (e.method == method) return &e;
  }
  return nullptr;
}

bool MethodDecoders::Knows(std::uint8_t method) { return MethodTable::Find(method) != nullptr; }

void MethodDecoders::Start(std::uint8_t method, const Lh5Input& input, std::uint32_t size) {
  current_ = MethodTable::Find(method);
  if (current_ != nullptr) current_->start(*this, input, size);
}

Lh5Status MethodDecoders::Fill(const std::uint8_t*& run, std::size_t& count) {
  // After Start with an unknown method, such as 7, this looks like a normal end: kOk with 0 bytes.
  // Knows tells the two apart.
  if (current_ == nullptr) {
    count = 0;
    return Lh5Status::kOk;
  }
  return current_->fill(*this, run, count);
}

MethodDecoders& ProgramDecoders() {
  // Built on the first call and shared by all callers, so a new Start replaces the method in
  // progress.
  static MethodDecoders decoders;
  return decoders;
}

Lh5Refusal LastLh5Refusal() { return ProgramDecoders().LastLh5Refusal(); }

}  // namespace qkyt
