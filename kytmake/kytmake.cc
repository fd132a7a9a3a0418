/*
 * Turns command-line arguments into an archive file and an exit code. KytmakeMain settles the
 * options, the format letter, the inputs and an optional program image first, so that those
 * refusals come before an output is created. It then lets WriteSubfiles pull subfiles from one
 * lambda, report finished ones to another and send its bytes out through a third. The shared
 * ArchiveSpec gathers the records as they are written, and the read-back check, the name warnings
 * and the listing all work from it. The read-back comes before the recovery record is appended,
 * and both come before the commit.
 */
#include "kytmake/kytmake.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <ostream>
#include <stdexcept>

#include "archive/info.h"
#include "extract/dos_names.h"
#include "fileio/paths.h"
#include "platform/host_files.h"
#include "platform/processors.h"
#include "platform/version.h"
#include "kytmake/kytmake_check.h"
#include "kytmake/kytmake_inputs.h"
#include "kytmake/kytmake_messages.h"
#include "kytmake/kytmake_pack.h"
#include "kytmake/kytmake_recovery.h"
#include "kytmake/kytmake_subfile.h"
#include "kytmake/stub_location.h"
#include "kytmake/subfile_stream.h"
#include "platform/host_output.h"
#include "archive/format.h"

namespace qkyt::tools {

namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
using format::kCrLfBit;
using format::kEscapeBit;
// Either threshold is enough to turn progress on: 20 inputs, or 4 << 20 = 4194304 bytes of input
// files.
constexpr std::size_t kProgressMinFiles = 20;
constexpr std::uintmax_t kProgressMinBytes = 4u << 20;

// A count of seconds: decimal digits only, within 32 bits.
std::optional<std::uint32_t> SecondsSince1970(const char* text) {
  // Because the limit is tested after each digit, value is at most 4294967295 when it is
  // multiplied, so ten times that plus 9 fits easily in 64 bits and cannot wrap. "4294967296" is
  // refused at its last digit. An empty text would give 0, so the caller has to rule it out first.
  std::uint64_t value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(*c - '0');
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Only visible ASCII is shown as itself. A space (0x20) is just below the range and comes out as
// "byte 32", since a quoted blank or control character would be hard to read in a message.
std::string Quoted(std::uint8_t b) {
  // The longest result is "byte 255", 8 characters and the terminator.
  char text[16];
  if (b >= 0x21 && b <= 0x7E) std::snprintf(text, sizeof text, "'%c'", b);
  else std::snprintf(text, sizeof text, "byte %u", b);
  return text;
}

// The whole file; false with the host's reason.
bool ReadFileBytes(const std::string& path, std::vector<std::uint8_t>& data, std::string& reason) {
  int hostError = 0;
  if (platform::ReadHostFile(path, data, hostError)) return true;
  reason = std::strerror(hostError);
  return false;
}

// What qkyt makes of the stored names when it extracts with its defaults:
// 8.3 paths of at most kDosPathLimit characters, which two files had better not share.
void WarnAboutTargets(const ArchiveSpec& spec, std::ostream& err) {
  // Maps each 8.3 path to the first stored name that led to it.
  std::map<std::string, std::string> targets;
  for (const SubfileSpec& s : spec.subfiles) {
    SubfileName name;
    // Directory parts are joined with the byte 0x1D between them and none in front, so "a" and "b"
    // give a, 0x1D, b.
    for (std::size_t i = 0; i < s.directory.size(); ++i) name.directory += (i ? "\x1D" : "") + s.directory[i];
    name.fileName = s.fileName;
    const std::string stored = ShownPath(s);
    const std::optional<std::string> target = DosOutputPath(name, false, "");
    if (!target) {
      SayWarning(err, stored + ": qkyt cannot extract it, its 8.3 path is longer than " +
                          std::to_string(kDosPathLimit) + " characters");
    } else if (auto [it, fresh] = targets.emplace(*target, stored); !fresh) {
      // emplace leaves the first entry alone when the path is taken, so a third file with the same
      // 8.3 path is again reported against the first.
      SayWarning(err, stored + " and " + it->second + " both extract as " + *target +
                          " (qkyt asks before replacing a file)");
    }
  }
}

// Rewrites a single line on standard error by starting with a carriage return. Reaching the total
// blanks that line, so passing the total for both numbers is how callers clear it before other
// messages are printed. Does nothing when progress is off.
void Progress(bool on, std::size_t done, std::size_t total) {
  if (!on) return;
  std::fprintf(stderr, "\rkytmake: %zu of %zu files", done, total);
  if (done == total) std::fprintf(stderr, "\r%*s\r", 40, "");
  std::fflush(stderr);
}

}  // namespace

// Builds a position k in the format alphabet: the low three bits are the base encoding (0 text, 1
// ascii, 2 binary), and two flag bits say whether there is an escape byte and whether lines are
// broken. A named encoding gets its flags from the options; a letter brings its own, which must
// then agree with --escape. Returns 0 with error set on refusal, so callers can test the letter
// itself.
char ChooseLetter(const KytmakeOptions& o, std::string& error) {
  int k = -1;
  const std::string& e = o.encoding;
  if (e == "binary" || e == "ascii" || e == "text") {
    const int base = e == "text" ? 0 : e == "ascii" ? 1 : 2;
    // CR and LF cannot be symbols where lines are broken: in the binary
    // encoding, which uses every byte, they must go through the escape byte
    // (the ascii one has the upper half free for them).
    const bool needsEscape = !o.excludeChars.empty() || (o.lineLength != 0 && base == 2);
    if (needsEscape && !o.escape) {
      error = o.excludeChars.empty()
                  ? "breaking the " + e + " encoding into lines needs an escape byte for CR and LF (--escape)"
                  : "excluded characters need an escape byte (--escape)";
      return 0;
    }
    // For example, "ascii" with an escape byte and no line length gives 1 | kEscapeBit.
    k = base | (o.escape ? kEscapeBit : 0) | (o.lineLength != 0 ? kCrLfBit : 0);
  } else if (e.size() == 1) {
    k = LetterPosition(e[0]);
    // A negative position means the character is not in the format alphabet; low bits of 3 to 7
    // name no base encoding handled here.
    if (k < 0 || (k & 7) > 2) {
      error = "'" + e + "' is not a format letter the reader takes (A B C I J K Q R Y Z a)";
      return 0;
    }
    if ((k & kCrLfBit) && !(k & kEscapeBit) && (k & 7) == 2) {
      error = "format letter " + e + " cannot be written: its table passes over CR and LF and has no escape "
              "byte, so 254 bytes would have to define 256 symbols";
      return 0;
    }
    // A letter fixes whether an escape byte exists, so this test and the next refuse a mismatch in
    // either direction instead of quietly changing the letter asked for.
    if ((k & kEscapeBit) && !o.escape) {
      error = "format letter " + e + " declares an escape byte: give one with --escape";
      return 0;
    }
    if (!(k & kEscapeBit) && o.escape) {
      error = "format letter " + e + " has no escape byte; leave out --escape or take another letter";
      return 0;
    }
  } else {
    error = "unknown encoding '" + e + "' (binary, ascii, text or a format letter)";
    return 0;
  }
  if (o.escape) {
    // The escape byte has to appear in the output to introduce the characters it replaces, so it
    // cannot be among those kept out of it.
    for (std::uint8_t x : o.excludeChars) {
      if (x == *o.escape) {
        error = "the escape byte " + Quoted(*o.escape) + " cannot also be excluded";
        return 0;
      }
    }
    // Both conditions are needed: a letter may carry kCrLfBit although no line length was given.
    if ((*o.escape == kCr || *o.escape == kLf) && (o.lineLength != 0 || (k & kCrLfBit))) {
      error = "CR and LF cannot be the escape byte when lines are broken";
      return 0;
    }
  }
  return format::LetterAt(k);
}

// Returns kKytmakeUsage for options that cannot be used, kKytmakeRefused for trouble with inputs
// or files, and kKytmakeInternal when a check of the program's own result fails or memory runs out
// while the archive is made. Help and version are answered before the other options are looked
// into.
int KytmakeMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  KytmakeOptions o;
  std::string error;
  if (!ParseKytmakeArgs(args, o, error)) {
    SayError(err, error);
    return kKytmakeUsage;
  }
  if (o.help) {
    out << KytmakeHelp(platform::UsableProcessors());
    return kKytmakeOk;
  }
  if (o.showVersion) {
    out << "kytmake " << kReleaseVersion << "\n";
    return kKytmakeOk;
  }
  // Repair takes over completely here, so none of the checks below for making an archive apply to
  // it.
  if (o.repairInput) return RepairMain(o, err);
  const char letter = ChooseLetter(o, error);
  if (!letter) {
    SayError(err, error);
    return kKytmakeUsage;
  }
  if (o.osName && o.osName->size() > 255) {
    SayError(err, "--os-name: a text of more than 255 bytes cannot be stored");
    return kKytmakeUsage;
  }
  if (o.osVersion && o.osVersion->size() > 255) {
    SayError(err, "--os-version: a text of more than 255 bytes cannot be stored");
    return kKytmakeUsage;
  }
  // Only a warning: the archive is still made with the version asked for.
  if (o.formatVersion < format::kFormatVersionMin || o.formatVersion > format::kFormatVersionMax)
    SayWarning(err, "the reader refuses format version " + std::to_string(o.formatVersion) + " (it takes " +
                        std::to_string(format::kFormatVersionMin) + "-" + std::to_string(format::kFormatVersionMax) +
                        ")");

