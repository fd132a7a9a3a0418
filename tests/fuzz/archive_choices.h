// An archive built by the writer library from choices read off fuzz input:
// the format letter (encoding, escape, CR/LF passing), the symbol table and
// its order, the line length, the archive header's fields, the subfiles'
// names, methods, types, sizes and data, overridden header fields, edits
// made before a record's CRC is computed (so the record still passes it),
// a missing end record and a cut at the end. Input that runs out gives
// zeros, so every input builds some archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qkyt::fuzz {

std::vector<std::uint8_t> BuildChosenArchive(const std::uint8_t* data, std::size_t size);

}  // namespace qkyt::fuzz
