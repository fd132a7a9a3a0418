#include "platform/dos_path.h"

#include <array>
#include <map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "platform/directory_state.h"
#include "platform/files.h"
#include "platform/system.h"

namespace qkyt::platform {
namespace {

// The two marks of names below a target (files.h).
constexpr char kMarkBytes[] = {kHostNamesMark, kDosNamesMark};
constexpr std::string_view kMarks(kMarkBytes, 2);

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// The entries of one host directory by their names without regard to
// case: for each such name the first entry in byte order. Built by one
// reading of the directory and kept up to date as the program creates and
// removes entries; read again when the directory changed otherwise (its
// time, change time or size is not what was last seen).
struct DirectoryIndex {
  DirectoryState state;
  DirectoryNames names;
  // The program made an entry here since the state was last seen: the
  // state the directory shows next under the same path is taken as its
  // own doing.
  bool changedByProgram = false;
  std::string path;  // the host path it was last reached by
};

using DirectoryKey = std::pair<dev_t, ino_t>;

// The last DOS paths HostPath mapped and their host paths: a file's
// probes, creation, open and time name the same few paths in a row.
struct RecentMappings {
  static constexpr std::size_t kSize = 8;
  std::array<std::pair<std::string, std::string>, kSize> entries;
  std::size_t used = 0;
  std::size_t next = 0;

