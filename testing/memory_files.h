// A FileSystem in memory, for tests. Files are byte vectors keyed by DOS
// path, compared without regard to case (a drive prefix and a final '.' of
// a component are dropped, '/' and '\' both separate); directories must
// exist before files are created in them (the current and the root
// directory always do). Every Read and Write is recorded with its asked
// size and its result, and failures can be injected: a full disk after N
// bytes written in all (short write or error), failing opens, creates,
// closes, directory creations and reads. "PRN" is a file named PRN that is
// appended to, never truncated. A created file is held apart from the
// entries until it is closed whole, and then takes its name; a discarded
// one, or one whose close fails, never does. The marks of names below a
// target (files.h) are left out of the keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace qkyt::platform {

class MemoryFileSystem : public FileSystem {
 public:
  struct Entry {
    std::vector<std::uint8_t> data;
    bool directory = false;
    bool readOnly = false;
    std::uint32_t time = 0;
    std::uint16_t permissions = 0666;
  };
  enum class Op { Read, Write };
  struct Call {
    Op op;
    Handle handle;
    std::string path;   // the key of the file
    std::size_t asked;  // bytes asked for
    long result;        // what the call returned
  };

  // Set-up.
  void AddFile(std::string_view dosPath, std::string_view bytes, bool readOnly = false, std::uint32_t time = 0);
  void AddDirectory(std::string_view dosPath);
  // The time given to files created from now on.
  void SetClock(std::uint32_t seconds) { clock_ = seconds; }

  // Failure injection.
  // Writes fail once the total of bytes written reaches the limit: the
  // write that crosses it stores up to the limit and returns that count
  // (short) or, with shortWrite false, stores nothing and returns -1.
  void FailWritesAfter(std::uint64_t totalBytes, bool shortWrite = true);
  // Reads return -1 once the total of bytes read reaches the limit.
  void FailReadsAfter(std::uint64_t totalBytes);
  void FailOpen(std::string_view dosPath) { failOpen_.insert(Key(dosPath)); }
  void FailCreate(std::string_view dosPath) { failCreate_.insert(Key(dosPath)); }
  void FailClose(std::string_view dosPath) { failClose_.insert(Key(dosPath)); }
  void FailMakeDirectory(std::string_view dosPath) { failMkdir_.insert(Key(dosPath)); }

  // Observation.
  bool Exists(std::string_view dosPath) const;
  const Entry* Find(std::string_view dosPath) const;
  // The contents as text; empty when missing.
  std::string Text(std::string_view dosPath) const;
  const std::vector<Call>& Calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  std::size_t OpenHandles() const { return open_.size(); }
  std::uint64_t BytesWritten() const { return written_; }
  // The keys of every file and directory, sorted.
  std::vector<std::string> Paths() const;

  // The normalised key of a DOS path.
  static std::string Key(std::string_view dosPath);

  // FileSystem.
  Handle OpenRead(const std::string& dosPath) override;
  Handle Create(const std::string& dosPath) override;
  long Read(Handle h, std::uint8_t* buf, std::size_t n) override;
  long Write(Handle h, const std::uint8_t* buf, std::size_t n) override;
  std::int64_t Seek(Handle h, std::int64_t pos) override;
  std::int64_t Tell(Handle h) override;
  std::int64_t Length(Handle h) override;
  bool Close(Handle h) override;
  void Discard(Handle h) override;
  FileKind Probe(const std::string& dosPath) override;
  bool MakeDirectory(const std::string& dosPath) override;
  bool Remove(const std::string& dosPath) override;
  bool SetTime(const std::string& dosPath, std::uint32_t seconds) override;
  bool SetPermissions(const std::string& dosPath, std::uint16_t bits) override;
  int LastError() override { return lastError_; }

 private:
  struct Open {
    std::string key;
    std::size_t pos = 0;
    bool write = false;
    bool unfinished = false;  // created: its entry is held in unfinished_
  };
  bool ParentExists(const std::string& key) const;
  Open* Lookup(Handle h);
  Entry& EntryOf(Handle h, const Open& o);
  // The unfinished file open under the key, if any.
  Entry* UnfinishedNamed(const std::string& key);
  bool Fail(int error);

  std::map<std::string, Entry> entries_;
  std::map<Handle, Open> open_;
  std::map<Handle, Entry> unfinished_;
  std::vector<Call> calls_;
  std::set<std::string> failOpen_, failCreate_, failClose_, failMkdir_;
  std::optional<std::uint64_t> writeLimit_;
  bool shortWrite_ = true;
  std::optional<std::uint64_t> readLimit_;
  std::uint64_t written_ = 0;
  std::uint64_t read_ = 0;
  std::uint32_t clock_ = 0;
  Handle nextHandle_ = 5;  // after the standard handles, as on DOS
  int lastError_ = 0;
};

}  // namespace qkyt::platform
