// Output names and files: the run's paths for stored names (8.3 names from
// dos_names.h, or host names) and the creation of an extracted subfile's
// output stream.
#include "extract/output.h"

#include <algorithm>

#include "archive/format.h"
#include "console/messages.h"
#include "console/progress.h"
#include "console/prompts.h"
#include "extract/dos_names.h"
#include "extract/questions.h"
#include "fileio/stream.h"
#include "platform/files.h"
#include "platform/shown_text.h"
#include "runstate/settings.h"

#include <vector>

namespace qkyt {

namespace {

using format::kElementEnd;
using format::kExtensionMark;
constexpr std::uint8_t kNameColour = 15;    // white
constexpr std::uint8_t kTargetColour = 14;  // yellow

std::optional<std::string> HostNamePath(const SubfileName* name, NameForm form, const std::string& prefix,
                                        std::string* problem);

// The stored name as stored; the display form of host names.
std::string StoredText(const SubfileName* name) {
  return HostNamePath(name, kDisplayForm, std::string(), nullptr).value_or(std::string());
}

// The subfile line: "Extracting: ", the stored name and, when the output
// path may differ from it, the target. A stored device or root is shown but
// not written, so such a name always gets its target shown.
void ShowSubfileLine(const SubfileName* name, const std::string& path, const RunSettings& settings) {
  const std::string stored = StoredText(name);
  ShowInfo("Extracting: ");
  ShowInfoColor(StoredNameShown(name), kNameColour, TextCode::kHost);
  if (settings.pathFlags != 0 || settings.outPath || path != stored) {
    ShowInfo("\tTo: ");
    ShowInfoColor(ShownName(path), kTargetColour, NameCode());
  }
}

// Host names, as stored: the longest element and path the host takes.
constexpr std::size_t kMaxHostElement = 255;
constexpr std::size_t kMaxHostPath = 4095;
constexpr std::uint16_t kPermissionBits = 0777;  // owner, group, other: never set-ID or sticky

// Why a stored element cannot be a host name inside the target, or none.
std::optional<std::string> HostElementProblem(std::string_view element) {
  if (element == "." || element == "..") return "a '" + std::string(element) + "' element";
  if (element.size() > kMaxHostElement) return std::string("an element longer than 255 bytes");
  for (const char c : element) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\') return std::string("a separator inside an element");
    if (u < 0x20 || u == 0x7F) return std::string("a control byte inside an element");
  }
  return std::nullopt;
}

// The stored directory's elements, empty ones left out.
std::vector<std::string> StoredElements(const std::string& directory) {
  std::vector<std::string> elements;
  const std::string_view stored = std::string_view(directory).substr(0, StoredLength(directory));
  std::size_t start = 0;
  while (start <= stored.size()) {
    std::size_t end = stored.find(kElementEnd, start);
    if (end == std::string_view::npos) end = stored.size();
    if (end > start) elements.emplace_back(stored.substr(start, end - start));
    start = end + 1;
  }
  return elements;
}

// The stored file name with its name/extension separator as a dot.
std::string HostFileName(const std::string& fileName) {
  std::string name = fileName.substr(0, StoredLength(fileName));
  for (char& c : name)
    if (c == kExtensionMark) c = '.';
  return name;
}

// The path as shown: without the mark of the user's host path and the
// mark where the target ends.
std::string ShownPath(const std::string& path) {
  std::string shown = path;
  if (!shown.empty() && shown[0] == platform::kUserHostPathMark) shown.erase(0, 1);
  for (const char mark : {platform::kHostNamesMark, platform::kDosNamesMark}) {
    const std::string element = std::string(1, mark) + '\\';
    if (const std::size_t at = shown.find(element); at != std::string::npos) shown.erase(at, element.size());
  }
  return shown;
}

// The leading part of an output path that the user chose: the OutPath and
// a separator after it (none without an OutPath; an empty DOS OutPath names
// the current directory, and a drive "X:" takes none). A host path of the
// user's own always gets one: a ':' there is part of a name.
std::string OutPathPrefix(const RunSettings& settings) {
  if (!settings.outPath) return std::string();
  std::string text = *settings.outPath;
  const bool hostPath = !text.empty() && text[0] == platform::kUserHostPathMark;
  if (!text.empty() && text.back() != '\\' && (hostPath || text.back() != ':')) text += '\\';
  return text;
}

// An 8.3 output path with the mark of where the target ends (after the
// OutPath): nothing below it is reached through a symbolic link.
std::string MarkTarget(std::string path, const RunSettings& settings) {
  const std::size_t at = std::min(OutPathPrefix(settings).size(), path.size());
  path.insert(at, std::string(1, platform::kDosNamesMark) + '\\');
  return path;
}

// The status for an output that could not be prepared or opened: a failure
// of the disk ends the run; anything in the way of this one path concerns
// only this subfile. The host's reason goes with the status.
Status OpenFailure(RunContext& run) {
  const int error = platform::Files().LastError();
  const Status status = platform::IsDiskFailure(error) ? kSFopenCreateError : kSFopenAccessError;
  run.NoteHostFailure(status, error);
  return status;
}

// The host-name path of BuildHostNamePath, its output form under the given
// OutPath prefix.
std::optional<std::string> HostNamePath(const SubfileName* name, NameForm form, const std::string& prefix,
                                        std::string* problem) {

  const auto refuse = [&](std::string why) -> std::optional<std::string> {
    if (problem != nullptr) *problem = std::move(why);
    return std::nullopt;
  };
  if (name == nullptr) return refuse("no name");
  const std::vector<std::string> elements = StoredElements(name->directory);
  const std::string fileName = HostFileName(name->fileName);
  std::string text;
  if (form.display) {
    // Shown as stored; the device and root are shown but never used.
    if (!name->device.empty() && IsDriveLetter(name->device[0])) {
      text += name->device[0];
      text += ':';
    }
    if (name->rooted != 0 && !elements.empty()) text += '\\';
    for (const std::string& e : elements) text += e + '\\';
    text += fileName;
    return text;
  }
  if (fileName.empty()) return refuse("an empty file name");
  text = prefix;
  // Everything after the mark is a host name, used exactly as it stands.
  text += platform::kHostNamesMark;
  text += '\\';
  std::size_t stored = 0;
  if ((form.pathFlags & kDropDirectory) == 0) {
    for (const std::string& e : elements) {
      if (auto why = HostElementProblem(e)) return refuse("directory element '" + e + "': " + *why);
      text += e + '\\';
      stored += e.size() + 1;
    }
  }
  if (auto why = HostElementProblem(fileName)) return refuse("file name '" + fileName + "': " + *why);
  text += fileName;
  stored += fileName.size();
  if (stored > kMaxHostPath) return refuse("a path longer than 4095 bytes");
  return text;
}

}  // namespace