  const std::string* Find(std::string_view dos) const {
    for (std::size_t i = 0; i < used; ++i)
      if (entries[i].first == dos) return &entries[i].second;
    return nullptr;
  }
  bool Holds(const std::string& host) const {
    for (std::size_t i = 0; i < used; ++i)
      if (entries[i].second == host) return true;
    return false;
  }
  // Finds the mapping and keeps it from being the next one replaced: the
  // directory of many names in a row stays.
  const std::string* FindKept(std::string_view dos) {
    for (std::size_t i = 0; i < used; ++i) {
      if (entries[i].first != dos) continue;
      if (used == kSize && i == next) {
        const std::size_t newest = (next + kSize - 1) % kSize;
        std::swap(entries[i], entries[newest]);
        return &entries[newest].second;
      }
      return &entries[i].second;
    }
    return nullptr;
  }
  void Add(std::string_view dos, const std::string& host) {
    entries[next] = {std::string(dos), host};
    next = (next + 1) % kSize;
    if (used < kSize) ++used;
  }
  void Clear() { used = next = 0; }
};

RecentMappings& Recent() {
  static auto* const recent = new RecentMappings;
  return *recent;
}

std::map<DirectoryKey, DirectoryIndex>& Indexes() {
  // Never destroyed: exit routines still reach files.
  static auto* const indexes = new std::map<DirectoryKey, DirectoryIndex>;
  return *indexes;
}


// The directory whose index was last used, by its host path.
struct LastDirectory {
  std::string path;
  DirectoryKey key{};
  bool known = false;
};

LastDirectory& Last() {
  static auto* const last = new LastDirectory;
  return *last;
}

// The index of the directory, current; none when it cannot be read, or
// (unless build) when none is kept for it.
DirectoryIndex* IndexOf(const std::string& dir, bool build = true) {
  const std::string path = dir.empty() ? "." : dir;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  auto& indexes = Indexes();
  const DirectoryKey key{st.st_dev, st.st_ino};
  auto it = indexes.find(key);
  if (it != indexes.end()) {
    DirectoryIndex& known = it->second;
    const DirectoryState now = DirectoryState::Of(st);
    if (known.state == now || (known.changedByProgram && known.path == dir)) {
      known.state = now;
      known.path = dir;
      known.changedByProgram = false;
      Last() = {dir, key, true};
      return &known;
    }
  }
  if (!build) return nullptr;
  DIR* d = opendir(path.c_str());
  if (d == nullptr) {
    if (it != indexes.end()) indexes.erase(it);
    return nullptr;
  }
  DirectoryIndex& index = indexes[key];
  index.names.Clear();
  index.changedByProgram = false;
  index.path = dir;
  index.names.AddAll(d);
  closedir(d);
  index.state = DirectoryState::Of(st);
  Last() = {dir, key, true};
  return &index;
}

// The directory part and the last component of a host path.
std::pair<std::string, std::string> SplitHostPath(const std::string& host) {
  const std::size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return {std::string(), host};
  return {slash == 0 ? std::string("/") : host.substr(0, slash), host.substr(slash + 1)};
}

// The known index of the directory of a host path, if any. The directory
// whose index was last used is known by its path; another is looked at.
DirectoryIndex* KnownIndexOf(const std::string& dir) {
  auto& indexes = Indexes();
  LastDirectory& last = Last();
  if (last.known && last.path == dir) {
    const auto it = indexes.find(last.key);
    return it == indexes.end() ? nullptr : &it->second;
  }
  const std::string path = dir.empty() ? "." : dir;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return nullptr;
  const auto it = indexes.find(DirectoryKey{st.st_dev, st.st_ino});
  return it == indexes.end() ? nullptr : &it->second;
}

// The entry of dir that a DOS name stands for, or the name itself (without
// a final '.'); missing tells whether a current index of dir lacks it.
std::string ResolveComponent(const std::string& dir, const std::string& given, bool* missing = nullptr) {
  std::string name = given;
  // A final '.' only says "no extension"; a name of dots alone keeps them,
  // or "..." would come to name the directory itself.
  if (name.find_first_not_of('.') != std::string::npos) {
    while (name.back() == '.') name.pop_back();
  }
  // A directory already read answers from its index: an exact match
  // first, then the name without its final '.', then any case.
  const LastDirectory& last = Last();
  const bool plain = !MayNameAnAlias(given);
  if (const DirectoryIndex* index = plain && last.known && last.path == dir ? IndexOf(dir, false) : nullptr) {
    if (const std::string* found = index->names.Match(given, name)) return *found;
    if (missing != nullptr) *missing = true;
    return name;
  }
  const std::string prefix = dir.empty() ? "" : (dir == "/" ? "/" : dir + "/");
  if (Exists(prefix + given)) return given;
  if (name != given && Exists(prefix + name)) return name;
  const DirectoryIndex* index = IndexOf(dir);
  if (index == nullptr) return name;
  const auto it = index->names.folded.find(name);
  if (it != index->names.folded.end()) return *it;
  if (missing != nullptr) *missing = plain;
  return name;
}

}  // namespace

std::size_t FoldedHash(std::string_view name) {
  std::size_t h = 14695981039346656037ull;
  for (const char c : name) h = (h ^ static_cast<unsigned char>(Upper(c))) * 1099511628211ull;
  return h;
}

std::optional<HostNamesPath> SplitHostNames(std::string_view dosPath) {
  std::size_t at = 0;
  for (;; ++at) {
    at = dosPath.find_first_of(kMarks, at);
    if (at == std::string_view::npos) return std::nullopt;
    const bool starts = at == 0 || dosPath[at - 1] == '\\';
    const bool ends = at + 1 == dosPath.size() || dosPath[at + 1] == '\\';
    if (starts && ends) break;
  }
  HostNamesPath split;
  split.base = std::string(dosPath.substr(0, at));
  split.dosNames = dosPath[at] == kDosNamesMark;
  const std::string_view names = at + 2 <= dosPath.size() ? dosPath.substr(at + 2) : std::string_view();
  std::size_t start = 0;
  while (start < names.size()) {
    std::size_t end = split.dosNames ? names.find_first_of("\\/", start) : names.find('\\', start);
    if (end == std::string_view::npos) end = names.size();
    const std::string_view element = names.substr(start, end - start);
    start = end + 1;
    if (element.empty() || element == ".") continue;
    if (!split.names.empty()) split.names += '/';
    split.names += element;
  }
  return split;
}

bool MayNameAnAlias(std::string_view name) {
  if (name.empty() || name.back() == '.' || name.back() == ' ') return true;
  for (const char c : name)
    if (c == '~' || static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

bool SameDosText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

namespace {

// The user's own host path after its mark: '\\' separates as '/', and
// nothing else changes; an empty path is the current directory.
std::string UserHostPath(std::string_view typed) {
  std::string host(typed);
  for (char& c : host)
    if (c == '\\') c = '/';
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return host.empty() ? std::string(".") : host;
}

// MapDosPath; lastMissing (when given) tells whether a current index of
// the last component's directory lacks it.
std::string Map(std::string_view dosPath, const std::optional<std::string>& programDosPath,
                std::string_view programHostPath, bool* lastMissing) {
  if (const std::optional<HostNamesPath> split = SplitHostNames(dosPath)) {
    std::string host = split->base.empty() ? "." : Map(split->base, programDosPath, programHostPath, nullptr);
    if (!split->dosNames) {
      if (!split->names.empty()) host += "/" + split->names;
      return host;
    }
    // DOS names below the mark are matched as any other DOS name.
    std::size_t start = 0;
    while (start < split->names.size()) {
      std::size_t end = split->names.find('/', start);
      if (end == std::string::npos) end = split->names.size();
      bool missing = false;
      host += "/" + ResolveComponent(host, split->names.substr(start, end - start), &missing);
      if (lastMissing != nullptr) *lastMissing = missing;
      start = end + 1;
    }
    return host;
  }
  if (!dosPath.empty() && dosPath[0] == kUserHostPathMark) return UserHostPath(dosPath.substr(1));
  if (programDosPath && !dosPath.empty() && SameDosText(dosPath, *programDosPath))
    return std::string(programHostPath);
  std::string_view rest = dosPath;
  if (rest.size() >= 2 && rest[1] == ':' && ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')))
    rest.remove_prefix(2);
  std::string host;
  if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) host = "/";
  bool any = false;
  bool missing = false;
  std::size_t i = 0;
  while (i < rest.size()) {
    std::size_t j = i;
    while (j < rest.size() && rest[j] != '\\' && rest[j] != '/') ++j;
    std::string name(rest.substr(i, j - i));
    i = j + 1;
    if (name.empty()) continue;
    missing = false;
    if (name != "." && name != "..") name = ResolveComponent(host, name, &missing);
    if (!host.empty() && host.back() != '/') host += '/';
    host += name;
    any = true;
  }
  if (!any && host.empty() && dosPath.size() >= 2 && dosPath[1] == ':') return ".";  // "C:" is here
  if (lastMissing != nullptr) *lastMissing = missing;
  return host;
}

// Whether the path's last name (after the separator at cut) may be mapped
// alone, below the host path its directory was mapped to: not a name of
// dots, nothing after the mark of host names or in the user's host path
// (both used exactly), nor the program's own file,
// whose DOS path stands for it whatever its directory maps to.
bool LeafAloneMaps(std::string_view dosPath, std::size_t cut, const std::optional<std::string>& programDos) {
  if (cut == std::string_view::npos || cut == 0) return false;
  const std::string_view leaf = dosPath.substr(cut + 1);
  if (leaf.empty() || leaf == "." || leaf == "..") return false;
  if (dosPath.find_first_of(kMarks) != std::string_view::npos || dosPath[0] == kUserHostPathMark) return false;
  return !programDos || !(SameDosText(dosPath, *programDos) || SameDosText(dosPath.substr(0, cut), *programDos));
}

}  // namespace

std::string MapDosPath(std::string_view dosPath, const std::optional<std::string>& programDosPath,
                       std::string_view programHostPath) {
  return Map(dosPath, programDosPath, programHostPath, nullptr);
}

std::string DosFormOf(std::string_view hostPath) {
  std::string dos(hostPath);
  for (char& c : dos)
    if (c == '/') c = '\\';
  const std::size_t slash = dos.find_last_of('\\');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  if (start < dos.size() && dos.find('.', start) == std::string::npos) dos += '.';
  return dos;
}

void NoteEntryCreated(const std::string& hostPath) {
  // A new entry may change what a name stands for, unless it is an entry
  // a recent mapping named.
  if (!Recent().Holds(hostPath)) Recent().Clear();
  const auto [dir, entry] = SplitHostPath(hostPath);
  if (entry.empty() || entry == "." || entry == "..") return;
  DirectoryIndex* index = KnownIndexOf(dir);
  if (index == nullptr) return;
  index->names.Add(entry);
  index->changedByProgram = true;
}

void NoteEntryRemoved(const std::string& hostPath) {
  Recent().Clear();
  const auto [dir, entry] = SplitHostPath(hostPath);
  DirectoryIndex* index = KnownIndexOf(dir);
  if (index == nullptr) return;
  const auto at = index->names.folded.find(entry);
  if (at != index->names.folded.end() && *at == entry) {
    // Another entry of the same name in other case may now come first:
    // the directory is read again when it is next needed.
    for (auto it = Indexes().begin(); it != Indexes().end(); ++it) {
      if (&it->second == index) {
        Indexes().erase(it);
        break;
      }
    }
    Last().known = false;
    return;
  }
  index->names.spelt.erase(entry);
  index->changedByProgram = true;
}

void ForgetDirectoryLookups() {
  Recent().Clear();
  Indexes().clear();
  Last().known = false;
}

std::string HostPath(std::string_view dosPath) { return HostPathOf(dosPath, nullptr); }

std::string HostPathOf(std::string_view dosPath, bool* knownMissing) {
  // Never destroyed: exit routines still reach files.
  static const auto* const programDos = new std::optional<std::string>(ProgramPath());
  if (knownMissing != nullptr) *knownMissing = false;
  RecentMappings& recent = Recent();
  if (const std::string* known = recent.Find(dosPath)) return *known;
  std::string host;
  // A name in a directory mapped a moment ago: only the name is looked up.
  const std::size_t cut = dosPath.find_last_of("\\/");
  const std::string* parent =
      LeafAloneMaps(dosPath, cut, *programDos) ? recent.FindKept(dosPath.substr(0, cut)) : nullptr;
  if (parent != nullptr && !parent->empty() && *parent != "." && parent->back() != '/') {
    bool missing = false;
    host = *parent + "/" + ResolveComponent(*parent, std::string(dosPath.substr(cut + 1)), &missing);
    if (knownMissing != nullptr) *knownMissing = missing;
  } else {
    host = Map(dosPath, *programDos, "/proc/self/exe", knownMissing);
  }
  recent.Add(dosPath, host);
  return host;
}

}  // namespace qkyt::platform
