// The command line, the one-key menu and @ script files.
#include "driver/cmdline.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>

#include "archive/archive.h"
#include "console/messages.h"
#include "console/prompts.h"
#include "driver/run.h"
#include "driver/selection.h"
#include "driver/startup.h"
#include "driver/tokens.h"
#include "fileio/paths.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/shown_text.h"
#include "platform/version.h"

namespace qkyt {

const char* const UsageText =
    "  Usage Syntax:  QKYT <command> [<options>] <file>* -<filespec>*\n"
    "\n"
    "    <command>   = eXtract | List | ListMore | View | Print | Help | ?\n"
    "                  | Test   (check every file's CRC, write nothing)\n"
    "                  | INFO   (show the archive's information file)\n"
    "    <options>   = +/-Subdirectories          +/-UsePath\n"
    "                  +/-UseDevice               +/-Overwrite\n"
    "                  +/-LongNames  (stored names as they are, or 8.3 names)\n"
    "                  MessageLevel={All|Warnings|Errors|None}\n"
    "                  OutPath=<pathname>\n"
    "    <file>      = [<filespec> | IndeXfile=<filename>]\n"
    "    -<filespec> = filename or wildcard to exclude\n"
    "    <filespec>  = Explicit file name or wildcard specification\n"
    "    <filename>  = Explicit file name\n"
    "    @<filename> = read further arguments from a script file, one a line\n"
    "\n"
    "  Reader form:  qkyt <command> ARCHIVE [<options>] <file>* -<filespec>*\n"
    "                (a qkyt that carries no archive reads the one named first)";

const char* const MenuText =
    "\n  This is a Quintaris Self-Extracting Archive file.  Please select one of\n"
    "  the following options:\n\n"
    "      ~Extract the contents of the archive into the current directory\n"
    "      ~View the information file about this archive\n"
    "      ~List the archive directory\n"
    "      ~Display a Help screen\n"
    "      ~Quit\n\n"
    "  Select an option or press <ENTER> to extract ";

namespace {

constexpr int kMaxScripts = 5;
// A script line is read into a 256-character buffer: 255 and a terminator.
constexpr int kScriptLineBuffer = 256;
// A host path the user types: the longest path the host takes.
constexpr std::size_t kHostOutPathLimit = 4095;



constexpr MessageLevel kLevelOfValue[] = {kLevelAll, kLevelWarnings, kLevelErrors, kLevelNone};
static_assert(std::size(kLevelOfValue) == 4, "one level per MessageLevel= value");

enum MenuChoice { kMenuExtract = 0, kMenuView = 1, kMenuList = 2, kMenuHelp = 3, kMenuQuit = 4 };

// Where the tokens come from: the arguments, or the open script.
struct TokenSource {
  explicit TokenSource(RunSettings& run) : settings(run) {}
  RunSettings& settings;  // what the tokens set
  // Attempts to open a script during this command line.
  int scriptsOpened = 0;
  const std::vector<std::string>* args = nullptr;
  std::size_t nextArg = 0;
  StreamPtr script;
  int errors = 0;
  // An index file was read: it is the include specification, even when
  // none of its lines is a name.
  bool indexFileRead = false;
  bool ownArchive = true;
  // The last +/-LongNames among the arguments, wherever it stands.
  std::optional<bool> typedLongNames;
  // Whether the archive carries the long-name mark, once looked at.
  std::optional<bool> archiveMark;
  // The OutPath= value, checked once the name mode is settled.
  std::optional<std::string> outPath;
};

// The user's own archive file, when it exists, is opened exactly as named;
// otherwise the name gets the default extension.
bool OpensAsGiven(const std::string& name) {
  const platform::FileKind kind = platform::Files().Probe(name);
  return kind == platform::FileKind::File || kind == platform::FileKind::ReadOnlyFile;
}

// Long-name mode, as far as the command line can tell: a +/-LongNames
// typed among the arguments, one read so far from a script, else the mark
// of the archive (once its name is known).
bool HostNamesInForce(TokenSource& src) {
  if (src.typedLongNames) return *src.typedLongNames;
  if (src.settings.longNames) return *src.settings.longNames;
  if (!src.settings.archiveName) return false;
  if (!src.archiveMark) {
    const std::string& name = *src.settings.archiveName;
    src.archiveMark = CarriesLongNameMark(name, !src.ownArchive && OpensAsGiven(name));
  }
  return *src.archiveMark;
}

// One script line as one token: cut at its first CR or LF (a text also ends
// at a NUL). Blank lines are skipped unless keepBlank is set.
std::optional<std::string> ScriptToken(Stream& script, bool keepBlank) {
  for (;;) {
    std::optional<std::string> line = ReadStreamLine(kScriptLineBuffer, script);
    if (!line) return std::nullopt;
    const bool blank = !line->empty() && ((*line)[0] == '\r' || (*line)[0] == '\n');
    line->resize(std::min(line->size(), line->find_first_of(std::string_view("\r\n\0", 3))));
    if (blank && !keepBlank) continue;
    // As in the arguments, '/' separates as '\\' does.
    std::replace(line->begin(), line->end(), '/', '\\');
    return line;
  }
}

std::optional<std::string> NextToken(TokenSource& src) {
  if (src.script) return ScriptToken(*src.script, false);
  if (src.nextArg < src.args->size()) return (*src.args)[src.nextArg++];
  return std::nullopt;
}

void CloseScript(TokenSource& src) {
  if (src.script) CloseStream(src.script.release());
}

void Warn3(std::string_view a, std::string_view b, std::string_view c) {
  ShowWarning(a);
  ShowWarning(b);
  ShowWarning(c);
}

void SetFlag(std::uint16_t& flags, PathFlag bit, bool set) {
  flags = static_cast<std::uint16_t>(set ? flags | bit : flags & ~bit);
}

void OnIndexFile(std::string_view value, TokenSource& src) {
  if (CheckFileName(value) == 0) {
    ShowWarning(value);
    ShowWarning(" is not a valid file name\n");
    ++src.errors;
    return;
  }
  const Status status = HostNamesInForce(src) ? AddHostIndexFile(value, src.settings)
                                              : AddFile(value, SpecKind::kIndexFile, src.settings);
  if (IsError(status)) {
    Warn3("IndeXfile=", value, StatusText(status));
    EndLine();
    ++src.errors;
    return;
  }
  src.indexFileRead = true;
}

void OnMessageLevel(std::string_view value, TokenSource& src) {
  const std::uint16_t position = LookupValue(value, MessageLevelValues);
  if (position == 0) {
    ShowWarning("Invalid 'MessageLevel=' option\n");
    ++src.errors;
    return;
  }
  src.settings.messageLevel = kLevelOfValue[position - 1];
}

void OnOutPath(std::string_view value, TokenSource& src) {
  if (src.settings.command != kCmdExtract) {
    ShowWarning("'OutPath=' is valid only for 'eXtract' -- Ignored\n");
    return;
  }
  if ((src.settings.pathFlags & kDropDevice) == 0) {
    ShowWarning("'OutPath' and 'UseDevice' options confict\n");
    ++src.errors;
    return;
  }
  src.outPath = std::string(value);
}

bool HoldsControlByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// The OutPath, once every argument is read: in long-name mode a host path
// used as typed (any bytes but control bytes, up to the host's path
// length), otherwise a DOS path name of up to kDosPathLimit (80) characters.
void SettleOutPath(const std::string& value, TokenSource& src) {
  const bool host = HostNamesInForce(src);
  const auto refuse = [&](std::string_view why) {
    ShowWarning("OutPath '");
    ShowWarning(host ? platform::ShownUtf8(value) : value, host ? TextCode::kHost : TextCode::kCp437);
    ShowWarning(why);
    ++src.errors;
  };
  if (value.size() > (host ? kHostOutPathLimit : kDosPathLimit)) {
    refuse("' is too long\n");
  } else if (host ? HoldsControlByte(value) : CheckFileName(value) != 1) {
    refuse("' is not a valid pathname\n");
  } else if (host) {
    src.settings.outPath = platform::kUserHostPathMark + (value.empty() ? std::string(".") : value);
  } else {
    src.settings.outPath = value;
  }
}

void CountFailure(Status status, TokenSource& src) {
  if (IsError(status)) ++src.errors;
}

void ActOnOption(std::string_view token, TokenSource& src) {
  CommandToken t;
  ParseToken(t, token, OptionTable, CheckFileName);
  // What no keyword claims and no 8.3 name takes is a host name in
  // long-name mode, and the archive's name of a reader in every mode.
  const bool unclaimed = t.code == 0 && (t.kind == kKindSwitch || t.kind == kKindWord || t.kind == kKindAssignment);
  const bool namesArchive = !src.ownArchive && !src.settings.archiveName;
  if (unclaimed && (namesArchive || HostNamesInForce(src))) ParseHostSpec(t, token);
  const bool plus = t.flag == 1;
  switch (t.code) {
    case kOptUsePath:
      SetFlag(src.settings.pathFlags, kDropDirectory, !plus);
      return;
    case kOptUseDevice:
      if (src.outPath) {
        ShowWarning("'OutPath' and 'UseDevice' options confict\n");
        ++src.errors;
      } else {
        SetFlag(src.settings.pathFlags, kDropDevice, !plus);
      }
      return;
    case kOptOverwrite:
      src.settings.overwrite = plus;
      return;
    case kOptIndexFile:
      OnIndexFile(t.value, src);
      return;
    case kOptSubdirectories:
      src.settings.subdirectories = plus;
      return;
    case kOptMessageLevel:
      OnMessageLevel(t.value, src);
      return;
    case kOptOutPath:
      OnOutPath(t.value, src);
      return;
    case kOptLongNames:
      src.settings.longNames = plus;
      return;
    default:
      break;
  }
  switch (t.kind) {
    case kKindFileName:
    case kKindPlusFileName:
      if (!src.settings.archiveName) {
        src.settings.archiveName = std::string(t.value);
      } else {
        CountFailure(AddFile(t.value, SpecKind::kName, src.settings), src);
      }
      return;
    case kKindWildcard:
    case kKindPlusWildcard:
      if (!src.settings.archiveName) {
        ShowWarning("Wildcards are not permitted in the KYT file name\n");
        ++src.errors;
      } else {
        CountFailure(AddFile(t.value, SpecKind::kWildcard, src.settings), src);
      }
      return;
    case kKindMinusFileName:
      CountFailure(ExcFile(t.value, SpecKind::kName, src.settings), src);
      return;
    case kKindMinusWildcard:
      CountFailure(ExcFile(t.value, SpecKind::kWildcard, src.settings), src);
      return;
    default:
      Warn3("The string '", t.value, "' is not a recognized option\n");
      ++src.errors;
      return;
  }
}

Status RunMenu(RunSettings& settings) {
  settings.subdirectories = true;
  if (IsError(AddDefaultInclude(settings))) return kGetCmdsFailed;
  switch (AskOption(MenuText)) {
    case kMenuExtract:
      settings.command = kCmdExtract;
      return 0;
    case kMenuView:
      settings.command = kCmdInfo;
      return 0;
    case kMenuList:
      settings.command = kCmdListMore;
      return 0;
    case kMenuHelp:
      ShowUsage();
    default:
      EndProgram(0);
  }
}

}  // namespace

StreamPtr OpenScript(std::string_view name, int& scriptsOpened) {
  if (++scriptsOpened > kMaxScripts) {
    Warn3("Script chaining depth exceeded at '", name, "'\n");
    return nullptr;
  }
  StreamPtr script = OpenStream(name, "r", 0);
  if (!script) Warn3("Cannot open script file '", name, "'\n");
  return script;
}

void ShowUsage() {
  ShowBanner();
  if (StdoutRedirected != 0) {
    // Read through a pipe or kept in a file, like the listing.
    ShowListLine(UsageText);
    ShowListLine("\n");
  } else {
    ShowInfo(UsageText);
  }
  EndProgram(0);
}

void ShowVersion() {
  const std::string line = std::string("qkyt ") + kReleaseVersion + "\n";
  platform::WriteStdout(line.data(), line.size());
  EndProgram(0);
}

Status GetCmds(RunSettings& settings, const std::vector<std::string>& args, bool ownArchive) {
  const std::optional<std::string> program = ProgramPath();
  if (!program) {
    ShowWarning("Quintaris Self Extractor requires DOS 3.x or higher\n");
    return kGetCmdsFailed;
  }
  // A program without an archive of its own reads the one its command line
  // names: the first file name becomes the archive's name.
  if (ownArchive) settings.archiveName = *program;

  if (args.empty()) {
    if (!ownArchive) ShowUsage();
    return RunMenu(settings);
  }
  // The host's own conventions, as the first argument only.
  if (args[0] == "--version") ShowVersion();
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "-?") ShowUsage();