bool LongNamesInEffect(const RunSettings& settings) { return settings.longNames.value_or(false); }

std::optional<std::string> BuildHostNamePath(const SubfileName* name, NameForm form, const RunSettings& settings,
                                             std::string* problem) {
  return HostNamePath(name, form, OutPathPrefix(settings), problem);
}

std::string StoredNameShown(const SubfileName* name) {
  return platform::ShownUtf8(StoredText(name));
}

std::optional<std::string> BuildSubfilePath(const SubfileName* name, NameForm form, const RunSettings& settings) {
  if (name == nullptr) return std::nullopt;
  if (LongNamesInEffect(settings)) return BuildHostNamePath(name, form, settings, nullptr);
  if (form.display) return DosDisplayPath(*name);
  return DosOutputPath(*name, (form.pathFlags & kDropDirectory) != 0, OutPathPrefix(settings));
}

std::string JoinedStoredPath(const SubfileName* name) {
  if (name == nullptr) return std::string();
  std::string joined;
  for (const std::string& e : StoredElements(name->directory)) joined += e + '/';
  return joined + HostFileName(name->fileName);
}

void ShowExtractingLine(const SubfileName* name, const std::string& outputPath, const RunSettings& settings) {
  ShowSubfileLine(name, ShownPath(outputPath), settings);
}

