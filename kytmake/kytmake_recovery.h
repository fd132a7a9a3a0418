// kytmake's side of the recovery record: the record appended to a new
// archive (--recovery), and a damaged file checked (--check) or written
// again repaired (--repair IN -o OUT: to a temporary file beside OUT, moved
// onto OUT when whole; IN is never written).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "kytmake/kytmake_options.h"

namespace qkyt::tools {

// Exit codes of --check and --repair beside kytmake's own.
constexpr int kKytmakeRepairable = 4;  // --check: damage the record can rebuild
constexpr int kKytmakeUnrepairable = 5; // no record, or more damage than it rebuilds

// Appends to `archive` the record covering `image` and `archive` together,
// made on `threads` threads.
void AppendRecoveryRecord(const std::vector<std::uint8_t>& image, std::vector<std::uint8_t>& archive,
                          unsigned tenths, unsigned threads);

// --check and --repair: messages to err; the exit code.
int RepairMain(const KytmakeOptions& options, std::ostream& err);

}  // namespace qkyt::tools
