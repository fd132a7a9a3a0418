// The directories below the targets of a run, as the host file system
// reaches them for paths below a mark (files.h): each element opened from
// its parent without following a symbolic link, and the directory kept open
// for the services after it.
//
// A target's base (the DOS path before the mark) is opened as the user named
// it, links followed, and stays open while the program makes and removes
// entries below no other base. Below it every directory reached is held by
// its descriptor, up to kHeldDirectories of them (the least recently used
// let go first), under its key: the base and the host names of the elements
// it was reached through. A held directory is used again for a path only
// while its parent's entry of that name still stands for it (the path last
// reached, and the base, are taken as they were: a path below the one last
// reached is walked on from its end), so one moved away and replaced by a
// link is reached again, and refused. An element is matched in its parent
// exactly (host names) or as a DOS name: an exact match first, then the name
// without its final '.', then the first entry in byte order that matches
// without regard to ASCII case. For that, and to tell a name absent without
// asking the host, a directory's entries are read once and kept up to date as
// the program makes and removes entries (NoteMade, NoteRemoved); they are
// read again when the directory's status shows another change (the first
// change seen after the program's own is taken as that). A directory the
// program made is known empty without being read.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/directory_state.h"

namespace qkyt::platform {

class TargetTree {
 public:
  static constexpr std::size_t kHeldDirectories = 64;

  TargetTree() = default;
  TargetTree(const TargetTree&) = delete;
  TargetTree& operator=(const TargetTree&) = delete;
  ~TargetTree() { Clear(true); }

  // The directory below base reached through names ('/' separating; empty:
  // the base itself), its descriptor (held by the tree) and its key; -1 with
  // errno set when it cannot be reached (ELOOP or ENOTDIR for a link or a
  // file on the way, ENOENT for a missing element).
  int Reach(const std::string& base, const std::string& names, bool dosNames, std::string* key);
  // The spelling under which the element name is found in the directory of
  // key (or is to be made there), and whether its entries lack it (false
  // when the host must be asked).
  std::string Resolve(const std::string& key, const std::string& name, bool dosNames, bool* absent);
  // Reach for the base itself or the path last reached below it (as
  // asked), without a host call; -1 when it is neither.
  int Recent(const std::string& base, const std::string& names, bool dosNames, std::string* key);
  // Whether names (as asked) is the path last reached below base, or a
  // directory on the way to it, and held: a directory still, as it was
  // when that path was reached; no host call.
  bool OnLastPath(const std::string& base, const std::string& names, bool dosNames) const;
  // The key of the entry name (as resolved) in the directory of key.
  static std::string ChildKey(const std::string& key, const std::string& name) { return key + '/' + name; }
  // Whether key names a directory the tree holds.
  bool Holds(const std::string& key) const { return held_.count(key) != 0; }
  // The descriptor of the directory of key, or -1 when it is not held.
  int FdOf(const std::string& key) const;
  // Keeps the directory of key from being let go until as many Unpin calls.
  void Pin(const std::string& key) { pinned_.insert(key); }
  void Unpin(const std::string& key);
  // The program made (directory: a directory) or removed the entry name in
  // the directory of key.
  void NoteMade(const std::string& key, const std::string& name, bool directory);
  void NoteRemoved(const std::string& key, const std::string& name);
  // Lets every directory go (but those pinned, unless pinnedToo).
  void Clear(bool pinnedToo = false);

 private:
  struct Held {
    int fd = -1;
    bool base = false;
    bool indexed = false;  // names holds its entries
    bool changedByProgram = false;
    DirectoryState state;
    dev_t device = 0;  // what the entry it was reached through stood for
    ino_t inode = 0;
    DirectoryNames names;
    std::uint64_t used = 0;
  };
  Held* Find(const std::string& key);
  // The directory's entries, current; false when they cannot be read.
  bool Index(Held& dir);
  void LetGoOne();
  Held* Open(const std::string& key, int fd, bool base);
  // Lets go of every held directory whose key goes (but those pinned,
  // unless pinnedToo).
  template <typename Goes>
  void LetGoWhere(const Goes& goes, bool pinnedToo = false);
  // Lets go of the directory of key and of every one reached through it.
  void LetGo(const std::string& key);
  // Lets go of the bases other than the one of key, and what lies below
  // them: an entry made or removed may change what their names stand for.
  void LetGoOtherBases(const std::string& key);

  std::unordered_map<std::string, Held> held_;
  std::size_t bases_ = 0;  // how many of them are bases
  std::unordered_set<std::string> madeDirectories_;  // keys made but not reached yet
  std::unordered_multiset<std::string> pinned_;
  std::uint64_t clock_ = 0;
  // The last path reached below a base, as asked, and its key: the files
  // of one directory come one after another.
  struct LastReach {
    std::string base;
    std::string names;
    bool dosNames = false;
    std::string key;
    bool valid = false;
  };
  void ForgetRecent() { last_ = {}; }
  LastReach last_;
};

}  // namespace qkyt::platform
