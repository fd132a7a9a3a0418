// The routine table behind the status words and the formatting of their
// message lines.
#include "archive/status.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "platform/files.h"
#include "runstate/settings.h"

namespace qkyt {

namespace {

// The most codes with texts that any routine has (Kopen).
constexpr std::size_t kMaxCodes = 15;

struct RoutineTexts {
  const char* name;
  std::array<const char*, kMaxCodes> texts;  // indexed by code; null past the last

  constexpr std::size_t count() const {
    std::size_t n = 0;
    while (n < texts.size() && texts[n] != nullptr) ++n;
    return n;
  }
};

// One row per routine number; the texts of the writer's routines are kept
// so that every status word reads the same in every tool of the family.
constexpr std::array<RoutineTexts, 13> kRoutines = {{
    {"Kopen",
     {"OK", "KYT file exists", "Argument error", "KYT file not found", "Insufficient memory",
      "KYT file create error", "Bad KYT header", "KYT temp file create error", "KYT header write error",
      "Too many exclude characters", "Incompatible KYT file version", "Self-Extracting Archive is empty",
      "Invalid KYT format", "No subfile found on input", "Translation table overlap"}},
    {"Kclose", {"OK", "No subfiles in KYT file", "Invalid KYT handle", "I/O error closing KYT file"}},
    {"Kwxbyte", {"OK", "illegal character"}},
    {"SFnew",
     {"OK", "KYT file is read only", "subfile already open", "insufficient memory", "file not found",
      "error creating work file", "I/O error"}},
    {"SFopen",
     {"OK", "end of file", "subfile already open", "insufficient memory", "external file non-existent",
      "error creating work file", "invalid subfile header", "I/O error", "error opening console",
      "error opening printer", "illegal redirection", "error rebuilding file name", "user cancelled expansion",
      "file could not be accessed"}},
    {"SFclose", {"OK", "I/O error"}},
    {"SFskip", {"OK", "attempt to skip an update file"}},
    {"SFend", {"OK", "seek error", "I/O error"}},
    {"GetCmds", {"command parsing failure"}},
    {"SFcopy",
     {"OK", "attempt to copy write-only subfile", "attempt to copy read-only subfile", "attempt to copy at EOF",
      "attempt to copy open subfile", "insufficient memory", "bad file name", "I/O error"}},
    {"AddFile", {"OK", "invalid file type", "can't open IndexFile", "I/O error reading IndeXfile", "insufficient memory"}},
    {"ExcFile", {"OK", "invalid file type", "can't open IndexFile", "I/O error reading IndeXfile", "insufficient memory"}},
    {"SFio",
     {"read attempt on write-only subfile", "write attempt on read-only subfile", "read attempt on write-only file",
      "write attempt on read-only file"}},
}};

constexpr bool TextsFit() {
  for (const RoutineTexts& row : kRoutines) {
    for (std::size_t i = 0; i < row.count(); ++i) {
      if (std::string_view(row.texts[i]).size() > 34) return false;
    }
    if (row.count() == 0) return false;
  }
  return true;
}
static_assert(TextsFit(), "no status text is longer than 34 characters");

// The longest line: " (xxxx) " and a text cut at 42 characters, or the
// longest of the two generic forms.
constexpr std::size_t kMaxStatusText = 50;

}  // namespace

std::string StatusText(Status s) {
  const unsigned routine = (s >> 8) & 0x7F;
  const unsigned code = s & 0xFF;
  const unsigned shown = s & 0x7FFF;
  const char* tag = IsError(s) ? "ERR" : "MSG";
  char line[kMaxStatusText + 14];
  if (routine < kRoutines.size()) {
    const RoutineTexts& row = kRoutines[routine];
    if (code < row.count()) {
      std::snprintf(line, sizeof line, " (%04x) %.42s", shown, row.texts[code]);
    } else {
      std::snprintf(line, sizeof line, " (%04x) %s from %s, Code=%u", shown, tag, row.name, code);
    }
  } else {
    std::snprintf(line, sizeof line, " (%04x) %s: Routine %u, Code %u", shown, tag, routine, code);
  }
  return line;
}

std::string StatusTextWithReason(Status s) {
  std::string line = StatusText(s);
  if (hostFailure.status == s && hostFailure.error > 0) line += ": " + platform::HostErrorText(hostFailure.error);
  hostFailure = {};
  return line;
}

}  // namespace qkyt
