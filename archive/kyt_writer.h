// The archive writer: builds KYT archives in memory or as a stream of bytes
// handed on as they are made, for the kytmake tool and as the test fixture
// factory. Every field of the container and the
// header records can be chosen, and the damage hooks make broken archives
// on purpose (bad CRCs, wrong lengths, duplicate table entries, truncation).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/format.h"

namespace qkyt::tools {

// One symbol definition of the table: a byte, or the escape byte followed
// by a byte.
struct SymbolDef {
  bool escaped = false;
  std::uint8_t byte = 0;
};

struct SubfileSpec {
  std::string device;                  // "" or a drive letter ("C")
  std::string auxName;
  std::vector<std::string> directory;  // path elements, stored joined by 0x1D
  std::string fileName;                // stored as given: use StoredName() for name + 0x1C + ext
  bool rooted = false;
  std::uint8_t method = format::kMethodStore;  // kMethodStore, kMethodLh5, others as given
  char type = '8';
  std::vector<std::uint8_t> data;      // the expanded bytes
  // Method 1: the ready LH5 stream to store; none lets the writer compress
  // `data` with its own LH5 encoder.
  std::optional<std::vector<std::uint8_t>> packed;
  std::uint32_t time = 0;
  std::uint16_t maxLine = 0;
  std::vector<std::uint8_t> extra;
  std::vector<std::uint8_t> trailing{0, 0, 0, 0};  // ignored bytes before the CRC
  // Overrides of the computed header fields (for damaged archives).
  std::optional<std::uint32_t> crc;
  std::optional<std::uint32_t> size;
  std::optional<std::uint32_t> dataBits;
};

struct ArchiveSpec {
  char letter = 'C';                   // one of the 32 letters (any byte, to test refusal)
  std::optional<std::uint8_t> escape;  // required by letters with bit 3 of their position
  // The symbol table, N entries; empty: the natural table of the encoding
  // (symbol s is byte s, or s + 33 for the text encoding) with every symbol
  // whose natural byte is the escape byte or in excludeChars defined through
  // the escape byte. CR and LF, where they are passed over, go through the
  // escape byte too, or without one take bytes no other symbol uses.
  std::vector<SymbolDef> table;
  std::uint16_t lineLength = 0;        // break the symbol stream into lines of this many symbols
  // Write every escape pair as escape, CR, LF, byte: in the table when the
  // letter passes over CR/LF there, in the symbol stream when lineLength is set.
  bool splitEscapePairs = false;
  std::uint16_t version = 100;
  std::uint16_t formatVersion = 100;
  std::uint32_t created = 0;
  std::string osName = "MS-DOS";
  std::string osVersion = "6.22";
  std::vector<std::uint8_t> excludeChars;
  // Bytes after the exclude list, which readers pass over; LongNameMark()
  // asks the reader to extract the stored names as they are.
  std::vector<std::uint8_t> headerTrailing;
  std::vector<SubfileSpec> subfiles;
  bool endRecord = true;

  // Damage hooks: called with each record's contents (before the CRC is
  // appended) and with the finished record body (contents + CRC) so tests
  // can change lengths, CRCs or bytes. index: 0 archive header, 1.. subfiles.
  std::function<void(int index, std::vector<std::uint8_t>& contents)> editContents;
  std::function<void(int index, std::vector<std::uint8_t>& body)> editBody;
  // Called with the whole header run (length field + body) before it is
  // turned into symbols; index as above, the end record is index -1.
  std::function<void(int index, std::vector<std::uint8_t>& run)> editRun;
  // Extra bytes inserted between the symbol table and the symbol stream.
  std::vector<std::uint8_t> afterTable;
};

// The encoding of a letter: '6', '7', '8', or 0 for a refused letter.
char EncodingOf(char letter);
// The 32 format letters in order (format::kLetters).
inline constexpr const char* kFormatLetters = format::kLetters.data();
// A letter's position k among the 32 letters, or -1.
int LetterPosition(char letter);

// The lengths of the header records the writer makes (contents and CRC),
// which the reader takes up to format::kMaxRecord bytes.
std::size_t ArchiveHeaderRecordLength(const ArchiveSpec& spec);
std::size_t SubfileHeaderRecordLength(const SubfileSpec& spec);

// The stored form of a name with an extension: name, 0x1C, extension.
std::string StoredName(const std::string& name, const std::string& extension);
// A subfile's stored path as a person reads it: its directories and file
// name joined by '/', the name/extension separator shown as '.'.
std::string ShownPath(const SubfileSpec& s);

// The archive header's bytes that mark stored names as host names.
std::vector<std::uint8_t> LongNameMark();
// A subfile header's trailing bytes that carry the host permission bits.
std::vector<std::uint8_t> PermissionBytes(std::uint16_t mode);

// The natural table (see ArchiveSpec::table), and one whose plain
// definitions are shuffled among their symbols.
std::vector<SymbolDef> NaturalTable(const ArchiveSpec& spec);
std::vector<SymbolDef> ShuffledTable(const ArchiveSpec& spec, std::uint32_t seed);

// How far the reader's signature scan gets through these bytes (a byte that
// breaks a match is not tried as a new start): 6 when it finds a signature
// in them, otherwise the signature bytes matched at their end. An image put
// in front of an archive must give 0, or the reader misses the archive.
int SignatureScan(const std::vector<std::uint8_t>& bytes);

// The whole archive: signature, letter, escape, table, records and data.
std::vector<std::uint8_t> WriteArchive(const ArchiveSpec& spec);

// The same archive made one subfile at a time, its bytes handed to `out` as
// they are made (in parts of about kStreamPartBytes), so that neither the
// archive nor a subfile's data need be held whole: WriteArchive(spec) gives
// the bytes of Start(), Add() for each of spec.subfiles, and End(). The
// spec's subfiles are not used; throws std::invalid_argument as
// WriteArchive does.
class ArchiveStream {
 public:
  static constexpr std::size_t kStreamPartBytes = std::size_t{1} << 20;
  using Out = std::function<void(const std::uint8_t* bytes, std::size_t count)>;
  ArchiveStream(const ArchiveSpec& spec, Out out);
  ~ArchiveStream();
  ArchiveStream(const ArchiveStream&) = delete;
  ArchiveStream& operator=(const ArchiveStream&) = delete;

  // The signature, letter, escape byte, table and archive header.
  void Start();
  // A subfile whose data (or ready stream) it holds.
  void Add(const SubfileSpec& subfile);
  // A subfile whose data run follows in parts: its header, with size, crc
  // and dataBits given (its data and packed are not used) ...
  void AddHeader(const SubfileSpec& subfile);
  // ... then the run's bits in order, any number of them at a time (from
  // the top bit of bytes[0]), until the header's dataBits are given ...
  void AddBits(const std::uint8_t* bytes, std::uint64_t bitCount);
  // ... and the run closed.
  void EndData();
  // The end record and the last line end; flushes what is left.
  void End();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qkyt::tools
