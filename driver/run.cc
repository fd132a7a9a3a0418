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
#include "driver/record_check.h"
#include "driver/selection.h"
#include "driver/startup.h"
#include "driver/test_command.h"
#include "extract/expand.h"
#include "extract/output.h"
#include "extract/subfile.h"
#include "extract/tree_entries.h"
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



constexpr int kPageStart = 12;
constexpr int kPagePrompt = 24;
constexpr std::uint16_t kInfoLineLimit = 80;

[[noreturn]] void Fatal(RunContext& run, Status status) {
  ShowError(StatusTextWithReason(status));
  EndLine();
  run.exitStatus |= status;
  EndProgram(run.exitStatus);
}

// The loop's own state: the run it is part of, the walk, the quit flag, the
// ListMore line counter, the previous directory of the listing and its
// totals.
struct RunLoop {
  RunLoop(ArchiveHandle& archive, RunContext& context)
      : run(context), walk(archive, context, ConsoleQuestions()), tree(context, ConsoleQuestions()) {}
  // The status, unless it is an error: that ends the program.
  Status FailOnError(Status status) {
    if (IsError(status)) Fatal(run, status);
    return status;
  }
  RunContext& run;
  SubfileWalk walk;
  TreeEntries tree;  // the directories and links of an extraction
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

// Expands the opened subfile. Damaged LH5 data ends the run there: the
// incomplete output file is removed and "Bad table" stands on a line of
// its own.
// Damaged LH5 data ends the run, whatever the command.
[[noreturn]] void EndOnBadTable(RunContext& run) {
  ShowError("Bad table");
  run.exitStatus = kBadTable;
  EndProgram(run.exitStatus);
}

void ExpandOrEnd(RunLoop& loop) {
  if (loop.walk.Expand() != ExpandVerdict::kDamaged) return;
  loop.walk.AbandonOutput();
  ShowInfo("\n");
  EndOnBadTable(loop.run);
}

void SkipNotSelected(RunLoop& loop, const std::string& name) {
  ShowInfo("Skipping:   ");
  ShowInfo(ShownName(name), NameCode());
  loop.FailOnError(loop.walk.Skip());
  ShowInfoToLineStart("                      ");
}

// A failure that concerns only this subfile's name: its output name cannot
// be built, or the file cannot be opened under it.
constexpr bool IsNameFailure(Status status) { return status == kSFopenNameError || status == kSFopenAccessError; }

// Opens the current subfile towards the viewer or the printer, expands and
// closes it. A subfile that cannot be opened without an error is skipped.
void ExpandTo(RunLoop& loop, OpenTarget mode) {
  const Status status = loop.FailOnError(loop.walk.Open(mode));
  if (!IsPlainSuccess(status)) {
    loop.FailOnError(loop.walk.Skip());
    return;
  }
  ExpandOrEnd(loop);
  loop.FailOnError(loop.walk.Close());
  ShowInfo("\n");
}

// Damaged LH5 data in eXtract: the incomplete file goes, "Bad table" stands
// on a line of its own, and the run goes on with the next subfile; the code
// tells at the end.
void GoPastBadTable(RunLoop& loop) {
  loop.walk.AbandonOutput();
  ShowInfo("\n");
  ShowError("Bad table\n");
  ++loop.tested.badTable;
  loop.FailOnError(loop.walk.Skip());
}

// A directory or a link: made, or put off to the end of the run.
void ExtractTreeEntry(RunLoop& loop) {
  if (loop.tree.Extract(*loop.walk.Current()) == ExpandVerdict::kDamaged) {
    GoPastBadTable(loop);
    return;
  }
  loop.FailOnError(loop.walk.Skip());
}

void Extract(RunLoop& loop) {
  Status status = loop.walk.Open(OpenTarget::kFile);
  if (IsPlainSuccess(status)) {
    // A file written whole may get further names (hard links) later on.
    SubfileEntry& entry = *loop.walk.Current();
    std::string joined = JoinedStoredPath(entry.name.get());
    std::string written = entry.output->name;
    if (loop.walk.Expand() == ExpandVerdict::kDamaged) {
      GoPastBadTable(loop);
      return;
    }
    // Only a file marked as having further names is remembered, so the
    // record grows with the files that have them, not with the tree.
    const bool whole = entry.intact && entry.furtherNames;
    loop.FailOnError(loop.walk.Close());
    if (whole) loop.tree.NoteFileWritten(std::move(joined), std::move(written));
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
    ShowSubfileFailure(loop.run.settings, "Extracting: ", stored, StatusTextWithReason(status), TextCode::kCp437);
    loop.run.exitStatus |= status;
    // A failure of this subfile's name: the run goes on with the next one.
    if (!IsNameFailure(status)) EndProgram(loop.run.exitStatus);
    loop.FailOnError(loop.walk.Skip());
    return;
  }
  loop.FailOnError(status);
  // Declined by the user: reported, skipped, and no failure of the run.
  ShowSubfileDeclined(stored, status);
  loop.FailOnError(loop.walk.Skip());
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
      loop.run.NoteDamagedData();
      break;
    case ExpandVerdict::kUnknownMethod:
      ShowError("Unknown compression mode\n");
      loop.run.NoteDamagedData();
      break;
    case ExpandVerdict::kDamaged:
      EndOnBadTable(loop.run);
  }
  loop.FailOnError(loop.walk.Skip());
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
  loop.FailOnError(loop.walk.Skip());
}

