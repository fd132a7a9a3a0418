#include "platform/dos_path.h"

#include <array>
#include <map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "platform/files.h"
#include "platform/system.h"

namespace qkyt::platform {
namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

std::size_t FoldedHash(std::string_view name) {
  std::size_t h = 14695981039346656037ull;
  for (const char c : name) h = (h ^ static_cast<unsigned char>(Upper(c))) * 1099511628211ull;
  return h;
}

struct Folded {
  std::size_t operator()(const std::string& name) const { return FoldedHash(name); }
  bool operator()(const std::string& a, const std::string& b) const { return SameDosText(a, b); }
};

// The entries of one host directory by their names without regard to
// case: for each such name the first entry in byte order. Built by one
// reading of the directory and kept up to date as the program creates and
// removes entries; read again when the directory changed otherwise (its
// time, change time or size is not what was last seen).
struct DirectoryIndex {
  struct timespec mtime {};
  struct timespec ctime {};
  off_t size = 0;
  std::unordered_set<std::string, Folded, Folded> entries;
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

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

void RememberState(DirectoryIndex& index, const struct stat& st) {
  index.mtime = st.st_mtim;
  index.ctime = st.st_ctim;
  index.size = st.st_size;
}

// The index of the directory, current; none when it cannot be read.
DirectoryIndex* IndexOf(const std::string& dir) {
  const std::string path = dir.empty() ? "." : dir;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  auto& indexes = Indexes();
  const DirectoryKey key{st.st_dev, st.st_ino};
  auto it = indexes.find(key);
  if (it != indexes.end() && SameTime(it->second.mtime, st.st_mtim) && SameTime(it->second.ctime, st.st_ctim) &&
      it->second.size == st.st_size) {
    return &it->second;
  }
  DIR* d = opendir(path.c_str());
  if (d == nullptr) {
    if (it != indexes.end()) indexes.erase(it);
    return nullptr;
  }
  DirectoryIndex& index = indexes[key];
  index.entries.clear();
  while (dirent* e = readdir(d)) {
    const std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    const auto [at, added] = index.entries.insert(entry);
    if (!added && entry < *at) {
      index.entries.erase(at);
      index.entries.insert(entry);
    }
  }
  closedir(d);
  RememberState(index, st);
  return &index;
}

// The directory part and the last component of a host path.
std::pair<std::string, std::string> SplitHostPath(const std::string& host) {
  const std::size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return {std::string(), host};
  return {slash == 0 ? std::string("/") : host.substr(0, slash), host.substr(slash + 1)};
}

// The known index of the directory of a host path, if any, with the
// directory's present state.
DirectoryIndex* KnownIndexOf(const std::string& dir, struct stat& st) {
  const std::string path = dir.empty() ? "." : dir;
  if (stat(path.c_str(), &st) != 0) return nullptr;
  auto& indexes = Indexes();
  const auto it = indexes.find(DirectoryKey{st.st_dev, st.st_ino});
  return it == indexes.end() ? nullptr : &it->second;
}

// The entry of dir that a DOS name stands for, or the name itself (without
// a final '.').
std::string ResolveComponent(const std::string& dir, const std::string& given) {
  const std::string prefix = dir.empty() ? "" : (dir == "/" ? "/" : dir + "/");
  if (Exists(prefix + given)) return given;
  std::string name = given;
  // A final '.' only says "no extension"; a name of dots alone keeps them,
  // or "..." would come to name the directory itself.
  if (name.find_first_not_of('.') != std::string::npos) {
    while (name.back() == '.') name.pop_back();
  }
  if (name != given && Exists(prefix + name)) return name;
  const DirectoryIndex* index = IndexOf(dir);
  if (index == nullptr) return name;
  const auto it = index->entries.find(name);
  return it == index->entries.end() ? name : *it;
}

}  // namespace

std::optional<HostNamesPath> SplitHostNames(std::string_view dosPath) {
  std::size_t at = 0;
  for (;; ++at) {
    at = dosPath.find(kHostNamesMark, at);
    if (at == std::string_view::npos) return std::nullopt;
    const bool starts = at == 0 || dosPath[at - 1] == '\\';
    const bool ends = at + 1 == dosPath.size() || dosPath[at + 1] == '\\';
    if (starts && ends) break;
  }
  HostNamesPath split;
  split.base = std::string(dosPath.substr(0, at));
  if (at + 2 <= dosPath.size()) split.names = std::string(dosPath.substr(at + 2));
  for (char& c : split.names)
    if (c == '\\') c = '/';
  while (!split.names.empty() && split.names.back() == '/') split.names.pop_back();
  return split;
}

bool SameDosText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

std::string MapDosPath(std::string_view dosPath, const std::optional<std::string>& programDosPath,
                       std::string_view programHostPath) {
  if (const std::optional<HostNamesPath> split = SplitHostNames(dosPath)) {
    std::string host = split->base.empty() ? "." : MapDosPath(split->base, programDosPath, programHostPath);
    if (!split->names.empty()) host += "/" + split->names;
    return host;
  }
  if (programDosPath && !dosPath.empty() && SameDosText(dosPath, *programDosPath))
    return std::string(programHostPath);
  std::string_view rest = dosPath;
  if (rest.size() >= 2 && rest[1] == ':' && ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')))
    rest.remove_prefix(2);
  std::string host;
  if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) host = "/";
  bool any = false;
  std::size_t i = 0;
  while (i < rest.size()) {
    std::size_t j = i;
    while (j < rest.size() && rest[j] != '\\' && rest[j] != '/') ++j;
    std::string name(rest.substr(i, j - i));
    i = j + 1;
    if (name.empty()) continue;
    if (name != "." && name != "..") name = ResolveComponent(host, name);
    if (!host.empty() && host.back() != '/') host += '/';
    host += name;
    any = true;
  }
  if (!any && host.empty() && dosPath.size() >= 2 && dosPath[1] == ':') return ".";  // "C:" is here
  return host;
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
  struct stat st {};
  DirectoryIndex* index = KnownIndexOf(dir, st);
  if (index == nullptr) return;
  const auto [at, added] = index->entries.insert(entry);
  if (!added && entry < *at) {
    index->entries.erase(at);
    index->entries.insert(entry);
  }
  RememberState(*index, st);
}

void NoteEntryRemoved(const std::string& hostPath) {
  Recent().Clear();
  const auto [dir, entry] = SplitHostPath(hostPath);
  struct stat st {};
  DirectoryIndex* index = KnownIndexOf(dir, st);
  if (index == nullptr) return;
  const auto at = index->entries.find(entry);
  if (at != index->entries.end() && *at == entry) {
    // Another entry of the same name in other case may now come first:
    // the directory is read again when it is next needed.
    Indexes().erase(DirectoryKey{st.st_dev, st.st_ino});
    return;
  }
  RememberState(*index, st);
}

void ForgetDirectoryLookups() {
  Recent().Clear();
  Indexes().clear();
}

std::string HostPath(std::string_view dosPath) {
  // Never destroyed: exit routines still reach files.
  static const auto* const programDos = new std::optional<std::string>(ProgramPath());
  RecentMappings& recent = Recent();
  if (const std::string* known = recent.Find(dosPath)) return *known;
  std::string host = MapDosPath(dosPath, *programDos, "/proc/self/exe");
  recent.Add(dosPath, host);
  return host;
}

}  // namespace qkyt::platform
