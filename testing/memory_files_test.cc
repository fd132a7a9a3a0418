/*
 * Checks MemoryFileSystem through its public calls, with a new file system for each scenario so
 * that byte totals and injected failures do not carry over. Files come either from AddFile, which
 * places them at once, or from Create, Write and Close, after which Find and Text can see them.
 * Expected sizes follow from the running totals of bytes, which count over the whole file system
 * and not per handle.
 */
#include "testing/memory_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qkyt::platform {
namespace {

using Op = MemoryFileSystem::Op;

// Sends all n bytes in a single Write, so each Put adds one record to Calls, and hands back what
// Write returned.
long Put(MemoryFileSystem& fs, Handle h, std::size_t n, char fill = 'x') {
  const std::vector<std::uint8_t> bytes(n, static_cast<std::uint8_t>(fill));
  return fs.Write(h, bytes.data(), bytes.size());
}

TEST(MemoryFilesTest, PathsCompareWithoutRegardToCaseOrDrive) {
  MemoryFileSystem fs;
  fs.AddDirectory("Doc");
  fs.AddFile("doc\\readme", "text", false, 1234);
  // A drive without a separator after it leaves the path relative, so this meets the entry added
  // as doc\readme.
  EXPECT_TRUE(fs.Exists("C:DOC\\README."));
  EXPECT_TRUE(fs.Exists("doc/ReadMe"));
  EXPECT_EQ(fs.Probe("DOC"), FileKind::Directory);
  EXPECT_EQ(fs.Probe("DOC\\README"), FileKind::File);
  EXPECT_EQ(fs.Find("DOC\\README")->time, 1234u);
  const Handle h = fs.OpenRead("DOC\\README");
  ASSERT_NE(h, kNoHandle);
  std::uint8_t buf[10];
  EXPECT_EQ(fs.Length(h), 4);
  EXPECT_EQ(fs.Read(h, buf, 10), 4);
  // The position is at the end after the first read, and reading there gives 0, not an error.
  EXPECT_EQ(fs.Read(h, buf, 10), 0);
  EXPECT_TRUE(fs.Close(h));
  EXPECT_EQ(fs.OpenHandles(), 0u);
  EXPECT_EQ(fs.Paths(), (std::vector<std::string>{"DOC", "DOC\\README"}));
}

TEST(MemoryFilesTest, CallsAreRecordedWithAskedSizeAndResult) {
  MemoryFileSystem fs;
  const Handle h = fs.Create("OUT.BIN");
  ASSERT_NE(h, kNoHandle);
  EXPECT_EQ(Put(fs, h, 4096), 4096);
  EXPECT_EQ(Put(fs, h, 904), 904);
  EXPECT_TRUE(fs.Close(h));
  // Create and Close leave no record, so only the two writes count.
  ASSERT_EQ(fs.Calls().size(), 2u);
  EXPECT_EQ(fs.Calls()[0].op, Op::Write);
  EXPECT_EQ(fs.Calls()[0].asked, 4096u);
  EXPECT_EQ(fs.Calls()[1].asked, 904u);
  EXPECT_EQ(fs.Calls()[1].result, 904);
  EXPECT_EQ(fs.Calls()[1].path, "OUT.BIN");
  EXPECT_EQ(fs.Find("out.bin")->data.size(), 5000u);
}

TEST(MemoryFilesTest, AFullDiskWritesShortOrFails) {
  MemoryFileSystem fs;
  // The first write leaves 5000 - 4096 = 904 bytes of room, which is all the second one stores;
  // the third finds none and returns 0 with ENOSPC set.
  fs.FailWritesAfter(5000);
  Handle h = fs.Create("A");
  EXPECT_EQ(Put(fs, h, 4096), 4096);
  EXPECT_EQ(Put(fs, h, 4096), 904);  // short: the disk is full
  EXPECT_EQ(Put(fs, h, 10), 0);
  EXPECT_EQ(fs.LastError(), ENOSPC);
  fs.Close(h);
  EXPECT_EQ(fs.Text("A").size(), 5000u);

  MemoryFileSystem hard;
  hard.FailWritesAfter(100, /*shortWrite=*/false);
  h = hard.Create("B");
  // Ends exactly at the limit, so it succeeds; one byte more is refused whole.
  EXPECT_EQ(Put(hard, h, 100), 100);
  EXPECT_EQ(Put(hard, h, 1), -1);
  EXPECT_EQ(hard.Calls().back().result, -1);
  EXPECT_FALSE(hard.Exists("B"));  // named only when it is closed
  // A refused write does not spoil the file: closing still places the 100 bytes stored before it.
  hard.Close(h);
  EXPECT_EQ(hard.Text("B").size(), 100u);
}

TEST(MemoryFilesTest, InjectedOpenCreateCloseReadAndDirectoryFailures) {
  MemoryFileSystem fs;
  fs.AddFile("IN", std::string(100, 'a'));
  fs.FailOpen("in");
  EXPECT_EQ(fs.OpenRead("IN"), kNoHandle);
  fs.FailCreate("x\\..\\NEW");  // keys are only normalised, not resolved
  EXPECT_EQ(fs.Create("X\\..\\NEW"), kNoHandle);
  fs.FailClose("OUT");
  const Handle out = fs.Create("OUT");
  ASSERT_NE(out, kNoHandle);
  EXPECT_FALSE(fs.Close(out));
  // The failed Close has released the handle all the same.
  EXPECT_EQ(fs.OpenHandles(), 0u);
  fs.FailMakeDirectory("D");
  EXPECT_FALSE(fs.MakeDirectory("D"));

  MemoryFileSystem reads;
  reads.AddFile("IN", std::string(100, 'a'));
  // The three reads below bring the total to 50, then to the limit of 60, and only the one that
  // starts at the limit fails.
  reads.FailReadsAfter(60);
  const Handle in = reads.OpenRead("IN");
  std::uint8_t buf[50];
  EXPECT_EQ(reads.Read(in, buf, 50), 50);
  EXPECT_EQ(reads.Read(in, buf, 50), 10);
  EXPECT_EQ(reads.Read(in, buf, 50), -1);
}

TEST(MemoryFilesTest, DirectoriesReadOnlyFilesAndTimes) {
  MemoryFileSystem fs;
  fs.SetClock(777);
  EXPECT_EQ(fs.Create("NEW\\F"), kNoHandle);  // the directory is missing
  EXPECT_FALSE(fs.MakeDirectory("NEW\\SUB"));
  EXPECT_TRUE(fs.MakeDirectory("NEW"));
  EXPECT_FALSE(fs.MakeDirectory("new"));
  EXPECT_TRUE(fs.MakeDirectory("NEW\\SUB"));
  // The root is not the current directory: "\\NEW" does not exist.
  EXPECT_EQ(fs.Create("\\NEW\\SUB\\F"), kNoHandle);
  EXPECT_EQ(fs.Probe("\\NEW"), FileKind::Missing);
  const Handle rel = fs.Create("NEW\\SUB\\F");
  ASSERT_NE(rel, kNoHandle);
  fs.Close(rel);
  // The time is the clock as it stood at Create; SetTime then changes the entry already placed.
  EXPECT_EQ(fs.Find("NEW\\SUB\\F")->time, 777u);
  EXPECT_TRUE(fs.SetTime("new\\sub\\f", 99));
  EXPECT_EQ(fs.Find("NEW\\SUB\\F")->time, 99u);

  fs.AddFile("RO", "keep", /*readOnly=*/true);
  EXPECT_EQ(fs.Probe("RO"), FileKind::ReadOnlyFile);
  EXPECT_EQ(fs.Create("RO"), kNoHandle);
  EXPECT_EQ(fs.Text("RO"), "keep");
  EXPECT_TRUE(fs.Remove("NEW\\SUB\\F"));
  EXPECT_FALSE(fs.Remove("NEW\\SUB\\F"));
  // Directories are refused whatever they hold; Remove takes away files only.
  EXPECT_FALSE(fs.Remove("NEW"));
}

TEST(MemoryFilesTest, ThePrinterKeepsEveryPrintedFile) {
  MemoryFileSystem fs;
  // Each round opens the printer anew. The second Create starts at position 5, after the first
  // text, so neither round overwrites the other.
  for (const char* text : {"one\r\n", "two\r\n"}) {
    const Handle p = fs.Create("PRN");
    ASSERT_NE(p, kNoHandle);
    const std::string s = text;
    fs.Write(p, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    fs.Close(p);
  }
  EXPECT_EQ(fs.Text("PRN"), "one\r\ntwo\r\n");
}

TEST(MemoryFilesTest, WritesIntoTheMiddleAndReadStreamsAreReadOnly) {
  MemoryFileSystem fs;
  fs.AddFile("F", "abcdef");
  const Handle r = fs.OpenRead("F");
  EXPECT_EQ(Put(fs, r, 1), -1);
  fs.Close(r);
  const Handle w = fs.Create("G");
  Put(fs, w, 6, 'a');
  // Moving back to 2 makes the next write replace bytes 2 and 3 and end at 4; the last two bytes
  // stay.
  EXPECT_EQ(fs.Seek(w, 2), 2);
  Put(fs, w, 2, 'Z');
  EXPECT_EQ(fs.Tell(w), 4);
  fs.Close(w);
  EXPECT_EQ(fs.Text("G"), "aaZZaa");
  EXPECT_EQ(fs.Seek(w, 0), -1);  // closed
}

}  // namespace
}  // namespace qkyt::platform
