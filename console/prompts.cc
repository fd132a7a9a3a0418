// The one-key question, break handling and the exit report.
#include "console/prompts.h"

#include <cstdlib>
#include <exception>
#include <string>

#include "console/messages.h"
#include "console/progress.h"
#include "platform/console.h"
#include "platform/system.h"
#include "runstate/settings.h"

namespace qkyt {

namespace {

constexpr std::size_t kMaxHotKeys = 79;
constexpr std::uint8_t kReturn = 13;
constexpr std::uint8_t kLineFeed = 10;

constexpr int UpperAscii(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// The host has no break-checking switch: breaks arrive as a signal and are
// served at safe points. The state kept and put back is a stand-in.
constexpr std::uint16_t kHostBreakState = 1;

void BreakHook() { OnBreak(); }

}  // namespace

int AskOption(std::string_view text) {
  if (Settings.messageLevel < kLevelWarnings) return 0;
  CloseProgress();
  ForgetTakenLineEnd();
  platform::Console& con = platform::Con();
  con.SetAttr(ColorNormal);

  std::string hotKeys;
  bool marker = false;
  for (const char c : text) {
    if (c == '\0') break;
    const auto ch = static_cast<std::uint8_t>(c);
    if (marker) {
      con.SetAttr(ColorHighlight);
      con.Put('(');
      con.Put(ch);
      con.Put(')');
      con.SetAttr(ColorNormal);
      marker = false;
      hotKeys.push_back(static_cast<char>(UpperAscii(ch)));
    } else if (c == '~') {
      // With the hot-key list full the mark is dropped and the next
      // character shows plainly.
      if (hotKeys.size() < kMaxHotKeys) marker = true;
    } else if (ch == kLineFeed) {
      con.Put(kReturn);
      con.Put(kLineFeed);
    } else {
      con.Put(ch);
    }
  }

  int option = 0;
  for (;;) {
    int key = con.ReadKey();
    if (key == 0) {
      con.ReadKey();  // the scan code: arrow and function keys never decide
      continue;
    }
    if (hotKeys.empty()) break;
    if (key == platform::kKeyEnter) break;
    key = UpperAscii(key);
    const std::size_t found = hotKeys.find(static_cast<char>(key));
    if (found != std::string::npos) {
      con.Put(static_cast<std::uint8_t>(key));
      option = static_cast<int>(found);
      break;
    }
  }
  con.Put(kReturn);
  con.Put(kLineFeed);
  ForgetTakenLineEnd();  // a break warned while the key was awaited: this line end is the answer's
  return option;
}

void StartBreakHandling() {
  BreakPending = 0;
  SavedBreakState = kHostBreakState;
  platform::InstallBreakSignal(BreakHook);
}

int OnBreak() {
  if (BreakPending == 1) {
    // The program ends here, by the exit path of every end: the exit
    // routines report and close the archive and drop the unfinished output.
    // Once it is on its way out (or an exception already is), a break
    // changes nothing.
    if (TheRun.ending || std::uncaught_exceptions() > 0) return 1;
    EndProgram(kBreakAbortExit);
  }
  BreakPending = 1;
  ShowWarningLine("Press <BREAK> again to abort");
  // Shown now, also when the program goes back to waiting for a key.
  platform::Con().Flush();
  return 1;
}

// The last row is ended at every message level.
void RestoreBreakState() { EndLine(); }

void AbnormalExit() {
  CloseProgress();
  if (currentArchive != nullptr && closeArchive != nullptr) {
    ShowWarning("\nABNORMAL TERMINATION- ");
    ShowWarning("KYT file is read-only.  Close status: ");
    // Cleared before the close, so that a break during the close cannot
    // close the archive a second time.
    ArchiveHandle* archive = currentArchive;
    currentArchive = nullptr;
    ShowWarning(closeArchive(archive));
    EndLine();
  }
  RestoreBreakState();
  platform::Con().Flush();
}

}  // namespace qkyt
