/*
 * Checks the buffered streams, the path probe and the clock by what they return and by what they
 * leave in the file system. Most stream tests run on a memory file system that logs its calls, so
 * they can prove how many host reads and writes a buffer costs as well as which bytes arrive. The
 * fixture installs that file system and a test console before each test and takes them out
 * afterwards. A written file appears under its name only once its stream is closed, so tests close
 * first and look at the contents next. A second fixture repeats the probe and the close time on
 * real files in a temporary directory.
 */
#include "fileio/stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <ctime>
#include <string>

#include "console/progress.h"
#include "testing/memory_files.h"
#include "testing/test_console.h"
#include "runstate/settings.h"
#include "tests/support/run_binary.h"

namespace qkyt {
namespace {

using platform::MemoryFileSystem;

// The i / 256 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, byte 256 is 1
// and byte 4096 is 16. Data taken from the wrong buffer therefore shows up as a difference.
std::string Bytes(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return s;
}

// Streams held by a test body are closed when it returns, before TearDown, so they still find the
// memory file system in place.
class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings are global, so they are put back to their defaults lest one test's changes
    // reach the next.
    Settings = RunSettings{};
    platform::SetFiles(&fs);
    platform::SetConsole(&con);
  }
  void TearDown() override {
    // The progress window is closed while its console is still installed.
    CloseProgress();
    platform::SetFiles(nullptr);
    platform::SetConsole(nullptr);
  }
  // Gives the results of the logged calls of one kind in call order; for reads and writes these
  // are the byte counts.
  std::vector<std::size_t> Sizes(MemoryFileSystem::Op op) const {
    std::vector<std::size_t> sizes;
    for (const auto& c : fs.Calls()) {
      if (c.op == op) sizes.push_back(static_cast<std::size_t>(c.result));
    }
    return sizes;
  }
  // Stops at -1, which stands for a read error as well as for the end; a test that cares must look
  // at the stream's failed flag.
  std::string ReadAll(Stream& s) {
    std::string out;
    for (int b; (b = ReadStreamByte(s)) >= 0;) out.push_back(static_cast<char>(b));
    return out;
  }
  std::string WriteThrough(std::uint16_t width, const std::string& bytes) {
    StreamPtr s = OpenStream("OUT.TXT", "w", width);
    EXPECT_TRUE(s);
    for (char c : bytes) WriteStreamByte(static_cast<std::uint8_t>(c), *s);
    // CloseStream frees the stream, so the pointer has to let go of it first; otherwise its
    // deleter would close it a second time. The text is read after this because the file has no
    // name until then.
    CloseStream(s.release());
    return fs.Text("OUT.TXT");
  }

  MemoryFileSystem fs;
  platform::TestConsole con;
};