std::optional<std::string> OutputPathOf(const SubfileName* name, const RunSettings& settings) {
  std::string problem;
  const bool hostNames = LongNamesInEffect(settings);
  const NameForm form = OutputForm(settings.pathFlags);
  std::optional<std::string> built = hostNames ? BuildHostNamePath(name, form, settings, &problem)
                                               : BuildSubfilePath(name, form, settings);
  if (!built) {
    if (!problem.empty()) {
      ShowWarning("Stored name refused, ");
      ShowWarning(ShownName(problem), NameCode());
      ShowWarning("\n");
    }
    return std::nullopt;
  }
  // Below the target (the current directory or the OutPath) no symbolic
  // link is ever followed: the host names carry their own mark.
  return hostNames ? std::move(*built) : MarkTarget(std::move(*built), settings);
}

Status SettleExistingName(const SubfileName* name, std::string& path, bool& replace, const RunSettings& settings,
                          ExtractQuestions& questions) {
  replace = settings.overwrite;
  while (!replace && (ProbePath(path, 'w') & 2) != 0) {
    ShowSubfileLine(name, ShownPath(path), settings);
    switch (questions.AskExistingFile()) {
      case ExistingFileAnswer::kCancel:
        return kSFopenDeclined;
      case ExistingFileAnswer::kRename: {
        std::string line = questions.AskNewName();
        if (!line.empty()) {
          // The user's own name, as typed; '/' separates as '\\' does.
          std::replace(line.begin(), line.end(), '/', '\\');
          path = line;
        }
        break;
      }
      case ExistingFileAnswer::kOverwrite:
        replace = true;
        break;
    }
  }
  return kSFopenOk;
}

void ShowSubfileFailure(const RunSettings& settings, std::string_view lead, const std::string& shown,
                        const std::string& failure, TextCode failureCode) {
  if (settings.messageLevel == kLevelAll) {
    ShowInfo(lead);
    ShowInfoColor(shown, kNameColour, TextCode::kHost);
    ShowError(failure, failureCode);
    ShowInfo("\n");
  } else {
    ShowError(std::string(lead) + shown + failure + "\n", TextCode::kHost);
  }
}

void ShowSubfileDeclined(const std::string& shown, Status status) {
  ShowInfo("Extracting: ");
  ShowInfoColor(shown, kNameColour, TextCode::kHost);
  ShowInfo(StatusText(status));
  ShowInfo("\n");
}

std::optional<std::uint16_t> RestoredPermissions(const SubfileEntry& entry) {
  if (!entry.permissions) return std::nullopt;
  return static_cast<std::uint16_t>(*entry.permissions & kPermissionBits);
}

Status CreateOutputFile(SubfileEntry& entry, RunContext& run, ExtractQuestions& questions) {
  const RunSettings& settings = run.settings;
  std::optional<std::string> built = OutputPathOf(entry.name.get(), settings);
  if (!built) return kSFopenNameError;
  std::string path = std::move(*built);

  std::string_view mode;
  switch (entry.type) {
    case '8':
      mode = "wb";
      break;
    case '9':
      if (settings.outputCharBits < 9 &&
          AskOption("9-bit characters will be truncated. ~Ok or ~Cancel? ") != 0) {
        return kSFopenDeclined;
      }
      mode = "wb";
      break;
    case 'T':
      mode = "w";
      break;
    default:
      if (AskOption("Unknown file type. Extract as ~Binary or ~Cancel? ") != 0) return kSFopenDeclined;
      mode = "wb";
      break;
  }

  bool replace = false;
  if (SettleExistingName(entry.name.get(), path, replace, settings, questions) == kSFopenDeclined)
    return kSFopenDeclined;

  // Missing directories are made; the file itself is made by its stream,
  // under a name of its own until it is whole.
  if (ProbePath(path, 'W') == 0) return OpenFailure(run);
  entry.output = OpenStream(path, mode, 0, kProgressWindow);
  if (!entry.output) {
    const Status failure = OpenFailure(run);
    if (failure == kSFopenCreateError) return failure;
    ShowSubfileLine(entry.name.get(), ShownPath(path), settings);
    ShowInfo(" cannot be accessed.\n");
    return failure;
  }
  ShowSubfileLine(entry.name.get(), ShownPath(path), settings);
  OpenProgress(entry.size);
  SetStreamTime(*entry.output, entry.time);
  // The stored read, write and execute bits come back in both name modes,
  // masked by the host's file creation mask.
  if (const std::optional<std::uint16_t> bits = RestoredPermissions(entry)) platform::Files().SetPermissions(path, *bits);
  return kSFopenOk;
}

}  // namespace qkyt
