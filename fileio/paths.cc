// DOS path and name helpers.
#include "fileio/paths.h"

#include "platform/system.h"

namespace qkyt {

namespace {

constexpr std::size_t kDriveLimit = 2;
constexpr std::size_t kDirectoryLimit = 65;
constexpr std::size_t kNameLimit = 8;
constexpr std::size_t kExtensionLimit = 4;  // the dot and three characters

// One class digit per character 0x20..0x7F: 0 allowed nowhere, 1 in
// directories only, 2 in names and extensions only, 3 in both.
constexpr std::string_view kCharClass =
    "030333330020033033333333330000023333333333333333333333333330103333333333333333333333333333330330";
static_assert(kCharClass.size() == 0x80 - 0x20);
static_assert(kCharClass['\\' - 0x20] == '1' && kCharClass['*' - 0x20] == '2' && kCharClass['?' - 0x20] == '2');
static_assert(kCharClass[' ' - 0x20] == '0' && kCharClass['/' - 0x20] == '0' && kCharClass['A' - 0x20] == '3');

// The digit works as a bit mask, 1 for directories and 2 for names and extensions. Taken as
// unsigned char, 0x82 counts as 130 and is stopped by the upper limit whether plain char is signed
// or not.
constexpr int ClassOf(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u < 0x20 || u > 0x7E) return 0;
  return kCharClass[u - 0x20] - '0';
}

// Empty text passes, so a part that is absent does not make CheckFileName refuse the rest: "C:"
// has only a drive and gives 1.
constexpr bool AllInClass(std::string_view text, int bit) {
  for (const char c : text) {
    if ((ClassOf(c) & bit) == 0) return false;
  }
  return true;
}

constexpr int kDirectoryClass = 1;
constexpr int kNameClass = 2;

constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// Works inwards: leading blanks, the drive, then the last component, which is divided at its last
// dot. Parts over their limits are cut without a sign, so joining them need not give the path
// back.
FileSpecParts SplitFileSpec(std::string_view path) {
  FileSpecParts parts;
  const std::size_t first = path.find_first_not_of(' ');
  if (first == std::string_view::npos) return parts;
  // The 80 characters are counted after the blanks, and the steps below see nothing past them.
  path = path.substr(first, kDosPathLimit);

  std::string_view rest = path;
  if (path.size() >= 2 && path[1] == ':') {
    parts.drive = std::string(path.substr(0, kDriveLimit));
    rest = path.substr(2);
  }
  // The last component: everything after the rightmost separator.
  const std::size_t sep = rest.find_last_of("\\/");
  // The separator stays with the directory: "DIR\A" starts its component at 4, which leaves "DIR\"
  // and "A".
  const std::size_t componentStart = sep == std::string_view::npos ? 0 : sep + 1;
  const std::string_view component = rest.substr(componentStart);

  if (component == "." || component == "..") {
    // A trailing "." or ".." names a directory: no name, no extension.
    parts.directory = std::string(rest.substr(0, kDirectoryLimit));
  } else {
    parts.directory = std::string(rest.substr(0, componentStart).substr(0, kDirectoryLimit));
    // The component is searched before it is cut, so "LONGNAMES*" sets the flag although the name
    // kept is LONGNAME.
    if (component.find_first_of("*?") != std::string_view::npos) parts.flags |= kSpecWildcards;
    const std::size_t dot = component.rfind('.');
    if (dot != std::string_view::npos) {
      parts.extension = std::string(component.substr(dot, kExtensionLimit));
      parts.flags |= kSpecExtension;
    }
    // Without a dot, npos takes the whole component; with several, as in "A.B.C", the earlier ones
    // stay in the name.
    parts.name = std::string(component.substr(0, dot).substr(0, kNameLimit));
  }
  if (!parts.name.empty()) parts.flags |= kSpecName;
  if (!parts.directory.empty()) parts.flags |= kSpecDirectory;
  if (!parts.drive.empty()) parts.flags |= kSpecDrive;
  return parts;
}

std::uint16_t CheckFileName(std::string_view text) {
  const FileSpecParts parts = SplitFileSpec(text);
  // The split takes whatever stands before the colon as a drive, so the letter is tested here.
  if (!parts.drive.empty()) {
    const char d = UpperAscii(parts.drive[0]);
    if (d < 'A' || d > 'Z') return 0;
  }
  if (!AllInClass(parts.directory, kDirectoryClass)) return 0;
  if (!AllInClass(parts.name, kNameClass) || !AllInClass(parts.extension, kNameClass)) return 0;
  return (parts.flags & kSpecWildcards) != 0 ? 2 : 1;
}

int SplitPath(std::string_view path, std::string& directory, std::string& name) {
  // The first character is not looked at: a leading backslash is the root.
  const std::size_t k = path.size() > 1 ? path.find_last_of('\\') : std::string_view::npos;
  // An index of 0 means the only backslash is the root, which the next branch keeps as the
  // directory.
  if (k != std::string_view::npos && k >= 1) {
    directory = std::string(path.substr(0, k));
    name = std::string(path.substr(k + 1));
    return 1;
  }
  if (!path.empty() && path[0] == '\\') {
    directory.assign(1, '\\');
    name = std::string(path.substr(1));
    return 1;
  }
  directory.clear();
  name = std::string(path);
  return 0;
}

std::string DefaultExtension(std::string_view name, std::string_view extension) {
  std::string result(name);
  const std::size_t slash = result.rfind('\\');
  // Starting at the last backslash keeps the dot of "c:\dir.x\prog" from passing for an extension.
  const std::size_t from = slash == std::string::npos ? 0 : slash;
  if (result.find('.', from) == std::string::npos) {
    result += '.';
    result += extension.substr(0, 3);
  }
  for (char& c : result) c = UpperAscii(c);
  return result;
}

std::optional<std::string> ProgramPath() {
  std::optional<std::string> path = platform::ProgramPath();
  // An empty path is turned into none, so a caller has one case to test.
  if (path && path->empty()) return std::nullopt;
  return path;
}

}  // namespace qkyt
