/*
 * Checks the status words from both ends: the 16-bit layout as IsError and IsPlainSuccess read it,
 * and the exact lines built by StatusText and StatusTextWithReason. Two tables pair raw and named
 * words with their lines, and two sweeps over the number range check rules that samples cannot
 * prove. The noted host failure is state that outlives a call, so the test of the host's reason
 * depends on the order of its steps.
 */
#include "archive/status.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "runstate/settings.h"

namespace qkyt {
namespace {

struct StatusCase {
  Status status;
  // Compared against a std::string, so the characters count and not the pointer.
  const char* text;
};

// The host's reason goes with the status it was noted for, once; a status
// the host gave no reason for, or another status, shows its text alone.
TEST(StatusText, TheHostReasonFollowsItsOwnStatusOnce) {
  NoteHostFailure(kSFopenCreateError, ENOSPC);
  // The note is for another status, so no reason is added. The call discards the note all the
  // same, which is why the next step notes a failure again.
  EXPECT_EQ(StatusTextWithReason(kSFcloseIoError), " (0501) I/O error");
  NoteHostFailure(kSFopenCreateError, EACCES);
  EXPECT_EQ(StatusTextWithReason(kSFopenCreateError), " (0405) error creating work file: Permission denied");
  // The same word a second time: the call before has used up the note, so only the plain text is
  // left.
  EXPECT_EQ(StatusTextWithReason(kSFopenCreateError), " (0405) error creating work file");
  // The status matches here, but only an error number above 0 adds a reason.
  NoteHostFailure(kSFcloseIoError, -1);  // a failure without a host error number
  EXPECT_EQ(StatusTextWithReason(kSFcloseIoError), " (0501) I/O error");
}

TEST(StatusText, EveryForm) {
  // The edges matter most. Kopen has texts for codes 0 to 14, so 0x800E is its last text and
  // 0x800F the first generic line. Rows exist for routines 0 to 12, so 0x8D05 is the first word
  // shown by routine number. The hex digits leave out bit 15, hence 0xFFFF shows as 7fff.
  const StatusCase cases[] = {
      {0x0000, " (0000) OK"},
      {0x0100, " (0100) OK"},
      {0x8006, " (0006) Bad KYT header"},
      {0x0401, " (0401) end of file"},
      {0x800E, " (000e) Translation table overlap"},
      {0x800F, " (000f) ERR from Kopen, Code=15"},
      {0x8801, " (0801) ERR from GetCmds, Code=1"},
      {0x8800, " (0800) command parsing failure"},
      {0x0800, " (0800) command parsing failure"},
      {0x0C04, " (0c04) MSG from SFio, Code=4"},
      {0x0C00, " (0c00) read attempt on write-only subfile"},
      {0x840D, " (040d) file could not be accessed"},
      {0x040C, " (040c) user cancelled expansion"},
      {0x840E, " (040e) ERR from SFopen, Code=14"},
      {0x0AFF, " (0aff) MSG from AddFile, Code=255"},
      {0x8B02, " (0b02) can't open IndexFile"},
      {0x8A03, " (0a03) I/O error reading IndeXfile"},
      {0x0901, " (0901) attempt to copy write-only subfile"},
      {0x8D05, " (0d05) ERR: Routine 13, Code 5"},
      {0x0D05, " (0d05) MSG: Routine 13, Code 5"},
      {0xFFFF, " (7fff) ERR: Routine 127, Code 255"},
      {0x8000 | 0x0300 | 6, " (0306) I/O error"},
      {0x0701, " (0701) seek error"},
      {0x0601, " (0601) attempt to skip an update file"},
  };
  for (const StatusCase& c : cases) {
    // The trace prints the word in decimal: 0x8006 appears as 32774.
    SCOPED_TRACE(c.status);
    EXPECT_EQ(StatusText(c.status), c.text);
  }
}

// Each named word reads as the text beside its name in the catalogue.
TEST(StatusText, NamedWords) {
  // A changed code or a reordered text in the routine table shows up here. GetCmds has a single
  // text, at code 0, so even its success word reads as a failure and code 1 falls to the generic
  // form.
  const StatusCase cases[] = {
      {kKopenOk, " (0000) OK"},
      {kKopenArgumentError, " (0002) Argument error"},
      {kKopenNotFound, " (0003) KYT file not found"},
      {kKopenNoMemory, " (0004) Insufficient memory"},
      {kKopenBadHeader, " (0006) Bad KYT header"},
      {kKopenIncompatibleVersion, " (000a) Incompatible KYT file version"},
      {kKopenEmpty, " (000b) Self-Extracting Archive is empty"},
      {kKopenInvalidFormat, " (000c) Invalid KYT format"},
      {kKopenNoSubfile, " (000d) No subfile found on input"},
      {kKopenTableOverlap, " (000e) Translation table overlap"},
      {kKcloseOk, " (0100) OK"},
      {kKcloseInvalidHandle, " (0102) Invalid KYT handle"},
      {kSFopenOk, " (0400) OK"},
      {kSFopenEnd, " (0401) end of file"},
      {kSFopenAlreadyOpen, " (0402) subfile already open"},
      {kSFopenNoMemory, " (0403) insufficient memory"},
      {kSFopenCreateError, " (0405) error creating work file"},
      {kSFopenBadHeader, " (0406) invalid subfile header"},
      {kSFopenPrinterError, " (0409) error opening printer"},
      {kSFopenBadRedirection, " (040a) illegal redirection"},
      {kSFopenNameError, " (040b) error rebuilding file name"},
      {kSFopenDeclined, " (040c) user cancelled expansion"},
      {kSFopenAccessError, " (040d) file could not be accessed"},
      {kSFcloseOk, " (0500) OK"},
      {kSFcloseIoError, " (0501) I/O error"},
      {kSFskipOk, " (0600) OK"},
      {kSFskipUpdateFile, " (0601) attempt to skip an update file"},
      {kSFendOk, " (0700) OK"},
      {kSFendSeekError, " (0701) seek error"},
      {kSFendIoError, " (0702) I/O error"},
      {kGetCmdsOk, " (0800) command parsing failure"},
      {kGetCmdsFailed, " (0801) ERR from GetCmds, Code=1"},
      {kAddFileOk, " (0a00) OK"},
      {kAddFileBadMode, " (0a01) invalid file type"},
      {kAddFileNoIndex, " (0a02) can't open IndexFile"},
      {kAddFileNoMemory, " (0a04) insufficient memory"},
      {kExcFileOk, " (0b00) OK"},
      {kExcFileBadMode, " (0b01) invalid file type"},
      {kExcFileNoMemory, " (0b04) insufficient memory"},
      {kBadTable, " (7ffd) ERR: Routine 127, Code 253"},
      {kCommandLineFailed, " (7fff) ERR: Routine 127, Code 255"},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StatusText(c.status), c.text);
  }
  // The failures carry the error bit, the conditions and successes do not.
  EXPECT_TRUE(IsError(kSFopenNameError));
  EXPECT_FALSE(IsError(kSFopenDeclined));
  EXPECT_FALSE(IsError(kSFopenEnd));
}

// The run loop treats anything but plain success of SFopen as "do not expand".
TEST(IsPlainSuccess, OnlyTheSuccessWordsOfRoutines) {
  EXPECT_TRUE(IsPlainSuccess(kSFopenOk));
  EXPECT_TRUE(IsPlainSuccess(kKcloseOk));
  // 0x040C has no error bit, but its nonzero code is enough to rule it out.
  EXPECT_FALSE(IsPlainSuccess(kSFopenDeclined));
  EXPECT_FALSE(IsPlainSuccess(kSFopenEnd));
  EXPECT_FALSE(IsPlainSuccess(kSFopenNameError));
  // 0x8400 has code 0, so the error bit alone must rule it out.
  EXPECT_FALSE(IsPlainSuccess(Fail(Routine::kSFopen, 0)));
}

TEST(StatusText, NoLineIsLongerThanFifty) {
  // The counter is wider than a Status: a 16-bit one would wrap from 0xFFFF to 0 and the loop
  // would not end.
  for (unsigned s = 0; s <= 0xFFFF; ++s) {
    ASSERT_LE(StatusText(static_cast<Status>(s)).size(), 50u) << s;
  }
}

TEST(StatusText, ErrorBitChangesOnlyTheGenericForms) {
  // The odd step of 49 varies the routine and the code together. It reaches generic words such as
  // 0x0031 and words with a text such as 0x0405.
  for (unsigned s = 0; s <= 0x7FFF; s += 0x31) {
    const std::string plain = StatusText(static_cast<Status>(s));
    const std::string error = StatusText(static_cast<Status>(s | 0x8000));
    // No text in the routine table contains MSG, so finding it marks a generic form.
    const auto msg = plain.find("MSG");
    if (msg == std::string::npos) {
      EXPECT_EQ(plain, error);
    } else {
      std::string expected = plain;
      // Both tags have three letters, so the rest of the line must match exactly.
      expected.replace(msg, 3, "ERR");
      EXPECT_EQ(error, expected);
    }
  }
}

}  // namespace
}  // namespace qkyt
