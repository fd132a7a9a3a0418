// One open KYT archive: the container, its encoding and the bit reader.
//
// An archive is a signature, a format letter (the encoding '6', '7' or '8',
// an optional escape byte, CR/LF passing), the table of bytes that serve as
// symbols, and then bit runs: header records and subfile data. Every run
// starts on a fresh symbol group; bits left in the last group of a run are
// discarded. ReadBits delivers 1..16 bits of the current run or -1.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/format.h"
#include "archive/status.h"
#include "fileio/stream.h"

namespace qkyt {

// A counted byte list; an empty list in a record is held as no list at all.
struct ByteList {
  std::vector<std::uint8_t> bytes;
};

// 512 entries: 0..255 for a byte read normally, 256 + b for a byte read just
// after the escape byte. -1: not a symbol; 0..N-1: that symbol; 256 or more
// (first half only): the escape byte.
using TranslationTable = std::array<std::int16_t, 512>;

struct BitSource;
using ReadBitsOp = int (*)(BitSource& source, int count);

struct BitSource {
  std::uint32_t accumulator = 0;   // undelivered bits in the low `held` bits
  std::uint32_t budget = 0;        // bits still to deliver in this run
  TranslationTable* table = nullptr;  // owned by the handle
  Stream* input = nullptr;         // owned by the handle
  std::uint16_t held = 0;          // never more than 28
  ReadBitsOp readBits = nullptr;   // the decoder of the archive's encoding
};

struct SubfileName {
  std::string device;
  std::string auxName;
  std::string directory;  // elements separated by 0x1D
  std::string fileName;   // name and extension separated by 0x1C
  std::uint8_t rooted = 0;
};

// Bytes of the archive passed over after a subfile header failed its
// check: byte offsets in the archive's file, from the first byte where the
// header was expected to the byte before the next header that passed (or
// the end of the file). The name stored in the damaged header, when its
// record still reads as a subfile header (its CRC failing), is a guess.
struct LostRange {
  std::int64_t from = 0;
  std::int64_t to = 0;  // one past the last byte passed over
  std::unique_ptr<SubfileName> probableName;
};

struct ArchiveHandle;

// The console pages of a subfile being viewed, made by the layer that views
// it. Letting go of it shows what is left of its page.
struct SubfileViewer {
  virtual ~SubfileViewer() = default;
};

// The current subfile: its header, and once opened the target of its bytes
// (an output stream, or a viewer). An entry let go of while its output is
// still open (the run ended before the subfile was closed) removes the file
// it was writing: what was written is not the whole subfile.
struct SubfileEntry {
  SubfileEntry() = default;
  SubfileEntry(const SubfileEntry&) = delete;
  SubfileEntry& operator=(const SubfileEntry&) = delete;
  ~SubfileEntry();

  std::unique_ptr<SubfileName> name;
  std::uint8_t method = 0;
  char type = 0;
  std::uint32_t dataBits = 0;
  std::uint32_t size = 0;
  std::uint32_t crc = 0;
  // Set by the expansion of an opened subfile: what reached its output is
  // the subfile (every declared byte, the CRC-32 matching). The close
  // decides Keep or DELETE, or warns, by it.
  bool intact = false;
  std::uint32_t time = 0;
  std::uint16_t maxLine = 0;
  std::unique_ptr<ByteList> extra;
  std::optional<std::uint16_t> permissions;  // the host mode bits, when stored
  bool hardLink = false;  // the hard-link tag follows them: a further name of an earlier subfile
  bool furtherNames = false;  // the further-names tag follows them: later hard links may name it
  BitSource* source = nullptr;     // the bits of the owning handle
  StreamPtr output;                // expansion target, none until opened
  std::unique_ptr<SubfileViewer> viewer;  // the target of a viewed subfile
  ArchiveHandle* archive = nullptr;  // the owner (not owned)
};

// A handle is read from once it is open; the value is the stored mode letter.
enum class HandleMode : char { kClosed = 0, kRead = 'R' };

struct ArchiveHandle {
  std::uint32_t created = 0;
  std::unique_ptr<ByteList> excludeChars;
  // The subfile whose header was read last; none after the end record.
  std::unique_ptr<SubfileEntry> current;
  std::uint16_t lineLength = 0;
  bool atEnd = false;
  bool longNameMark = false;  // the header says its names are host names
  std::uint16_t version = 100;
  std::uint16_t formatVersion = 100;
  std::string fileName;
  std::string osName;
  std::string osVersion;
  format::Encoding format{};  // set when the archive is located
  HandleMode mode = HandleMode::kClosed;
  BitSource bits;
  // The offset of the end record's first symbol in the archive's file,
  // once it has been read (-1 before).
  std::int64_t endRecordAt = -1;
  // Passed over before the first subfile, whose expected header failed.
  std::optional<LostRange> lostBeforeFirst;
  // Owned resources behind bits.table and bits.input.
  std::unique_ptr<TranslationTable> tableStorage;
  StreamPtr inputStorage;
};

// Opens the archive in the named file (default extension "KYT", unless
// nameAsGiven: then the name is opened exactly as it stands), finds its
// signature, reads its table, archive header and first subfile header, and
// shows its information block. kKopenOk on success. The reader opens for
// reading only: any mode but HandleMode::kRead is kKopenArgumentError.
// A file that is there under the name (as given, else with the default
// extension) but cannot be read (a directory, no permission, no plain
// file) is kKopenNotFound too; unreadable (when given) then tells its name
// and the host's reason, which the caller shows in place of that status.
struct UnreadableArchive {
  std::string name;
  std::string reason;  // empty: the file is simply missing
};
Status Kopen(ArchiveHandle*& out, const std::string& name, HandleMode mode, bool nameAsGiven = false,
             UnreadableArchive* unreadable = nullptr);
// "KYT file 'NAME' cannot be opened: REASON", the name as host text.
void ShowUnreadableArchive(const UnreadableArchive& unreadable);
// True when the archive Kopen would open under these arguments opens and
// its header carries the long-name mark; shows nothing.
bool CarriesLongNameMark(const std::string& name, bool nameAsGiven = false);
// True when the named file holds an archive signature anywhere: a program
// image followed by an archive, or an archive file of its own.
bool HoldsSignature(const std::string& name);
// Releases the handle and all it owns: kKcloseOk, or kKcloseInvalidHandle
// for no handle.
Status Kclose(ArchiveHandle* handle);

ArchiveHandle* NewArchiveHandle();
void FreeArchiveHandle(ArchiveHandle* handle);
void FreeByteList(std::unique_ptr<ByteList>& list);
Status LocateArchive(ArchiveHandle& handle);

// Whether every byte of the table's first half is a symbol of its own:
// no escape byte and nothing passed over, so that a run of n bytes' worth
// of bits lies in exactly n bytes of the file.
bool EveryByteASymbol(const TranslationTable& table);

// The next symbol number, or -1 at the end of the input.
int NextSymbol(BitSource& source);
// The next count (1..16) bits of the current run, or -1 when count exceeds
// the budget (nothing consumed) or the input ends.
inline int ReadBits(BitSource& source, int count) { return source.readBits(source, count); }
// Up to n bytes of the current run into out, each as ReadBits(source, 8)
// would give it; the count delivered, fewer only when such a read fails.
// Whole buffers at a time where the encoding allows.
std::size_t ReadRunBytes(BitSource& source, std::uint8_t* out, std::size_t n);
// The decoder LocateArchive installs for an encoding, or none for a value
// that names no encoding.
ReadBitsOp BitDecoder(format::Encoding encoding);

}  // namespace qkyt
