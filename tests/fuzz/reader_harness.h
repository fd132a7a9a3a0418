// The whole reader run in process over one archive, with the properties a
// run on hostile input must keep.
//
// The archive bytes follow a small program image in the program's own file
// on an in-memory file system; a test console answers every question from a
// fixed key script. The commands run in turn on the same file system: List,
// ListMore, eXtract twice (the second meets the files of the first), eXtract
// with OutPath and +o ml=e, View, INFO and Print. After each command:
//   - nothing was created, written, removed or re-timed outside the
//     command's target (the current directory; the OutPath directory; the
//     printer);
//   - no output file is larger than its subfile's declared size;
//   - every output file left either has its subfile's size and CRC-32 or was
//     kept by an explicit Keep answer to the Bad CRC question (in the quiet
//     eXtract, where no question is asked and Keep stands, by a run that
//     ends with a non-zero exit code); a hard link's copy holds, when
//     closed, the bytes of a file the command wrote under another name and
//     is no larger than the largest of them;
//   - the bytes read, written and shown, and the keys read, stay within a
//     bound proportional to the archive's size and its declared sizes;
//   - every file handle is closed, the archive is closed and the console
//     is restored (windows put back, output flushed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qkyt::fuzz {

// One broken property: the command and what was wrong.
struct Violation {
  std::string command;
  std::string what;
};

// Runs every command over the archive; returns the broken properties.
std::vector<Violation> RunWholeReader(const std::uint8_t* data, std::size_t size);

// The violations as text, one per line.
std::string Describe(const std::vector<Violation>& violations);

}  // namespace qkyt::fuzz
