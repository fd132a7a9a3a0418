// One input file made into a subfile: its stored name, type, longest line,
// time and data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/kyt_writer.h"
#include "kytmake/kytmake_inputs.h"

namespace qkyt::tools {

// Text: no NUL byte and at least 95 of every 100 bytes printable ASCII, TAB,
// LF, FF or CR. An empty file counts as text.
bool LooksLikeText(const std::vector<std::uint8_t>& data);
// The longest line in bytes, not counting its CR LF (or LF); at most 65535.
std::uint16_t LongestLine(const std::vector<std::uint8_t>& data);

// Why a name or directory element cannot be stored, or none when it can.
std::optional<std::string> NameProblem(const std::string& name);
// The stored form: the last dot becomes 0x1C between name and extension.
std::string StoredFileName(const std::string& name);
// Why the input cannot be stored under its name, or none: a directory
// element or the name that NameProblem refuses (named with it), or a
// subfile header record longer than the reader takes.
std::optional<std::string> StoredNameProblem(const InputFile& input);

// Builds the subfile of an input whose name can be stored, its data read
// and not yet compressed; false with a message naming the file and the
// reason. packedStream: a ready LH5 stream
// to store instead. warning: set when the file's time cannot be stored
// as it is (before 1970, or beyond 32 bits of seconds). With dataLater,
// a regular file that is not empty is left unread: *dataLater is set, its
// size goes into out.size, and its data, type and longest line are left
// to PackFiles.
bool MakeSubfile(const InputFile& input, const std::optional<std::string>& packedStream, SubfileSpec& out,
                 std::string& error, std::string& warning, bool* dataLater = nullptr);

// Why the stored data (the stream, or the data when stored) cannot go into
// a data run, or none.
std::optional<std::string> StoredSizeProblem(const SubfileSpec& subfile, const std::string& path);

}  // namespace qkyt::tools
