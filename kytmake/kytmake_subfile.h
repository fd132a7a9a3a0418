// One input file made into a subfile: its stored name, type, longest line,
// time and data.
#pragma once

#include <cstdint>
#include <map>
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

// How the subfiles of one run are made.
struct SubfileChoices {
  // Stored names: the stored mode carries the file type, links and
  // directories are subfiles of their own, and the second and later names
  // of one file are stored as hard links to the first.
  bool typed = false;
  // Times later than this are stored as this (a reproducible archive).
  std::optional<std::uint32_t> latestTime;
  // Files are kept as they are (--store): one too large for a data run is
  // refused before it is read.
  bool storeOnly = false;
  // The files with more than one name met so far: (device, inode) to the
  // stored path of the subfile that holds the data.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> firstNames;
};

// Builds the subfile of an input whose name can be stored, its data read
// and not yet compressed; false with a message naming the file and the
// reason. A link is stored with its target text as its data, a directory
// with no data, and another name of a file met before as a hard link whose
// data is the first name's stored path (see archive/header.h); these are
// never left for later. packedStream: a ready LH5 stream
// to store instead. warning: set when the file's time cannot be stored
// as it is (before 1970, or beyond 32 bits of seconds). With dataLater,
// a regular file that is not empty is left unread: *dataLater is set, its
// size goes into out.size, and its data, type and longest line are left
// to PackFiles.
bool MakeSubfile(const InputFile& input, const std::optional<std::string>& packedStream, SubfileSpec& out,
                 std::string& error, std::string& warning, bool* dataLater = nullptr);
bool MakeSubfile(const InputFile& input, const std::optional<std::string>& packedStream, SubfileChoices& choices,
                 SubfileSpec& out, std::string& error, std::string& warning, bool* dataLater = nullptr);

// Whether the subfile is a link, a directory or a hard link (its data is
// stored as it is and not compressed).
bool IsSpecialSubfile(const SubfileSpec& subfile);

// Why the stored data (the stream, or the data when stored) cannot go into
// a data run, or none.
std::optional<std::string> StoredSizeProblem(const SubfileSpec& subfile, const std::string& path);

}  // namespace qkyt::tools
