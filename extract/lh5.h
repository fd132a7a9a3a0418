// The LH5 decoder: LZ77 over an 8192-byte window with static Huffman codes
// sent at the start of every block. Damaged code lengths end the program
// with "Bad table" (exit code 253).
#pragma once

#include "archive/archive.h"

namespace qkyt {

int Lh5Expand(SubfileEntry& entry);

}  // namespace qkyt
