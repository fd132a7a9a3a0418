// Output names and files: the 8.3 name builder (display and output forms)
// and the creation of an extracted subfile's output stream.
#include "extract/output.h"

#include <algorithm>

#include "archive/format.h"
#include "console/messages.h"
#include "console/progress.h"
#include "console/prompts.h"
#include "extract/questions.h"
#include "fileio/stream.h"
#include "platform/files.h"
#include "platform/shown_text.h"
#include "runstate/settings.h"

#include <vector>

namespace qkyt {

namespace {

constexpr std::size_t kMaxPath = 80;        // longest output path or display name
constexpr std::size_t kMaxElement = 12;     // an 8.3 element: 8, the dot, 3
constexpr std::size_t kNamePart = 8;
using format::kElementEnd;
using format::kExtensionMark;
constexpr std::uint8_t kNameColour = 15;    // white
constexpr std::uint8_t kTargetColour = 14;  // yellow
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

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The stored strings end at their first NUL, as the header strings do.
std::size_t StoredLength(const std::string& s) {
  const std::size_t nul = s.find('\0');
  return nul == std::string::npos ? s.size() : nul;
}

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

// The stored name as stored; the display form of host names.
std::string StoredText(const SubfileName* name) {
  return BuildHostNamePath(name, kDisplayForm, nullptr).value_or(std::string());
}

// The subfile line: "Extracting: ", the stored name and, when the output
// path may differ from it, the target. A stored device or root is shown but
// not written, so such a name always gets its target shown.
void ShowSubfileLine(const SubfileName* name, const std::string& path) {
  const std::string stored = StoredText(name);
  ShowInfo("Extracting: ");
  ShowInfoColor(StoredNameShown(name), kNameColour, TextCode::kHost);
  if (Settings.pathFlags != 0 || Settings.outPath || path != stored) {
    ShowInfo("\tTo: ");
    ShowInfoColor(ShownName(path), kTargetColour, NameCode());
  }
}

// Host names, as stored: the longest element and path the host takes.
constexpr std::size_t kMaxHostElement = 255;
constexpr std::size_t kMaxHostPath = 4095;
constexpr std::uint16_t kPermissionBits = 0777;  // owner, group, other: never set-ID or sticky

// Why a stored element cannot be a host name inside the target, or none.
std::optional<std::string> HostElementProblem(std::string_view element) {
  if (element == "." || element == "..") return "a '" + std::string(element) + "' element";
  if (element.size() > kMaxHostElement) return std::string("an element longer than 255 bytes");
  for (const char c : element) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\') return std::string("a separator inside an element");
    if (u < 0x20 || u == 0x7F) return std::string("a control byte inside an element");
  }
  return std::nullopt;
}

// The stored directory's elements, empty ones left out.
std::vector<std::string> StoredElements(const std::string& directory) {
  std::vector<std::string> elements;
  const std::string_view stored = std::string_view(directory).substr(0, StoredLength(directory));
  std::size_t start = 0;
  while (start <= stored.size()) {
    std::size_t end = stored.find(kElementEnd, start);
    if (end == std::string_view::npos) end = stored.size();
    if (end > start) elements.emplace_back(stored.substr(start, end - start));
    start = end + 1;
  }
  return elements;
}

// The stored file name with its name/extension separator as a dot.
std::string HostFileName(const std::string& fileName) {
  std::string name = fileName.substr(0, StoredLength(fileName));
  for (char& c : name)
    if (c == kExtensionMark) c = '.';
  return name;
}

// The path as shown: without the mark of the user's host path and the
// mark where the target ends.
std::string ShownPath(const std::string& path) {
  std::string shown = path;
  if (!shown.empty() && shown[0] == platform::kUserHostPathMark) shown.erase(0, 1);
  for (const char mark : {platform::kHostNamesMark, platform::kDosNamesMark}) {
    const std::string element = std::string(1, mark) + '\\';
    if (const std::size_t at = shown.find(element); at != std::string::npos) shown.erase(at, element.size());
  }
  return shown;
}

// The leading part of an output path that the user chose: the OutPath and
// a separator after it (none without an OutPath; an empty DOS OutPath names
// the current directory, and a drive "X:" takes none). A host path of the
// user's own always gets one: a ':' there is part of a name.
std::string OutPathPrefix() {
  if (!Settings.outPath) return std::string();
  std::string text = *Settings.outPath;
  const bool hostPath = !text.empty() && text[0] == platform::kUserHostPathMark;
  if (!text.empty() && text.back() != '\\' && (hostPath || text.back() != ':')) text += '\\';
  return text;
}

std::size_t UserPart() { return OutPathPrefix().size(); }

// An 8.3 output path with the mark of where the target ends: nothing below
// it is reached through a symbolic link.
std::string MarkTarget(std::string path) {
  const std::size_t at = std::min(UserPart(), path.size());
  path.insert(at, std::string(1, platform::kDosNamesMark) + '\\');
  return path;
}

// The status for an output that could not be prepared or opened: a failure
// of the disk ends the run; anything in the way of this one path concerns
// only this subfile.
// The host's reason goes with the status.
Status OpenFailure() {
  const int error = platform::Files().LastError();
  const Status status = platform::IsDiskFailure(error) ? kSFopenCreateError : kSFopenAccessError;
  NoteHostFailure(status, error);
  return status;
}

}  // namespace

