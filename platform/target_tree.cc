#include "platform/target_tree.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos_path.h"
#include "platform/files.h"

namespace qkyt::platform {

namespace {

// The base part of a key: the DOS path before the mark and its NUL.
std::string_view BaseOf(std::string_view key) { return key.substr(0, key.find('\0') + 1); }

}  // namespace

template <typename Goes>
void TargetTree::LetGoWhere(const Goes& goes, bool pinnedToo) {
  for (auto it = held_.begin(); it != held_.end();) {
    if (!goes(it->first) || (!pinnedToo && pinned_.count(it->first) != 0)) {
      ++it;
      continue;
    }
    if (it->second.fd >= 0) close(it->second.fd);
    if (it->second.base) --bases_;
    it = held_.erase(it);
  }
  ForgetRecent();
}

void TargetTree::Clear(bool pinnedToo) {
  LetGoWhere([](const std::string&) { return true; }, pinnedToo);
  if (pinnedToo) pinned_.clear();
  madeDirectories_.clear();
}

TargetTree::Held* TargetTree::Find(const std::string& key) {
  const auto it = held_.find(key);
  if (it == held_.end()) return nullptr;
  it->second.used = ++clock_;
  return &it->second;
}

void TargetTree::LetGoOne() {
  auto oldest = held_.end();
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if (it->second.base || pinned_.count(it->first) != 0) continue;
    if (oldest == held_.end() || it->second.used < oldest->second.used) oldest = it;
  }
  if (oldest == held_.end()) return;
  ForgetRecent();
  close(oldest->second.fd);
  held_.erase(oldest);  // never a base
}

TargetTree::Held* TargetTree::Open(const std::string& key, int fd, bool base) {
  if (held_.size() >= kHeldDirectories) LetGoOne();
  Held& dir = held_[key];
  // One kept while pinned and reached anew: the path names this one now.
  if (dir.fd >= 0) close(dir.fd);
  if (dir.base) --bases_;
  dir = {};
  dir.fd = fd;
  dir.base = base;
  if (base) ++bases_;
  dir.used = ++clock_;
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    dir.device = st.st_dev;
    dir.inode = st.st_ino;
    if (madeDirectories_.erase(key) != 0) {
      // Made by the program a moment ago: it holds nothing yet.
      dir.indexed = true;
      dir.state = DirectoryState::Of(st);
    }
  }
  return &dir;
}

bool TargetTree::Index(Held& dir) {
  struct stat st {};
  if (fstat(dir.fd, &st) != 0) return false;
  const DirectoryState now = DirectoryState::Of(st);
  if (dir.indexed && (dir.state == now || dir.changedByProgram)) {
    dir.state = now;
    dir.changedByProgram = false;
    return true;
  }
  // Read (again) through a descriptor of its own, as reading moves it.
  dir.indexed = false;
  dir.names.Clear();
  const int fd = openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    close(fd);
    return false;
  }
  dir.names.AddAll(d);
  closedir(d);
  dir.indexed = true;
  dir.changedByProgram = false;
  dir.state = now;
  return true;
}

std::string TargetTree::Resolve(const std::string& key, const std::string& given, bool dosNames, bool* absent) {
  if (absent != nullptr) *absent = false;
  std::string name = given;
  // A final '.' of a DOS name only says "no extension".
  if (dosNames && name.find_first_not_of('.') != std::string::npos)
    while (name.back() == '.') name.pop_back();
  Held* dir = Find(key);
  if (dir == nullptr || !Index(*dir)) return name;
  if (dosNames) {
    if (const std::string* found = dir->names.Match(given, name)) return *found;
  } else if (dir->names.spelt.count(name) != 0) {
    return name;
  }
  // A file system that matches names loosely may still find it.
  if (absent != nullptr) *absent = !MayNameAnAlias(given);
  return name;
}

bool TargetTree::OnLastPath(const std::string& base, const std::string& names, bool dosNames) const {
  if (!last_.valid || last_.base != base || last_.dosNames != dosNames) return false;
  // Whole elements of the path last reached.
  if (names.empty() || names.size() > last_.names.size() || last_.names.compare(0, names.size(), names) != 0)
    return false;
  if (names.size() < last_.names.size() && last_.names[names.size()] != '/') return false;
  // The key of that directory: as many elements of the key after its base.
  const std::size_t elements = static_cast<std::size_t>(std::count(names.begin(), names.end(), '/')) + 1;
  std::size_t cut = last_.key.find('\0') + 1;  // the '/' before the first element
  for (std::size_t i = 0; i < elements && cut != std::string::npos; ++i) cut = last_.key.find('/', cut + 1);
  return Holds(last_.key.substr(0, cut));
}