TEST_F(StreamTest, ModeLetters) {
  struct Case {
    const char* mode;
    bool opens;
  };
  const Case cases[] = {
      {"r", true},    {"R", true},    {"rb", true},  {"r8", true},  {"Rt", true},  {"rB", true},
      {"w", true},    {"W", true},    {"wb", true},  {"wT", true},  {"Tw", true},  {"8w", true},
      {"rw", false},  {"wr", false},  {"rr", false}, {"ww", false}, {"r+", false}, {"w+", false},
      {"", false},    {"t", false},   {"b%", false}, {"ra", false}, {"w ", false}, {"wb%", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    fs.AddFile("IN.TXT", "abc");
    // The log is emptied after the setup, so that a refused mode can be shown to make no call at
    // all.
    fs.ClearCalls();
    // Modes that do not begin with r or R get the new name, "Tw" and "8w" included, and so do the
    // refused "t" and "b%".
    const std::string target = c.mode[0] == 'r' || c.mode[0] == 'R' ? "IN.TXT" : "NEW.TXT";
    StreamPtr s = OpenStream(target, c.mode, 0);
    EXPECT_EQ(static_cast<bool>(s), c.opens);
    if (!c.opens) {
      // A failing letter fails before any file is touched.
      EXPECT_TRUE(fs.Calls().empty());
      EXPECT_FALSE(fs.Exists("NEW.TXT"));
      EXPECT_EQ(fs.OpenHandles(), 0u);
    }
    // Closing gives a written file its name, so the stream must go before the file is removed. The
    // next round then starts without NEW.TXT, which its check for a refused mode relies on.
    s.reset();
    fs.Remove("NEW.TXT");
  }
}

// A handle the host refuses gives a null stream and leaves nothing open.
TEST_F(StreamTest, MissingFileFailsTheOpen) {
  EXPECT_FALSE(OpenStream("NONE.TXT", "r", 0));
  fs.FailCreate("BAD.TXT");
  EXPECT_FALSE(OpenStream("BAD.TXT", "w", 0));
  EXPECT_EQ(fs.OpenHandles(), 0u);
}

// The fill during the open finds position 0 at length 0 and marks the end, so both reads give -1
// without asking the host again.
TEST_F(StreamTest, EmptyFileEndsAtOnce) {
  fs.AddFile("E.TXT", "");
  StreamPtr s = OpenStream("E.TXT", "r", 0);
  ASSERT_TRUE(s);
  EXPECT_EQ(ReadStreamByte(*s), -1);
  EXPECT_EQ(ReadStreamByte(*s), -1);
}

// A fill marks the end as soon as the host position reaches the file's length. With 4096 bytes the
// first fill does so, and no empty read follows; with 5000 a second one brings the other 904.
TEST_F(StreamTest, ReadsOneHostCallPerBuffer) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> reads;  // the counts of the host reads
  };
  const Case cases[] = {
      {4096, {4096}},          // exactly one buffer: no further read
      {4095, {4095}},
      {5000, {4096, 904}},
      {8192, {4096, 4096}},
      {10000, {4096, 4096, 1808}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string data = Bytes(c.size);
    fs.AddFile("IN.BIN", data);
    fs.ClearCalls();
    StreamPtr s = OpenStream("IN.BIN", "r8", 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(Sizes(MemoryFileSystem::Op::Read).size(), 1u);  // the first buffer is read during the open
    EXPECT_EQ(ReadAll(*s), data);
    EXPECT_EQ(ReadStreamByte(*s), -1);
    EXPECT_EQ(Sizes(MemoryFileSystem::Op::Read), c.reads);
  }
}

TEST_F(StreamTest, ByteValue255IsNotTheEnd) {
  // The length is given because the zero byte would otherwise end the text after one character.
  fs.AddFile("FF.BIN", std::string_view("\xFF\x00\xFF", 3));
  StreamPtr s = OpenStream("FF.BIN", "rb", 0);
  EXPECT_EQ(ReadStreamByte(*s), 255);
  EXPECT_EQ(ReadStreamByte(*s), 0);
  EXPECT_EQ(ReadStreamByte(*s), 255);
  EXPECT_EQ(ReadStreamByte(*s), -1);
}

TEST_F(StreamTest, ReadErrorLooksLikeTheEnd) {
  fs.AddFile("IN.BIN", Bytes(10000));
  // The fill during the open succeeds and the next one fails, so 4096 bytes arrive before the -1.
  // Only the failed flag tells this from a file that ends there.
  fs.FailReadsAfter(4096);
  StreamPtr s = OpenStream("IN.BIN", "r", 0);
  EXPECT_EQ(ReadAll(*s).size(), 4096u);
  EXPECT_TRUE(s->failed);
}

TEST_F(StreamTest, ReadStreamLineLimits) {
  // The first line has 20 characters and a line feed. Size 10 allows 9 bytes a call, so it comes
  // as 9, 9 and the last 2 with the line feed; "last" ends with the file instead.
  fs.AddFile("L.TXT", std::string(20, 'x').replace(0, 3, "abc") + "\nlast");
  StreamPtr s = OpenStream("L.TXT", "r", 0);
  EXPECT_EQ(ReadStreamLine(1, *s), std::nullopt);  // size 1 reads nothing
  EXPECT_EQ(ReadStreamLine(0, *s), std::nullopt);
  EXPECT_EQ(ReadStreamLine(10, *s), "abcxxxxxx");
  EXPECT_EQ(ReadStreamLine(10, *s), "xxxxxxxxx");
  EXPECT_EQ(ReadStreamLine(10, *s), "xx\n");
  EXPECT_EQ(ReadStreamLine(10, *s), "last");
  EXPECT_EQ(ReadStreamLine(10, *s), std::nullopt);

  StreamPtr w = OpenStream("W.TXT", "w", 0);
  EXPECT_EQ(ReadStreamLine(10, *w), std::nullopt);
}

TEST_F(StreamTest, WritesOneHostCallPerBuffer) {
  const std::string data = Bytes(5000);
  StreamPtr s = OpenStream("OUT.BIN", "wb", 0);
  ASSERT_TRUE(s);
  for (std::size_t i = 0; i < data.size(); ++i) {
    // The byte comes back as 0 to 255, so the expected char is made unsigned too; a negative one
    // would not match.
    ASSERT_EQ(WriteStreamByte(static_cast<std::uint8_t>(data[i]), *s), static_cast<std::uint8_t>(data[i]));
    // The full buffer goes out when its 4096th byte is stored.
    ASSERT_EQ(Sizes(MemoryFileSystem::Op::Write).size(), i + 1 < 4096 ? 0u : 1u) << i;
  }
  EXPECT_EQ(CloseStream(s.release()), 0);
  EXPECT_EQ(Sizes(MemoryFileSystem::Op::Write), (std::vector<std::size_t>{4096, 904}));
  EXPECT_EQ(fs.Text("OUT.BIN"), data);
  EXPECT_EQ(fs.OpenHandles(), 0u);
}

// A fold comes before the character that would pass the width, not after the one that reaches it.
// With 79 letters, a lone line feed makes column 80 and the b would be 81, so the line end goes in
// ahead of the b. A lone carriage return is counted only when the b shows that no line feed
// follows.
TEST_F(StreamTest, LineFolding) {
  const std::string a80(80, 'a'), a79(79, 'a');
  struct Case {
    const char* name;
    std::uint16_t width;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"EightyFit", 80, a80 + "\r\n" + "b", a80 + "\r\n" + "b"},
      {"EightyFirstFolds", 80, a80 + "b", a80 + "\r\nb"},
      {"TwoHundred", 80, std::string(200, 'c'),
       std::string(80, 'c') + "\r\n" + std::string(80, 'c') + "\r\n" + std::string(40, 'c')},
      {"LineFeedAloneCounts", 80, a79 + "\nb", a79 + "\n\r\nb"},
      {"ReturnAloneCounts", 80, a79 + "\rb", a79 + "\r\r\nb"},
      {"LineEndResets", 80, "xyz\r\n" + a80, "xyz\r\n" + a80},
      {"NarrowWidth", 3, "abcdefg", "abc\r\ndef\r\ng"},
      {"NoWidthNoFolding", 0, std::string(200, 'c'), std::string(200, 'c')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WriteThrough(c.width, c.in), c.out);
  }
}