const std::array<char, 128> NameCharMap = kNameCharMap;

bool LongNamesInEffect() { return Settings.longNames.value_or(false); }

std::optional<std::string> BuildHostNamePath(const SubfileName* name, NameForm form, std::string* problem) {
  const auto refuse = [&](std::string why) -> std::optional<std::string> {
    if (problem != nullptr) *problem = std::move(why);
    return std::nullopt;
  };
  if (name == nullptr) return refuse("no name");
  const std::vector<std::string> elements = StoredElements(name->directory);
  const std::string fileName = HostFileName(name->fileName);
  std::string text;
  if (form.display) {
    // Shown as stored; the device and root are shown but never used.
    if (!name->device.empty() && IsLetter(name->device[0])) {
      text += name->device[0];
      text += ':';
    }
    if (name->rooted != 0 && !elements.empty()) text += '\\';
    for (const std::string& e : elements) text += e + '\\';
    text += fileName;
    return text;
  }
  if (fileName.empty()) return refuse("an empty file name");
  text = OutPathPrefix();
  // Everything after the mark is a host name, used exactly as it stands.
  text += platform::kHostNamesMark;
  text += '\\';
  std::size_t stored = 0;
  if ((form.pathFlags & kDropDirectory) == 0) {
    for (const std::string& e : elements) {
      if (auto why = HostElementProblem(e)) return refuse("directory element '" + e + "': " + *why);
      text += e + '\\';
      stored += e.size() + 1;
    }
  }
  if (auto why = HostElementProblem(fileName)) return refuse("file name '" + fileName + "': " + *why);
  text += fileName;
  stored += fileName.size();
  if (stored > kMaxHostPath) return refuse("a path longer than 4095 bytes");
  return text;
}

std::string StoredNameShown(const SubfileName* name) {
  return platform::ShownUtf8(StoredText(name));
}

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

