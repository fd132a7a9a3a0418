#include "kytmake/kytmake.h"

#include <cerrno>
#include <cstdio>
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
#include "archive/format.h"

namespace qkyt::tools {

namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;
using format::kCrLfBit;
using format::kEscapeBit;
constexpr std::size_t kProgressMinFiles = 20;
constexpr std::uintmax_t kProgressMinBytes = 4u << 20;
constexpr std::size_t kBatchBytes = std::size_t{64} << 20;

std::string Quoted(std::uint8_t b) {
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

// An output that could not be finished is no archive: a regular file is
// removed (a device such as /dev/null is left alone).
void RemoveIncomplete(const std::string& path) {
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(path, ec))) fs::remove(path, ec);
}

// The image and the archive behind it; false with the path and the host's
// reason, the incomplete output removed.
bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& a,
                    const std::vector<std::uint8_t>& b, std::string& error) {
  int hostError = 0;
  switch (platform::WriteHostFile(path, {{a.data(), a.size()}, {b.data(), b.size()}}, hostError)) {
    case platform::HostWrite::kWritten:
      return true;
    case platform::HostWrite::kNotCreated:
      error = path + ": cannot be created: " + std::strerror(hostError);
      return false;
    case platform::HostWrite::kFailed:
      break;
  }
  error = path + ": write error: " + std::strerror(hostError);
  RemoveIncomplete(path);
  return false;
}

// What qkyt makes of the stored names when it extracts with its defaults:
// 8.3 paths of at most kDosPathLimit characters, which two files had better not share.
void WarnAboutTargets(const ArchiveSpec& spec, std::ostream& err) {
  std::map<std::string, std::string> targets;
  for (const SubfileSpec& s : spec.subfiles) {
    SubfileName name;
    for (std::size_t i = 0; i < s.directory.size(); ++i) name.directory += (i ? "\x1D" : "") + s.directory[i];
    name.fileName = s.fileName;
    const std::string stored = ShownPath(s);
    const std::optional<std::string> target = DosOutputPath(name, false, "");
    if (!target) {
      SayWarning(err, stored + ": qkyt cannot extract it, its 8.3 path is longer than " +
                          std::to_string(kDosPathLimit) + " characters");
    } else if (auto [it, fresh] = targets.emplace(*target, stored); !fresh) {
      SayWarning(err, stored + " and " + it->second + " both extract as " + *target +
                          " (qkyt asks before replacing a file)");
    }
  }
}