  TokenSource src(settings);
  src.args = &args;
  std::optional<std::string> first;
  if (!args[0].empty() && args[0][0] == '@') {
    src.script = OpenScript(std::string_view(args[0]).substr(1), src.scriptsOpened);
    if (!src.script) return kGetCmdsFailed;
    first = ScriptToken(*src.script, true);
  } else {
    first = args[0];
  }
  src.nextArg = 1;
  src.ownArchive = ownArchive;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!args[i].empty() && args[i][0] == '@') continue;
    CommandToken option;
    ParseToken(option, args[i], OptionTable, nullptr);
    if (option.code == kOptLongNames) src.typedLongNames = option.flag == 1;
  }

  CommandToken command;
  command.code = kCmdHelp;
  if (first) ParseToken(command, *first, CommandTable, nullptr);
  if (command.code == kCmdHelp) {
    CloseScript(src);
    ShowUsage();
  }
  if ((command.code >> 8) != 0x01) {
    Warn3("'", *first, "' is not a recognized command\n");
    ++src.errors;
  } else {
    settings.command = command.code;
  }

  for (std::optional<std::string> token = NextToken(src); token; token = NextToken(src)) {
    if (!token->empty() && (*token)[0] == '@') {
      CloseScript(src);
      src.script = OpenScript(std::string_view(*token).substr(1), src.scriptsOpened);
      if (!src.script) {
        ++src.errors;
        break;
      }
      continue;
    }
    ActOnOption(*token, src);
  }
  CloseScript(src);
  if (src.outPath) SettleOutPath(*src.outPath, src);

  if (!settings.archiveName) {
    ShowWarning("KYT file name missing\n");
    ++src.errors;
  } else if (!ownArchive) {
    settings.archiveNameAsGiven = OpensAsGiven(*settings.archiveName);
  }
  if (settings.includeList.used == 0 && !src.indexFileRead) CountFailure(AddDefaultInclude(settings), src);
  return src.errors != 0 ? kGetCmdsFailed : 0;
}

}  // namespace qkyt
