// The files kytmake stores: the information file first, then every input
// named on the command line, directories walked depth first in sorted
// (byte) order. Each file carries the directory elements it is stored under.
#pragma once

#include <string>
#include <vector>

#include "kytmake/kytmake_options.h"

namespace qkyt::tools {

struct InputFile {
  std::string hostPath;                // where it is read from
  std::vector<std::string> directory;  // stored directory elements
  std::string name;                    // the name on disk
  std::string given;                   // the command-line argument it came from
  bool named = false;                  // the argument names this file itself (not a tree)
};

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
// Inside a walked tree, links to directories, links to files outside the
// tree named on the command line, and things that are neither files nor
// directories are passed over with a warning; links to files inside it are
// followed. A name that cannot be stored is passed over too, or with
// options.strict refused.
bool CollectInputs(const KytmakeOptions& options, CollectedInputs& out, std::string& error);

}  // namespace qkyt::tools