void Progress(bool on, std::size_t done, std::size_t total) {
  if (!on) return;
  std::fprintf(stderr, "\rkytmake: %zu of %zu files", done, total);
  if (done == total) std::fprintf(stderr, "\r%*s\r", 40, "");
  std::fflush(stderr);
}

}  // namespace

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
    k = base | (o.escape ? kEscapeBit : 0) | (o.lineLength != 0 ? kCrLfBit : 0);
  } else if (e.size() == 1) {
    k = LetterPosition(e[0]);
    if (k < 0 || (k & 7) > 2) {
      error = "'" + e + "' is not a format letter the reader takes (A B C I J K Q R Y Z a)";
      return 0;
    }
    if ((k & kCrLfBit) && !(k & kEscapeBit) && (k & 7) == 2) {
      error = "format letter " + e + " cannot be written: its table passes over CR and LF and has no escape "
              "byte, so 254 bytes would have to define 256 symbols";
      return 0;
    }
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
    for (std::uint8_t x : o.excludeChars) {
      if (x == *o.escape) {
        error = "the escape byte " + Quoted(*o.escape) + " cannot also be excluded";
        return 0;
      }
    }
    if ((*o.escape == kCr || *o.escape == kLf) && (o.lineLength != 0 || (k & kCrLfBit))) {
      error = "CR and LF cannot be the escape byte when lines are broken";
      return 0;
    }
  }
  return format::LetterAt(k);
}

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
  for (const std::string& w : collected.passedOver) SayWarning(err, w);

  // The output itself is never packed into it (a tree that holds it).
  std::error_code ec;
  const fs::path outputPath = fs::weakly_canonical(o.output, ec);
  std::map<std::string, std::string> streams(o.lh5Streams.begin(), o.lh5Streams.end());

  ArchiveSpec spec;
  spec.letter = letter;
  spec.escape = o.escape;
  spec.lineLength = o.lineLength;
  spec.version = o.version;
  spec.formatVersion = o.formatVersion;
  spec.created = o.created ? *o.created : static_cast<std::uint32_t>(std::time(nullptr));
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

  std::uintmax_t totalBytes = 0;
  for (const InputFile& f : inputs) totalBytes += fs::file_size(f.hostPath, ec);
  const bool progress = platform::StandardErrorIsTerminal() &&
                        (inputs.size() >= kProgressMinFiles || totalBytes >= kProgressMinBytes);
  PackSettings pack;
  pack.level = o.level;
  pack.threads = o.threads > 0 ? o.threads : static_cast<int>(platform::UsableProcessors());
  pack.verify = o.verify;
  std::map<std::string, std::string> seen;
  std::vector<std::string> sources;  // the host path of each subfile
  // Files are read and compressed in batches of about kBatchBytes, so that
  // the uncompressed input held at once stays bounded.
  std::vector<PackItem> batch;
  std::size_t batchBytes = 0, packedFiles = 0;
  spec.subfiles.reserve(inputs.size());
  auto packBatch = [&]() {
    const std::size_t before = packedFiles;
    const PackOutcome outcome =
        PackFiles(batch, pack, [&](std::size_t n) { Progress(progress, before + n, inputs.size()); }, error);
    packedFiles += batch.size();
    batch.clear();
    batchBytes = 0;
    return outcome == PackOutcome::kOk                                           ? kKytmakeOk
           : outcome == PackOutcome::kUnreadable || outcome == PackOutcome::kTooLarge ? kKytmakeRefused
                                                                                    : kKytmakeInternal;
  };
  for (const InputFile& f : inputs) {
    std::error_code e2;
    if (!outputPath.empty() && fs::weakly_canonical(f.hostPath, e2) == outputPath) {
      // An earlier archive inside a packed tree is passed over; a file named
      // on the command line would be overwritten without being stored.
      if (!f.named) continue;
      Progress(progress, inputs.size(), inputs.size());
      SayError(err, f.given + ": is the file being written and cannot also be stored");
      return kKytmakeRefused;
    }
    std::optional<std::string> packed;
    if (auto it = streams.find(f.given); it != streams.end()) {
      packed = it->second;
      streams.erase(it);
    }
    SubfileSpec s;
    std::string warning;
    // Files to compress are read piece by piece as they are compressed.
    bool later = false;
    if (!MakeSubfile(f, packed, s, error, warning, o.store ? nullptr : &later)) {
      Progress(progress, inputs.size(), inputs.size());
      SayError(err, error);
      return kKytmakeRefused;
    }
    if (!warning.empty()) SayWarning(err, warning);
    const std::string name = ShownPath(s);
    if (auto [it, fresh] = seen.emplace(name, f.hostPath); !fresh) {
      Progress(progress, inputs.size(), inputs.size());
      SayError(err, f.hostPath + ": stored a second time as " + name + " (first from " + it->second + ")");
      return kKytmakeRefused;
    }
    spec.subfiles.push_back(std::move(s));
    sources.push_back(f.hostPath);
    SubfileSpec& added = spec.subfiles.back();
    if (later) {
      batchBytes += *added.size;
      batch.push_back({&added, f.hostPath, f.hostPath, *added.size});
    } else if (!o.store && !added.packed && !added.data.empty()) {
      batchBytes += added.data.size();
      batch.push_back({&added, f.hostPath, {}, 0});
    } else {
      ++packedFiles;
      Progress(progress, packedFiles, inputs.size());
    }
    if (batchBytes >= kBatchBytes) {
      if (const int code = packBatch(); code != kKytmakeOk) {
        Progress(progress, inputs.size(), inputs.size());
        SayError(err, error);
        return code;
      }
    }
  }
  if (const int code = packBatch(); code != kKytmakeOk) {
    Progress(progress, inputs.size(), inputs.size());
    SayError(err, error);
    return code;
  }
  Progress(progress, inputs.size(), inputs.size());
  for (std::size_t i = 0; i < spec.subfiles.size(); ++i) {
    if (auto problem = StoredSizeProblem(spec.subfiles[i], sources[i])) {
      SayError(err, *problem);
      return kKytmakeRefused;
    }
  }
  // Names extracted as they are cannot meet as 8.3 names do.
  if (o.dosNames) WarnAboutTargets(spec, err);

  std::vector<std::uint8_t> archive;
  try {
    if (o.shuffleSeed) spec.table = ShuffledTable(spec, *o.shuffleSeed);
    archive = WriteArchive(spec);
  } catch (const std::invalid_argument& e) {
    SayError(err, o.output + ": cannot be written with these settings: " + e.what());
    return kKytmakeRefused;
  }

  std::vector<std::uint8_t> image;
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
  if (o.verify) {
    if (!ArchiveReadsBack(image, archive, spec, error)) {
      SayError(err, o.output + ": internal error: " + error + "; nothing was written");
      return kKytmakeInternal;
    }
  }
  if (o.recoveryTenths != 0) AppendRecoveryRecord(image, archive, o.recoveryTenths, static_cast<unsigned>(pack.threads));
  if (!WriteFileBytes(o.output, image, archive, error)) {
    SayError(err, error);
    return kKytmakeRefused;
  }
  int hostError = 0;
  if (o.sfxBinary && !platform::MakeHostFileExecutable(o.output, hostError)) {
    SayError(err, o.output + ": cannot be made executable: " + std::strerror(hostError));
    RemoveIncomplete(o.output);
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
      const std::size_t packedSize = s.packed ? s.packed->size() : s.data.size();
      const std::size_t fileSize = s.size ? *s.size : s.data.size();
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
    out << EscapedForMessage(o.output) << ": " << (image.size() + archive.size()) << " bytes (compressed on "
        << pack.threads << (pack.threads == 1 ? " thread)\n" : " threads)\n");
  }
  return status;
}

}  // namespace qkyt::tools
