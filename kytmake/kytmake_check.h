// kytmake's checks of what it writes: the program image put in front of a
// self-extracting archive, and the finished archive read back by the
// reader's own code before it goes to disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/kyt_writer.h"

namespace qkyt::tools {

// What the bytes are when they are not an ELF executable (a script, a text,
// a shared library, an object file...), or none for an executable.
std::optional<std::string> NotAProgramImage(const std::vector<std::uint8_t>& bytes);

// Opens `bytes` (an archive, maybe behind a program image) as a file with
// the reader's archive code and compares the archive header and every
// subfile header with spec, skipping each data run; false with the first
// difference (naming the subfile) in error.
bool ArchiveReadsBack(const std::vector<std::uint8_t>& bytes, const ArchiveSpec& spec, std::string& error);
// The same for the archive behind the image, read where both lie.
// ArchiveFileReadsBack reads the file at path (an archive, maybe behind an
// image) from disk, a part at a time; its subfiles' numbers (size, CRC,
// data bits) may be given instead of their data.
bool ArchiveReadsBack(const std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& archive,
                      const ArchiveSpec& spec, std::string& error);
bool ArchiveFileReadsBack(const std::string& path, const ArchiveSpec& spec, std::string& error);

}  // namespace qkyt::tools