  CollectedInputs collected;
  if (!CollectInputs(o, collected, error)) {
    SayError(err, error);
    return kKytmakeRefused;
  }
  const std::vector<InputFile>& inputs = collected.files;
  for (const std::string& w : collected.warnings) SayWarning(err, w);
  // These names do not stop the run, but they are counted again at the end and change the exit
  // status.
  for (const std::string& w : collected.passedOver) SayWarning(err, w);

  // The output itself is never packed into it (a tree that holds it).
  std::error_code ec;
  // Canonical form lets differently spelled paths to one file compare equal. On an error the
  // result is empty, which is why the comparison in make first tests that it is not.
  const fs::path outputPath = fs::weakly_canonical(o.output, ec);
  // A copy keyed by the input's name as given, because make removes each entry when it is used.
  std::map<std::string, std::string> streams(o.lh5Streams.begin(), o.lh5Streams.end());

  ArchiveSpec spec;
  spec.letter = letter;
  spec.escape = o.escape;
  spec.lineLength = o.lineLength;
  spec.version = o.version;
  spec.formatVersion = o.formatVersion;
  SubfileChoices choices;
  // dosNames has three effects that go together: it turns off typed here, leaves out the long name
  // mark in the header below, and brings on the check for clashing 8.3 names at the end.
  choices.typed = !o.dosNames;
  choices.storeOnly = o.store;
  // A variable that is set but empty counts as not set.
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
    // The reproducible-builds convention: the archive is made as at that
    // time, and no file in it is later.
    const std::optional<std::uint32_t> when = SecondsSince1970(epoch);
    if (!when) {
      SayError(err, std::string("SOURCE_DATE_EPOCH: '") + epoch +
                        "' is not a number of seconds since 1970 from 0 to 4294967295");
      return kKytmakeUsage;
    }
    choices.latestTime = when;
  }
  // An explicit creation time wins over SOURCE_DATE_EPOCH, which wins over the clock. With both
  // given, latestTime still holds for the files.
  spec.created = o.created          ? *o.created
                 : choices.latestTime ? *choices.latestTime
                                      : static_cast<std::uint32_t>(std::time(nullptr));
  spec.osName = o.osName ? *o.osName : HostOsName();
  spec.osVersion = o.osVersion ? *o.osVersion : HostOsVersion();
  spec.excludeChars = o.excludeChars;
  if (!o.dosNames) spec.headerTrailing = LongNameMark();
  // The reader refuses an archive header record longer than it takes.
  const std::size_t headerBody = ArchiveHeaderRecordLength(spec);
  if (headerBody > format::kMaxRecord) {
    SayError(err, "the archive header record would be " + std::to_string(headerBody) + " bytes, longer than the " +
                      std::to_string(format::kMaxRecord) +
                      " the reader takes (--os-name, --os-version and --exclude are too long)");
    return kKytmakeUsage;
  }

  // Serves only to decide on the progress line, so a file whose size cannot be had is simply left
  // out of the sum.
  std::uintmax_t totalBytes = 0;
  for (const InputFile& f : inputs) {
    if (f.kind != InputKind::kFile) continue;
    const std::uintmax_t size = fs::file_size(f.hostPath, ec);
    if (!ec) totalBytes += size;
  }
  // Three files of 2 MiB give 6291456 bytes and show progress; 19 files of 1 KiB reach neither
  // threshold.
  const bool progress = platform::StandardErrorIsTerminal() &&
                        (inputs.size() >= kProgressMinFiles || totalBytes >= kProgressMinBytes);
  PackSettings pack;
  pack.level = o.level;
  // Zero or a negative count means one thread for each usable processor.
  pack.threads = o.threads > 0 ? o.threads : static_cast<int>(platform::UsableProcessors());
  pack.verify = o.verify;

  // The program image goes first: it is checked before anything is packed.
  std::vector<std::uint8_t> image;
  // The option being present but empty asks for the installed program; a non-empty value names
  // one. Without the option image stays empty, and writing it later adds no bytes.
  if (o.sfxBinary) {
    const bool installed = o.sfxBinary->empty();
    const std::string binary = installed ? DefaultStub() : *o.sfxBinary;
    if (fs::is_directory(binary, ec)) {
      SayError(err, binary + ": is a directory, not the qkyt program");
      return kKytmakeRefused;
    }
    if (!ReadFileBytes(binary, image, error)) {
      SayError(err, binary + ": the qkyt program cannot be read: " + error +
                        (installed ? " (name one with --sfx QKYT)" : ""));
      return kKytmakeRefused;
    }
    if (auto found = NotAProgramImage(image)) {
      SayError(err, binary + ": " + *found + ", not the qkyt program (--sfx takes its executable)");
      return kKytmakeRefused;
    }
    // The reader takes the first archive it finds behind its image.
    if (SignatureScan(image) != 0) {
      SayError(err, binary + ": holds an archive already (or the start of one), which qkyt would read " +
                        "instead of the new one; give the qkyt program itself");
      return kKytmakeRefused;
    }
  }
  try {
    // Done before the output is created, so settings that allow no table are refused with nothing
    // to clean up.
    if (o.shuffleSeed) spec.table = ShuffledTable(spec, *o.shuffleSeed);
  } catch (const std::invalid_argument& e) {
    SayError(err, o.output + ": cannot be written with these settings: " + e.what());
    return kKytmakeRefused;
  }

  // The archive goes to a temporary file beside the output as it is made,
  // and takes the output's name only when it is whole and read back.
  platform::HostOutput output;
  int hostError = 0;
  if (!output.Create(o.output, hostError)) {
    SayError(err, o.output + ": cannot be created: " + std::strerror(hostError));
    return kKytmakeRefused;
  }
  // The record is made from the archive read back from its file.
  if (o.recoveryTenths != 0 && output.InPlace()) {
    SayError(err, o.output + ": a recovery record needs an output file that can be read back");
    return kKytmakeRefused;
  }
  // Carries the host's error number from put through the archive code to the handlers below, as
  // put returns nothing that could report a failed write.
  struct OutputFailed {
    int error;
  };
  std::uint64_t outputBytes = 0;
  // The program image, the archive and the recovery record all pass through here, so outputBytes
  // ends up as the size of the whole output. It grows only after a write has succeeded.
  auto put = [&](const std::uint8_t* bytes, std::size_t n) {
    int e = 0;
    if (!output.Write(bytes, n, e)) throw OutputFailed{e};
    outputBytes += n;
  };

  // Maps each stored path to the host path it came from, to refuse a second file under the same
  // name.
  std::map<std::string, std::string> seen;
  // next is the input to look at, done the number of records written. They differ when an input is
  // passed over.
  std::size_t next = 0, done = 0;
  int makeCode = kKytmakeOk;
  // The next input's subfile, in order: 1 made, 0 none left, -1 refused
  // (message in error, exit code in makeCode).
  auto make = [&](QueuedSubfile& q) -> int {
    while (next < inputs.size()) {
      // next moves on before anything else, so continue cannot meet the same input again.
      const InputFile& f = inputs[next++];
      std::error_code e2;
      if (f.kind == InputKind::kFile && !outputPath.empty() && fs::weakly_canonical(f.hostPath, e2) == outputPath) {
        // An earlier archive inside a packed tree is passed over; a file named
        // on the command line would be overwritten without being stored.
        if (!f.named) continue;
        error = f.given + ": is the file being written and cannot also be stored";
        makeCode = kKytmakeRefused;
        return -1;
      }
      std::optional<std::string> packed;
      if (auto it = streams.find(f.given); it != streams.end()) {
        packed = it->second;
        // Each stream is used once: a later input given by the same name would be handled as an
        // ordinary file.
        streams.erase(it);
      }
      std::string warning;
      // Files are read piece by piece as they are compressed (or counted).
      bool later = false;
      // later comes back true when the contents are still to be read in pieces; q.spec.size must
      // then be set, as it is read below.
      if (!MakeSubfile(f, packed, choices, q.spec, error, warning, &later)) {
        makeCode = kKytmakeRefused;
        return -1;
      }
      if (!warning.empty()) SayWarning(err, warning);
      const std::string name = ShownPath(q.spec);
      if (auto [it, fresh] = seen.emplace(name, f.hostPath); !fresh) {
        error = f.hostPath + ": stored a second time as " + name + " (first from " + it->second + ")";
        makeCode = kKytmakeRefused;
        return -1;
      }
      q.pieces = later;
      q.path = f.hostPath;
      q.size = later ? *q.spec.size : 0;
      // Nothing is to be compressed when only storing, when a ready stream was supplied, when
      // there is no data, or for special subfiles. The rest is packed as a list of one with the
      // same settings as the other files.
      if (!later && !o.store && !q.spec.packed && !q.spec.data.empty() && !IsSpecialSubfile(q.spec)) {
        // Data read whole (a file that was empty when looked at): compressed here.
        std::vector<PackItem> one{{&q.spec, f.hostPath, {}, 0}};
        const PackOutcome outcome = PackFiles(one, pack, nullptr, error);
        if (outcome != PackOutcome::kOk) {
          makeCode = outcome == PackOutcome::kWrong ? kKytmakeInternal : kKytmakeRefused;
          return -1;
        }
      }
      // For a file still to be read in pieces the packed size is not known yet, so only finished
      // data can be checked here.
      if (!later) {
        if (auto problem = StoredSizeProblem(q.spec, f.hostPath)) {
          error = *problem;
          makeCode = kKytmakeRefused;
          return -1;
        }
      }
      return 1;
    }
    return 0;
  };
  // Keeps records in the order they were written, which is what the read-back and the listing go
  // by.
  auto written = [&](const SubfileSpec& record) {
    spec.subfiles.push_back(record);
    Progress(progress, ++done, inputs.size());
  };
  // Clears the progress line so that the message starts on an empty one, then gives up the
  // unfinished output. Returning the code lets callers leave with a single return statement.
  auto fail = [&](const std::string& message, int code) {
    Progress(progress, inputs.size(), inputs.size());
    SayError(err, message);
    output.Abandon();
    return code;
  };

  SubfileStreamSettings settings;
  settings.pack = pack;
  settings.compress = !o.store;
  settings.scratchDirectory = fs::path(o.output).parent_path().string();
  // A bare file name such as "out" has an empty parent path, which stands for the current
  // directory.
  if (settings.scratchDirectory.empty()) settings.scratchDirectory = ".";
  // make yields at most one subfile for each input, so this is room enough and earlier records
  // need not move while the stream is working.
  spec.subfiles.reserve(inputs.size());
  ArchiveStream stream(spec, put);
  StreamOutcome outcome = StreamOutcome::kOk;
  try {
    // The image has to come before Start, so that the archive lies behind the program.
    put(image.data(), image.size());
    stream.Start();
    outcome = WriteSubfiles(stream, settings, make, written, error);
    // The end is written only when all subfiles went through; otherwise the switch below abandons
    // the output.
    if (outcome == StreamOutcome::kOk) stream.End();
  } catch (const std::invalid_argument& e) {
    return fail(o.output + ": cannot be written with these settings: " + e.what(), kKytmakeRefused);
  } catch (const OutputFailed& f) {
    return fail(o.output + ": write error: " + std::strerror(f.error), kKytmakeRefused);
  } catch (const std::bad_alloc&) {
    return fail(o.output + ": out of memory while the archive was made; nothing was written", kKytmakeInternal);
  }
  switch (outcome) {
    case StreamOutcome::kOk:
      break;
    case StreamOutcome::kNotMade:
      // make has already set both the message and the code that fits it.
      return fail(error, makeCode);
    case StreamOutcome::kWrong:
      return fail(error, kKytmakeInternal);
    case StreamOutcome::kUnreadable:
    case StreamOutcome::kTooLarge:
    case StreamOutcome::kScratch:
      return fail(error, kKytmakeRefused);
  }
  // done falls short of the total if an input was passed over: with 25 inputs and one of them the
  // output itself, it stops at 24 and the line would remain on the screen.
  Progress(progress, inputs.size(), inputs.size());
  // Names extracted as they are cannot meet as 8.3 names do.
  if (o.dosNames) WarnAboutTargets(spec, err);
  // Compares the temporary file with the records gathered in spec while it can still be dropped.
  // An output written in place has no such file to read, so the check is left out.
  if (o.verify && !output.InPlace() && !ArchiveFileReadsBack(output.TemporaryPath(), spec, error))
    return fail(o.output + ": internal error: " + error + "; nothing was written", kKytmakeInternal);
  if (o.recoveryTenths != 0) {
    std::vector<std::uint8_t> record;
    try {
      // The record is computed completely before put appends it, so the file being read does not
      // change meanwhile.
      if (!RecoveryRecordOf(output.TemporaryPath(), o.recoveryTenths, static_cast<unsigned>(pack.threads), record,
                            error))
        return fail(o.output + ": " + error + "; nothing was written", kKytmakeRefused);
      put(record.data(), record.size());
    } catch (const OutputFailed& f) {
      return fail(o.output + ": write error: " + std::strerror(f.error), kKytmakeRefused);
    } catch (const std::bad_alloc&) {
      return fail(o.output + ": out of memory while the recovery record was made; nothing was written",
                  kKytmakeInternal);
    }
  }
  // Failure up to this point leaves through fail; from here on the archive exists under its own
  // name, and what follows only reports.
  if (!output.Commit(o.sfxBinary.has_value(), hostError)) {
    SayError(err, o.output + ": cannot be put in place: " + std::strerror(hostError));
    return kKytmakeRefused;
  }

  // Like tar: what was passed over is told again at the end, and the exit
  // status says that the archive is not the whole tree.
  const int status = collected.passedOver.empty() ? kKytmakeOk : kKytmakeRefused;
  if (status != kKytmakeOk) {
    const std::size_t n = collected.passedOver.size();
    SayError(err, std::to_string(n) + (n == 1 ? " name" : " names") + " could not be stored and " +
                      (n == 1 ? "was" : "were") + " passed over; " + o.output + " holds the rest");
  }
  if (o.list) {
    std::uint64_t size = 0, stored = 0;
    char line[512];
    for (const SubfileSpec& s : spec.subfiles) {
      // dataBits counts bits, so 8000 is listed as 1000 bytes. The listing relies on dataBits and
      // size being set in each written record.
      const std::size_t packedSize = *s.dataBits / 8;
      const std::size_t fileSize = *s.size;
      std::snprintf(line, sizeof line, "%-40s %10zu %10zu %-5s %c\n", ShownPath(s).c_str(), fileSize,
                    packedSize, s.method == format::kMethodLh5 ? "LH5" : "STORE", s.type);
      out << line;
      size += fileSize;
      stored += packedSize;
    }
    std::snprintf(line, sizeof line, "%-40s %10llu %10llu\n",
                  (std::to_string(spec.subfiles.size()) + " subfiles, " + std::string(1, letter) + " format").c_str(),
                  static_cast<unsigned long long>(size), static_cast<unsigned long long>(stored));
    out << line;
    // This can be well above the stored total in the row before, since it also counts headers, the
    // encoding, a program image and a recovery record.
    out << EscapedForMessage(o.output) << ": " << outputBytes << " bytes (compressed on "
        << pack.threads << (pack.threads == 1 ? " thread)\n" : " threads)\n");
  }
  return status;
}

}  // namespace qkyt::tools
