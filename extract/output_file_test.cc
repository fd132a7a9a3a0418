// Creating an extracted subfile's output file: the type questions, the
// existing-file question with Cancel, Rename and Overwrite, directories,
// and the failures. Runs on the in-memory file system.
#include <gtest/gtest.h>

#include "console/progress.h"
#include "driver/questions.h"
#include "extract/output.h"
#include "fileio/stream.h"
#include "testing/memory_files.h"
#include "testing/test_console.h"
#include "runstate/settings.h"

namespace qkyt {
namespace {

class CreateOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings = RunSettings{};
    platform::SetConsole(&console_);
    platform::SetFiles(&fs_);
    entry_.name = std::make_unique<SubfileName>();
    entry_.name->fileName = "NOTE" + std::string(1, 0x1C) + "TXT";
    entry_.type = '8';
    entry_.time = 812345678;
  }
  void TearDown() override {
    if (entry_.output) CloseStream(entry_.output.release());
    platform::SetFiles(nullptr);
    platform::SetConsole(nullptr);
    Settings = RunSettings{};
  }

  Status Create(const std::string& keys) {
    console_.SetKeys(keys);
    return CreateOutputFile(entry_, TheRun, *questions_);
  }
  // Writes the bytes through the opened stream and closes it.
  void Finish(const std::string& bytes) {
    ASSERT_TRUE(entry_.output);
    for (char c : bytes) WriteStreamByte(static_cast<std::uint8_t>(c), *entry_.output);
    ASSERT_EQ(CloseStream(entry_.output.release()), 0);
  }
  std::string Text() const { return console_.Transcript(); }

  platform::TestConsole console_;
  platform::MemoryFileSystem fs_;
  SubfileEntry entry_;
  ExtractQuestions* questions_ = &ConsoleQuestions();
};

TEST_F(CreateOutputTest, CreatesDirectoriesAndGivesTheStoredTime) {
  entry_.name->device = "C";
  entry_.name->rooted = 1;
  entry_.name->directory = "docs" + std::string(1, 0x1D) + "deep";
  ASSERT_EQ(Create(""), 0x0400);
  Finish("hello");
  EXPECT_EQ(fs_.Text("DOCS\\DEEP\\NOTE.TXT"), "hello");
  EXPECT_EQ(fs_.Find("DOCS\\DEEP\\NOTE.TXT")->time, 812345678u);
  EXPECT_TRUE(fs_.Find("DOCS")->directory);
  // The line names the stored name as stored and, since pathFlags is not
  // 0, the target.
  const std::string text = Text();
  EXPECT_EQ(text.find("Extracting: C:\\docs\\deep\\NOTE.TXT"), 0u) << text;
  EXPECT_NE(text.find("To: DOCS\\DEEP\\NOTE.TXT"), std::string::npos) << text;
  EXPECT_EQ(console_.KeysRead(), 0u);
}

TEST_F(CreateOutputTest, ShowsNoTargetWhenTheNameIsWrittenAsShown) {
  // With no path flags and no OutPath, the target is shown only if the path differs from the
  // display name, and here both are NOTE.TXT.
  Settings.pathFlags = 0;
  ASSERT_EQ(Create(""), 0x0400);
  EXPECT_EQ(Text(), "Extracting: NOTE.TXT");
  Finish("");
  // The OutPath has no trailing separator, so BuildSubfilePath adds one before the file name.
  Settings.outPath = "OUT";
  fs_.AddDirectory("OUT");
  console_.ClearTranscript();
  ASSERT_EQ(Create(""), 0x0400);
  EXPECT_NE(Text().find("To: OUT\\NOTE.TXT"), std::string::npos);
  Finish("");
  // A stored device is shown but not written: the target is shown too.
  Settings.outPath.reset();
  entry_.name->device = "C";
  console_.ClearTranscript();
  // NOTE.TXT is left from the first Create in this test, so the existing-file question comes up
  // and O answers it.
  ASSERT_EQ(Create("O"), 0x0400);
  EXPECT_NE(Text().find("Extracting: C:NOTE.TXT"), std::string::npos) << Text();
  EXPECT_NE(Text().find("To: NOTE.TXT"), std::string::npos) << Text();
}

// The attribute every cell of the text has on the row, or -1 when its
// cells differ or the text is not there.
int AttrOf(const platform::ScreenModel& screen, int row, const std::string& text, std::size_t from = 0) {
  const std::size_t at = screen.RowText(row).find(text, from);
  if (at == std::string::npos) return -1;
  // Screen columns count from 1 while string positions count from 0, hence the + 1.
  const int attr = screen.At(row, static_cast<int>(at) + 1).attr;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (screen.At(row, static_cast<int>(at + i) + 1).attr != attr) return -1;
  }
  return attr;
}