TEST_F(StreamTest, FoldingAcrossTheBufferEdge) {
  // 4200 characters at width 80: the inserted line ends go through the buffer too.
  std::string expected;
  // The 52 folds add 104 bytes, 4304 in all. The first 4096 go out as one full buffer, whose edge
  // falls 78 characters into the 50th line.
  for (int i = 0; i < 4200; ++i) {
    if (i > 0 && i % 80 == 0) expected += "\r\n";
    expected.push_back('q');
  }
  EXPECT_EQ(WriteThrough(80, std::string(4200, 'q')), expected);
  EXPECT_EQ(Sizes(MemoryFileSystem::Op::Write).front(), 4096u);
}

TEST_F(StreamTest, DeleteOnClose) {
  StreamPtr s = OpenStream("BAD.TXT", "w", 0, kProgressWindow);
  WriteStreamByte('x', *s);
  s->deleteOnClose = true;
  SetStreamTime(*s, 123456789);
  // Discarding on request is no failure, so the result is 0, and the time that was set is not
  // used.
  EXPECT_EQ(CloseStream(s.release()), 0);
  EXPECT_FALSE(fs.Exists("BAD.TXT"));
}

TEST_F(StreamTest, CloseTime) {
  // The clock is given a value unlike the times set below, so the host's own time can be told from
  // a stored one.
  fs.SetClock(1000);
  StreamPtr s = OpenStream("T.TXT", "w", 0);
  SetStreamTime(*s, 773337600);
  CloseStream(s.release());
  EXPECT_EQ(fs.Find("T.TXT")->time, 773337600u);  // the stored seconds, as they are

  // A time of 0 is a time like any other: 1970-01-01, not the host's clock.
  StreamPtr epoch = OpenStream("E.TXT", "w", 0);
  SetStreamTime(*epoch, 0);
  CloseStream(epoch.release());
  EXPECT_EQ(fs.Find("E.TXT")->time, 0u);

  StreamPtr keep = OpenStream("K.TXT", "w", 0);
  CloseStream(keep.release());
  EXPECT_EQ(fs.Find("K.TXT")->time, 1000u);  // no time given: the host's time stays
}