int TargetTree::Recent(const std::string& base, const std::string& names, bool dosNames, std::string* key) {
  std::string at;
  if (names.empty()) {
    at = base;
    at += '\0';
  } else if (last_.valid && last_.names == names && last_.base == base && last_.dosNames == dosNames) {
    at = last_.key;
  } else {
    return -1;
  }
  Held* dir = Find(at);
  if (dir == nullptr) return -1;
  if (key != nullptr) *key = at;
  return dir->fd;
}

int TargetTree::Reach(const std::string& base, const std::string& names, bool dosNames, std::string* key) {
  if (const int fd = Recent(base, names, dosNames, key); fd >= 0) return fd;
  std::string at = base;
  at += '\0';
  std::size_t start = 0;
  Held* dir = nullptr;
  // Below the path last reached, which is taken as it was, the walk goes on
  // from its end (a directory just made there, for one).
  if (last_.valid && last_.base == base && last_.dosNames == dosNames && names.size() > last_.names.size() &&
      names[last_.names.size()] == '/' && names.compare(0, last_.names.size(), last_.names) == 0) {
    if ((dir = Find(last_.key)) != nullptr) {
      at = last_.key;
      start = last_.names.size() + 1;
    }
  }
  if (dir == nullptr) dir = Find(at);
  if (dir == nullptr) {
    const std::string host = base.empty() ? "." : HostPath(base);
    const int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    dir = Open(at, fd, true);
  }
  while (start < names.size()) {
    std::size_t end = names.find('/', start);
    if (end == std::string::npos) end = names.size();
    const std::string element = names.substr(start, end - start);
    start = end + 1;
    const std::string parentKey = at;
    const int parentFd = dir->fd;
    bool absent = false;
    const std::string entry = Resolve(parentKey, element, dosNames, &absent);
    if (absent) {
      errno = ENOENT;  // its entries lack it: nothing to open
      return -1;
    }
    at = ChildKey(parentKey, entry);
    dir = Find(at);
    if (dir != nullptr) {
      // Still what the parent's entry stands for?
      struct stat st {};
      if (fstatat(parentFd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
          st.st_dev == dir->device && st.st_ino == dir->inode)
        continue;
      LetGo(at);
    }
    const int fd = openat(parentFd, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    Pin(parentKey);  // the parent stays while its child is opened
    dir = Open(at, fd, false);
    Unpin(parentKey);
  }
  if (!names.empty()) last_ = {base, names, dosNames, at, true};
  if (key != nullptr) *key = at;
  return dir->fd;
}

void TargetTree::LetGo(const std::string& key) {
  const std::string below = key + '/';
  LetGoWhere([&](const std::string& k) { return k == key || k.compare(0, below.size(), below) == 0; });
}

void TargetTree::LetGoOtherBases(const std::string& key) {
  const std::string_view base = BaseOf(key);
  // One target is the common case: nothing else to let go.
  if (bases_ == 0 || (bases_ == 1 && held_.count(std::string(base)) != 0)) return;
  LetGoWhere([&](const std::string& k) { return BaseOf(k) != base; });
}

int TargetTree::FdOf(const std::string& key) const {
  const auto it = held_.find(key);
  return it == held_.end() ? -1 : it->second.fd;
}

void TargetTree::Unpin(const std::string& key) {
  const auto it = pinned_.find(key);
  if (it != pinned_.end()) pinned_.erase(it);
}

void TargetTree::NoteMade(const std::string& key, const std::string& name, bool directory) {
  LetGoOtherBases(key);
  if (directory) madeDirectories_.insert(ChildKey(key, name));
  const auto it = held_.find(key);
  if (it == held_.end()) return;
  if (it->second.indexed) it->second.names.Add(name);
  it->second.changedByProgram = true;
}

void TargetTree::NoteRemoved(const std::string& key, const std::string& name) {
  LetGoOtherBases(key);
  LetGo(ChildKey(key, name));
  const auto it = held_.find(key);
  if (it == held_.end()) return;
  // Another entry of the same name in other case may now come first.
  it->second.indexed = false;
  it->second.names.Clear();
}

}  // namespace qkyt::platform