TEST_F(CreateOutputTest, TheNameIsShownInWhiteAndTheTargetInYellow) {
  entry_.name->directory = "docs";
  ASSERT_EQ(Create(""), 0x0400);
  const platform::ScreenModel& screen = console_.Screen();
  const std::string row = screen.RowText(1);
  ASSERT_EQ(row.find("Extracting: docs\\NOTE.TXT"), 0u) << row;
  EXPECT_EQ(AttrOf(screen, 1, "Extracting: "), 7);
  EXPECT_EQ(AttrOf(screen, 1, "docs\\NOTE.TXT"), 15);
  EXPECT_EQ(AttrOf(screen, 1, "To: "), 7);
  EXPECT_EQ(AttrOf(screen, 1, "DOCS\\NOTE.TXT", row.find("To: ")), 14);
}

TEST_F(CreateOutputTest, OpensTheProgressWindowForLargeSubfiles) {
  console_.MoveTo(5, 1);
  entry_.size = 8191;
  ASSERT_EQ(Create(""), 0x0400);
  EXPECT_EQ(ProgressTotal, 0u);
  Finish("");
  entry_.size = 8192;
  // The first half left NOTE.TXT behind; overwriting without a question lets the second Create
  // succeed with no keys.
  Settings.overwrite = 1;
  ASSERT_EQ(Create(""), 0x0400);
  EXPECT_EQ(ProgressTotal, 8192u);  // open while the stream is written
  CloseProgress();
}

struct TypeCase {
  char type;
  std::string keys;
  Status status;
  // Empty when the type must be accepted without a question; the loop then expects no key to be
  // read.
  std::string question;
};

TEST_F(CreateOutputTest, AsksAboutNineBitAndUnknownTypesOnly) {
  const std::string nine = "9-bit characters will be truncated. (O)k or (C)ancel?";
  const std::string unknown = "Unknown file type. Extract as (B)inary or (C)ancel?";
  const std::vector<TypeCase> cases = {
      {'8', "", 0x0400, ""},        {'T', "", 0x0400, ""},
      {'9', "O", 0x0400, nine},     {'9', "\n", 0x0400, nine},   {'9', "c", 0x040C, nine},
      {'X', "B", 0x0400, unknown},  {'t', "C", 0x040C, unknown}, {'\0', "", 0x0400, unknown},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(std::string("type ") + c.type + " keys " + c.keys);
    entry_.type = c.type;
    console_ = platform::TestConsole();
    EXPECT_EQ(Create(c.keys), c.status);
    EXPECT_EQ(console_.KeysRead(), c.question.empty() ? 0u : 1u);
    if (!c.question.empty()) {
      EXPECT_EQ(Text().find(c.question), 0u) << Text();
    }
    // Nothing takes the name before the file is closed whole.
    EXPECT_FALSE(fs_.Exists("NOTE.TXT"));
    if (entry_.output) CloseStream(entry_.output.release());
    EXPECT_EQ(fs_.Exists("NOTE.TXT"), c.status == 0x0400);
    fs_.Remove("NOTE.TXT");
  }
}

TEST_F(CreateOutputTest, CancelKeepsTheExistingFile) {
  fs_.AddFile("NOTE.TXT", "old bytes");
  EXPECT_EQ(Create("C"), 0x040C);
  // Enter takes the first answer offered, which is Cancel here, whereas for the 9-bit question it
  // is Ok.
  EXPECT_EQ(Create("\n"), 0x040C);
  EXPECT_EQ(fs_.Text("NOTE.TXT"), "old bytes");
  EXPECT_FALSE(entry_.output);
  EXPECT_NE(Text().find("Extracting: NOTE.TXT"), std::string::npos);
  EXPECT_NE(Text().find("\nFile already exists! (C)ancel, (R)ename, or (O)verwrite? C\n"), std::string::npos);
}

TEST_F(CreateOutputTest, OverwriteReplacesTheFile) {
  // The old content is longer than the new, so a file that was not truncated would show a leftover
  // tail.
  fs_.AddFile("NOTE.TXT", "old bytes, longer than the new");
  ASSERT_EQ(Create("o"), 0x0400);
  Finish("new");
  EXPECT_EQ(fs_.Text("NOTE.TXT"), "new");
}

TEST_F(CreateOutputTest, OverwriteSettingNeverAsks) {
  Settings.overwrite = 1;
  fs_.AddFile("NOTE.TXT", "old");
  ASSERT_EQ(Create(""), 0x0400);
  Finish("new");
  EXPECT_EQ(fs_.Text("NOTE.TXT"), "new");
  EXPECT_EQ(console_.KeysRead(), 0u);
}

