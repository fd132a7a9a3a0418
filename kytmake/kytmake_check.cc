#include "kytmake/kytmake_check.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string_view>

#include "archive/archive.h"
#include "archive/header.h"
#include "extract/subfile.h"
#include "platform/files.h"
#include "codec/crc32.h"
#include "kytmake/kytmake_subfile.h"

namespace qkyt::tools {

namespace {

constexpr std::uint16_t kElfExecutable = 2;
constexpr std::uint16_t kElfShared = 3;
constexpr std::uint32_t kProgramInterpreter = 3;  // program header type naming the dynamic loader

std::uint64_t Little(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes; i-- > 0;) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

// Whether a 64-bit little-endian ELF file of type shared has a program
// interpreter, as position-independent executables do and libraries do not.
bool HasInterpreter(const std::vector<std::uint8_t>& b) {
  if (b.size() < 64) return false;
  const std::uint64_t phoff = Little(b, 32, 8);
  const std::uint64_t phentsize = Little(b, 54, 2), phnum = Little(b, 56, 2);
  for (std::uint64_t i = 0; i < phnum; ++i) {
    const std::uint64_t at = phoff + i * phentsize;
    if (phentsize < 4 || at + 4 > b.size()) return false;
    if (Little(b, static_cast<std::size_t>(at), 4) == kProgramInterpreter) return true;
  }
  return false;
}

// A static position-independent executable has no interpreter either; it
// differs from a library in its entry point and dynamic flags, which this
// check does not read: such a file is taken for a program.
bool HasEntry(const std::vector<std::uint8_t>& b) { return b.size() >= 32 && Little(b, 24, 8) != 0; }

std::string Joined(const std::vector<std::string>& elements) {
  std::string out;
  for (std::size_t i = 0; i < elements.size(); ++i) out += (i ? "\x1D" : "") + elements[i];
  return out;
}

// Restores the file system in use when the check ends.
struct FilesInstalled {
  platform::FileSystem* before;
  explicit FilesInstalled(platform::FileSystem* fs) : before(&platform::Files()) { platform::SetFiles(fs); }
  ~FilesInstalled() { platform::SetFiles(before); }
};

// The services of a file system that holds one read-only file under one
// name and makes nothing; the reading itself is the subclass's.
class OneFileSystem : public platform::FileSystem {
 public:
  explicit OneFileSystem(std::string name) : name_(std::move(name)) {}
  platform::Handle Create(const std::string&) override { return platform::kNoHandle; }
  long Write(platform::Handle, const std::uint8_t*, std::size_t) override { return -1; }
  void Discard(platform::Handle h) override { Close(h); }
  platform::FileKind Probe(const std::string& dosPath) override {
    return dosPath == name_ ? platform::FileKind::ReadOnlyFile : platform::FileKind::Missing;
  }
  bool MakeDirectory(const std::string&) override { return false; }
  bool Remove(const std::string&) override { return false; }
  bool SetTime(const std::string&, std::uint32_t) override { return false; }
  bool SetPermissions(const std::string&, std::uint16_t) override { return false; }
  int LastError() override { return 0; }

 protected:
  static constexpr platform::Handle kHandle = 5;
  const std::string name_;
};

// One read-only file made of two runs of bytes held elsewhere (a program
// image and the archive behind it), read where they lie: the archive is
// not copied to be read back.
class ViewFileSystem : public OneFileSystem {
 public:
  ViewFileSystem(std::string name, const std::vector<std::uint8_t>& front, const std::vector<std::uint8_t>& back)
      : OneFileSystem(std::move(name)), front_(front), back_(back) {}

