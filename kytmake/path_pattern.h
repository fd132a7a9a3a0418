// The patterns of kytmake's -x / --exclude-path, as tar and zip users
// write them: shell wildcards on a path inside a walked tree ('/'
// separating its elements, no leading "./"). '*' matches any characters
// but '/', '?' one character but '/', "[...]" one of a set ("[!...]" or
// "[^...]" one not in it, "a-z" ranges), a backslash takes the next
// character as it is, and "**" matches across directories ("a/**/b" also
// matches "a/b"). A pattern without a '/' is matched against the last
// element of the path, at any depth; one with a '/' against the whole path
// (a leading "./" or "/" is dropped). A trailing '/' matches directories
// only. An excluded directory is left out with everything in it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qkyt::tools {

bool PathPatternMatches(std::string_view pattern, std::string_view path, bool directory);

// The names --exclude-vcs leaves out, at any depth: the version control
// systems' own directories (and files of the same names).
inline const std::vector<std::string>& VersionControlNames() {
  static const std::vector<std::string> names = {".git", ".svn", ".hg", "CVS"};
  return names;
}

}  // namespace qkyt::tools