TEST_F(StreamTest, FailedWriteDropsTheBufferAndKeepsTheStreamUsable) {
  StreamPtr s = OpenStream("OUT.BIN", "wb", 0);
  fs.FailWritesAfter(100);  // the disk fills up within the first buffer
  const std::string first(4096, 'a');
  int last = 0;
  // Only the 4096th byte writes out the buffer, so the last result is the one that shows the
  // failure.
  for (char c : first) last = WriteStreamByte(static_cast<std::uint8_t>(c), *s);
  EXPECT_EQ(last, -1);
  EXPECT_TRUE(s->failed);
  EXPECT_EQ(s->position, 0);
  fs.FailWritesAfter(1u << 30);  // room again
  for (char c : std::string("later")) EXPECT_EQ(WriteStreamByte(static_cast<std::uint8_t>(c), *s), c);
  // The result covers just the write-out and the close made here, and the five bytes of "later" go
  // out well. The earlier failure shows in the failed flag, which also makes the close discard the
  // file.
  EXPECT_EQ(CloseStream(s.release()), 0);
  // 100 bytes of the first buffer and 5 of the second; the other 3996 were dropped.
  EXPECT_EQ(fs.BytesWritten(), 105u);
  // A file that missed bytes never takes its name.
  EXPECT_FALSE(fs.Exists("OUT.BIN"));
  EXPECT_EQ(fs.OpenHandles(), 0u);
}

TEST_F(StreamTest, FailuresAtCloseAreReported) {
  StreamPtr s = OpenStream("OUT.BIN", "wb", 0);
  WriteStreamByte('x', *s);
  fs.FailWritesAfter(0, false);
  EXPECT_NE(CloseStream(s.release()), 0);
  EXPECT_EQ(fs.OpenHandles(), 0u);

  // There is room again, so the second failure can come from the close alone.
  fs.FailWritesAfter(1u << 30);
  fs.FailClose("C.BIN");
  StreamPtr c = OpenStream("C.BIN", "wb", 0);
  EXPECT_NE(CloseStream(c.release()), 0);
  EXPECT_EQ(CloseStream(nullptr), 0);
}

