// Output files: the paths the run's settings give a stored name (8.3 names,
// built by dos_names.h, or host names with long names in effect), the
// questions before a file is written, and the output stream.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "archive/archive.h"
#include "console/messages.h"
#include "extract/dos_names.h"
#include "extract/questions.h"
#include "runstate/settings.h"

namespace qkyt {

// How BuildSubfilePath builds: the display form shows the stored name; an
// output form applies OutPath and the given pathFlags bits (PathFlag).
struct NameForm {
  bool display;
  std::uint16_t pathFlags;
};
constexpr NameForm kDisplayForm{true, 0};
constexpr NameForm OutputForm(std::uint16_t pathFlags) { return {false, pathFlags}; }

// The built path (at most kDosPathLimit, 80, characters) under the run's OutPath, or none:
// DosDisplayPath or DosOutputPath. With long names in effect,
// BuildHostNamePath's path.
std::optional<std::string> BuildSubfilePath(const SubfileName* name, NameForm form, const RunSettings& settings);

// True when the stored names are extracted as they are (+LongNames, or the
// archive's mark).
bool LongNamesInEffect(const RunSettings& settings);
// The stored name as a host path: elements and file name as stored (the
// name/extension separator as a dot), empty elements left out. The display
// form shows device and root; an output path starts at the OutPath or the
// current directory, never holds a device or root, and is refused (with the
// reason in problem) for a '.' or '..' element, a separator or control byte
// inside an element, an element over 255 bytes or a path over 4095. The
// host names follow platform::kHostNamesMark and are used exactly.
std::optional<std::string> BuildHostNamePath(const SubfileName* name, NameForm form, const RunSettings& settings,
                                             std::string* problem);
// The stored name as stored, for the "Extracting:" field in both name
// modes: device, root, directory and file name (its name/extension mark as
// a dot), as host text (TextCode::kHost): valid UTF-8 as it is, other bytes
// and control characters as their PC symbols. Unlike the display form,
// which selection and the listing use, it tells apart stored names that
// give one 8.3 name (ReadMe, README, readme); it is never cut or refused.
std::string StoredNameShown(const SubfileName* name);
// The stored path as a reader of stored names joins it: the directory
// elements and the file name (its extension mark as a dot) with '/'
// between them, whatever the name mode. A hard link names its first
// subfile so.
std::string JoinedStoredPath(const SubfileName* name);
// The output path of a stored name under the run's settings, with the mark
// of where the target ends (nothing below it is reached through a link);
// none when it cannot be built, a refused host name reported with its
// reason ("Stored name refused, ...").
std::optional<std::string> OutputPathOf(const SubfileName* name, const RunSettings& settings);
// The "Extracting: NAME  To: PATH" line for an output path.
void ShowExtractingLine(const SubfileName* name, const std::string& outputPath, const RunSettings& settings);
// Asks about an entry that has the output path's name until the answer
// settles it (not asked with +Overwrite): kSFopenOk with the path (renamed
// by the user, perhaps) and whether an existing plain file is to be
// replaced; kSFopenDeclined for Cancel.
Status SettleExistingName(const SubfileName* name, std::string& path, bool& replace, const RunSettings& settings,
                          ExtractQuestions& questions);
// A subfile that was not extracted, on a line of its own that names it at
// every message level: at level All "Extracting: " (or `lead`), the stored
// name in white and the failure; below it the whole line as an error.
void ShowSubfileFailure(const RunSettings& settings, std::string_view lead, const std::string& shown,
                        const std::string& failure, TextCode failureCode);
// A subfile the user declined: "Extracting: ", the stored name and the
// status text (" (040c) user cancelled expansion").
void ShowSubfileDeclined(const std::string& shown, Status status);
// The stored read, write and execute bits that extraction gives back (never
// set-ID or sticky), when the subfile stores its mode.
std::optional<std::uint16_t> RestoredPermissions(const SubfileEntry& entry);
// Opens the output file of the entry under the run's settings, asking the
// questions about a file in the way: kSFopenOk with entry.output open;
// kSFopenDeclined; kSFopenCreateError, kSFopenNameError,
// kSFopenAccessError (the host's reason noted in the run).
Status CreateOutputFile(SubfileEntry& entry, RunContext& run, ExtractQuestions& questions);

}  // namespace qkyt
