/*
 * Expands one input twice, first run by run through a supply callback that records over-reads,
 * then through the in-memory call, and compares the outcomes. Each broken property appends its own
 * line to a single string, so one input can report several at once.
 */
#include "tests/fuzz/lh5_harness.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codec/lh5.h"

namespace qkyt::fuzz {
namespace {

// The stream's bytes; asking for more than the stream's count is counted.
struct Supply {
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  std::size_t next = 0;
  std::size_t pastEnd = 0;
};

std::size_t ReadSupply(void* context, std::uint8_t* out, std::size_t n) {
  auto& s = *static_cast<Supply*>(context);
  const std::size_t left = s.size - s.next;
  // With 10 bytes left and 16 asked for, 6 are added here and 10 are handed over.
  if (n > left) s.pastEnd += n - left;
  const std::size_t got = std::min(n, left);
  std::memcpy(out, s.bytes + s.next, got);
  s.next += got;
  return got;
}

}  // namespace

std::string DecodeLh5(const std::uint8_t* data, std::size_t size) {
  // Too short to hold the declared size, so there is nothing to check.
  if (size < 3) return {};
  std::uint32_t declared = (std::uint32_t{data[0]} << 16) | (std::uint32_t{data[1]} << 8) | data[2];
  // 262144 stays as it is, 262145 becomes 0 and 0xFFFFFF becomes 262080.
  if (declared > kMaxDeclared) declared %= kMaxDeclared + 1;

  Supply supply;
  supply.bytes = data + 3;
  supply.size = size - 3;
  Lh5Input input;
  input.read = ReadSupply;
  input.context = &supply;
  input.bytes = static_cast<std::uint32_t>(supply.size);
  // Shared by all calls, so Start must clear whatever the previous input left, or results would
  // depend on input order.
  static Lh5Decoder decoder;
  decoder.Start(input, declared);

  std::string wrong;
  std::vector<std::uint8_t> produced;
  produced.reserve(declared);
  Lh5Status status = Lh5Status::kOk;
  for (;;) {
    const std::uint8_t* run = nullptr;
    std::size_t count = 0;
    status = decoder.Fill(run, count);
    // An empty run with kOk marks the end of the output.
    if (status != Lh5Status::kOk || count == 0) break;
    if (count > 64 * 1024) wrong += "a run of " + std::to_string(count) + " bytes\n";
    produced.insert(produced.end(), run, run + count);
    // Stopping at the first excess bounds the memory used; status is still kOk, so both size
    // checks below report it.
    if (produced.size() > declared) break;
  }
  if (produced.size() > declared)
    wrong += "handed on " + std::to_string(produced.size()) + " bytes of " + std::to_string(declared) + "\n";
  if (status == Lh5Status::kOk && produced.size() != declared)
    wrong += "stopped at " + std::to_string(produced.size()) + " bytes of " + std::to_string(declared) + " without a failure\n";
  // A failure has its reason, a success none, and the reason is shown as the status.
  const Lh5Refusal refusal = decoder.Refusal();
  if (StatusOf(refusal.reason) != status)
    wrong += std::string("status ") + std::to_string(static_cast<int>(status)) + " with reason " +
             Lh5ReasonName(refusal.reason) + "\n";
  if (supply.pastEnd != 0) wrong += "asked for " + std::to_string(supply.pastEnd) + " bytes past the stream\n";

  // The in-memory entry point agrees with the object.
  std::vector<std::uint8_t> memory;
  memory.reserve(declared);
  Lh5Refusal memoryRefusal;
  const Lh5Status memoryStatus = Lh5DecodeMemory(supply.bytes, supply.size, declared, memory, &memoryRefusal);
  // Bytes are compared only on success; after a failure, status and refusal alone must match.
  if (memoryStatus != status || memoryRefusal != refusal || (status == Lh5Status::kOk && memory != produced))
    wrong += "the in-memory decoder disagrees\n";
  return wrong;
}

}  // namespace qkyt::fuzz
