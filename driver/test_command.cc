// Testing subfiles: expansion without output and the report lines.
#include "driver/test_command.h"

#include "console/messages.h"
#include "extract/expand.h"
#include "runstate/settings.h"

namespace qkyt {

namespace {

// Expands one subfile at a time with no output target, turns the outcome into a report line and
// adds it to a tally the caller keeps across subfiles. TestSubfile picks the wording and the
// severity, and ShowReportLine routes the line by that severity. ShowTestTotals reads the same
// tally, so it belongs after the last TestSubfile call.
enum class Verdict { kOk, kWarning, kError };

void ShowReportLine(const std::string& line, Verdict verdict) {
  if (StdoutRedirected != 0) {
    ShowListLine(line);
    if (verdict == Verdict::kOk) return;  // only failures are repeated on the console
  }
  switch (verdict) {
    case Verdict::kOk:
      ShowInfo(line);
      return;
    case Verdict::kWarning:
      ShowWarning(line);
      return;
    case Verdict::kError:
      ShowError(line);
      return;
  }
}

}  // namespace

void TestSubfile(SubfileWalk& walk, RunContext& run, const std::string& name, const SubfileInfo& info,
                 TestTally& tally) {
  // Without a current subfile nothing is expanded, and the result is handled as an unknown method,
  // which also marks the run as damaged.
  const ExpandVerdict verdict = walk.Current() ? walk.ExpandUnopened(nullptr) : ExpandVerdict::kUnknownMethod;
  // Added before the verdict is examined, so failures count too: one good subfile and one with a
  // bad CRC give files = 2.
  tally.totals.size += info.size;
  tally.totals.storedBytes += info.storedBytes;
  ++tally.totals.files;

  const std::string line = "Testing:    " + name + "  ";
  switch (verdict) {
    case ExpandVerdict::kGood:
      ShowReportLine(line + "OK\n", Verdict::kOk);
      return;
    case ExpandVerdict::kBadCrc:
      run.NoteDamagedData();
      ShowReportLine(line + "Bad CRC after expansion\n", Verdict::kWarning);
      return;
    case ExpandVerdict::kUnknownMethod:
      run.NoteDamagedData();
      ShowReportLine(line + "Unknown compression mode\n", Verdict::kError);
      return;
    case ExpandVerdict::kDamaged:
      // Unlike the two failures above, this one is passed on through the tally's count, with no
      // NoteDamagedData call here.
      ++tally.badTable;
      // On a line of its own, as when extracting.
      ShowReportLine("Testing:    " + name + "\nBad table\n", Verdict::kError);
      return;
  }
}

void ShowTestTotals(const TestTally& tally) { ShowListLine(TotalsText(tally.totals)); }

}  // namespace qkyt
