// kytmake's side of the recovery record: the record appended to a new
// archive (--recovery), and a damaged file checked (--check) or written
// again repaired (--repair IN -o OUT: to a temporary file beside OUT, moved
// onto OUT when whole; IN is never written).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "kytmake/kytmake_options.h"

namespace qkyt::tools {

// Exit codes of --check and --repair beside kytmake's own.
constexpr int kKytmakeRepairable = 4;  // --check: damage the record can rebuild
constexpr int kKytmakeUnrepairable = 5; // no record, or more damage than it rebuilds

// The record covering every byte of the file at `path` (the program image
// and the archive written so far), made on `threads` threads; false with
// the reason when the file cannot be read. The record is held in memory:
// `tenths` tenths of a percent of the file, and its index.
bool RecoveryRecordOf(const std::string& path, unsigned tenths, unsigned threads, std::vector<std::uint8_t>& record,
                      std::string& error);

// --check and --repair: messages to err; the exit code.
int RepairMain(const KytmakeOptions& options, std::ostream& err);

}  // namespace qkyt::tools
