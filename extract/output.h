// Output files: 8.3 names built from stored names, the questions before a
// file is written, and the output stream.
//
// The display form shows a stored name as stored: device, root, directory
// and file name, each element mapped to 8.3. An output path is relative to
// the current directory or the OutPath: it never holds a stored device or a
// leading separator, and an element of dots alone ("." , "..", "...") is
// written with "~" for its dots, so no stored name reaches outside the
// target tree or lands elsewhere than its shown target.
// Paths over 80 characters and file names that map to nothing are refused.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "archive/archive.h"

namespace qkyt {

// How BuildSubfilePath builds: the display form shows the stored name; an
// output form applies OutPath and the given pathFlags bits.
struct NameForm {
  bool display;
  std::uint16_t pathFlags;
};
constexpr NameForm kDisplayForm{true, 0};
constexpr NameForm OutputForm(std::uint16_t pathFlags) { return {false, pathFlags}; }

// The character written into a DOS name for each 7-bit character.
extern const std::array<char, 128> NameCharMap;

// The built path (at most 80 characters), or none.
std::optional<std::string> BuildSubfilePath(const SubfileName* name, NameForm form);
// Copies one stored element (ended by NUL or 0x1D, the 0x1D consumed) as an
// 8.3 element; advances pos within `in`.
void CopyNameComponent(std::string& out, const std::string& in, std::size_t& pos);

// 0x0400 with entry.output open; 0x040C declined; 0x8405, 0x840B, 0x840D.
Status CreateOutputFile(SubfileEntry& entry);

}  // namespace qkyt
