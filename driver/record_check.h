// The reader's side of the recovery record that kytmake --recovery appends
// behind an archive's end record: it finds and checks the record, and
// leaves the repair to kytmake --repair.
//
// The record is looked at only when it can tell something: after Test's
// totals (the whole file's blocks against the record's CRC-32s: one line
// on the record's state, and damaged data for the exit code when a block
// fails), and at the end of any other run that met damage (one look at the
// file's end: a line telling that the record can rebuild the archive). A
// file without a record gives no line at all.
#pragma once

#include <string>

#include "runstate/settings.h"

namespace qkyt {

// After Test's totals: the record's state, if the archive file (a DOS
// path, as the archive opened it) carries one. Damage found in its blocks
// is damaged data.
void ReportRecoveryRecord(RunContext& run, const std::string& archiveFile);

// At the end of a run that met damage: the hint to repair with kytmake,
// if the archive file carries a record.
void HintRecoveryRecord(const std::string& archiveFile);

}  // namespace qkyt
