// Status words: the outcome of every archive, subfile and command routine.
//
// A Status is 16 bits: bit 15 marks a failure, bits 8-14 name the routine,
// bits 0-7 are the code within that routine. Plain success of routine r is
// r << 8. A word with bit 15 clear and a nonzero code is a condition, not a
// failure (0x0401: no further subfile).
#pragma once

#include <cstdint>
#include <string>

namespace qkyt {

using Status = std::uint16_t;

constexpr Status kErrorBit = 0x8000;

constexpr bool IsError(Status s) { return (s & kErrorBit) != 0; }

// The routines, by their numbers in bits 8-14.
enum class Routine : unsigned {
  kKopen = 0x00,
  kKclose = 0x01,
  kSFopen = 0x04,
  kSFclose = 0x05,
  kSFskip = 0x06,
  kSFend = 0x07,
  kGetCmds = 0x08,
  kAddFile = 0x0A,
  kExcFile = 0x0B,
  kNone = 0x7F,  // words of no routine: the program's own ends
};

constexpr Status MakeStatus(Routine routine, unsigned code, bool error) {
  return static_cast<Status>((error ? kErrorBit : 0) | ((static_cast<unsigned>(routine) & 0x7F) << 8) |
                             (code & 0xFF));
}
constexpr Status Ok(Routine routine) { return MakeStatus(routine, 0, false); }
constexpr Status Fail(Routine routine, unsigned code) { return MakeStatus(routine, code, true); }

// Neither a failure nor a condition: plain success of some routine.
constexpr bool IsPlainSuccess(Status s) { return (s & (kErrorBit | 0xFF)) == 0; }

// The words the program uses, each with its text (StatusText shows it).
// Kopen
constexpr Status kKopenOk = Ok(Routine::kKopen);                               // OK
constexpr Status kKopenArgumentError = Fail(Routine::kKopen, 0x02);            // Argument error
constexpr Status kKopenNotFound = Fail(Routine::kKopen, 0x03);                 // KYT file not found
constexpr Status kKopenNoMemory = Fail(Routine::kKopen, 0x04);                 // Insufficient memory
constexpr Status kKopenBadHeader = Fail(Routine::kKopen, 0x06);                // Bad KYT header
constexpr Status kKopenIncompatibleVersion = Fail(Routine::kKopen, 0x0A);      // Incompatible KYT file version
constexpr Status kKopenEmpty = Fail(Routine::kKopen, 0x0B);                    // Self-Extracting Archive is empty
constexpr Status kKopenInvalidFormat = Fail(Routine::kKopen, 0x0C);            // Invalid KYT format
constexpr Status kKopenNoSubfile = Fail(Routine::kKopen, 0x0D);                // No subfile found on input
constexpr Status kKopenTableOverlap = Fail(Routine::kKopen, 0x0E);             // Translation table overlap
// Kclose
constexpr Status kKcloseOk = Ok(Routine::kKclose);                             // OK
constexpr Status kKcloseInvalidHandle = Fail(Routine::kKclose, 0x02);          // Invalid KYT handle
// SFopen
constexpr Status kSFopenOk = Ok(Routine::kSFopen);                             // OK
constexpr Status kSFopenEnd = MakeStatus(Routine::kSFopen, 0x01, false);       // end of file
constexpr Status kSFopenAlreadyOpen = Fail(Routine::kSFopen, 0x02);            // subfile already open
constexpr Status kSFopenNoMemory = Fail(Routine::kSFopen, 0x03);               // insufficient memory
constexpr Status kSFopenCreateError = Fail(Routine::kSFopen, 0x05);            // error creating work file
constexpr Status kSFopenBadHeader = Fail(Routine::kSFopen, 0x06);              // invalid subfile header
constexpr Status kSFopenPrinterError = Fail(Routine::kSFopen, 0x09);           // error opening printer
constexpr Status kSFopenBadRedirection = Fail(Routine::kSFopen, 0x0A);         // illegal redirection
constexpr Status kSFopenNameError = Fail(Routine::kSFopen, 0x0B);              // error rebuilding file name
constexpr Status kSFopenDeclined = MakeStatus(Routine::kSFopen, 0x0C, false);  // user cancelled expansion
constexpr Status kSFopenAccessError = Fail(Routine::kSFopen, 0x0D);            // file could not be accessed
// SFclose
constexpr Status kSFcloseOk = Ok(Routine::kSFclose);                           // OK
constexpr Status kSFcloseIoError = Fail(Routine::kSFclose, 0x01);              // I/O error
// SFskip
constexpr Status kSFskipOk = Ok(Routine::kSFskip);                             // OK
constexpr Status kSFskipUpdateFile = Fail(Routine::kSFskip, 0x01);             // attempt to skip an update file
// SFend
constexpr Status kSFendOk = Ok(Routine::kSFend);                               // OK
constexpr Status kSFendSeekError = Fail(Routine::kSFend, 0x01);                // seek error
constexpr Status kSFendIoError = Fail(Routine::kSFend, 0x02);                  // I/O error
// GetCmds
constexpr Status kGetCmdsOk = Ok(Routine::kGetCmds);                           // command parsing failure (code 0's text)
constexpr Status kGetCmdsFailed = Fail(Routine::kGetCmds, 0x01);               // ERR from GetCmds, Code=1
// AddFile, ExcFile
constexpr Status kAddFileOk = Ok(Routine::kAddFile);                           // OK
constexpr Status kAddFileBadMode = Fail(Routine::kAddFile, 0x01);              // invalid file type
constexpr Status kAddFileNoIndex = Fail(Routine::kAddFile, 0x02);              // can't open IndexFile
constexpr Status kAddFileNoMemory = Fail(Routine::kAddFile, 0x04);             // insufficient memory
constexpr Status kExcFileOk = Ok(Routine::kExcFile);                           // OK
constexpr Status kExcFileBadMode = Fail(Routine::kExcFile, 0x01);              // invalid file type
constexpr Status kExcFileNoMemory = Fail(Routine::kExcFile, 0x04);             // insufficient memory
// The program's own ends, whose low bytes are exit codes.
constexpr Status kBadTable = Fail(Routine::kNone, 0xFD);                       // damaged LH5 data: exit code 253
constexpr Status kCommandLineFailed = Fail(Routine::kNone, 0xFF);              // the command line failed: exit code 255

// The one-line message for any 16-bit value, at most 50 characters, e.g.
// " (0006) Bad KYT header" or " (0801) ERR from GetCmds, Code=1".
std::string StatusText(Status s);
// StatusText followed by the host's reason when the failure noted last
// (NoteHostFailure) is this status and the host gave one, e.g.
// " (0405) error creating work file: Permission denied"; the note is
// used up.
std::string StatusTextWithReason(Status s);

}  // namespace qkyt
