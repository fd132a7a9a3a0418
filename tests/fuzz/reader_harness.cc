#include "tests/fuzz/reader_harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "driver/run.h"
#include "driver/startup.h"
#include "extract/tree_entries.h"
#include "codec/crc32.h"
#include "platform/console.h"
#include "platform/files.h"
#include "testing/memory_files.h"
#include "platform/system.h"
#include "testing/test_console.h"

namespace qkyt::fuzz {
namespace {

using platform::Handle;
using platform::MemoryFileSystem;

// The program image in front of the archive: no signature bytes in it.
const std::string kImage = std::string("MZ\x90\x00\x03\x00\x00\x00", 8) + std::string(56, '\x00');

constexpr std::string_view kOutPath = "\\OUT";

struct Command {
  const char* name;
  std::vector<std::string> args;
  // Where it may write: the current directory (relative keys), the OutPath
  // tree, the printer.
  bool intoOutPath = false;
  bool toPrinter = false;
  // Below message level Warnings no question is shown and the first choice
  // stands: a file with a bad CRC is kept as it was expanded, which is
  // sound only when the exit code then says that something went wrong.
  bool quiet = false;
};

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"List", {"l"}},
      {"ListMore", {"lm"}},
      {"eXtract", {"x"}},
      {"eXtract again", {"x"}},
      {"eXtract OutPath +o ml=e", {"x", "op=\\OUT", "+o", "ml=e"}, true, false, true},
      {"View", {"v"}},
      {"INFO", {"info"}},
      {"Print", {"p"}, false, true},
  };
  return commands;
}

bool DotsOnly(std::string_view element) {
  return element.size() >= 2 && element.find_first_not_of('.') == std::string_view::npos;
}

// True when no element of the key climbs out (".." or more dots).
bool StaysInside(std::string_view key) {
  std::size_t i = 0;
  while (i <= key.size()) {
    std::size_t j = key.find('\\', i);
    if (j == std::string_view::npos) j = key.size();
    if (DotsOnly(key.substr(i, j - i))) return false;
    i = j + 1;
  }
  return true;
}

// A declared subfile behind an output file created in this command.
struct Output {
  bool known = false;
  std::uint32_t size = 0;
  std::uint32_t crc = 0;
  // A hard link's copy of a file written before: it holds that file's
  // bytes, not its own subfile's.
  bool copy = false;
  std::uint64_t written = 0;
  bool copyMatched = false;  // held, when closed, the bytes of a file written before
};

// The in-memory file system that watches every change against the command's
// target and counts the transfers.
class WatchedFiles : public MemoryFileSystem {
 public:
  void Begin(const Command& command, std::uint64_t fileSize) {
    command_ = &command;
    fileSize_ = fileSize;
    declared_ = 0;
    lastEntry_ = nullptr;
    written_ = read_ = 0;
    wroteTooMuch_ = readTooMuch_ = false;
    outputs_.clear();
    pending_.clear();
    lastCreated_.clear();
    outside_.clear();
  }

  Handle Create(const std::string& dosPath) override {
    const std::string key = Key(dosPath);
    Check(key, "created");
    const Handle h = MemoryFileSystem::Create(dosPath);
    if (h == platform::kNoHandle || key == "PRN") return h;
    Output out;
    if (currentArchive != nullptr && currentArchive->current != nullptr) {
      out.known = true;
      out.size = currentArchive->current->size;
      out.crc = currentArchive->current->crc;
      out.copy = KindOfEntry(*currentArchive->current) == EntryKind::kHardLink;
    }
    // Its subfile is what the name holds once the file is closed whole; a
    // file dropped before that leaves the name as it was.
    pending_[h] = {key, out};
    lastCreated_ = key;
    return h;
  }
  bool Close(Handle h) override {
    const bool closed = MemoryFileSystem::Close(h);
    if (const auto it = pending_.find(h); it != pending_.end()) {
      if (closed && it->second.second.copy) it->second.second.copyMatched = CopiesAnOutput(it->second.first);
      if (closed) outputs_[it->second.first] = it->second.second;
      pending_.erase(it);
    }
    return closed;
  }
  void Discard(Handle h) override {
    pending_.erase(h);
    MemoryFileSystem::Discard(h);
  }
  // The bound of the bytes a command may produce: what LH5 can make of the
  // file's bytes (a few thousand each) and twice the sizes its subfiles
  // declare, with room for messages and listings.
  std::uint64_t ExpandBound() const { return (1u << 20) + 4096 * fileSize_ + 2 * declared_; }
  // Counts the declared size of each subfile the reader gets to.
  void NoteSubfile() {
    if (currentArchive == nullptr || currentArchive->current == nullptr) return;
    const SubfileEntry* entry = currentArchive->current.get();
    if (entry == lastEntry_ && entry->size == lastSize_) return;
    lastEntry_ = entry;
    lastSize_ = entry->size;
    declared_ += entry->size;
  }

