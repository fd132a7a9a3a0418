// DOS path text to host paths, and host paths to DOS form.
//
// A drive prefix "X:" means nothing on a single-tree host and is dropped
// ("C:\OUT" is "/OUT", "C:OUT" is "OUT"); '\' and '/' both separate. Each
// component is looked up in its host directory: an exact match first, else
// the first entry (in byte order) that matches without regard to ASCII
// case; a name that ends in '.' means the name without extension
// ("README." finds "README" or "readme"). A component that does not exist
// is kept as given (without the final '.'), so new files and directories
// are created under the name given. A directory is read once for such
// lookups: its entries are kept by name without regard to case, updated as
// the program creates and removes entries (NoteEntryCreated/Removed), and
// read again when the directory changed otherwise (the first change seen
// after the program's own is taken as that). Once read, it answers
// lookups in it, exact ones too, and a name in a directory mapped a moment
// ago is looked up there alone. The program's own DOS path (as
// ProgramPath gives it, in any case) names the running program's file.
// A path that begins with platform::kUserHostPathMark is the user's host
// path as typed: only its '\' separators are read as '/'.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qkyt::platform {

// A path holding the host-names mark or the DOS-names mark (files.h): the
// DOS part before it, mapped as usual, and the names after it ('/'
// separating; empty and "." elements left out). dosNames tells the second
// mark: the names are then DOS names, matched without regard to case.
struct HostNamesPath {
  std::string base;
  std::string names;
  bool dosNames = false;
};
std::optional<HostNamesPath> SplitHostNames(std::string_view dosPath);

// HostPath with the program's own file given explicitly (for tests).
std::string MapDosPath(std::string_view dosPath, const std::optional<std::string>& programDosPath,
                       std::string_view programHostPath);

// HostPath, telling also whether the path's last name was just found
// missing from its directory's kept lookups (false when not known).
std::string HostPathOf(std::string_view dosPath, bool* knownMissing);

// A host path in DOS form: '/' becomes '\'; a last component without a dot
// gets a final '.', so that no default extension is added to it.
std::string DosFormOf(std::string_view hostPath);

// Keep the directory lookups up to date after the program created or
// removed the entry at a host path.
void NoteEntryCreated(const std::string& hostPath);
void NoteEntryRemoved(const std::string& hostPath);
// Drops every kept lookup (after a change made by other means than those).
void ForgetDirectoryLookups();

// True when a file system that matches names loosely (without regard to
// case beyond ASCII, by short aliases such as "LONGNA~1.TXT", or without
// trailing dots and blanks) may find an entry by this name that a listing
// of its directory does not show under it. Such names are always looked up.
bool MayNameAnAlias(std::string_view name);

// True when the two DOS texts are equal without regard to ASCII case.
bool SameDosText(std::string_view a, std::string_view b);

}  // namespace qkyt::platform
