// The 8.3 name builder: stored elements mapped to 8.3 elements, and the
// display form and output paths built from them.
#include "extract/dos_names.h"

#include <algorithm>

#include "archive/format.h"
#include "fileio/paths.h"

namespace qkyt {

namespace {

constexpr std::size_t kMaxElement = 12;     // an 8.3 element: 8, the dot, 3
constexpr std::size_t kNamePart = 8;
using format::kElementEnd;
using format::kExtensionMark;
constexpr std::string_view kPrinterDevice = "PRN";

constexpr std::array<char, 128> MakeNameCharMap() {
  std::array<char, 128> map{};
  for (int c = 0; c < 128; ++c) {
    const bool kept = c == 0x21 || (c >= 0x23 && c <= 0x27) || c == 0x2D || (c >= 0x30 && c <= 0x39) ||
                      (c >= 0x40 && c <= 0x5A) || c == 0x5E || c == 0x5F || c == 0x60 || c == 0x7B ||
                      c == 0x7D || c == 0x7E;
    if (kept) {
      map[c] = static_cast<char>(c);
    } else if (c >= 0x61 && c <= 0x7A) {
      map[c] = static_cast<char>(c - 0x20);
    } else {
      map[c] = '~';
    }
  }
  return map;
}

constexpr std::array<char, 128> kNameCharMap = MakeNameCharMap();
static_assert(kNameCharMap['a'] == 'A' && kNameCharMap['.'] == '~' && kNameCharMap['/'] == '~' &&
              kNameCharMap['\\'] == '~' && kNameCharMap[':'] == '~' && kNameCharMap['!'] == '!' &&
              kNameCharMap[0x7F] == '~' && kNameCharMap[' '] == '~');

// On this host an element of dots alone would name the directory itself or
// its parent ("." and ".."; a longer run of dots loses its final dots as a
// DOS name and is read as "."): such an element gets its dots written as
// "~", as the character map writes other dots it does not keep.
void NeutraliseDotElement(std::string& text, std::size_t elementStart) {
  const std::string_view element = std::string_view(text).substr(elementStart);
  if (!element.empty() && element.find_first_not_of('.') == std::string_view::npos) {
    for (std::size_t i = elementStart; i < text.size(); ++i) text[i] = '~';
  }
}

}  // namespace

const std::array<char, 128> NameCharMap = kNameCharMap;

std::size_t StoredLength(const std::string& s) {
  const std::size_t nul = s.find('\0');
  return nul == std::string::npos ? s.size() : nul;
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void CopyNameComponent(std::string& out, const std::string& in, std::size_t& pos) {
  const std::size_t end = StoredLength(in);
  char element[kMaxElement + 1] = {};
  std::size_t n = 0;
  bool dotPlaced = false;
  while (pos < end) {
    const char c = in[pos];
    if (c == kElementEnd) {
      ++pos;
      break;
    }
    ++pos;
    if (c == kExtensionMark || (c == '.' && !dotPlaced && n > 0 && end - (pos - 1) <= 4)) {
      n = std::min(n, kNamePart);
      element[n] = '.';
      dotPlaced = true;
    } else if (c == '.') {
      element[n] = NameCharMap['.'];
    } else {
      if (n == kNamePart && !dotPlaced) {
        element[n] = '.';
        n = kNamePart + 1;
      }
      element[n] = NameCharMap[static_cast<unsigned char>(c) & 0x7F];
    }
    if (n < kMaxElement) ++n;
  }
  out.append(element, n);
}

namespace {

// The display form (output false) or an output path under `under`.
std::optional<std::string> BuildDosPath(const SubfileName& name, bool output, bool dropDirectory,
                                        std::string_view under) {
  std::string text;
  // An output path starts at its prefix (an empty OutPath names the current
  // directory, not the root); it never holds a stored device or root: the
  // archive must not choose the drive. The display form shows both.
  const bool rooted = !output && name.rooted != 0;
  if (output) {
    text = under;
  } else if (!name.device.empty() && IsDriveLetter(name.device[0])) {
    text += NameCharMap[static_cast<unsigned char>(name.device[0]) & 0x7F];
    text += ':';
  }
  // Where the stored part begins; in an output path that part never starts
  // with a separator, so that a stored name stays inside the target tree.
  // Only the directory can give it one (empty elements): the file name maps
  // every separator to "~".
  const std::size_t storedStart = text.size();
  const auto dropLeadingSeparators = [&] {
    if (!output) return;
    std::size_t first = storedStart;
    while (first < text.size() && text[first] == '\\') ++first;
    text.erase(storedStart, first - storedStart);
  };

  const std::string& directory = name.directory;
  const std::size_t directoryEnd = StoredLength(directory);
  if (!(output && dropDirectory) && directoryEnd != 0) {
    if (rooted && !output) text += '\\';
    std::size_t pos = 0;
    while (pos < directoryEnd) {
      const std::size_t elementStart = text.size();
      CopyNameComponent(text, directory, pos);
      if (output) NeutraliseDotElement(text, elementStart);
      text += '\\';
    }
    dropLeadingSeparators();
    if (text.size() > kDosPathLimit) return std::nullopt;
  }

  if (StoredLength(name.fileName) == 0) return std::nullopt;
  std::size_t pos = 0;
  const std::size_t elementStart = text.size();
  CopyNameComponent(text, name.fileName, pos);
  // A stored file name that maps to nothing (it begins with the element
  // separator) would leave the path naming a directory, not a file.
  if (output && text.size() == elementStart) return std::nullopt;
  if (output) NeutraliseDotElement(text, elementStart);
  // A bare "PRN" opens the printer on this host: a stored name must not
  // send a subfile there, so it names the file in the current directory.
  if (output && text == kPrinterDevice) text.insert(0, ".\\");
  if (text.size() > kDosPathLimit) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> DosDisplayPath(const SubfileName& name) { return BuildDosPath(name, false, false, {}); }

std::optional<std::string> DosOutputPath(const SubfileName& name, bool dropDirectory, std::string_view under) {
  return BuildDosPath(name, true, dropDirectory, under);
}

}  // namespace qkyt