std::optional<std::string> BuildSubfilePath(const SubfileName* name, NameForm form) {
  if (name == nullptr) return std::nullopt;
  if (LongNamesInEffect()) return BuildHostNamePath(name, form, nullptr);
  const bool output = !form.display;
  std::string text;
  bool rooted = name->rooted != 0;
  if (output && Settings.outPath) {
    // An empty OutPath names the current directory, not the root.
    text = OutPathPrefix();
    rooted = false;
  } else if (!output) {
    // The display form shows the device as stored. An output path never
    // holds a stored device: the archive must not choose the drive.
    if (!name->device.empty() && IsLetter(name->device[0])) {
      text += NameCharMap[static_cast<unsigned char>(name->device[0]) & 0x7F];
      text += ':';
    }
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

  const std::string& directory = name->directory;
  const std::size_t directoryEnd = StoredLength(directory);
  if (!(output && (form.pathFlags & kDropDirectory) != 0) && directoryEnd != 0) {
    if (rooted && !output) text += '\\';
    std::size_t pos = 0;
    while (pos < directoryEnd) {
      const std::size_t elementStart = text.size();
      CopyNameComponent(text, directory, pos);
      if (output) NeutraliseDotElement(text, elementStart);
      text += '\\';
    }
    dropLeadingSeparators();
    if (text.size() > kMaxPath) return std::nullopt;
  }

  if (StoredLength(name->fileName) == 0) return std::nullopt;
  std::size_t pos = 0;
  const std::size_t elementStart = text.size();
  CopyNameComponent(text, name->fileName, pos);
  // A stored file name that maps to nothing (it begins with the element
  // separator) would leave the path naming a directory, not a file.
  if (output && text.size() == elementStart) return std::nullopt;
  if (output) NeutraliseDotElement(text, elementStart);
  // A bare "PRN" opens the printer on this host: a stored name must not
  // send a subfile there, so it names the file in the current directory.
  if (output && text == kPrinterDevice) text.insert(0, ".\\");
  if (text.size() > kMaxPath) return std::nullopt;
  return text;
}

Status CreateOutputFile(SubfileEntry& entry) {
  std::string problem;
  const bool hostNames = LongNamesInEffect();
  std::optional<std::string> built = hostNames
                                         ? BuildHostNamePath(entry.name.get(), OutputForm(Settings.pathFlags), &problem)
                                         : BuildSubfilePath(entry.name.get(), OutputForm(Settings.pathFlags));
  if (!built) {
    if (!problem.empty()) {
      ShowWarning("Stored name refused, ");
      ShowWarning(ShownName(problem), NameCode());
      ShowWarning("\n");
    }
    return kSFopenNameError;
  }
  // Below the target (the current directory or the OutPath) no symbolic
  // link is ever followed: the host names carry their own mark.
  std::string path = hostNames ? std::move(*built) : MarkTarget(std::move(*built));

  std::string_view mode;
  switch (entry.type) {
    case '8':
      mode = "wb";
      break;
    case '9':
      if (Settings.outputCharBits < 9 &&
          AskOption("9-bit characters will be truncated. ~Ok or ~Cancel? ") != 0) {
        return kSFopenDeclined;
      }
      mode = "wb";
      break;
    case 'T':
      mode = "w";
      break;
    default:
      if (AskOption("Unknown file type. Extract as ~Binary or ~Cancel? ") != 0) return kSFopenDeclined;
      mode = "wb";
      break;
  }

  bool replace = Settings.overwrite;
  while (!replace && (ProbePath(path, 'w') & 2) != 0) {
    ShowSubfileLine(entry.name.get(), ShownPath(path));
    switch (Questions().AskExistingFile()) {
      case ExistingFileAnswer::kCancel:
        return kSFopenDeclined;
      case ExistingFileAnswer::kRename: {
        std::string line = Questions().AskNewName();
        if (!line.empty()) {
          // The user's own name, as typed; '/' separates as '\\' does.
          std::replace(line.begin(), line.end(), '/', '\\');
          path = line;
        }
        break;
      }
      case ExistingFileAnswer::kOverwrite:
        replace = true;
        break;
    }
  }

  // Missing directories are made; the file itself is made by its stream,
  // under a name of its own until it is whole.
  if (ProbePath(path, 'W') == 0) return OpenFailure();
  entry.output = OpenStream(path, mode, 0, kProgressWindow);
  if (!entry.output) {
    const Status failure = OpenFailure();
    if (failure == kSFopenCreateError) return failure;
    ShowSubfileLine(entry.name.get(), ShownPath(path));
    ShowInfo(" cannot be accessed.\n");
    return failure;
  }
  ShowSubfileLine(entry.name.get(), ShownPath(path));
  OpenProgress(entry.size);
  SetStreamTime(*entry.output, entry.time);
  // With host names the stored read, write and execute bits come back,
  // masked by the host's file creation mask.
  if (hostNames && entry.permissions)
    platform::Files().SetPermissions(path, static_cast<std::uint16_t>(*entry.permissions & kPermissionBits));
  return kSFopenOk;
}

}  // namespace qkyt
