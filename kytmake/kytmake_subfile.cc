/*
 * Turns an input file, directory or link into the SubfileSpec for an archive, and says why a name
 * or size cannot be stored. MakeSubfile fills in the name, time and permission bytes from the
 * host's facts. It then settles the data: a link's target, the path of a name stored earlier, the
 * bytes read now, or bytes left for PackFiles to read. SubfileChoices carries state from one call
 * to the next, so the files of one archive must share it and come in the order they are stored.
 */
#include "kytmake/kytmake_subfile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "archive/header.h"
#include "platform/host_files.h"
#include "kytmake/kytmake_pack.h"
#include "kytmake/text_count.h"
#include "archive/format.h"

namespace qkyt::tools {

namespace {

constexpr std::uint8_t kNameExtSeparator = format::kExtensionMark;
// The largest size a 32-bit field holds, 4294967295; a file of exactly 4 GiB is one byte too long.
constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFFull;

bool ReadWhole(const std::string& path, std::vector<std::uint8_t>& data, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read: " + std::strerror(errno);
    return false;
  }
  // Whole reads of the size found; a file that grows meanwhile is read on.
  data.clear();
  std::error_code ec;
  // The size is only a first guess. When it is missing or too large, nothing is reserved and the
  // iterators below read the file from its start.
  const std::uintmax_t expected = std::filesystem::file_size(path, ec);
  if (!ec && expected <= kMaxFileSize) {
    data.resize(static_cast<std::size_t>(expected));
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // Cuts the buffer to what was really read, for a file that shrank in the meantime. Such a
    // short read also leaves the stream failed, which skips the reading on below.
    data.resize(static_cast<std::size_t>(in.gcount()));
  }
  if (in) {
    in.clear();
    data.insert(data.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (in.bad()) {
    error = path + ": read error: " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool LooksLikeText(const std::vector<std::uint8_t>& data) { return IsText(CountText(data.data(), data.size())); }

// Does not ask whether the data is text; MakeSubfile stores 0 as the longest line of anything
// else.
std::uint16_t LongestLine(const std::vector<std::uint8_t>& data) {
  return LongestLineOf(CountText(data.data(), data.size()));
}

// Returns only the reason, for the caller to put the name or path before it. The bytes are taken
// as unsigned, so those from 0x80 up, as in UTF-8 names, pass the test for control characters.
std::optional<std::string> NameProblem(const std::string& name) {
  if (name.empty()) return "an empty name cannot be stored";
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return "a name with control characters cannot be stored";
    if (c == '\\') return "a name with a backslash cannot be stored (it separates DOS paths)";
  }
  return std::nullopt;
}

// Only the last dot is replaced: "a.tar.gz" keeps its first dot and gets the mark before "gz". A
// name without a dot is stored as it is.
std::string StoredFileName(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return name;
  std::string stored = name;
  stored[dot] = static_cast<char>(kNameExtSeparator);
  return stored;
}

// Uses choices of its own for this one call, so no first names are remembered from one call to the
// next.
bool MakeSubfile(const InputFile& input, const std::optional<std::string>& packedStream, SubfileSpec& out,
                 std::string& error, std::string& warning, bool* dataLater) {
  SubfileChoices choices;
  return MakeSubfile(input, packedStream, choices, out, error, warning, dataLater);
}

bool MakeSubfile(const InputFile& input, const std::optional<std::string>& packedStream, SubfileChoices& choices,
                 SubfileSpec& out, std::string& error, std::string& warning, bool* dataLater) {
  out = SubfileSpec{};
  warning.clear();
  if (dataLater) *dataLater = false;
  const std::string& path = input.hostPath;
  int hostError = 0;
  const bool isLink = input.kind == InputKind::kLink;
  const std::optional<platform::HostFileFacts> st =
      isLink ? platform::HostLinkFactsOf(path, hostError) : platform::HostFileFactsOf(path, hostError);
  if (!st) {
    error = path + ": " + std::strerror(hostError);
    return false;
  }
  out.directory = input.directory;
  out.fileName = StoredFileName(input.name);
  const std::int64_t modified = st->modified;
  // Clamped to 32 bits: -5 becomes 0 and 5000000000 becomes 4294967295.
  out.time = modified < 0 ? 0 : static_cast<std::uint64_t>(modified) > 0xFFFFFFFFull
                                    ? 0xFFFFFFFFu
                                    : static_cast<std::uint32_t>(modified);
  if (modified < 0) {
    warning = path + ": its modification time is before 1970; stored as 1970-01-01 00:00:00 UTC";
  } else if (static_cast<std::uint64_t>(modified) > 0xFFFFFFFFull && !choices.latestTime) {
    warning = path + ": its modification time is beyond what 32 bits hold; stored as 2106-02-07 06:28:15 UTC";
  }
  // Applied after the clamping, so it also lowers a time that was cut to 4294967295. The warning
  // about 2106 is left out when this limit is set, since the stored time then follows the limit.
  if (choices.latestTime && out.time > *choices.latestTime) out.time = *choices.latestTime;
  // The permission bits, for a reader that restores them with the names;
  // with stored names the file type too.
  const std::uint16_t type = !choices.typed                         ? 0
                             : isLink                               ? kModeSymlink
                             : input.kind == InputKind::kDirectory ? kModeDirectory
                                                                    : kModeRegular;
  // A link gets 0777 whatever the host reports for it. Without choices.typed the type is 0 and
  // only the mode goes in.
  out.trailing = PermissionBytes(static_cast<std::uint16_t>(type | (isLink ? 0777 : st->mode)));
  // Both end here, with dataLater still false, before the steps for further names and sizes.
  if (isLink || input.kind == InputKind::kDirectory) {
    out.data.assign(input.linkTarget.begin(), input.linkTarget.end());
    out.type = '8';
    return true;
  }
  // Another name of a file stored before: the first name's path.
  if (choices.typed && st->links > 1 && !packedStream) {
    // Device and inode together identify the file behind its names. If "a" and "b" name one file,
    // "a" is stored with its data and remembered; "b" then finds it and stores the path of "a" as
    // its data.
    const auto key = std::make_pair(st->device, st->inode);
    const auto first = choices.firstNames.find(key);
    if (first != choices.firstNames.end()) {
      // Built on a copy, so that out is unchanged when the record proves too long and the file's
      // own data is stored after all.
      SubfileSpec link = out;
      link.data.assign(first->second.begin(), first->second.end());
      link.type = '8';
      link.trailing.insert(link.trailing.end(), {kHardLinkTag, 0, 0, 0});
      // A name too long for the tag's four bytes more is stored as a copy.
      if (SubfileHeaderRecordLength(link) <= format::kMaxRecord) {
        out = std::move(link);
        return true;
      }
    } else {
      // The first name says that it has more, for the reader to remember
      // where it wrote it; where the tag does not fit, later names are
      // copies.
      SubfileSpec first = out;
      first.trailing.insert(first.trailing.end(), {kFurtherNamesTag, 0, 0, 0});
      if (SubfileHeaderRecordLength(first) <= format::kMaxRecord) {
        out.trailing = std::move(first.trailing);
        // Remembered only once the tag fits, so a path found in firstNames belongs to a subfile
        // that carries the tag. Otherwise the next name of this file comes through here and may
        // become the first.
        choices.firstNames.emplace(key, ShownPath(out));
      }
    }
  }
  if (st->size > kMaxFileSize) {
    error = path + ": files of 4 GiB or more cannot be stored";
    return false;
  }
  // A file kept as it is must fit in a data run: refused before it is read.
  if ((!dataLater || choices.storeOnly) && !packedStream && st->size > kMaxStoredBytes) {
    error = path + ": " + std::to_string(st->size) + " bytes stored as they are pass the " +
            std::to_string(kMaxStoredBytes) + " a subfile can hold (512 MiB); leave out --store to compress it";
    return false;
  }
  // Left for later only when the size can be relied on as the amount to read: a regular file with
  // a size above 0. Anything else is read to its end here. For a file left for later, type and
  // longest line are not set here; PackFiles fills them in.
  const bool later = dataLater && !packedStream && st->regular && st->size > 0;
  if (dataLater) *dataLater = later;
  if (later) {
    out.size = static_cast<std::uint32_t>(st->size);
  } else {
    if (!ReadWhole(path, out.data, error)) return false;
    // Checked again on the bytes themselves, since ReadWhole reads on past the size seen earlier
    // when a file has grown.
    if (out.data.size() > kMaxFileSize) {
      error = path + ": files of 4 GiB or more cannot be stored";
      return false;
    }
    const TextCount count = CountText(out.data.data(), out.data.size());
    const bool text = IsText(count);
    out.type = text ? 'T' : '8';
    out.maxLine = text ? LongestLineOf(count) : 0;
  }

  // The given stream is kept beside the file's own data, which was read above because a packed
  // stream rules out reading later.
  if (packedStream) {
    std::vector<std::uint8_t> packed;
    if (!ReadWhole(*packedStream, packed, error)) return false;
    out.method = format::kMethodLh5;
    out.packed = std::move(packed);
  }
  return true;
}

// Recognises what MakeSubfile stored without file contents: symbolic links, directories and
// further names of a file. The mode is held high byte first, so bytes 0x81 and 0xA4 read as 0x81A4
// before the mask. The hard link tag must come directly after the permission bytes, where
// MakeSubfile puts it.
bool IsSpecialSubfile(const SubfileSpec& s) {
  if (s.trailing.size() < kPermissionBytes || s.trailing[0] != kPermissionTag) return false;
  const std::uint16_t type = static_cast<std::uint16_t>((s.trailing[2] << 8 | s.trailing[3]) & kModeTypeMask);
  return type == kModeSymlink || type == kModeDirectory ||
         (s.trailing.size() >= kPermissionBytes + kHardLinkBytes && s.trailing[kPermissionBytes] == kHardLinkTag);
}

std::optional<std::string> StoredNameProblem(const InputFile& input) {
  for (const std::string& element : input.directory) {
    if (auto problem = NameProblem(element)) return "directory '" + element + "': " + *problem;
  }
  if (auto problem = NameProblem(input.name)) return problem;
  SubfileSpec named;
  named.directory = input.directory;
  named.fileName = StoredFileName(input.name);
  // Counts the permission bytes that MakeSubfile adds to a subfile; their value does not matter
  // for the length. The tags for further names are not counted, because MakeSubfile leaves them
  // out when they do not fit.
  named.trailing = PermissionBytes(0);
  if (SubfileHeaderRecordLength(named) > format::kMaxRecord)
    return "its header record would be longer than " + std::to_string(format::kMaxRecord) +
           " bytes (the name and directory are too long)";
  return std::nullopt;
}

// Measures the stream when there is one, otherwise the data. The limit is 536870911 bytes, or
// 4294967288 bits; one byte more makes 4294967296 bits, which no longer fits in 32.
std::optional<std::string> StoredSizeProblem(const SubfileSpec& s, const std::string& path) {
  const std::size_t stored = s.packed ? s.packed->size() : s.data.size();
  if (stored <= kMaxStoredBytes) return std::nullopt;
  return path + ": its data run would be longer than 4294967295 bits (" + std::to_string(stored) +
         " bytes stored); a file of 512 MiB or more must compress below that";
}

}  // namespace qkyt::tools
