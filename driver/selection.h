// Include and exclude lists of tagged file specifications ('N' explicit
// name, 'W' wildcard), the name matcher and index files (one name or
// wildcard a line; '/' separates as '\' does).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/status.h"
#include "runstate/selection_list.h"
#include "runstate/settings.h"

namespace qkyt {

struct SpecEntry {
  char tag;
  std::string_view text;
};

int AppendSpec(std::string_view spec, char tag, SelectionList& list);
std::optional<SpecEntry> FirstSpec(SelectionList& list);
std::optional<SpecEntry> NextSpec(SelectionList& list);

// What a specification given to AddFile (`AddFile`) or ExcFile (`ExcFile`)
// is: an explicit name, a wildcard, or (AddFile only) an index file of
// names. Any other value is kAddFileBadMode / kExcFileBadMode.
enum class SpecKind { kName, kWildcard, kIndexFile };
// Both add to the lists of the run's settings, as do the others below that
// are handed them.
Status AddFile(std::string_view spec, SpecKind kind, RunSettings& settings);
Status ExcFile(std::string_view spec, SpecKind kind, RunSettings& settings);
// Reads an index file of host names (long-name mode) into the include
// list: each line whole, blanks included, up to its line end, a CR before
// it or a NUL; empty lines and lines longer than 4096 bytes are passed
// over, and '/' separates as '\' does. Returns as AddFile with an index file does.
Status AddHostIndexFile(std::string_view indexName, RunSettings& settings);
// In long-name mode every entry matches as HostNameMatches says, the tags
// aside; otherwise by MatchName (into subdirectories as the settings say).
int MatchList(std::string_view name, SelectionList& list, const RunSettings& settings);
// IsSelected's answer: not selected, or selected by an include
// specification with n directory elements as kSelectedAtTop + n (an
// exclude match always deselects).
enum Selection : int {
  kNotSelected = 0,
  kSelectedAtTop = 1,
};
// A selected name also marks every include entry that matches it.
Selection IsSelected(std::string_view name, RunSettings& settings);
// Adds the include "*.*" that stands when the user named nothing; it is
// never reported as unmatched.
Status AddDefaultInclude(RunSettings& settings);
// The texts of the include entries that selected no subfile so far, each
// text once, in the order given; empty entries name nothing and are left out.
std::vector<std::string> UnmatchedIncludes(RunSettings& settings);
int MatchName(std::string_view spec, std::string_view name, int subdirectories);
void CleanIndexLine(std::string& text);

}  // namespace qkyt
