// Directories, symbolic links and hard links of an extraction: made or put
// off while the subfiles are walked, finished at the end of the run.
#include "extract/tree_entries.h"

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/format.h"
#include "archive/header.h"
#include "archive/status.h"
#include "console/messages.h"
#include "extract/output.h"
#include "fileio/stream.h"
#include "platform/files.h"
#include "platform/shown_text.h"
#include "runstate/settings.h"

namespace qkyt {

namespace {

constexpr std::uint8_t kNameColour = 15;  // white
constexpr std::size_t kMaxLinkText = 4095;  // the longest path the host takes
constexpr std::size_t kCopyBlock = 64 * 1024;
constexpr std::string_view kExtractingLead = "Extracting: ";
constexpr std::string_view kLinkingLead = "Linking:    ";

// A subfile that is not made, on a line that names it by its stored name
// at every message level, as the other failures of one subfile's path are;
// its status stays in the exit code.
void ReportNotMade(RunContext& run, std::string_view lead, const std::string& shown, Status status,
                   const std::string& reason) {
  std::string failure = StatusText(status);
  if (!reason.empty()) failure += ": " + platform::ShownUtf8(reason);
  ShowSubfileFailure(run.settings, lead, shown, failure, TextCode::kHost);
  run.exitStatus |= status;
}

void ReportNotMade(RunContext& run, const SubfileEntry& entry, Status status, const std::string& reason) {
  ReportNotMade(run, kExtractingLead, StoredNameShown(entry.name.get()), status, reason);
}

// The host's reason for the last failed file service.
std::string HostReason() {
  const int error = platform::Files().LastError();
  return error > 0 ? platform::HostErrorText(error) : std::string("not made on this file system");
}

}  // namespace

// The data run as text: a link's target or a hard link's first name. None
// when it is not the stored text (reported, with the verdict for the caller).
std::optional<std::string> TreeEntries::ReadText(SubfileEntry& entry, ExpandVerdict& verdict) {
  verdict = ExpandVerdict::kGood;
  if (entry.size > kMaxLinkText) {
    ReportNotMade(run_, entry, kSFopenAccessError, "a link text longer than 4095 bytes");
    return std::nullopt;
  }
  std::string text;
  verdict = ExpandInto(entry, [&text](const std::uint8_t* run, std::size_t count) {
    text.append(reinterpret_cast<const char*>(run), count);
  });
  switch (verdict) {
    case ExpandVerdict::kGood:
      return text;
    case ExpandVerdict::kBadCrc:
      run_.NoteDamagedData();
      ReportNotMade(run_, entry, kSFopenAccessError, "Bad CRC after expansion");
      break;
    case ExpandVerdict::kUnknownMethod:
      run_.NoteDamagedData();
      ReportNotMade(run_, entry, kSFopenAccessError, "Unknown compression mode");
      break;
    case ExpandVerdict::kDamaged:
      break;
  }
  return std::nullopt;
}

// How many directories below the target the subfile's output lies.
std::size_t TreeEntries::OutputDepth(const SubfileEntry& entry) const {
  if ((run_.settings.pathFlags & kDropDirectory) != 0) return 0;
  const std::string joined = JoinedStoredPath(entry.name.get());
  return static_cast<std::size_t>(std::count(joined.begin(), joined.end(), '/'));
}

// The output path of a directory subfile: its name taken as one more
// directory element, so that it is the directory the files below it name
// (in 8.3 mode an element and a file name map differently).
std::optional<std::string> TreeEntries::DirectoryPath(const SubfileEntry& entry) const {
  if (entry.name == nullptr) return std::nullopt;
  SubfileName child = *entry.name;
  std::string element = child.fileName.substr(0, StoredLength(child.fileName));
  std::replace(element.begin(), element.end(), static_cast<char>(format::kExtensionMark), '.');
  if (element.empty()) return std::nullopt;
  child.directory.resize(StoredLength(child.directory));
  if (!child.directory.empty() && child.directory.back() != static_cast<char>(format::kElementEnd))
    child.directory += static_cast<char>(format::kElementEnd);
  child.directory += element;
  child.fileName = "x";
  std::optional<std::string> path = OutputPathOf(&child, run_.settings);
  if (!path) return std::nullopt;
  path->resize(path->size() - 2);  // without "\x"
  return path;
}

void TreeEntries::ExtractDirectory(const SubfileEntry& entry) {
  // Without the stored directories a directory subfile has no place.
  if ((run_.settings.pathFlags & kDropDirectory) != 0) return;
  const std::optional<std::string> path = DirectoryPath(entry);
  if (!path) {
    ReportNotMade(run_, entry, kSFopenNameError, std::string());
    return;
  }
  switch (platform::Files().Probe(*path)) {
    case platform::FileKind::Directory:
      break;
    case platform::FileKind::Missing:
      // Its parents first, then the directory itself.
      if (ProbePath(*path, 'W') == 0 || !platform::Files().MakeDirectory(*path)) {
        ReportNotMade(run_, entry, kSFopenAccessError, HostReason());
        return;
      }
      break;
    default:
      ReportNotMade(run_, entry, kSFopenAccessError, platform::HostErrorText(ENOTDIR));
      return;
  }
  ShowExtractingLine(entry.name.get(), *path, run_.settings);
  ShowInfo("\n");
  std::optional<std::uint16_t> bits;
  bits = RestoredPermissions(entry);
  const std::size_t depth = static_cast<std::size_t>(std::count(path->begin(), path->end(), '\\'));
  tree_.directories.push_back({*path, bits, entry.time, depth});
}

ExpandVerdict TreeEntries::ExtractSymbolicLink(SubfileEntry& entry) {
  if (!LongNamesInEffect(run_.settings)) {
    ReportNotMade(run_, entry, kSFopenAccessError, "links are made only with long names");
    return ExpandVerdict::kGood;
  }
  ExpandVerdict verdict = ExpandVerdict::kGood;
  const std::optional<std::string> text = ReadText(entry, verdict);
  if (!text) return verdict;
  if (const std::optional<std::string> problem = LinkTargetProblem(*text, OutputDepth(entry))) {
    ReportNotMade(run_, entry, kSFopenAccessError, *problem);
    return verdict;
  }
  std::optional<std::string> path = OutputPathOf(entry.name.get(), run_.settings);
  if (!path) {
    ReportNotMade(run_, entry, kSFopenNameError, std::string());
    return verdict;
  }
  // The directories it stands in are made now, like a file's.
  if (ProbePath(*path, 'W') == 0) {
    ReportNotMade(run_, entry, kSFopenAccessError, HostReason());
    return verdict;
  }
  tree_.links.push_back({StoredNameShown(entry.name.get()), std::move(*path), *text, entry.time});
  return verdict;
}

namespace {

// Writes a copy of the file at from under path (replacing a plain file
// there when replace), with the entry's time and mode; false with the
// host's error recorded.
bool CopyWritten(const std::string& from, const std::string& path, const SubfileEntry& entry) {
  platform::FileSystem& files = platform::Files();
  const platform::Handle in = files.OpenRead(from);
  if (in == platform::kNoHandle) return false;
  const platform::Handle out = files.Create(path);
  if (out == platform::kNoHandle) {
    files.Close(in);
    return false;
  }
  std::vector<std::uint8_t> block(kCopyBlock);
  bool ok = true;
  for (;;) {
    const long got = files.Read(in, block.data(), block.size());
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    if (files.Write(out, block.data(), static_cast<std::size_t>(got)) != got) {
      ok = false;
      break;
    }
  }
  files.Close(in);
  if (!ok) {
    files.Discard(out);
    return false;
  }
  if (const std::optional<std::uint16_t> bits = RestoredPermissions(entry)) files.SetPermissions(path, *bits);
  const bool timed = files.SetOpenTime(out, path, entry.time);
  if (!files.Close(out)) return false;
  if (!timed) files.SetTime(path, entry.time);
  return true;
}

// Errors of a host that makes no hard link there: the file is copied.
bool NoHardLinkHere(int error) {
  return error == 0 || error == EXDEV || error == EPERM || error == EMLINK || error == ENOTSUP ||
         error == EOPNOTSUPP || error == ENOSYS;
}

}  // namespace

ExpandVerdict TreeEntries::ExtractHardLink(SubfileEntry& entry) {
  ExpandVerdict verdict = ExpandVerdict::kGood;
  const std::optional<std::string> first = ReadText(entry, verdict);
  if (!first) return verdict;
  const auto written = tree_.written.find(*first);
  if (written == tree_.written.end()) {
    ReportNotMade(run_, entry, kSFopenAccessError, "its first name '" + *first + "' was not extracted in this run");
    return verdict;
  }
  const std::string from = written->second;
  std::optional<std::string> path = OutputPathOf(entry.name.get(), run_.settings);
  if (!path) {
    ReportNotMade(run_, entry, kSFopenNameError, std::string());
    return verdict;
  }
  bool replace = false;
  if (SettleExistingName(entry.name.get(), *path, replace, run_.settings, questions_) == kSFopenDeclined) {
    ShowSubfileDeclined(StoredNameShown(entry.name.get()), kSFopenDeclined);
    return verdict;
  }
  if (ProbePath(*path, 'W') == 0) {
    ReportNotMade(run_, entry, kSFopenAccessError, HostReason());
    return verdict;
  }
  platform::FileSystem& files = platform::Files();
  bool made = LongNamesInEffect(run_.settings) && files.MakeHardLink(from, *path, replace);
  // In 8.3 mode, and where the host makes no such link, a copy.
  if (!made && (!LongNamesInEffect(run_.settings) || NoHardLinkHere(files.LastError()))) made = CopyWritten(from, *path, entry);
  if (!made) {
    ReportNotMade(run_, entry, kSFopenAccessError, HostReason());
    return verdict;
  }
  ShowExtractingLine(entry.name.get(), *path, run_.settings);
  ShowInfo("\n");
  return verdict;
}

EntryKind KindOfEntry(const SubfileEntry& entry) {
  if (!entry.permissions) return EntryKind::kFile;
  switch (*entry.permissions & kModeTypeMask) {
    case kModeDirectory:
      return EntryKind::kDirectory;
    case kModeSymlink:
      return EntryKind::kSymbolicLink;
    case kModeRegular:
      return entry.hardLink ? EntryKind::kHardLink : EntryKind::kFile;
    default:
      return EntryKind::kFile;
  }
}

std::optional<std::string> LinkTargetProblem(std::string_view text, std::size_t depth) {
  if (text.empty()) return "an empty link target";
  if (text.find('\0') != std::string_view::npos) return "a NUL byte in the link target";
  if (text.size() > kMaxLinkText) return "a link target longer than 4095 bytes";
  if (text.front() == '/') return "an absolute link target";
  // A ".." after a name would climb from wherever that name leads, which
  // the text does not tell; leading ones climb the link's own directories.
  bool named = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view element = text.substr(start, end - start);
    start = end + 1;
    if (element.empty() || element == ".") continue;
    if (element != "..") {
      named = true;
      continue;
    }
    if (named) return "a '..' after a name in the link target";
    if (depth == 0) return "a link target above the target directory";
    --depth;
  }
  return std::nullopt;
}

