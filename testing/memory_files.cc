/*
 * Implements the file system on three maps: entries_ holds the named files and directories, open_
 * the state of each handle, and unfinished_ the contents of created files that have no name yet.
 * Paths pass through Key first, so set-up, lookups and injected failures agree on one spelling.
 * Create starts an unfinished entry, Write fills it, and Close moves it to entries_ or drops it.
 * The error behind a refusal stays in lastError_, which successful calls do not clear.
 */
#include "testing/memory_files.h"

#include <algorithm>
#include <cerrno>

namespace qkyt::platform {

// Builds the key one component at a time: C:doc//ReadMe. loses its drive, the empty component and
// the final dot, and becomes DOC\README. The names . and .. are kept, not resolved, and a leading
// separator stays, so \NEW and NEW are different keys.
std::string MemoryFileSystem::Key(std::string_view dosPath) {
  // The user's host path is kept as DOS paths are: this stand-in matches
  // names without regard to case.
  if (!dosPath.empty() && dosPath[0] == kUserHostPathMark) dosPath.remove_prefix(1);
  if (dosPath.size() >= 2 && dosPath[1] == ':') dosPath.remove_prefix(2);
  std::string key;
  if (!dosPath.empty() && (dosPath[0] == '\\' || dosPath[0] == '/')) key = "\\";
  std::size_t i = 0;
  while (i < dosPath.size()) {
    std::size_t j = i;
    while (j < dosPath.size() && dosPath[j] != '\\' && dosPath[j] != '/') ++j;
    std::string name(dosPath.substr(i, j - i));
    i = j + 1;
    if (name.empty() || name == std::string(1, kHostNamesMark) || name == std::string(1, kDosNamesMark)) continue;
    if (name != "." && name != "..")
      while (name.size() > 1 && name.back() == '.') name.pop_back();
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!key.empty() && key.back() != '\\') key += '\\';
    key += name;
  }
  return key;
}

bool MemoryFileSystem::Fail(int error) {
  lastError_ = error;
  return false;
}

bool MemoryFileSystem::ParentExists(const std::string& key) const {
  const std::size_t slash = key.find_last_of('\\');
  if (slash == std::string::npos || slash == 0) return true;  // the current or the root directory
  auto it = entries_.find(key.substr(0, slash));
  return it != entries_.end() && it->second.directory;
}

// Lets callers ignore whether the file has its name yet. Map entries do not move, so the reference
// holds until that entry is erased.
MemoryFileSystem::Entry& MemoryFileSystem::EntryOf(Handle h, const Open& o) {
  return o.unfinished ? unfinished_[h] : entries_[o.key];
}

MemoryFileSystem::Entry* MemoryFileSystem::UnfinishedNamed(const std::string& key) {
  for (const auto& [h, o] : open_)
    if (o.unfinished && o.key == key) return &unfinished_[h];
  return nullptr;
}

// The pointer leads into open_ and is dead once the handle is erased, so Close copies what it
// needs first.
MemoryFileSystem::Open* MemoryFileSystem::Lookup(Handle h) {
  auto it = open_.find(h);
  if (it == open_.end()) {
    lastError_ = EBADF;
    return nullptr;
  }
  return &it->second;
}

void MemoryFileSystem::AddFile(std::string_view dosPath, std::string_view bytes, bool readOnly, std::uint32_t time) {
  Entry e;
  e.data.assign(bytes.begin(), bytes.end());
  e.readOnly = readOnly;
  e.time = time;
  entries_[Key(dosPath)] = std::move(e);
}

void MemoryFileSystem::AddDirectory(std::string_view dosPath) {
  Entry e;
  e.directory = true;
  entries_[Key(dosPath)] = std::move(e);
}

// The count runs from the start of the file system, not from this call: after 100 bytes written, a
// limit of 100 already refuses the next byte.
void MemoryFileSystem::FailWritesAfter(std::uint64_t totalBytes, bool shortWrite) {
  writeLimit_ = totalBytes;
  shortWrite_ = shortWrite;
}

void MemoryFileSystem::FailReadsAfter(std::uint64_t totalBytes) { readLimit_ = totalBytes; }

bool MemoryFileSystem::Exists(std::string_view dosPath) const { return entries_.count(Key(dosPath)) != 0; }