void Dispatch(RunLoop& loop, const SubfileInfo& info) {
  const std::string name = info.name.value_or(std::string());
  const bool selected = IsSelected(name, loop.run.settings) != kNotSelected;
  const CommandState command = loop.run.settings.command;
  if (command == kCmdList || command == kCmdListMore) {
    if (!selected) {
      loop.FailOnError(loop.walk.Skip());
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
      // Directories and links have tree rules of their own.
      if (KindOfEntry(*loop.walk.Current()) != EntryKind::kFile) {
        ExtractTreeEntry(loop);
        return;
      }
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
      TestSubfile(loop.walk, loop.run, name, info, loop.tested);
      loop.FailOnError(loop.walk.Skip());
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
      loop.FailOnError(loop.walk.Skip());
      return;
  }
}

// Each include name or wildcard that selected no subfile, once, as a
// warning; the run then ends with its own code unless another gives one.
void ReportUnmatchedNames(RunContext& run) {
  for (std::string text : UnmatchedIncludes(run.settings)) {
    // A host name is shown as the user types it, with '/'.
    if (NameCode() == TextCode::kHost) std::replace(text.begin(), text.end(), '\\', '/');
    ShowWarning("No subfile matches '");
    ShowWarning(ShownName(text), NameCode());
    ShowWarning("'\n");
    run.NoteUnmatchedName();
  }
}

bool IsListing(const RunSettings& settings) {
  return settings.command == kCmdList || settings.command == kCmdListMore;
}

// A check failed on the way: a header or subfile CRC, a resync past
// damage, a cut-short read, damaged LH5 data.
bool MetDamage(const RunContext& run, const RunLoop& loop) {
  return run.damagedData || loop.tested.badTable != 0 || run.exitStatus == kBadTable;
}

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
  RunContext& run = TheRun;
  const std::optional<std::string> program = ProgramPath();
  const bool ownArchive = program && HoldsSignature(*program);
  if (GetCmds(run.settings, platform::DosArguments(argc, argv), ownArchive) != 0) {
    ShowInfo("For command assistance type:  QKYT ?\n");
    run.exitStatus = kCommandLineFailed;
    EndProgram(kCommandLineFailed);
  }
  return ProcessArchive(run);
}

std::uint16_t ProcessArchive(RunContext& run) {
  RunSettings& settings = run.settings;
  ShowBanner();

  ArchiveHandle* archive = nullptr;
  UnreadableArchive unreadable;
  const Status opened = Kopen(archive, settings.archiveName.value_or(std::string()), HandleMode::kRead,
                              settings.archiveNameAsGiven, &unreadable);
  if (IsError(opened) || archive == nullptr) {
    // A file that is there but cannot be read is not "not found".
    if (unreadable.reason.empty()) {
      ShowWarning(StatusText(opened));
    } else {
      ShowUnreadableArchive(unreadable);
    }
    run.exitStatus |= opened;
    EndProgram(run.exitStatus);
  }
  run.currentArchive = archive;
  // Stored names are host names when the archive says so, unless the
  // command line chose.
  if (!settings.longNames) settings.longNames = archive->longNameMark;
  // A subfile stored under the archive's own name is never selected.
  ExcFile(archive->fileName, SpecKind::kName, settings);
  RunLoop loop(*archive, run);

  if (IsListing(settings)) ShowListLine(ListingHeader());

  bool walkedToEnd = false;
  // Test looks at the recovery record in any case, the other commands at
  // its trailer only after damage: once, also when the damage ends the run.
  const std::string archiveFile = archive->fileName;
  const bool testing = settings.command == kCmdTest;
  try {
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

    // Links are made, and directories get their modes and times, once every
    // file is written.
    if (settings.command == kCmdExtract) loop.tree.Finish();
    if (IsListing(settings)) ShowListLine(TotalsText(loop.totals));
    if (settings.command == kCmdTest) ShowTestTotals(loop.tested);
    // Only a walk through the whole archive can tell that a name selected
    // nothing.
    if (walkedToEnd) ReportUnmatchedNames(run);
    if (walkedToEnd && DataFollowsEnd(*archive)) {
      // An end record met early (a damaged length) hides the rest of the archive.
      ShowWarning("data follows the end of the archive\n");
      run.NoteDamagedData();
    }
  } catch (const ProgramEnd&) {
    // Damage that ended the run: a break abort is no reason to look.
    if (testing && MetDamage(run, loop)) {
      ReportRecoveryRecord(run, archiveFile);
    } else if (MetDamage(run, loop)) {
      HintRecoveryRecord(archiveFile);
    }
    throw;
  }
  if (testing && !loop.quitAtBreak) {
    ReportRecoveryRecord(run, archiveFile);
  } else if (MetDamage(run, loop)) {
    HintRecoveryRecord(archiveFile);
  }

  // Cleared first, so that the exit routine never closes it a second time.
  run.currentArchive = nullptr;
  const Status closed = Kclose(archive);
  if (closed != kKcloseOk) {
    ShowWarning("Close status: ");
    ShowWarning(StatusText(closed));
    EndLine();
    run.exitStatus |= closed;
  }
  // Damaged LH5 data that Test or eXtract went past still gives its own code.
  if (loop.tested.badTable != 0) run.exitStatus |= kBadTable;
  // A run the user stopped did not finish, whatever it met before: it ends
  // as a break abort does.
  if (loop.quitAtBreak) run.exitStatus = kBreakAbortExit;
  return run.exitStatus;
}

}  // namespace qkyt