  platform::Handle OpenRead(const std::string& dosPath) override {
    if (dosPath != name_ || open_) return platform::kNoHandle;
    open_ = true;
    at_ = 0;
    return kHandle;
  }
  long Read(platform::Handle h, std::uint8_t* buf, std::size_t n) override {
    if (h != kHandle || !open_) return -1;
    const std::uint64_t length = Size();
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(n, length - std::min(at_, length)));
    for (std::size_t done = 0; done < count;) {
      const std::uint64_t pos = at_ + done;
      const bool inFront = pos < front_.size();
      const std::vector<std::uint8_t>& run = inFront ? front_ : back_;
      const std::size_t from = static_cast<std::size_t>(inFront ? pos : pos - front_.size());
      const std::size_t k = std::min(count - done, run.size() - from);
      std::memcpy(buf + done, run.data() + from, k);
      done += k;
    }
    at_ += count;
    return static_cast<long>(count);
  }
  std::int64_t Seek(platform::Handle h, std::int64_t pos) override {
    if (h != kHandle || !open_ || pos < 0) return -1;
    at_ = static_cast<std::uint64_t>(pos);
    return pos;
  }
  std::int64_t Tell(platform::Handle h) override {
    return h == kHandle && open_ ? static_cast<std::int64_t>(at_) : -1;
  }
  std::int64_t Length(platform::Handle h) override {
    return h == kHandle && open_ ? static_cast<std::int64_t>(Size()) : -1;
  }
  bool Close(platform::Handle h) override {
    if (h != kHandle || !open_) return false;
    open_ = false;
    return true;
  }

 private:
  std::uint64_t Size() const { return std::uint64_t{front_.size()} + back_.size(); }
  const std::vector<std::uint8_t>& front_;
  const std::vector<std::uint8_t>& back_;
  bool open_ = false;
  std::uint64_t at_ = 0;
};

// The mode the subfile's trailing bytes carry (type bits included), as the
// reader takes it from them.
std::optional<std::uint16_t> StoredMode(const SubfileSpec& s) {
  const std::vector<std::uint8_t>& t = s.trailing;
  if (t.size() < kPermissionBytes || t[0] != kPermissionTag || t[1] != 0) return std::nullopt;
  return static_cast<std::uint16_t>(t[2] << 8 | t[3]);
}

// The same for a file on disk, read through a stream of its own.
class DiskFileSystem : public OneFileSystem {
 public:
  DiskFileSystem(std::string name, std::string path) : OneFileSystem(std::move(name)), path_(std::move(path)) {}

  platform::Handle OpenRead(const std::string& dosPath) override {
    if (dosPath != name_ || in_.is_open()) return platform::kNoHandle;
    in_.open(path_, std::ios::binary);
    if (!in_) return platform::kNoHandle;
    in_.seekg(0, std::ios::end);
    length_ = static_cast<std::int64_t>(in_.tellg());
    in_.seekg(0);
    return kHandle;
  }
  long Read(platform::Handle h, std::uint8_t* buf, std::size_t n) override {
    if (h != kHandle || !in_.is_open()) return -1;
    in_.read(reinterpret_cast<char*>(buf), static_cast<std::streamsize>(n));
    const long got = static_cast<long>(in_.gcount());
    if (in_.bad()) return -1;
    in_.clear();
    return got;
  }
  std::int64_t Seek(platform::Handle h, std::int64_t pos) override {
    if (h != kHandle || !in_.is_open() || pos < 0) return -1;
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(pos));
    return in_ ? pos : -1;
  }
  std::int64_t Tell(platform::Handle h) override {
    return h == kHandle && in_.is_open() ? static_cast<std::int64_t>(in_.tellg()) : -1;
  }
  std::int64_t Length(platform::Handle h) override { return h == kHandle && in_.is_open() ? length_ : -1; }
  bool Close(platform::Handle h) override {
    if (h != kHandle || !in_.is_open()) return false;
    in_.close();
    return true;
  }

 private:
  std::string path_;
  std::ifstream in_;
  std::int64_t length_ = 0;
};

struct HandleOwner {
  ArchiveHandle* handle = NewArchiveHandle();
  ~HandleOwner() { FreeArchiveHandle(handle); }
};

}  // namespace