// A file still being created is not found here; an earlier file of the same name is, with its old
// contents.
const MemoryFileSystem::Entry* MemoryFileSystem::Find(std::string_view dosPath) const {
  auto it = entries_.find(Key(dosPath));
  return it == entries_.end() ? nullptr : &it->second;
}

std::string MemoryFileSystem::Text(std::string_view dosPath) const {
  const Entry* e = Find(dosPath);
  return e == nullptr ? std::string() : std::string(e->data.begin(), e->data.end());
}

std::vector<std::string> MemoryFileSystem::Paths() const {
  std::vector<std::string> keys;
  for (const auto& [key, entry] : entries_) keys.push_back(key);
  return keys;
}

Handle MemoryFileSystem::OpenRead(const std::string& dosPath) {
  const std::string key = Key(dosPath);
  if (failOpen_.count(key)) return Fail(EIO), kNoHandle;
  auto it = entries_.find(key);
  if (it == entries_.end()) return Fail(ENOENT), kNoHandle;
  if (it->second.directory) return Fail(EISDIR), kNoHandle;
  const Handle h = nextHandle_++;
  open_[h] = Open{key, 0, false};
  return h;
}

Handle MemoryFileSystem::Create(const std::string& dosPath) {
  std::string key = Key(dosPath);
  // Key drops a colon only when it is the second character, so the one in PRN: is still there.
  if (key == "PRN:") key = "PRN";
  if (failCreate_.count(key)) return Fail(EIO), kNoHandle;
  const bool printer = key == "PRN";
  auto it = entries_.find(key);
  if (it != entries_.end() && (it->second.directory || it->second.readOnly)) return Fail(EACCES), kNoHandle;
  if (it == entries_.end() && !ParentExists(key)) return Fail(ENOENT), kNoHandle;
  const Handle h = nextHandle_++;
  if (printer) {
    // The printer keeps what it printed before.
    open_[h] = Open{key, entries_[key].data.size(), true};
    return h;
  }
  // Held by handle, not by key, so an earlier file of that name stays readable until Close
  // replaces it.
  Entry& e = unfinished_[h];
  e.time = clock_;
  open_[h] = Open{key, 0, true, true};
  return h;
}

long MemoryFileSystem::Read(Handle h, std::uint8_t* buf, std::size_t n) {
  Open* o = Lookup(h);
  long result = -1;
  if (o != nullptr) {
    const std::vector<std::uint8_t>& data = EntryOf(h, *o).data;
    if (readLimit_ && read_ >= *readLimit_ && n > 0) {
      lastError_ = EIO;
    } else {
      std::size_t count = o->pos < data.size() ? std::min(n, data.size() - o->pos) : 0;
      // Cuts the read that crosses the limit: with a limit of 60 and 50 already read, a request
      // for 50 gives 10.
      if (readLimit_) count = static_cast<std::size_t>(std::min<std::uint64_t>(count, *readLimit_ - read_));
      std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(o->pos), count, buf);
      o->pos += count;
      read_ += count;
      result = static_cast<long>(count);
    }
  }
  // Failed calls are recorded too; a handle that is not open leaves the path empty.
  calls_.push_back(Call{Op::Read, h, o ? o->key : std::string(), n, result});
  return result;
}

long MemoryFileSystem::Write(Handle h, const std::uint8_t* buf, std::size_t n) {
  Open* o = Lookup(h);
  long result = -1;
  if (o != nullptr && !o->write) {
    lastError_ = EBADF;
  } else if (o != nullptr) {
    std::size_t count = n;
    // A write that ends exactly at the limit still fits.
    const bool full = writeLimit_ && written_ + n > *writeLimit_;
    if (full) {
      lastError_ = ENOSPC;
      // The min keeps the subtraction from wrapping when the limit was set below what is already
      // written: 4096 written and a limit of 1000 give 0.
      count = shortWrite_ ? static_cast<std::size_t>(*writeLimit_ - std::min(written_, *writeLimit_)) : 0;
    }
    if (!full || shortWrite_) {
      std::vector<std::uint8_t>& data = EntryOf(h, *o).data;
      // The data grows but never shrinks: two bytes written at position 2 of 6 leave 6, while two
      // at position 10 make 12, with zeros in the gap.
      if (data.size() < o->pos + count) data.resize(o->pos + count);
      std::copy_n(buf, count, data.begin() + static_cast<std::ptrdiff_t>(o->pos));
      o->pos += count;
      written_ += count;
      result = static_cast<long>(count);
    }
  }
  calls_.push_back(Call{Op::Write, h, o ? o->key : std::string(), n, result});
  return result;
}