  long Write(Handle h, const std::uint8_t* buf, std::size_t n) override {
    NoteSubfile();
    if (const auto it = pending_.find(h); it != pending_.end() && it->second.second.copy) {
      // A copy is no larger than the largest file written before it.
      it->second.second.written += n;
      if (it->second.second.written > LargestOutput()) {
        wroteTooMuch_ = true;
        return -1;
      }
      return MemoryFileSystem::Write(h, buf, n);
    }
    written_ += n;
    if (written_ > ExpandBound()) {
      wroteTooMuch_ = true;
      return -1;
    }
    return MemoryFileSystem::Write(h, buf, n);
  }
  long Read(Handle h, std::uint8_t* buf, std::size_t n) override {
    NoteSubfile();
    read_ += n;
    // The file once for the listing or the extraction, once more for the
    // signature scan, with room for re-reads of a buffer.
    if (read_ > (1u << 20) + 64 * fileSize_) {
      readTooMuch_ = true;
      return -1;
    }
    return MemoryFileSystem::Read(h, buf, n);
  }
  bool MakeDirectory(const std::string& dosPath) override {
    Check(Key(dosPath), "made as a directory");
    return MemoryFileSystem::MakeDirectory(dosPath);
  }
  bool Remove(const std::string& dosPath) override {
    Check(Key(dosPath), "removed");
    return MemoryFileSystem::Remove(dosPath);
  }
  bool MakeSymbolicLink(const std::string& dosPath, const std::string& text) override {
    Check(Key(dosPath), "made as a link");
    return MemoryFileSystem::MakeSymbolicLink(dosPath, text);
  }
  bool MakeHardLink(const std::string& existing, const std::string& dosPath, bool replace) override {
    Check(Key(dosPath), "made as a further name");
    return MemoryFileSystem::MakeHardLink(existing, dosPath, replace);
  }
  bool SetTime(const std::string& dosPath, std::uint32_t seconds) override {
    Check(Key(dosPath), "re-timed");
    return MemoryFileSystem::SetTime(dosPath, seconds);
  }

  const std::map<std::string, Output>& Outputs() const { return outputs_; }
  std::uint64_t LargestOutput() const {
    std::uint64_t largest = 0;
    for (const auto& [key, out] : outputs_)
      if (!out.copy && out.size > largest) largest = out.size;
    return largest;
  }
  const std::string& LastCreated() const { return lastCreated_; }
  const std::vector<std::string>& Outside() const { return outside_; }
  bool WroteTooMuch() const { return wroteTooMuch_; }
  bool ReadTooMuch() const { return readTooMuch_; }

 private:
  // Whether the file under key holds the bytes of a file (no copy) this
  // command wrote under another name.
  bool CopiesAnOutput(const std::string& key) const {
    const MemoryFileSystem::Entry* copy = Find(key);
    if (copy == nullptr) return false;
    for (const auto& [other, original] : outputs_) {
      const MemoryFileSystem::Entry* source = Find(other);
      if (other != key && !original.copy && source != nullptr && !source->directory && source->data == copy->data)
        return true;
    }
    return false;
  }
  void Check(const std::string& key, const char* what) {
    if (Inside(key)) return;
    outside_.push_back(key + " " + what);
  }
  bool Inside(const std::string& key) const {
    if (command_->toPrinter) return key == "PRN";
    if (!StaysInside(key)) return false;
    if (command_->intoOutPath) {
      const std::string root = Key(kOutPath);
      return key == root || key.starts_with(root + "\\");
    }
    return !key.empty() && key[0] != '\\';
  }