TEST_F(StreamTest, SeekAndTellOnAReadStream) {
  const std::string data = Bytes(10000);
  fs.AddFile("IN.BIN", data);
  StreamPtr s = OpenStream("IN.BIN", "r", 0);
  for (int i = 0; i < 10; ++i) ReadStreamByte(*s);
  EXPECT_EQ(TellStream(*s), 10);
  // The buffer covers 0 to 4096, so this seek moves the host and fills from 5000 to 9096. The one
  // to 9999 lies outside that again and reads a single byte.
  EXPECT_EQ(SeekStream(*s, 5000), 5000);
  EXPECT_EQ(TellStream(*s), 5000);
  EXPECT_EQ(ReadStreamByte(*s), static_cast<std::uint8_t>(data[5000]));
  EXPECT_EQ(TellStream(*s), 5001);
  EXPECT_EQ(SeekStream(*s, 9999), 9999);
  EXPECT_EQ(ReadStreamByte(*s), static_cast<std::uint8_t>(data[9999]));
  EXPECT_EQ(ReadStreamByte(*s), -1);
  EXPECT_EQ(SeekStream(*s, 0), 0);  // a seek clears the end
  EXPECT_EQ(ReadAll(*s), data);
}

// A seek inside the buffered bytes takes no host call; one after a block
// read past the buffer (which reads the rest straight into the caller's
// bytes) must not take the old buffer for the bytes before the host's place.
TEST_F(StreamTest, ASeekAfterABlockReadPastTheBufferFindsTheRightBytes) {
  const std::string data = Bytes(20000);
  fs.AddFile("IN.BIN", data);
  StreamPtr s = OpenStream("IN.BIN", "r", 0);
  ASSERT_EQ(ReadStreamByte(*s), static_cast<std::uint8_t>(data[0]));  // the buffer holds bytes 0..4095
  std::string block(10000, '\0');
  // 4095 bytes come from the buffer and 5905 straight from the host, which then stands at 10001
  // with the buffer emptied.
  ASSERT_EQ(ReadStreamBlock(reinterpret_cast<std::uint8_t*>(block.data()), block.size(), *s), block.size());
  EXPECT_EQ(block, data.substr(1, 10000));
  EXPECT_EQ(TellStream(*s), 10001);
  // Were the buffer still counted as full, 10000 would seem to lie in it at index 4095 and give
  // byte 4095 of the file. After the seek to 6500 the buffer reaches 10596, so 10001 is the one
  // place here found without a host call.
  for (const std::int64_t at : {10000, 8000, 6500, 10001, 20}) {
    SCOPED_TRACE(at);
    EXPECT_EQ(SeekStream(*s, at), at);
    EXPECT_EQ(ReadStreamByte(*s), static_cast<std::uint8_t>(data[static_cast<std::size_t>(at)]));
    // Within the buffer now: the same without a host call.
    const std::size_t reads = Sizes(MemoryFileSystem::Op::Read).size();
    EXPECT_EQ(SeekStream(*s, at), at);
    EXPECT_EQ(ReadStreamByte(*s), static_cast<std::uint8_t>(data[static_cast<std::size_t>(at)]));
    EXPECT_EQ(Sizes(MemoryFileSystem::Op::Read).size(), reads);
  }
}

TEST_F(StreamTest, SeekAndTellOnAWriteStream) {
  StreamPtr s = OpenStream("OUT.TXT", "w", 0);
  for (char c : std::string("abcdef")) WriteStreamByte(static_cast<std::uint8_t>(c), *s);
  EXPECT_EQ(TellStream(*s), 6);
  // The six waiting bytes are written before the host moves; the other way round they would land
  // at 2. The Z then replaces the c.
  EXPECT_EQ(SeekStream(*s, 2), 2);
  WriteStreamByte('Z', *s);
  EXPECT_EQ(TellStream(*s), 3);
  CloseStream(s.release());
  EXPECT_EQ(fs.Text("OUT.TXT"), "abZdef");
}

TEST_F(StreamTest, FailedFlushFailsTheSeek) {
  StreamPtr s = OpenStream("OUT.TXT", "w", 0);
  WriteStreamByte('a', *s);
  fs.FailWritesAfter(0, false);
  // The seek gives up before moving the host, since the waiting bytes did not reach their place.
  EXPECT_EQ(SeekStream(*s, 0), -1);
}

