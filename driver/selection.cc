// Include and exclude lists, the name matcher and index files.
#include "driver/selection.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "console/messages.h"
#include "driver/host_match.h"
#include "driver/startup.h"
#include "fileio/paths.h"
#include "fileio/stream.h"

namespace qkyt {

namespace {

constexpr std::size_t kListStep = 512;
// The list's counters are 16 bits wide, so the buffer never outgrows them.
constexpr std::size_t kListMaximum = 0x10000;
static_assert(kListMaximum % kListStep == 0);


// An index line is read into a buffer of a path name: 79 characters and a
// terminator.
constexpr int kIndexLineBuffer = static_cast<int>(kDosPathLimit);
// A line of host names holds a path of up to 4095 bytes and its line end.
constexpr int kHostIndexLineBuffer = 4098;

constexpr char Capital(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr bool SameLetter(char a, char b) { return Capital(a) == Capital(b); }

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!SameLetter(a[i], b[i])) return false;
  }
  return true;
}

constexpr bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A path split at its last backslash after the first character.
struct SplitName {
  bool hasDirectory = false;
  std::string_view directory;
  std::string_view name;
};

SplitName Split(std::string_view path) {
  const std::size_t slash = path.rfind('\\');
  if (slash == std::string_view::npos || slash == 0) return {false, {}, path};
  return {true, path.substr(0, slash), path.substr(slash + 1)};
}

bool DirectoryPasses(const SplitName& spec, const SplitName& name, int subdirectories) {
  if (subdirectories == 1) {
    if (!spec.hasDirectory) return true;
    const std::size_t n = spec.directory.size();
    if (!name.hasDirectory || name.directory.size() < n) return false;
    if (!SameText(name.directory.substr(0, n), spec.directory)) return false;
    return name.directory.size() == n || name.directory[n] == '\\';
  }
  if (!spec.hasDirectory) return !name.hasDirectory;
  return name.hasDirectory && SameText(name.directory, spec.directory);
}

// One pass over the name without backtracking: a star passes over the
// name's characters up to the first one that equals the pattern's next
// character.
bool NamePasses(std::string_view s, std::string_view n) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (j < n.size()) {
    if (i < s.size() && s[i] == '*') {
      ++i;
      while (j < n.size() && !(i < s.size() && SameLetter(n[j], s[i]))) ++j;
      if (j == n.size()) break;
      ++i;
      ++j;
    } else if (i < s.size() && s[i] == '?') {
      ++i;
      ++j;
    } else {
      if (i == s.size() || !SameLetter(n[j], s[i])) return false;
      ++i;
      ++j;
    }
  }
  for (; i < s.size(); ++i) {
    if (s[i] != '*' && s[i] != '.') return false;
  }
  return true;
}

// What an index file's line longer than its buffer gives.
enum class LongLine { kUseItsStart, kPassOver };

// Adds an include entry for every line of the index file that names
// something: entryTag(line) is the entry's tag ('N' a name, 'W' a wildcard)
// or 0 for a line that is passed over. Warns when no line named anything;
// the file still counts as the include specification.
template <typename EntryTag>
Status IncludeIndexLines(std::string_view indexName, std::size_t lineBuffer, LongLine longLine, SelectionList& list,
                         EntryTag entryTag) {
  StreamPtr index = OpenStream(indexName, "r", 0);
  if (!index) return kAddFileNoIndex;
  int count = 0;
  while (std::optional<std::string> line = ReadStreamLine(lineBuffer, *index)) {
    if (line->empty() || line->back() != '\n') {
      int c = ReadStreamByte(*index);
      const bool cut = c != -1 && c != '\n';
      while (c != -1 && c != '\n') c = ReadStreamByte(*index);
      if (cut && longLine == LongLine::kPassOver) continue;
    }
    const char tag = entryTag(*line);
    if (tag == 0) continue;
    if (AppendSpec(*line, tag, list) != 0) {
      CloseStream(index.release());
      return kAddFileNoMemory;
    }
    ++count;
  }
  CloseStream(index.release());
  if (count == 0) {
    ShowWarning("IndeXfile '");
    ShowWarning(indexName);
    ShowWarning("' does not contain any valid file names\n");
  }
  return kAddFileOk;
}

