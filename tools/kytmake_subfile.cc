/*
 * Builds the in-memory form of one subfile from a file on disk. MakeSubfile refuses unusable
 * names, reads the whole file, fills in stored name, time, permission bits and text type, then
 * settles on raw or compressed data. The limits on the data run and on the header record are
 * tested last, because they depend on the packed size and on the fields set before. A failure
 * returns false with a message in error and can leave out partly filled.
 */
#include "tools/kytmake_subfile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tools/lh5_encoder.h"

namespace qkyt::tools {

namespace {

constexpr std::uint8_t kNameExtSeparator = 0x1C;
constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFFull;
// 536870911 bytes make 4294967288 bits; one byte more would make 4294967296, which no longer fits
// in 32 bits.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull / 8;  // the data run counts bits in 32 bits

bool ReadWhole(const std::string& path, std::vector<std::uint8_t>& data, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read: " + std::strerror(errno);
    return false;
  }
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = path + ": read error";
    return false;
  }
  return true;
}

}  // namespace

// A single zero byte settles it as not text; otherwise 95 percent of the bytes must be printable
// ASCII, tab, LF, FF or CR. Of 20 bytes, one other byte passes (1900 >= 1900) and two fail (1800 <
// 1900). Empty data passes, as 0 >= 0.
bool LooksLikeText(const std::vector<std::uint8_t>& data) {
  std::size_t plain = 0;
  for (std::uint8_t b : data) {
    if (b == 0) return false;
    if ((b >= 0x20 && b <= 0x7E) || b == 9 || b == 10 || b == 12 || b == 13) ++plain;
  }
  return plain * 100 >= data.size() * 95;
}

std::uint16_t LongestLine(const std::vector<std::uint8_t>& data) {
  std::size_t longest = 0, start = 0;
  // The extra step at data.size() closes a last line that has no LF.
  for (std::size_t i = 0; i <= data.size(); ++i) {
    if (i < data.size() && data[i] != 10) continue;
    std::size_t end = i;
    // A CR before the line's end is not counted: "ab", CR, LF gives 2. On an empty line the first
    // test keeps data[end - 1] from reaching before the line.
    if (end > start && data[end - 1] == 13) --end;
    longest = std::max(longest, end - start);
    start = i + 1;
  }
  return static_cast<std::uint16_t>(std::min<std::size_t>(longest, 0xFFFF));
}

std::optional<std::string> NameProblem(const std::string& name) {
  if (name.empty()) return "an empty name cannot be stored";
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return "a name with control characters cannot be stored";
    if (c == '\\') return "a name with a backslash cannot be stored (it separates DOS paths)";
  }
  return std::nullopt;
}

std::string StoredFileName(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return name;
  std::string stored = name;
  // Only the last dot is replaced, so "a.tar.gz" keeps its first one.
  stored[dot] = static_cast<char>(kNameExtSeparator);
  return stored;
}

std::size_t SubfileRecordBody(const SubfileSpec& s) {
  std::size_t dir = 0;
  // Elements are joined by one separator byte: "a" and "bc" take 1 + 2 + 1 = 4.
  for (std::size_t i = 0; i < s.directory.size(); ++i) dir += s.directory[i].size() + (i ? 1 : 0);
  return 21 + s.device.size() + 1 + s.auxName.size() + 1 + dir + 1 + s.fileName.size() + 1 + 2 +
         s.extra.size() + s.trailing.size() + 4;
}

bool MakeSubfile(const InputFile& input, bool store, const std::optional<std::string>& packedStream,
                 SubfileSpec& out, std::string& error) {
  out = SubfileSpec{};
  const std::string& path = input.hostPath;
  for (const std::string& element : input.directory) {
    if (auto problem = NameProblem(element)) {
      error = path + ": directory '" + element + "': " + *problem;
      return false;
    }
  }
  if (auto problem = NameProblem(input.name)) {
    error = path + ": " + *problem;
    return false;
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFileSize) {
    error = path + ": files of 4 GiB or more cannot be stored";
    return false;
  }
  if (!ReadWhole(path, out.data, error)) return false;
  // The size is tested again because the file can have grown between stat and the read.
  if (out.data.size() > kMaxFileSize) {
    error = path + ": files of 4 GiB or more cannot be stored";
    return false;
  }
  out.directory = input.directory;
  out.fileName = StoredFileName(input.name);
  // Times outside the unsigned 32-bit range are clamped to its ends rather than wrapped.
  out.time = st.st_mtime < 0 ? 0 : static_cast<std::uint64_t>(st.st_mtime) > 0xFFFFFFFFull
                                       ? 0xFFFFFFFFu
                                       : static_cast<std::uint32_t>(st.st_mtime);
  // The permission bits, for a reader that restores them with the names.
  out.trailing = PermissionBytes(static_cast<std::uint16_t>(st.st_mode & 07777));
  const bool text = LooksLikeText(out.data);
  out.type = text ? 'T' : '8';
  out.maxLine = text ? LongestLine(out.data) : 0;

  // A ready-made stream takes precedence over store and is used even when it is larger than the
  // data.
  if (packedStream) {
    std::vector<std::uint8_t> packed;
    if (!ReadWhole(*packedStream, packed, error)) return false;
    out.method = 1;
    out.packed = std::move(packed);
  } else if (!store && !out.data.empty()) {
    std::vector<std::uint8_t> packed = Lh5Compress(out.data);
    // Compression must save at least one byte; on a tie the data stays raw.
    if (!packed.empty() && packed.size() < out.data.size()) {
      out.method = 1;
      out.packed = std::move(packed);
    }
  }
  const std::size_t stored = out.packed ? out.packed->size() : out.data.size();
  if (stored > kMaxDataBytes) {
    error = path + ": its data run would be longer than 4294967295 bits (" + std::to_string(stored) +
            " bytes stored); a file of 512 MiB or more must compress below that";
    return false;
  }
  // This has to follow the assignment of trailing, whose bytes count towards the record.
  if (SubfileRecordBody(out) > kMaxRecordBody) {
    error = path + ": its header record would be longer than 1024 bytes (the name and directory are too long)";
    return false;
  }
  return true;
}

}  // namespace qkyt::tools
