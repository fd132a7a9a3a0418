// The KYT container as both the reader and the writer see it: the
// signature, the format letters and the encodings they declare, the header
// record limits and the format versions the reader takes, the method
// numbers, and the name separators of stored names.
//
// An archive is the signature, one format letter, an escape byte when the
// letter declares one, the table of the bytes that stand for the encoding's
// symbols, and then bit runs. A letter's position k among the 32 letters
// declares the encoding in bits 0-2 (0 text, 1 ascii, 2 binary; higher
// values are refused), an escape byte in bit 3, and CR and LF passed over
// in the table in bit 4.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qkyt::format {

// The signature "QTXGDC", one 16-bit value per character, so that its six
// bytes never stand in a row in a program that holds this table (the scan
// of a self-extracting file starts at the program's first byte).
constexpr std::array<std::uint16_t, 6> kSignature = {0x51, 0x54, 0x58, 0x47, 0x44, 0x43};

constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef";
static_assert(kLetters.size() == 32);
constexpr int kEncodingMask = 7;
constexpr int kEscapeBit = 8;
constexpr int kCrLfBit = 16;

// The encodings, held as their characters ('6', '7', '8') where a handle
// stores them.
enum class Encoding : char {
  kText = '6',    // 91 symbols; two carry 13 bits
  kAscii = '7',   // 128 symbols of 7 bits
  kBinary = '8',  // 256 symbols of 8 bits
};
// The text encoding's natural table maps symbol s to byte s + 33.
constexpr int kTextSymbolBase = 33;

constexpr int SymbolCount(Encoding e) {
  return e == Encoding::kText ? 91 : e == Encoding::kAscii ? 128 : 256;
}

// A letter's position k, or -1 for a byte that is no format letter.
constexpr int LetterPosition(int letter) {
  for (std::size_t k = 0; k < kLetters.size(); ++k)
    if (static_cast<unsigned char>(kLetters[k]) == letter) return static_cast<int>(k);
  return -1;
}
// The encoding a position declares, or none when the reader refuses it.
constexpr std::optional<Encoding> EncodingAt(int k) {
  switch (k & kEncodingMask) {
    case 0: return Encoding::kText;
    case 1: return Encoding::kAscii;
    case 2: return Encoding::kBinary;
    default: return std::nullopt;
  }
}
constexpr char LetterAt(int k) { return kLetters[static_cast<std::size_t>(k)]; }

// Header records: a 16-bit length, then the body, whose last four bytes are
// the CRC-32 of the rest. Length 0 is the end record.
constexpr std::size_t kRecordCrcBytes = 4;
constexpr std::size_t kMinRecord = 5;  // one content byte and the CRC
constexpr std::size_t kMaxRecord = 1024;

// The archive header's format version the reader takes.
constexpr std::uint16_t kFormatVersionMin = 95;
constexpr std::uint16_t kFormatVersionMax = 100;

// The compression methods a subfile header names: its data run is the
// bytes as they are, or an LH5 stream. Other numbers are methods this
// reader does not know.
constexpr std::uint8_t kMethodStore = 0;
constexpr std::uint8_t kMethodLh5 = 1;

// Stored names: directory elements joined by kElementEnd, name and
// extension by kExtensionMark.
constexpr char kElementEnd = 0x1D;
constexpr char kExtensionMark = 0x1C;

}  // namespace qkyt::format