ExpandVerdict TreeEntries::Extract(SubfileEntry& entry) {
  switch (KindOfEntry(entry)) {
    case EntryKind::kDirectory:
      ExtractDirectory(entry);
      return ExpandVerdict::kGood;
    case EntryKind::kSymbolicLink:
      return ExtractSymbolicLink(entry);
    case EntryKind::kHardLink:
      return ExtractHardLink(entry);
    case EntryKind::kFile:
      break;
  }
  return ExpandVerdict::kGood;
}

void TreeEntries::NoteFileWritten(std::string joined, std::string outputPath) {
  tree_.written[std::move(joined)] = std::move(outputPath);
}

void TreeEntries::Finish() {
  Pending& tree = tree_;
  platform::FileSystem& files = platform::Files();
  for (const PendingLink& link : tree.links) {
    if (!files.MakeSymbolicLink(link.path, link.text)) {
      ReportNotMade(run_, kLinkingLead, link.shown, kSFopenAccessError, HostReason());
      continue;
    }
    files.SetTime(link.path, link.time);  // the link's own time
    ShowInfo(kLinkingLead);
    ShowInfoColor(link.shown, kNameColour, TextCode::kHost);
    ShowInfo(" -> ");
    ShowInfo(platform::ShownUtf8(link.text), TextCode::kHost);
    ShowInfo("\n");
  }
  // Made links change their directories' times: those come last, the
  // deepest first, so a parent's time is set after every change below it.
  std::stable_sort(tree.directories.begin(), tree.directories.end(),
                   [](const PendingDirectory& a, const PendingDirectory& b) { return a.depth > b.depth; });
  for (const PendingDirectory& directory : tree.directories) {
    if (directory.bits) files.SetPermissions(directory.path, *directory.bits);
    files.SetTime(directory.path, directory.time);
  }
  tree_ = Pending{};
}

}  // namespace qkyt