TEST_F(StreamTest, TransfersDriveTheProgressWindow) {
  con.MoveTo(5, 1);
  fs.AddFile("BIG.BIN", Bytes(20000));
  StreamPtr r = OpenStream("BIG.BIN", "r", 0, kProgressWindow);
  ASSERT_EQ(ProgressTotal, 20000u);  // a read stream opens the window with the file's length
  // Reads the three digits from the screen at each call, at the window's current top row, so it
  // serves the windows opened later too.
  auto percent = [this] {
    std::string p;
    for (int c = 44; c <= 46; ++c) p.push_back(static_cast<char>(con.Screen().At(ProgressTop + 1, c).ch));
    return p;
  };
  EXPECT_EQ(percent(), " 20");  // 4096 of 20000 read during the open
  ReadAll(*r);
  EXPECT_EQ(percent(), "100");
  r.reset();
  CloseProgress();

  OpenProgress(10000);  // a write stream's caller opens the window
  StreamPtr w = OpenStream("OUT.BIN", "wb", 0, kProgressWindow);
  for (int i = 0; i < 4096; ++i) WriteStreamByte('x', *w);
  // 4096 of 10000 is 40.96 percent, shown as 40: the fraction is cut off, not rounded.
  EXPECT_EQ(percent(), " 40");
  for (int i = 0; i < 5904; ++i) WriteStreamByte('x', *w);
  // The last 1808 bytes are still in the buffer and go out in the close, so 100 can be expected
  // only after it.
  CloseStream(w.release());
  EXPECT_EQ(percent(), "100");

  // Without a report nothing is updated.
  CloseProgress();
  OpenProgress(10000);
  StreamPtr plain = OpenStream("P.BIN", "wb", 0);
  for (int i = 0; i < 4096; ++i) WriteStreamByte('x', *plain);
  EXPECT_EQ(percent(), "   ");
}

TEST_F(StreamTest, ProbePathOnMemory) {
  fs.AddDirectory("HAVE");
  fs.AddFile("HAVE\\RO.TXT", "x", true);
  fs.AddFile("FILE", "x");
  struct Case {
    const char* path;
    char use;
    int result;
  };
  // The order matters: the first two rows need NEW1 to be missing, and the third creates it. In
  // the results 4 stands for the directories, 2 for an existing file and 1 for usable, so a
  // read-only file gives 6 for writing and 7 for reading.
  const Case cases[] = {
      {"NEW1\\NEW2\\F.TXT", 'w', 4},  // checking creates nothing
      {"NEW1\\NEW2\\F.TXT", 'r', 4},
      {"NEW1\\NEW2\\F.TXT", 'W', 5},  // both directories, outer first; the file is made when written
      {"NEW1\\NEW2\\F.TXT", 'w', 4},
      {"HAVE\\RO.TXT", 'w', 6},
      {"HAVE\\RO.TXT", 'W', 6},
      {"HAVE\\RO.TXT", 'r', 7},
      {"FILE\\X.TXT", 'W', 0},        // a file where a directory should be
      {"C:\\NEWD\\F.TXT", 'W', 5},     // the drive and the root are passed over
      {"\\NEWE\\F.TXT", 'W', 5},
      {"NEWF\\A::B.GZ", 'W', 5},      // a ':' past the first element is no drive
      {"NEWG\\SUB\\C:D", 'W', 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.use);
    EXPECT_EQ(ProbePath(c.path, c.use), c.result);
  }
  EXPECT_TRUE(fs.Find("NEW1\\NEW2")->directory);
  EXPECT_TRUE(fs.Find("NEWF")->directory);
  EXPECT_TRUE(fs.Find("NEWG\\SUB")->directory);
  EXPECT_FALSE(fs.Exists("NEW1\\NEW2\\F.TXT"));
  EXPECT_EQ(fs.OpenHandles(), 0u);

  fs.FailMakeDirectory("NO");
  EXPECT_EQ(ProbePath("NO\\F.TXT", 'W'), 0);
}

TEST(CurrentTime, ReturnsAndStoresTheClock) {
  std::uint32_t stored = 0;
  // Taken before the call, so the clock cannot read less; the five seconds above it leave room for
  // a slow run.
  const std::uint32_t before = static_cast<std::uint32_t>(std::time(nullptr));
  const std::uint32_t now = CurrentTime(&stored);
  EXPECT_EQ(stored, now);
  EXPECT_GE(now, before);
  EXPECT_LE(now, before + 5);
  EXPECT_GE(CurrentTime(), now);
}

