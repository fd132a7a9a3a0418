// The files kytmake stores: the information file first, then every input
// named on the command line, directories walked depth first in sorted
// (byte) order. Each file carries the directory elements it is stored under.
// With stored names (not --dos-names) a walked tree also gives its
// directories, each after everything below it (the tree's root itself is
// not one of them), and its symbolic links as links.
#pragma once

#include <string>
#include <vector>

#include "kytmake/kytmake_options.h"

namespace qkyt::tools {

// What an input is stored as.
enum class InputKind {
  kFile,       // its data, links followed
  kDirectory,  // an empty data run with the directory's mode and time
  kLink,       // a symbolic link: its target text is the data
};

struct InputFile {
  std::string hostPath;                // where it is read from
  std::vector<std::string> directory;  // stored directory elements
  std::string name;                    // the name on disk
  std::string given;                   // the command-line argument it came from
  bool named = false;                  // the argument names this file itself (not a tree)
  InputKind kind = InputKind::kFile;
  std::string linkTarget{};            // a link's target text, as the host holds it
};

// Whether a link's target, taken lexically from the directory the link lies
// in (its elements inside the tree), names something inside the tree: not
// absolute, and never climbing above the tree's root with "..".
bool LinkStaysInside(const std::vector<std::string>& linkDirectory, const std::string& target);

// What the command line's inputs come to.
struct CollectedInputs {
  std::vector<InputFile> files;
  std::vector<std::string> warnings;
  // A message for every file or directory passed over because its name
  // cannot be stored (see StoredNameProblem); a directory is passed over
  // with everything in it.
  std::vector<std::string> passedOver;
};

// Collects the files; false with a message naming the path and the reason.
// What options.excludePaths or options.excludeVcs match inside a walked
// tree is left out without a word (a directory with all in it).
// Inside a walked tree, with stored names, a link is stored as a link when
// LinkStaysInside, and passed over with a warning otherwise. With 8.3 names,
// links to directories and links to files outside the tree named on the
// command line are passed over with a warning and links to files inside it
// are followed. Things that are neither files, directories nor links are
// passed over with a warning. A name that cannot be stored is passed over too, or with
// options.strict refused.
bool CollectInputs(const KytmakeOptions& options, CollectedInputs& out, std::string& error);

}  // namespace qkyt::tools