std::optional<std::string> NotAProgramImage(const std::vector<std::uint8_t>& b) {
  if (b.empty()) return "an empty file";
  if (b.size() >= 2 && b[0] == '#' && b[1] == '!') return "a script";
  if (b.size() < 64 || b[0] != 0x7F || b[1] != 'E' || b[2] != 'L' || b[3] != 'F')
    return LooksLikeText(b) ? "a text file" : "a file that is no ELF program image";
  if (b[4] != 2 || b[5] != 1) return "an ELF file of another machine class (not 64-bit little-endian)";
  const std::uint64_t type = Little(b, 16, 2);
  if (type == kElfExecutable) return std::nullopt;
  if (type == kElfShared) {
    if (HasInterpreter(b) || HasEntry(b)) return std::nullopt;
    return "an ELF shared library";
  }
  if (type == 1) return "an ELF object file";
  if (type == 4) return "an ELF core dump";
  return "an ELF file that is no executable";
}

bool ArchiveReadsBack(const std::vector<std::uint8_t>& bytes, const ArchiveSpec& spec, std::string& error) {
  return ArchiveReadsBack({}, bytes, spec, error);
}

namespace {

constexpr char kWrittenName[] = "WRITTEN.KYT";

bool ReadsBackThrough(platform::FileSystem& files, const ArchiveSpec& spec, std::string& error) {
  static constexpr const char* kName = kWrittenName;
  const FilesInstalled installed(&files);
  HandleOwner owner;
  ArchiveHandle* h = owner.handle;
  if (!h) {
    error = "no memory to read the archive back";
    return false;
  }
  h->fileName = kName;
  h->inputStorage = OpenStream(h->fileName, "r8", 0);
  h->bits.input = h->inputStorage.get();
  h->mode = HandleMode::kRead;
  const Status st = h->bits.input ? LocateArchive(*h) : kKopenNotFound;
  if (st != kKopenOk) {
    error = "the archive cannot be opened again (status " + std::to_string(st) + ")";
    return false;
  }
  const bool headerSame = h->version == spec.version && h->formatVersion == spec.formatVersion &&
                          h->created == spec.created && h->lineLength == spec.lineLength &&
                          h->osName == spec.osName && h->osVersion == spec.osVersion &&
                          static_cast<char>(h->format) == EncodingOf(spec.letter) &&
                          (h->excludeChars ? h->excludeChars->bytes : std::vector<std::uint8_t>{}) ==
                              spec.excludeChars;
  if (!headerSame) {
    error = "the archive header reads back differently";
    return false;
  }
  RunContext run;  // the check's own: nothing of it is shown
  SubfileWalk walk(*h, run, FirstAnswers());
  for (const SubfileSpec& s : spec.subfiles) {
    const SubfileEntry* e = walk.Current();
    if (!e || !e->name) {
      error = ShownPath(s) + ": its subfile header is missing or unreadable";
      return false;
    }
    const std::size_t stored = s.packed ? s.packed->size() : s.data.size();
    const bool same = e->method == s.method && e->type == s.type &&
                      e->dataBits == (s.dataBits ? *s.dataBits : 8 * stored) &&
                      e->size == (s.size ? *s.size : s.data.size()) &&
                      e->crc == (s.crc ? *s.crc : Crc32OfBuffer(s.data.data(), s.data.size())) && e->time == s.time &&
                      e->maxLine == s.maxLine && e->name->directory == Joined(s.directory) &&
                      e->name->fileName == s.fileName && e->name->device == s.device &&
                      e->name->auxName == s.auxName && (e->name->rooted != 0) == s.rooted &&
                      e->permissions == StoredMode(s);
    if (!same) {
      error = ShownPath(s) + ": its subfile header reads back differently";
      return false;
    }
    const Status skipped = walk.Skip();
    if (IsError(skipped)) {
      error = ShownPath(s) + ": its data cannot be passed over (status " + std::to_string(skipped) + ")";
      return false;
    }
  }
  if (h->current) {
    error = "the archive holds more subfiles than were written";
    return false;
  }
  return true;
}

}  // namespace

bool ArchiveReadsBack(const std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& archive,
                      const ArchiveSpec& spec, std::string& error) {
  ViewFileSystem view(kWrittenName, image, archive);
  return ReadsBackThrough(view, spec, error);
}

bool ArchiveFileReadsBack(const std::string& path, const ArchiveSpec& spec, std::string& error) {
  DiskFileSystem disk(kWrittenName, path);
  return ReadsBackThrough(disk, spec, error);
}

}  // namespace qkyt::tools
