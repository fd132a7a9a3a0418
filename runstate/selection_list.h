// A list of tagged file specifications as the run keeps it: tag, text and
// NUL, one after another. The routines that fill and match it are the
// driver's (driver/selection.h); the record lives here because the run's
// settings hold two of them.
#pragma once

#include <cstdint>
#include <vector>

namespace qkyt {

struct SelectionList {
  std::vector<char> entries;   // tag, text, NUL; one after another
  std::uint16_t cursor = 0;
  std::uint16_t used = 0;
  std::uint16_t limit = 0;
  // One mark per entry, in order: set once the entry has selected a
  // subfile during the run. The default include ("*.*" when the user named
  // nothing) is marked from the start: it is no name of the user's.
  std::vector<bool> selectedSome;
};

}  // namespace qkyt
