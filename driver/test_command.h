// The Test command: every selected subfile is expanded and its CRC-32
// checked, and nothing is written. Each tested subfile gets one report line,
// "Testing:    NAME  OK" or the failure in place of OK ("Bad CRC after
// expansion", "Bad table", "Unknown compression mode"); damaged LH5 data
// ends only its own subfile, and the test goes on with the next. After the
// last subfile come the listing's dashed line and totals over the tested
// subfiles.
//
// Where the report goes: to standard output when that is redirected,
// whatever the message level, as the listing does; otherwise to the
// console, OK lines and the totals as information, a Bad CRC as a warning,
// Bad table and an unknown method as errors, so that the failures show at
// those levels. A failure is also shown on the console when the report
// goes to standard output.
#pragma once

#include <string>

#include "archive/archive.h"
#include "driver/listing.h"
#include "extract/subfile.h"

namespace qkyt {

struct TestTally {
  ListingTotals totals;   // over the tested subfiles
  int badTable = 0;       // subfiles with damaged LH5 data
};

// Tests the walk's current subfile (named name, summarised by info) and
// reports it; the subfile stays current, for the walk's Skip to pass over
// the rest of its data.
// Damaged data is noted in the run.
void TestSubfile(SubfileWalk& walk, RunContext& run, const std::string& name, const SubfileInfo& info,
                 TestTally& tally);

// The dashed line and the totals line.
void ShowTestTotals(const TestTally& tally);

}  // namespace qkyt
