// The program entry, the run loop over the subfiles and their dispatch.
#include "driver/run.h"

#include <algorithm>
#include <string>

#include "archive/archive.h"
#include "archive/status.h"
#include "archive/trailer.h"
#include "console/messages.h"
#include "console/prompts.h"
#include "driver/cmdline.h"
#include "driver/listing.h"
#include "driver/questions.h"
#include "driver/selection.h"
#include "driver/startup.h"
#include "driver/test_command.h"
#include "extract/expand.h"
#include "extract/output.h"
#include "extract/subfile.h"
#include "fileio/paths.h"
#include "platform/console.h"
#include "platform/system.h"

namespace qkyt {

namespace {

constexpr std::size_t kBannerInner = 67;
constexpr std::string_view kTitle = "Quintaris Self Extractor v1.35 for MS-DOS";
constexpr std::string_view kNotice = "Self-extracting archive reader. Run with ? for help.";
static_assert(kTitle.size() <= kBannerInner && kNotice.size() <= kBannerInner);

constexpr std::uint8_t kBannerColour = 0x1F;
constexpr std::uint8_t kNameColour = 15;



constexpr int kPageStart = 12;
constexpr int kPagePrompt = 24;
constexpr std::uint16_t kInfoLineLimit = 80;

// The loop's own state: the quit flag, the ListMore line counter, the
// previous directory of the listing and its totals.
struct RunLoop {
  explicit RunLoop(ArchiveHandle& archive) : walk(archive) {}
  SubfileWalk walk;
  bool quit = false;
  bool quitAtBreak = false;  // Quit answered at the question after a break
  int screenLines = kPageStart;
  bool anyListed = false;   // the first listed subfile always gets a PATH= line
  std::string previousDirectory;
  ListingTotals totals;
  TestTally tested;
};

std::string BoxLine(std::string_view text) {
  std::string line(1, '\xB3');
  line += text;
  line.append(kBannerInner - text.size(), ' ');
  line += "\xB3\n";
  return line;
}

[[noreturn]] void Fatal(Status status) {
  ShowError(StatusTextWithReason(status));
  EndLine();
  exitStatus |= status;
  EndProgram(exitStatus);
}

Status FailOnError(Status status) {
  if (IsError(status)) Fatal(status);
  return status;
}

// Expands the opened subfile. Damaged LH5 data ends the run there: the
// incomplete output file is removed and "Bad table" stands on a line of
// its own.
// Damaged LH5 data ends the run, whatever the command.
[[noreturn]] void EndOnBadTable() {
  ShowError("Bad table");
  exitStatus = kBadTable;
  EndProgram(exitStatus);
}

void ExpandOrEnd(SubfileWalk& walk) {
  if (walk.Expand() != ExpandVerdict::kDamaged) return;
  walk.AbandonOutput();
  ShowInfo("\n");
  EndOnBadTable();
}

void SkipNotSelected(RunLoop& loop, const std::string& name) {
  ShowInfo("Skipping:   ");
  ShowInfo(ShownName(name), NameCode());
  FailOnError(loop.walk.Skip());
  ShowInfoToLineStart("                      ");
}

// A failure that concerns only this subfile's name: its output name cannot
// be built, or the file cannot be opened under it.
constexpr bool IsNameFailure(Status status) { return status == kSFopenNameError || status == kSFopenAccessError; }

// Opens the current subfile towards the viewer or the printer, expands and
// closes it. A subfile that cannot be opened without an error is skipped.
void ExpandTo(RunLoop& loop, OpenTarget mode) {
  const Status status = FailOnError(loop.walk.Open(mode));
  if (!IsPlainSuccess(status)) {
    FailOnError(loop.walk.Skip());
    return;
  }
  ExpandOrEnd(loop.walk);
  FailOnError(loop.walk.Close());
  ShowInfo("\n");
}

void Extract(RunLoop& loop) {
  Status status = loop.walk.Open(OpenTarget::kFile);
  if (IsPlainSuccess(status)) {
    if (loop.walk.Expand() == ExpandVerdict::kDamaged) {
      // Damaged LH5 data: the incomplete file goes, "Bad table" stands on a
      // line of its own, and the run goes on with the next subfile; the
      // code tells at the end.
      loop.walk.AbandonOutput();
      ShowInfo("\n");
      ShowError("Bad table\n");
      ++loop.tested.badTable;
      FailOnError(loop.walk.Skip());
      return;
    }
    FailOnError(loop.walk.Close());
    ShowInfo("\n");
    return;
  }
  // The stored name as stored: the 8.3 name may be none (too long) or
  // shared by several stored names.
  const std::string stored = StoredNameShown(loop.walk.Current() ? loop.walk.Current()->name.get() : nullptr);
  if (IsError(status)) {
    // Reported with its subfile, and kept in the exit status. Below level
    // All, where "Extracting:" is not shown, the error line carries it: it
    // names its subfile at every level.
    if (Settings.messageLevel == kLevelAll) {
      ShowInfo("Extracting: ");
      ShowInfoColor(stored, kNameColour, TextCode::kHost);
      ShowError(StatusTextWithReason(status));
      ShowInfo("\n");
    } else {
      ShowError("Extracting: " + stored + StatusTextWithReason(status) + "\n", TextCode::kHost);
    }
    exitStatus |= status;
    // A failure of this subfile's name: the run goes on with the next one.
    if (!IsNameFailure(status)) EndProgram(exitStatus);
    FailOnError(loop.walk.Skip());
    return;
  }
  FailOnError(status);
  // Declined by the user: reported, skipped, and no failure of the run.
  ShowInfo("Extracting: ");
  ShowInfoColor(stored, kNameColour, TextCode::kHost);
  ShowInfo(StatusText(status));
  ShowInfo("\n");
  FailOnError(loop.walk.Skip());
}

// A redirected standard output receives the viewed bytes exactly as
// stored: no pages, no questions, no translation. The CRC is still checked.
void ViewToStdout(RunLoop& loop) {
  const ExpandVerdict verdict = loop.walk.ExpandUnopened([](const std::uint8_t* run, std::size_t count) {
    platform::WriteStdout(reinterpret_cast<const char*>(run), count);
  });
  switch (verdict) {
    case ExpandVerdict::kGood:
      break;
    case ExpandVerdict::kBadCrc:
      ShowWarning("Bad CRC after expansion\n");
      NoteDamagedData();
      break;
    case ExpandVerdict::kUnknownMethod:
      ShowError("Unknown compression mode\n");
      NoteDamagedData();
      break;
    case ExpandVerdict::kDamaged:
      EndOnBadTable();
  }
  FailOnError(loop.walk.Skip());
}

void View(RunLoop& loop, const std::string& name) {
  ShowInfo("Viewing:    ");
  ShowInfo(ShownName(name), NameCode());
  ShowInfo("\n");
  if (StdoutRedirected != 0 && loop.walk.Current()) {
    ViewToStdout(loop);
    return;
  }
  ExpandTo(loop, OpenTarget::kViewer);
}

void ListOne(RunLoop& loop, const std::string& name, const SubfileInfo& info) {
  std::string directory;
  std::string namePart;
  SplitPath(name, directory, namePart);
  if (!loop.anyListed || directory != loop.previousDirectory) {
    loop.anyListed = true;
    loop.previousDirectory = directory;
    ShowListLine("PATH=" + ShownName(directory) + "\n", NameCode());
    ++loop.screenLines;
  }
  ShowListLine(ListingLine(ShownName(namePart), info, NameCode()), NameCode());
  loop.totals.size += info.size;
  loop.totals.storedBytes += info.storedBytes;
  ++loop.totals.files;
  FailOnError(loop.walk.Skip());
}

void Dispatch(RunLoop& loop, const SubfileInfo& info) {
  const std::string name = info.name.value_or(std::string());
  const bool selected = IsSelected(name) != kNotSelected;
  const CommandState command = Settings.command;
  if (command == kCmdList || command == kCmdListMore) {
    if (!selected) {
      FailOnError(loop.walk.Skip());
      return;
    }
    if (command == kCmdListMore && ++loop.screenLines >= kPagePrompt) {
      if (AskOption("~Continue or ~Quit? ") != 0) {
        loop.quit = true;
        return;
      }
      loop.screenLines = 1;
    }
    ListOne(loop, name, info);
    return;
  }
  if (!selected) {
    SkipNotSelected(loop, name);
    return;
  }
  switch (command) {
    case kCmdExtract:
      Extract(loop);
      return;
    case kCmdPrint:
      ShowInfo("Printing:   ");
      ShowInfo(ShownName(name), NameCode());
      ExpandTo(loop, OpenTarget::kPrinter);
      return;
    case kCmdView:
      View(loop, name);
      return;
    case kCmdTest:
      TestSubfile(loop.walk, name, info, loop.tested);
      FailOnError(loop.walk.Skip());
      return;
    case kCmdInfo:
      // Only the first selected subfile is looked at.
      loop.quit = true;
      if (info.type != 'T' || info.maxLine > kInfoLineLimit) {
        ShowInfo("There is no INFO file available in this archive\n");
        return;
      }
      View(loop, name);
      return;
    default:
      // No other command reaches the loop; the subfile is passed over.
      FailOnError(loop.walk.Skip());
      return;
  }
}

// Each include name or wildcard that selected no subfile, once, as a
// warning; the run then ends with its own code unless another gives one.
void ReportUnmatchedNames() {
  for (std::string text : UnmatchedIncludes()) {
    // A host name is shown as the user types it, with '/'.
    if (NameCode() == TextCode::kHost) std::replace(text.begin(), text.end(), '\\', '/');
    ShowWarning("No subfile matches '");
    ShowWarning(ShownName(text), NameCode());
    ShowWarning("'\n");
    NoteUnmatchedName();
  }
}

bool IsListing() { return Settings.command == kCmdList || Settings.command == kCmdListMore; }

}  // namespace

std::string BannerText() {
  std::string edge(kBannerInner, '\xC4');
  std::string text = "\xDA" + edge + "\xBF\n";
  text += BoxLine(kTitle);
  text += BoxLine(kNotice);
  text += "\xC0" + edge + "\xD9\n";
  return text;
}

void ShowBanner() { ShowInfoColor(BannerText(), kBannerColour); }

std::uint16_t RunArchive(int argc, char** argv) {
  InitSettings();
  const std::optional<std::string> program = ProgramPath();
  const bool ownArchive = program && HoldsSignature(*program);
  if (GetCmds(platform::DosArguments(argc, argv), ownArchive) != 0) {
    ShowInfo("For command assistance type:  QKYT ?\n");
    exitStatus = kCommandLineFailed;
    EndProgram(kCommandLineFailed);
  }
  return ProcessArchive();
}

std::uint16_t ProcessArchive() {
  ShowBanner();
  SetExtractQuestions(&ConsoleQuestions());

  ArchiveHandle* archive = nullptr;
  UnreadableArchive unreadable;
  const Status opened = Kopen(archive, Settings.archiveName.value_or(std::string()), HandleMode::kRead,
                              Settings.archiveNameAsGiven, &unreadable);
  if (IsError(opened) || archive == nullptr) {
    // A file that is there but cannot be read is not "not found".
    if (unreadable.reason.empty()) {
      ShowWarning(StatusText(opened));
    } else {
      ShowUnreadableArchive(unreadable);
    }
    exitStatus |= opened;
    EndProgram(exitStatus);
  }
  currentArchive = archive;
  // Stored names are host names when the archive says so, unless the
  // command line chose.
  if (!Settings.longNames) Settings.longNames = archive->longNameMark;
  // A subfile stored under the archive's own name is never selected.
  ExcFile(archive->fileName, SpecKind::kName);
  RunLoop loop(*archive);

  if (IsListing()) ShowListLine(ListingHeader());

  bool walkedToEnd = false;
  while (!loop.quit) {
    const std::optional<SubfileInfo> info = loop.walk.Summary();
    if (!info) {
      walkedToEnd = true;
      break;
    }
    Dispatch(loop, *info);
    if (BreakPending != 0) {
      if (AskOption("<BREAK> ~Continue or ~Quit? ") != 0) {
        loop.quitAtBreak = true;
        break;
      }
      BreakPending = 0;
    }
  }

  if (IsListing()) ShowListLine(TotalsText(loop.totals));
  if (Settings.command == kCmdTest) ShowTestTotals(loop.tested);
  // Only a walk through the whole archive can tell that a name selected
  // nothing.
  if (walkedToEnd) ReportUnmatchedNames();
  if (walkedToEnd && DataFollowsEnd(*archive)) {
    // An end record met early (a damaged length) hides the rest of the archive.
    ShowWarning("data follows the end of the archive\n");
    NoteDamagedData();
  }

  // Cleared first, so that the exit routine never closes it a second time.
  currentArchive = nullptr;
  const Status closed = Kclose(archive);
  if (closed != kKcloseOk) {
    ShowWarning("Close status: ");
    ShowWarning(StatusText(closed));
    EndLine();
    exitStatus |= closed;
  }
  // Damaged LH5 data that Test or eXtract went past still gives its own code.
  if (loop.tested.badTable != 0) exitStatus |= kBadTable;
  // A run the user stopped did not finish, whatever it met before: it ends
  // as a break abort does.
  if (loop.quitAtBreak) exitStatus = kBreakAbortExit;
  return exitStatus;
}

}  // namespace qkyt