Status AddIndexFile(std::string_view indexName, RunSettings& settings) {
  // Only the first 79 characters of a long line are used.
  return IncludeIndexLines(indexName, kIndexLineBuffer, LongLine::kUseItsStart, settings.includeList,
                           [&](std::string& line) -> char {
    // The line is text: it ends at a NUL byte, as it would in the list.
    if (const std::size_t nul = line.find('\0'); nul != std::string::npos) line.resize(nul);
    CleanIndexLine(line);
    // As in the arguments, '/' separates as '\\' does.
    std::replace(line.begin(), line.end(), '/', '\\');
    const std::uint16_t kind = CheckFileName(line);
    if (kind == 0) {
      ShowWarning("Processing IndeXfile '");
      ShowWarning(indexName);
      ShowWarning("'\n'");
      ShowWarning(line);
      ShowWarning("' is not a file name\n");
      return 0;
    }
    return kind == 1 ? 'N' : 'W';
  });
}

}  // namespace

int AppendSpec(std::string_view spec, char tag, SelectionList& list) {
  // A text ends at its first NUL; the entry's own terminator follows it.
  if (const std::size_t nul = spec.find('\0'); nul != std::string_view::npos) spec = spec.substr(0, nul);
  const std::size_t need = spec.size() + 2;
  try {
    if (list.entries.empty()) {
      list.entries.assign(kListStep, '\0');
      list.cursor = 0;
      list.used = 0;
      list.limit = kListStep - 1;
    }
    std::size_t size = static_cast<std::size_t>(list.limit) + 1;
    while (size - 1 - list.used < need) size += kListStep;
    if (size > kListMaximum) return 1;
    if (size != list.entries.size()) list.entries.resize(size, '\0');
    list.limit = static_cast<std::uint16_t>(size - 1);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  char* at = list.entries.data() + list.used;
  *at++ = tag;
  for (const char c : spec) *at++ = c;
  *at = '\0';
  list.used = static_cast<std::uint16_t>(list.used + need);
  list.selectedSome.push_back(false);
  return 0;
}

std::optional<SpecEntry> NextSpec(SelectionList& list) {
  if (list.cursor >= list.used) return std::nullopt;
  const char* base = list.entries.data();
  const char tag = base[list.cursor];
  std::string_view text(base + list.cursor + 1);
  list.cursor = static_cast<std::uint16_t>(list.cursor + text.size() + 2);
  return SpecEntry{tag, text};
}

std::optional<SpecEntry> FirstSpec(SelectionList& list) {
  if (list.entries.empty()) return std::nullopt;
  list.cursor = 0;
  return NextSpec(list);
}

Status AddFile(std::string_view spec, SpecKind kind, RunSettings& settings) {
  switch (kind) {
    case SpecKind::kName:
      return AppendSpec(spec, 'N', settings.includeList) == 0 ? kAddFileOk : kAddFileNoMemory;
    case SpecKind::kWildcard:
      return AppendSpec(spec, 'W', settings.includeList) == 0 ? kAddFileOk : kAddFileNoMemory;
    case SpecKind::kIndexFile:
      return AddIndexFile(spec, settings);
  }
  return kAddFileBadMode;  // no kind of specification
}

Status ExcFile(std::string_view spec, SpecKind kind, RunSettings& settings) {
  // An index file of exclusions is no kind ExcFile takes.
  if (kind != SpecKind::kName && kind != SpecKind::kWildcard) return kExcFileBadMode;
  return AppendSpec(spec, kind == SpecKind::kName ? 'N' : 'W', settings.excludeList) == 0 ? kExcFileOk
                                                                                         : kExcFileNoMemory;
}

Status AddHostIndexFile(std::string_view indexName, RunSettings& settings) {
  // A line longer than any host path names nothing: it is passed over.
  return IncludeIndexLines(indexName, kHostIndexLineBuffer, LongLine::kPassOver, settings.includeList,
                           [](std::string& line) -> char {
    line.resize(std::min(line.size(), line.find_first_of(std::string_view("\r\n\0", 3))));
    if (line.empty()) return 0;
    std::replace(line.begin(), line.end(), '/', '\\');
    return IsHostWildcard(line) ? 'W' : 'N';
  });
}

int MatchName(std::string_view spec, std::string_view name, int subdirectories) {
  if (SameText(spec, name)) return 1;
  const SplitName s = Split(spec);
  const SplitName n = Split(name);
  if (!DirectoryPasses(s, n, subdirectories)) return 0;
  if (!NamePasses(s.name, n.name)) return 0;
  return 1 + static_cast<int>(s.directory.size());
}

namespace {

// How one entry matches the name: 0 not at all, else MatchName's answer (1
// for a host name).
int EntryMatches(const SpecEntry& e, std::string_view name, const RunSettings& settings) {
  // Host names: as typed, the wildcards seen in the text itself.
  if (settings.longNames.value_or(false)) return HostNameMatches(e.text, name, settings.subdirectories != 0) ? 1 : 0;
  // Explicit names never reach into subdirectories.
  const int flag = settings.subdirectories && e.tag != 'N' ? 1 : 0;
  return MatchName(e.text, name, flag);
}

// Marks every include entry that matches a selected name.
void MarkSelecting(std::string_view name, SelectionList& list, const RunSettings& settings) {
  std::size_t index = 0;
  for (std::optional<SpecEntry> e = FirstSpec(list); e; e = NextSpec(list), ++index) {
    if (index < list.selectedSome.size() && !list.selectedSome[index] && EntryMatches(*e, name, settings) != 0) {
      list.selectedSome[index] = true;
    }
  }
}

}  // namespace

int MatchList(std::string_view name, SelectionList& list, const RunSettings& settings) {
  for (std::optional<SpecEntry> e = FirstSpec(list); e; e = NextSpec(list)) {
    if (const int r = EntryMatches(*e, name, settings); r != 0) return r;
  }
  return 0;
}

Selection IsSelected(std::string_view name, RunSettings& settings) {
  const int r = MatchList(name, settings.includeList, settings);
  if (r == 0 || MatchList(name, settings.excludeList, settings) != 0) return kNotSelected;
  MarkSelecting(name, settings.includeList, settings);
  return static_cast<Selection>(r);
}

Status AddDefaultInclude(RunSettings& settings) {
  const Status status = AddFile("*.*", SpecKind::kWildcard, settings);
  if (!IsError(status)) settings.includeList.selectedSome.back() = true;
  return status;
}

std::vector<std::string> UnmatchedIncludes(RunSettings& settings) {
  SelectionList& list = settings.includeList;
  std::vector<std::string> unmatched;
  std::size_t index = 0;
  for (std::optional<SpecEntry> e = FirstSpec(list); e; e = NextSpec(list), ++index) {
    if (index < list.selectedSome.size() && list.selectedSome[index]) continue;
    // An index line of blanks leaves an empty entry: it names nothing.
    if (e->text.empty()) continue;
    const std::string text(e->text);
    if (std::find(unmatched.begin(), unmatched.end(), text) == unmatched.end()) unmatched.push_back(text);
  }
  return unmatched;
}

void CleanIndexLine(std::string& text) {
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (IsBlank(text[i])) {
      text.resize(i);
      break;
    }
  }
  if (!text.empty() && IsBlank(text[0])) text.erase(0, 1);
}

}  // namespace qkyt