// The probe on the host's file system, in a temporary directory.
class ProbePathHost : public ::testing::Test {
 protected:
  // Turns the slashes of the temporary directory's own path round as well, because ProbePath
  // separates elements at backslashes only.
  std::string Dos(const std::string& rel) const {
    std::string p = dir.path() + "/" + rel;
    for (char& c : p) {
      if (c == '/') c = '\\';
    }
    return p;
  }
  testing::TempDir dir;
};

TEST_F(ProbePathHost, CreatesWhatIsMissing) {
  // Asking with w must leave even the outer directory unmade; W then makes A before A/B.
  EXPECT_EQ(ProbePath(Dos("A/B/F.TXT"), 'w'), 4);
  EXPECT_FALSE(testing::FileExists(dir / "A"));
  EXPECT_EQ(ProbePath(Dos("A/B/F.TXT"), 'W'), 5);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "A/B"));
  // No empty file stands under the name before the file is written whole.
  EXPECT_FALSE(testing::FileExists(dir / "A/B/F.TXT"));
  EXPECT_EQ(ProbePath(Dos("A/B/F.TXT"), 'w'), 4);
}

// A FIFO (or a device, a socket) is not a file to ask about or replace.
TEST_F(ProbePathHost, AnEntryThatIsNoFileIsNeitherMissingNorUsable) {
  ASSERT_TRUE(testing::MakeFifo(dir / "PIPE.TXT"));
  // The w probe gives 4, as for a missing file, while W gives 6: something is there that cannot be
  // used. The open fails and the FIFO stays as it was.
  EXPECT_EQ(ProbePath(Dos("PIPE.TXT"), 'w'), 4);
  EXPECT_EQ(ProbePath(Dos("PIPE.TXT"), 'W'), 6);
  EXPECT_FALSE(OpenStream(Dos("PIPE.TXT"), "w", 0));
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "PIPE.TXT"));
}

TEST_F(ProbePathHost, ReadOnlyFileAndBlockedDirectory) {
  testing::WriteFile(dir / "RO.TXT", "x");
  std::filesystem::permissions(dir / "RO.TXT", std::filesystem::perms::owner_read |
                                                  std::filesystem::perms::group_read |
                                                  std::filesystem::perms::others_read);
  EXPECT_EQ(ProbePath(Dos("RO.TXT"), 'w'), 6);
  EXPECT_EQ(ProbePath(Dos("RO.TXT"), 'W'), 6);
  EXPECT_EQ(ProbePath(Dos("RO.TXT"), 'r'), 7);
  EXPECT_EQ(testing::ReadFile(dir / "RO.TXT"), "x");
  // A file stands where the first directory should be, so making the directory fails and the
  // result is 0.
  EXPECT_EQ(ProbePath(Dos("RO.TXT/SUB/F.TXT"), 'W'), 0);
}

TEST_F(ProbePathHost, CloseTimeReachesTheHostFile) {
  StreamPtr s = OpenStream(Dos("T.TXT"), "w", 0);
  ASSERT_TRUE(s);
  WriteStreamByte('x', *s);
  // The x is still in the buffer here. The close writes it out first and sets the time after that,
  // so the write cannot replace the time.
  SetStreamTime(*s, 773337600);
  EXPECT_EQ(CloseStream(s.release()), 0);
  const auto written = std::filesystem::last_write_time(dir / "T.TXT");
  // The file clock may count from another epoch, so its time is converted to the system clock,
  // which counts from 1970 as the stored seconds do.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::file_clock::to_sys(written).time_since_epoch());
  EXPECT_EQ(seconds.count(), 773337600);
  EXPECT_EQ(testing::ReadFile(dir / "T.TXT"), "x");
}

}  // namespace
}  // namespace qkyt
