// Subfiles that stand for more than a file's bytes, told by the type bits
// of their stored mode: directories, symbolic links, and further names
// (hard links) of files written earlier in the same run.
//
// A directory is made where it is missing and, at the end of the run, given
// its stored read, write and execute bits (masked by the umask) and its
// time, the deepest first. A symbolic link is made only with long names and
// only when its target text stays inside the target directory, read on the
// text alone (never absolute, no `..` step after a name, never climbing
// above the target); it is made at the end of the run, after every file, so
// that no later subfile is written through it, and never over or through an
// entry that is there. A hard link is made only to a file written whole in
// this run; where the host makes none (another file system, 8.3 names) the
// file is copied. Anything refused is reported with its subfile and the
// run goes on; its status (" (040d) file could not be accessed") stays in
// the exit code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/archive.h"
#include "extract/expand.h"
#include "extract/questions.h"
#include "runstate/settings.h"

namespace qkyt {

enum class EntryKind { kFile, kDirectory, kSymbolicLink, kHardLink };
EntryKind KindOfEntry(const SubfileEntry& entry);

// Why a link's target text would reach outside the target directory from
// a link depth directories below it, or none when it stays inside.
std::optional<std::string> LinkTargetProblem(std::string_view text, std::size_t depth);

// The directories, links and further names of one extraction run: what
// it has written and what it has put off to the run's end.
class TreeEntries {
 public:
  TreeEntries(RunContext& run, ExtractQuestions& questions) : run_(run), questions_(questions) {}
  TreeEntries(const TreeEntries&) = delete;
  TreeEntries& operator=(const TreeEntries&) = delete;

  // Extracts the current subfile, of a kind other than a file (its link
  // made or put off to the end of the run). The verdict of its data run's
  // expansion: kDamaged is left to the caller, which ends the run. The
  // entry stays current, to be skipped.
  ExpandVerdict Extract(SubfileEntry& entry);
  // The file whose stored path is joined (JoinedStoredPath) was written
  // whole under outputPath: a later hard link may name it.
  void NoteFileWritten(std::string joined, std::string outputPath);
  // At the end of an extraction: makes the links put off, then gives the
  // directories their modes and times, deepest first; forgets them.
  void Finish();

 private:
  struct PendingLink {
    std::string shown;  // the stored name as shown
    std::string path;   // the output path
    std::string text;   // the target text
    std::uint32_t time = 0;
  };
  struct PendingDirectory {
    std::string path;
    std::optional<std::uint16_t> bits;
    std::uint32_t time = 0;
    std::size_t depth = 0;
  };
  struct Pending {
    std::unordered_map<std::string, std::string> written;  // joined stored path -> output path
    std::vector<PendingLink> links;
    std::vector<PendingDirectory> directories;
  };

  std::optional<std::string> ReadText(SubfileEntry& entry, ExpandVerdict& verdict);
  std::size_t OutputDepth(const SubfileEntry& entry) const;
  std::optional<std::string> DirectoryPath(const SubfileEntry& entry) const;
  void ExtractDirectory(const SubfileEntry& entry);
  ExpandVerdict ExtractSymbolicLink(SubfileEntry& entry);
  ExpandVerdict ExtractHardLink(SubfileEntry& entry);

  RunContext& run_;
  ExtractQuestions& questions_;
  Pending tree_;
};

}  // namespace qkyt
