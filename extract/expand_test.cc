// The sinks of an opened subfile: the output stream, and the viewer page's
// rows, page question and Quit.
#include "extract/expand.h"

#include <gtest/gtest.h>

#include "console/progress.h"
#include "fileio/stream.h"
#include "testing/memory_files.h"
#include "testing/test_console.h"
#include "runstate/settings.h"

namespace qkyt {
namespace {

constexpr const char* kQuestion = "Viewing DOC\\NOTES.TXT (C)ontinue or (Q)uit?";

std::string WithoutCr(std::string s) {
  std::erase(s, '\r');
  return s;
}

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings = RunSettings{};
    platform::SetConsole(&console_);
  }
  void TearDown() override {
    entry_.viewer.reset();
    platform::SetConsole(nullptr);
    Settings = RunSettings{};
  }

  // Hands the bytes to the viewer page's sink, one run per byte (as the
  // byte path of a folding stream would).
  void Feed(const std::string& bytes) {
    const ExpandedSink sink = OutputSink(entry_);
    for (char c : bytes) {
      const auto byte = static_cast<std::uint8_t>(c);
      sink(&byte, 1);
    }
  }

  // Views the bytes as one subfile: open the page, feed them as one run, close.
  std::string View(const std::string& bytes, const std::string& keys) {
    console_.SetKeys(keys);
    entry_.viewer = OpenViewerPage("DOC\\NOTES.TXT");
    EXPECT_TRUE(entry_.viewer);
    OutputSink(entry_)(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    entry_.viewer.reset();  // shows the rest of the page
    return WithoutCr(console_.Transcript());
  }

  const ViewerPage& Page() const { return static_cast<const ViewerPage&>(*entry_.viewer); }

  static std::string Lines(int from, int to, int width = 6) {
    std::string s;
    for (int i = from; i <= to; ++i) {
      std::string line = "LINE" + std::to_string(100 + i).substr(1);
      line.resize(width, '.');
      s += line + "\r\n";
    }
    return s;
  }

  platform::TestConsole console_;
  SubfileEntry entry_;
};

TEST_F(ViewerTest, ShortLinesFillTwentyFourRowsThenAsk) {
  const std::string text = View(Lines(1, 30), "C");
  EXPECT_EQ(text, WithoutCr(Lines(1, 24)) + kQuestion + "C\n" + WithoutCr(Lines(25, 30)));
  EXPECT_EQ(console_.KeysRead(), 1u);
}

TEST_F(ViewerTest, EnterContinuesAndASubfileEndingOnAPageBoundaryIsNotAsked) {
  EXPECT_EQ(View(Lines(1, 48), "\n"), WithoutCr(Lines(1, 24)) + kQuestion + "\n" + WithoutCr(Lines(25, 48)));
  EXPECT_EQ(console_.KeysRead(), 1u);  // the second full page ends with the subfile
}

TEST_F(ViewerTest, LinesOfEightyCharactersTakeTwoRows) {
  // 12 lines of 80 characters fill the 24 rows; 79 characters take one row.
  const std::string wide = Lines(1, 13, 80);
  EXPECT_EQ(View(wide, "C"), WithoutCr(Lines(1, 12, 80)) + kQuestion + "C\n" + WithoutCr(Lines(13, 13, 80)));
  console_.ClearTranscript();
  // Lines of 79 characters take one row each: the carriage return of the
  // 24th fills the page, so its line feed is the first byte of the next.
  const std::string narrow = Lines(1, 25, 79);
  std::string firstPage = WithoutCr(Lines(1, 24, 79));
  firstPage.pop_back();
  EXPECT_EQ(View(narrow, "C"), firstPage + kQuestion + "C\n\n" + WithoutCr(Lines(25, 25, 79)));
}

TEST_F(ViewerTest, QuitDiscardsTheRestWithoutAskingAgain) {
  EXPECT_EQ(View(Lines(1, 60), "Q"), WithoutCr(Lines(1, 24)) + kQuestion + "Q\n");
  EXPECT_EQ(console_.KeysRead(), 1u);
}

TEST_F(ViewerTest, ThePageQuestionNamesTheSubfileInYellow) {
  View(Lines(1, 25), "C");
  const platform::ScreenModel& screen = console_.Screen();
  int row = 0;
  for (int r = 1; r <= screen.Rows(); ++r) {
    if (screen.RowText(r).find("Viewing DOC") == 0) row = r;
  }
  ASSERT_NE(row, 0) << console_.Transcript();
  for (int col = 1; col <= 21; ++col) EXPECT_EQ(screen.At(row, col).attr, 14) << "column " << col;
}

TEST_F(ViewerTest, TabsShowAsSingleBlanks) {
  EXPECT_EQ(View("a\tb\t\tc\r\n", ""), "a b  c\n");
}

// Guards: a NUL byte once ended the shown page text and hid the rest of the page.
TEST_F(ViewerTest, ANulShowsAsABlankAndHidesNothing) {
  EXPECT_EQ(View(std::string("ab\0cd\r\n\0\0next\r\n", 15), ""), "ab cd\n  next\n");
}

TEST_F(ViewerTest, BareLineFeedsEndThePageWhenTheBufferIsFull) {
  // Bare line feeds on a fresh row take no room, so 2000 of them fill the
  // page buffer long before its rows are used; the page ends there.
  const std::string feeds(2000, '\n');
  const std::string text = View(feeds + "X", "C");
  EXPECT_EQ(text, feeds + kQuestion + "C\nX");
  // The page holds exactly the buffer's 2000 bytes before it is shown: no
  // question while it fills, the question with the next byte.
  console_ = platform::TestConsole("C");
  entry_.viewer = OpenViewerPage("DOC\\NOTES.TXT");
  ASSERT_TRUE(entry_.viewer);
  Feed(feeds);
  EXPECT_EQ(Page().used, kViewerBufferSize);
  EXPECT_EQ(Page().left, kViewerRows * kViewerColumns);
  EXPECT_EQ(console_.KeysRead(), 0u);
  Feed("X");
  EXPECT_EQ(console_.KeysRead(), 1u);
  EXPECT_EQ(Page().used, 1u);
}

TEST(ViewerRowsTest, ATallerScreenGivesAllRowsButTheQuestionsOwn) {
  const std::pair<int, int> cases[] = {{10, 24}, {24, 24}, {25, 24}, {26, 25}, {40, 39}, {401, 400}, {2000, 400}};
  for (const auto& [screen, rows] : cases) EXPECT_EQ(ViewerRowsFor(screen), rows) << screen << " rows";
}

TEST_F(ViewerTest, OnAFortyRowScreenAPageHoldsThirtyNineRows) {
  console_ = platform::TestConsole("", 40);
  EXPECT_EQ(View(Lines(1, 50), "C"), WithoutCr(Lines(1, 39)) + kQuestion + "C\n" + WithoutCr(Lines(40, 50)));
  console_.ClearTranscript();
  // Bare line feeds fill a buffer of the page and one row more.
  const std::string feeds(40 * 80, '\n');
  EXPECT_EQ(View(feeds + "X", "C"), feeds + kQuestion + "C\nX");
}

TEST_F(ViewerTest, BelowAllOnlyTheQuestionShows) {
  Settings.messageLevel = kLevelWarnings;
  EXPECT_EQ(View(Lines(1, 30), "Q"), " (C)ontinue or (Q)uit?Q\n");
  console_.ClearTranscript();
  Settings.messageLevel = kLevelErrors;
  EXPECT_EQ(View(Lines(1, 30), "Q"), "");
  EXPECT_EQ(console_.KeysRead(), 1u);  // only the Warnings run read a key
}

TEST(OutputSink, WritesStreamBytesUnchanged) {
  platform::MemoryFileSystem fs;
  platform::SetFiles(&fs);
  SubfileEntry entry;
  entry.output = OpenStream("OUT.BIN", "wb", 0, kProgressWindow);
  ASSERT_TRUE(entry.output);
  std::string bytes = "a\tb\r\n";
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  const ExpandedSink sink = OutputSink(entry);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  sink(data, 3);
  sink(data + 3, bytes.size() - 3);
  EXPECT_EQ(CloseStream(entry.output.release()), 0);
  EXPECT_EQ(fs.Text("OUT.BIN"), bytes);
  platform::SetFiles(nullptr);
}

TEST(OutputSink, MarksTheStreamFailedWhenAWriteFails) {
  platform::MemoryFileSystem fs;
  platform::SetFiles(&fs);
  fs.FailWritesAfter(100);
  SubfileEntry entry;
  entry.output = OpenStream("OUT.BIN", "wb", 0);
  ASSERT_TRUE(entry.output);
  const std::string bytes(2 * kStreamBufferSize, 'x');
  OutputSink(entry)(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  EXPECT_TRUE(entry.output->failed);
  CloseStream(entry.output.release());
  platform::SetFiles(nullptr);
}

}  // namespace
}  // namespace qkyt