  const Command* command_ = nullptr;
  std::uint64_t fileSize_ = 0, declared_ = 0, written_ = 0, read_ = 0;
  const SubfileEntry* lastEntry_ = nullptr;
  std::uint32_t lastSize_ = 0;
  bool wroteTooMuch_ = false, readTooMuch_ = false;
  std::map<std::string, Output> outputs_;
  std::map<Handle, std::pair<std::string, Output>> pending_;
  std::string lastCreated_;
  std::vector<std::string> outside_;
};

// The test console with the fixed key script: each question gets the next
// answer of its own cycle, and a rename types a fresh name.
class AnsweringConsole : public platform::TestConsole {
 public:
  AnsweringConsole() : TestConsole("", 25, 80) {}

  void Begin(WatchedFiles* files) {
    files_ = files;
    shown_ = keys_ = 0;
    showedTooMuch_ = readTooManyKeys_ = false;
    question_.clear();
    typing_.clear();
    kept_.clear();
  }

  void Put(std::uint8_t ch) override {
    if (++shown_ % 4096 == 0) files_->NoteSubfile();
    if (question_.size() >= 512) question_.erase(0, 256);
    question_ += static_cast<char>(ch);
    TestConsole::Put(ch);
  }

  int ReadKey() override {
    TestConsole::ReadKey();  // counted as read; the script below decides
    files_->NoteSubfile();
    // A page of the viewer or the listing per key at most, a line per key
    // for the questions.
    if (++keys_ > 10000 + files_->ExpandBound() / 64) readTooManyKeys_ = true;
    if (shown_ > ShownBound()) showedTooMuch_ = true;
    if (!typing_.empty()) {
      const int key = static_cast<unsigned char>(typing_.front());
      typing_.erase(0, 1);
      return key;
    }
    const std::string asked = question_;
    question_.clear();
    if (Has(asked, "Bad CRC after expansion")) {
      if (badCrc_++ % 2 == 0) {
        kept_.insert(files_->LastCreated());
        return 'K';
      }
      return 'D';
    }
    if (Has(asked, "File already exists!")) {
      switch (exists_++ % 3) {
        case 0: return 'O';
        case 1:
          typing_ = "NEW" + std::to_string(exists_) + "\r";
          return 'R';
        default: return 'C';
      }
    }
    if (Has(asked, "Unknown file type")) return unknownType_++ % 2 == 0 ? 'B' : 'C';
    if (Has(asked, "9-bit characters")) return nineBit_++ % 2 == 0 ? 'O' : 'C';
    if (Has(asked, "ontinue or")) {
      // Paging goes on until the output passes its bound.
      return showedTooMuch_ || readTooManyKeys_ ? 'Q' : 'C';
    }
    return platform::kKeyEnter;
  }

  const std::set<std::string>& Kept() const { return kept_; }
  bool ShowedTooMuch() const { return showedTooMuch_ || shown_ > ShownBound(); }
  bool ReadTooManyKeys() const { return readTooManyKeys_; }

 private:
  static bool Has(const std::string& text, std::string_view what) { return text.find(what) != std::string::npos; }
  // The viewer shows a control byte as one character and adds its page lines.
  std::uint64_t ShownBound() const { return 2 * files_->ExpandBound(); }

  std::uint64_t shown_ = 0, keys_ = 0;
  bool showedTooMuch_ = false, readTooManyKeys_ = false;
  WatchedFiles* files_ = nullptr;
  std::string question_;
  std::string typing_;
  std::set<std::string> kept_;
  unsigned badCrc_ = 0, exists_ = 0, unknownType_ = 0, nineBit_ = 0;
};

// Standard output (the redirected listing) goes nowhere during a run.
class QuietStdout {
 public:
  QuietStdout() {
    saved_ = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      close(null);
    }
  }
  ~QuietStdout() {
    if (saved_ < 0) return;
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_ = -1;
};