std::int64_t MemoryFileSystem::Seek(Handle h, std::int64_t pos) {
  Open* o = Lookup(h);
  if (o == nullptr) return -1;
  if (pos < 0) return Fail(EINVAL), -1;
  o->pos = static_cast<std::size_t>(pos);
  return pos;
}

std::int64_t MemoryFileSystem::Tell(Handle h) {
  Open* o = Lookup(h);
  return o == nullptr ? -1 : static_cast<std::int64_t>(o->pos);
}

std::int64_t MemoryFileSystem::Length(Handle h) {
  Open* o = Lookup(h);
  return o == nullptr ? -1 : static_cast<std::int64_t>(EntryOf(h, *o).data.size());
}

// An open handle is gone after this whatever the result, so a failed Close cannot be tried again.
bool MemoryFileSystem::Close(Handle h) {
  Open* o = Lookup(h);
  if (o == nullptr) return false;
  const bool fail = failClose_.count(o->key) != 0;
  const Open closed = *o;
  open_.erase(h);
  // Read handles and the printer have nothing to place: printed bytes went straight into entries_.
  if (!closed.unfinished) return fail ? Fail(EIO) : true;
  Entry made = std::move(unfinished_[h]);
  unfinished_.erase(h);
  if (fail) return Fail(EIO);
  // Placed only over a plain file that may be replaced.
  const auto it = entries_.find(closed.key);
  // Create checked this too, but the name may have become a directory or a read-only file while
  // the handle was open.
  if (it != entries_.end() && (it->second.directory || it->second.readOnly)) return Fail(EACCES);
  if (it == entries_.end() && !ParentExists(closed.key)) return Fail(ENOENT);
  entries_[closed.key] = std::move(made);
  return true;
}

void MemoryFileSystem::Discard(Handle h) {
  Open* o = Lookup(h);
  if (o == nullptr) return;
  open_.erase(h);
  unfinished_.erase(h);
}

FileKind MemoryFileSystem::Probe(const std::string& dosPath) {
  const std::string key = Key(dosPath);
  // The current and the root directory need no entry of their own; C: alone gives an empty key.
  if (key.empty() || key == "\\") return FileKind::Directory;
  auto it = entries_.find(key);
  if (it == entries_.end()) return Fail(ENOENT), FileKind::Missing;
  if (it->second.directory) return FileKind::Directory;
  return it->second.readOnly ? FileKind::ReadOnlyFile : FileKind::File;
}

bool MemoryFileSystem::MakeDirectory(const std::string& dosPath) {
  const std::string key = Key(dosPath);
  if (failMkdir_.count(key)) return Fail(EACCES);
  if (key.empty() || key == "\\" || entries_.count(key)) return Fail(EEXIST);
  if (!ParentExists(key)) return Fail(ENOENT);
  AddDirectory(key);
  return true;
}

bool MemoryFileSystem::Remove(const std::string& dosPath) {
  auto it = entries_.find(Key(dosPath));
  if (it == entries_.end()) return Fail(ENOENT);
  if (it->second.directory) return Fail(EISDIR);
  entries_.erase(it);
  return true;
}

bool MemoryFileSystem::SetTime(const std::string& dosPath, std::uint32_t seconds) {
  // The unfinished file is tried first, so a time set between Create and Close goes to the new
  // file, not to the one it will replace.
  if (Entry* e = UnfinishedNamed(Key(dosPath))) {
    e->time = seconds;
    return true;
  }
  auto it = entries_.find(Key(dosPath));
  if (it == entries_.end()) return Fail(ENOENT);
  it->second.time = seconds;
  return true;
}

bool MemoryFileSystem::SetPermissions(const std::string& dosPath, std::uint16_t bits) {
  if (Entry* e = UnfinishedNamed(Key(dosPath))) {
    // Keeps the nine lowest bits. The readOnly mark is separate and does not change.
    e->permissions = static_cast<std::uint16_t>(bits & 0777);
    return true;
  }
  auto it = entries_.find(Key(dosPath));
  if (it == entries_.end()) return Fail(ENOENT);
  it->second.permissions = static_cast<std::uint16_t>(bits & 0777);
  return true;
}

}  // namespace qkyt::platform
