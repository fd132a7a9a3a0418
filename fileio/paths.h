// DOS path and name helpers: the name check that tells plain names from
// wildcard specifications, splitting, the default extension, the program's
// own path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qkyt {

// The longest DOS path name the program takes or builds, in characters: an
// output path and a shown name, an OutPath, the part of a file
// specification that is split; a line typed or read for one (a Rename
// answer, an index file line) has a buffer of this size, its terminator
// included.
constexpr std::size_t kDosPathLimit = 80;

// Flag bits of SplitFileSpec.
constexpr std::uint16_t kSpecWildcards = 1;
constexpr std::uint16_t kSpecExtension = 2;
constexpr std::uint16_t kSpecName = 4;
constexpr std::uint16_t kSpecDirectory = 8;
constexpr std::uint16_t kSpecDrive = 16;

struct FileSpecParts {
  std::string drive;      // up to 2 characters
  std::string directory;  // up to 65, the final separator included
  std::string name;       // up to 8
  std::string extension;  // up to 4, the dot included
  std::uint16_t flags = 0;
};

FileSpecParts SplitFileSpec(std::string_view path);

// 0 not a valid name or path, 1 valid without wildcards, 2 with wildcards.
std::uint16_t CheckFileName(std::string_view text);

// Splits a display path at its last backslash after the first character;
// returns 1 when a directory part was separated, else 0.
int SplitPath(std::string_view path, std::string& directory, std::string& name);

// Appends "." and the first three characters of extension when the last
// component has no dot; the whole result upper-cased.
std::string DefaultExtension(std::string_view name, std::string_view extension);

// The program's own file, or none.
std::optional<std::string> ProgramPath();

}  // namespace qkyt