const std::string& ProgramFile() {
  static const std::string path = platform::ProgramPath().value_or("\\QKYT.");
  return path;
}

void AddProgramFile(MemoryFileSystem& files, std::string_view archive) {
  const std::string& path = ProgramFile();
  for (std::size_t i = path.find('\\', 1); i != std::string::npos; i = path.find('\\', i + 1))
    files.AddDirectory(path.substr(0, i));
  files.AddFile(path, kImage + std::string(archive));
}

void CheckOutputs(const WatchedFiles& files, const AnsweringConsole& console, const Command& command, int code,
                  std::vector<Violation>& out) {
  for (const auto& [key, declared] : files.Outputs()) {
    const MemoryFileSystem::Entry* entry = files.Find(key);
    if (entry == nullptr || entry->directory) continue;  // removed
    if (!declared.known) {
      out.push_back({command.name, key + " created outside any subfile"});
      continue;
    }
    const std::vector<std::uint8_t>& data = entry->data;
    if (declared.copy) {
      if (!declared.copyMatched) out.push_back({command.name, key + " is a copy of no file written"});
      continue;
    }
    if (data.size() > declared.size) {
      out.push_back({command.name, key + " holds " + std::to_string(data.size()) + " bytes, declared " +
                                       std::to_string(declared.size)});
    }
    if (console.Kept().count(key) != 0) continue;
    if (command.quiet && code != 0) continue;
    if (data.size() != declared.size || Crc32Of(data.data(), data.size()) != declared.crc) {
      char detail[96];
      std::snprintf(detail, sizeof detail, " (%zu bytes, CRC %08X; declared %u, %08X)", data.size(),
                    Crc32Of(data.data(), data.size()), declared.size, declared.crc);
      out.push_back({command.name, key + " left without its declared size and CRC and without a Keep answer" + detail});
    }
  }
}

void RunCommand(const Command& command, std::size_t archiveSize, WatchedFiles& files,
                std::vector<Violation>& out) {
  AnsweringConsole console;
  files.Begin(command, archiveSize + kImage.size());
  console.Begin(&files);
  platform::SetFiles(&files);
  platform::SetConsole(&console);

  std::vector<std::string> words = {"QKYT"};
  words.insert(words.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int code = -1;
  {
    QuietStdout quiet;
    try {
      EndProgram(RunArchive(static_cast<int>(words.size()), argv.data()));
    } catch (const ProgramEnd& end) {
      code = end.code;
    }
    RunExitRoutines();
  }

  if (std::getenv("QKYT_FUZZ_TRACE") != nullptr)
    std::fprintf(stderr, "== %s (exit code %d)\n%s\n", command.name, code, console.Transcript().c_str());
  for (const std::string& o : files.Outside()) out.push_back({command.name, "outside the target: " + o});
  CheckOutputs(files, console, command, code, out);
  if (files.WroteTooMuch()) out.push_back({command.name, "wrote more than the bound"});
  if (files.ReadTooMuch()) out.push_back({command.name, "read more than the bound"});
  if (console.ShowedTooMuch()) out.push_back({command.name, "showed more than the bound"});
  if (console.ReadTooManyKeys()) out.push_back({command.name, "asked for more keys than the bound"});
  if (files.OpenHandles() != 0) out.push_back({command.name, "file handles left open"});
  if (currentArchive != nullptr) out.push_back({command.name, "the archive was left open"});
  if (!console.TerminalRestored()) out.push_back({command.name, "the console was not restored"});

  platform::SetConsole(nullptr);
  platform::SetFiles(nullptr);
}

}  // namespace

std::vector<Violation> RunWholeReader(const std::uint8_t* data, std::size_t size) {
  const std::string_view archive(reinterpret_cast<const char*>(data), size);
  WatchedFiles files;
  AddProgramFile(files, archive);
  files.AddDirectory(kOutPath);
  std::vector<Violation> out;
  for (const Command& command : Commands()) RunCommand(command, size, files, out);
  return out;
}

std::string Describe(const std::vector<Violation>& violations) {
  std::string text;
  for (const Violation& v : violations) text += v.command + ": " + v.what + "\n";
  return text;
}

}  // namespace qkyt::fuzz
