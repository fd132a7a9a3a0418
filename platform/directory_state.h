// What the host's file lookups keep of a directory they have read: the
// state its own status shows of changes to its entries (modification time,
// change time, size), under which entries read from it still hold, and its
// names: as spelt, and as a set that matches without regard to ASCII case,
// with the rule by which a DOS name finds its entry.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include "platform/dos_path.h"

namespace qkyt::platform {

struct DirectoryState {
  struct timespec mtime {};
  struct timespec ctime {};
  off_t size = 0;

  static DirectoryState Of(const struct stat& st) { return {st.st_mtim, st.st_ctim, st.st_size}; }
  bool operator==(const DirectoryState& o) const {
    return mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec && size == o.size;
  }
};

// A name's hash without regard to ASCII case.
std::size_t FoldedHash(std::string_view name);

struct FoldedName {
  std::size_t operator()(const std::string& name) const { return FoldedHash(name); }
  bool operator()(const std::string& a, const std::string& b) const { return SameDosText(a, b); }
};

// Names, one for each spelling without regard to ASCII case.
using FoldedNames = std::unordered_set<std::string, FoldedName, FoldedName>;

// The entries of a directory by name: every one as spelt, and for each
// spelling without regard to ASCII case the first in byte order.
struct DirectoryNames {
  std::unordered_set<std::string> spelt;
  FoldedNames folded;

  void Add(const std::string& name) {
    spelt.insert(name);
    const auto [at, added] = folded.insert(name);
    if (!added && name < *at) {
      folded.erase(at);
      folded.insert(name);
    }
  }
  void Clear() {
    spelt.clear();
    folded.clear();
  }
  // Adds every entry of the open directory stream but "." and "..".
  void AddAll(DIR* d) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") Add(name);
    }
  }
  // The entry a DOS name stands for: the name as given, then without its
  // final '.' (bare), then the first that matches bare without regard to
  // case; none when no entry does.
  const std::string* Match(const std::string& given, const std::string& bare) const {
    if (const auto it = spelt.find(given); it != spelt.end()) return &*it;
    if (const auto it = spelt.find(bare); it != spelt.end()) return &*it;
    if (const auto it = folded.find(bare); it != folded.end()) return &*it;
    return nullptr;
  }
};

}  // namespace qkyt::platform