TEST_F(CreateOutputTest, RenameAsksAgainUntilTheNameIsFree) {
  fs_.AddFile("NOTE.TXT", "first");
  fs_.AddFile("TAKEN", "second");
  // An empty line keeps the name; a taken name asks again; then a free one.
  ASSERT_EQ(Create("R\nR" "TAKEN\nRfree.txt\n"), 0x0400);
  Finish("new");
  EXPECT_EQ(fs_.Text("NOTE.TXT"), "first");
  EXPECT_EQ(fs_.Text("TAKEN"), "second");
  EXPECT_EQ(fs_.Text("free.txt"), "new");
  EXPECT_EQ(fs_.Paths().size(), 3u);
  const std::string text = Text();
  std::size_t asked = 0;
  for (std::size_t at = text.find("File already exists!"); at != std::string::npos;
       at = text.find("File already exists!", at + 1)) {
    ++asked;
  }
  EXPECT_EQ(asked, 3u);
  EXPECT_NE(text.find("Name? free.txt\n"), std::string::npos) << text;
  // A typed name does not go through the 8.3 mapping, so it stays in lower case.
  EXPECT_NE(text.find("To: free.txt"), std::string::npos) << text;
}

// The answers come from the questions supplied, not from the console: a
// renamed target as given, and nothing asked on the screen.
TEST_F(CreateOutputTest, TheSuppliedQuestionsDecide) {
  struct Scripted final : ExtractQuestions {
    int asked = 0;
    ExistingFileAnswer AskExistingFile() override {
      ++asked;
      return asked == 1 ? ExistingFileAnswer::kRename : ExistingFileAnswer::kOverwrite;
    }
    std::string AskNewName() override { return "sub/taken.txt"; }
    DamagedFileAnswer AskBadCrc() override { return DamagedFileAnswer::kKeep; }
  } scripted;
  questions_ = &scripted;
  fs_.AddFile("NOTE.TXT", "first");
  fs_.AddFile("SUB\\TAKEN.TXT", "second");
  ASSERT_EQ(Create(""), 0x0400);
  Finish("new");
  EXPECT_EQ(scripted.asked, 2);  // the new name exists too: asked again, then overwritten
  EXPECT_EQ(fs_.Text("NOTE.TXT"), "first");
  EXPECT_EQ(fs_.Text("SUB\\TAKEN.TXT"), "new");
  EXPECT_EQ(Text().find("File already exists!"), std::string::npos) << Text();

  // Asking nobody, every question takes its first answer: Cancel.
  questions_ = &FirstAnswers();
  EXPECT_EQ(Create("o"), 0x040C);
  EXPECT_EQ(fs_.Text("NOTE.TXT"), "first");
}

TEST_F(CreateOutputTest, BelowWarningsAnExistingFileIsKeptSilently) {
  Settings.messageLevel = kLevelErrors;
  fs_.AddFile("NOTE.TXT", "old");
  EXPECT_EQ(Create("O"), 0x040C);
  EXPECT_EQ(fs_.Text("NOTE.TXT"), "old");
  EXPECT_EQ(Text(), "");
  // The queued O is never read: at this message level the question resolves to Cancel without
  // input.
  EXPECT_EQ(console_.KeysRead(), 0u);
}

TEST_F(CreateOutputTest, AReadOnlyFileCannotBeAccessed) {
  fs_.AddFile("NOTE.TXT", "locked", /*readOnly=*/true);
  EXPECT_EQ(Create("O"), 0x840D);
  EXPECT_FALSE(entry_.output);
  EXPECT_EQ(fs_.Text("NOTE.TXT"), "locked");
  EXPECT_NE(Text().find("Extracting: NOTE.TXT"), std::string::npos);
  // The line ends there: the caller's report starts on a line of its own.
  EXPECT_EQ(Text().substr(Text().size() - 21), " cannot be accessed.\n");
}

// A failing disk ends the run; a directory that cannot be made for the
// path's own sake (here refused) concerns only this subfile.
TEST_F(CreateOutputTest, AnUncreatableFileIsAWorkFileErrorAndABlockedDirectoryNotAccessible) {
  entry_.name->directory = "NEW";
  fs_.FailMakeDirectory("NEW");
  EXPECT_EQ(Create(""), 0x840D);
  entry_.name->directory.clear();
  fs_.FailCreate("NOTE.TXT");
  EXPECT_EQ(Create(""), 0x8405);
  EXPECT_TRUE(fs_.Paths().empty());
  EXPECT_EQ(Text(), "");  // the failure is reported by the caller
}

TEST_F(CreateOutputTest, ANameThatCannotBeBuiltIsRefusedBeforeAnyQuestion) {
  // Type '9' would ask its question if the name were accepted, so zero keys read proves that the
  // name is built first.
  entry_.type = '9';
  // 75 characters, the added backslash and the 8 of NOTE.TXT make 84, over the limit of 80.
  Settings.outPath = std::string(75, 'O');
  EXPECT_EQ(Create(""), 0x840B);
  EXPECT_EQ(console_.KeysRead(), 0u);
  EXPECT_TRUE(fs_.Paths().empty());
}

}  // namespace
}  // namespace qkyt
