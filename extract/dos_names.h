// The 8.3 names a stored name maps to, element by element, and the 8.3
// path it is shown as or extracted to. Nothing here reads the run's
// settings: the caller says where the path goes and whether the stored
// directory is kept, so the reader's extraction and kytmake (which warns
// about names the reader cannot extract) build the same paths.
//
// The display form shows a stored name as stored: device, root, directory
// and file name, each element mapped to 8.3. An output path is relative to
// the current directory or the given OutPath prefix: it never holds a
// stored device or a leading separator, and an element of dots alone
// ("." , "..", "...") is written with "~" for its dots, so no stored name
// reaches outside the target tree or lands elsewhere than its shown
// target. Paths over kDosPathLimit (80) characters and file names that map to nothing are
// refused.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "archive/archive.h"

namespace qkyt {

// The character written into a DOS name for each 7-bit character.
extern const std::array<char, 128> NameCharMap;

// Copies one stored element (ended by NUL or 0x1D, the 0x1D consumed) as an
// 8.3 element; advances pos within `in`.
void CopyNameComponent(std::string& out, const std::string& in, std::size_t& pos);

// The display form of a stored name as 8.3 names (at most kDosPathLimit, 80, characters),
// or none.
std::optional<std::string> DosDisplayPath(const SubfileName& name);

// The 8.3 path a stored name extracts to: `under` (the OutPath with its
// separator; empty for the current directory), then the stored directory
// (left out with dropDirectory) and the file name. None when the path
// would pass kDosPathLimit (80) characters or the file name maps to nothing. With the
// reader's default settings a name extracts to
// DosOutputPath(name, false, "").
std::optional<std::string> DosOutputPath(const SubfileName& name, bool dropDirectory, std::string_view under);

// The length of a stored string up to its first NUL, as the header
// strings end there.
std::size_t StoredLength(const std::string& s);
// A stored device is a drive only when it begins with a letter.
bool IsDriveLetter(char c);

}  // namespace qkyt
