// The decode-ahead thread against the walk's own expansion, on archives in
// real files: every subfile it hands over holds the bytes, the runs and the
// verdict that the walk's expansion gives; what it cannot hand over whole
// it leaves to the walk; it follows a walk that passes subfiles by, and
// starts again after a damaged header.
#include "extract/decode_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "archive/kyt_writer.h"
#include "archive/resync.h"
#include "driver/questions.h"
#include "extract/expand.h"
#include "extract/subfile.h"
#include "platform/break_service.h"
#include "platform/files.h"
#include "platform/worker_thread.h"
#include "platform/system.h"
#include "runstate/settings.h"
#include "testing/memory_files.h"
#include "testing/test_console.h"
#include "tests/support/run_binary.h"
#include "tests/support/test_bytes.h"

namespace qkyt {
namespace {

using tools::ArchiveSpec;
using tools::SubfileSpec;

std::vector<std::uint8_t> Pattern(std::size_t n, std::uint32_t seed, bool text) {
  return testing::SeededBytes(n, seed, text);
}

SubfileSpec File(const std::string& name, std::vector<std::uint8_t> data, std::uint8_t method) {
  SubfileSpec s;
  s.fileName = tools::StoredName(name, "DAT");
  s.method = method;
  s.data = std::move(data);
  s.time = 760000000;
  return s;
}

// What an expansion handed on.
struct Expansion {
  ExpandVerdict verdict = ExpandVerdict::kBadCrc;
  std::vector<std::vector<std::uint8_t>> runs;
  bool operator==(const Expansion&) const = default;
};

Expansion Replayed(const ExpandedAhead& ahead) {
  Expansion e;
  e.verdict = ahead.verdict;
  std::size_t at = 0;
  for (std::uint32_t n : ahead.runs) {
    e.runs.emplace_back(ahead.bytes + at, ahead.bytes + at + n);
    at += n;
  }
  return e;
}

// Subfile indexes whose expansions are fixed below.
enum Kind { kSound, kLarge, kBadCrc, kDamaged, kUnknown };

class DecodeAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::SeveralProcessors()) GTEST_SKIP() << "one processor: nothing is expanded ahead";
    Settings = RunSettings{};
    damagedData = false;
    platform::SetConsole(&console_);
  }
  void TearDown() override {
    walk_.reset();
    if (handle_ != nullptr) Kclose(handle_);
    platform::SetConsole(nullptr);
    Settings = RunSettings{};
    damagedData = false;
  }

  // A mixed archive: stored and LH5 subfiles of sizes from 0 to several
  // runs, one larger than the thread takes, one whose CRC differs, one of
  // damaged LH5 data and one of an unknown method.
  static ArchiveSpec Mixed(std::vector<Kind>& kinds) {
    ArchiveSpec spec;
    const std::size_t sizes[] = {0, 1, 100, 4095, 4097, 20000, 65536, 65537, 200000};
    int n = 0;
    for (int round = 0; round < 3; ++round) {
      for (std::size_t size : sizes) {
        const std::uint8_t method = n % 2 == 0 ? format::kMethodLh5 : format::kMethodStore;
        spec.subfiles.push_back(File("F" + std::to_string(n), Pattern(size, 7u + n, n % 3 != 0), method));
        kinds.push_back(kSound);
        ++n;
      }
    }
    spec.subfiles.push_back(File("LARGE", Pattern(kMostExpanded + 1, 99, true), format::kMethodLh5));
    kinds.push_back(kLarge);
    SubfileSpec bad = File("BADCRC", Pattern(3000, 5, true), format::kMethodLh5);
    bad.crc = 0x12345678;
    spec.subfiles.push_back(bad);
    kinds.push_back(kBadCrc);
    SubfileSpec damaged = File("DAMAGED", Pattern(3000, 6, true), format::kMethodLh5);
    damaged.packed = std::vector<std::uint8_t>(40, 0xFF);
    spec.subfiles.push_back(damaged);
    kinds.push_back(kDamaged);
    SubfileSpec unknown = File("UNKNOWN", Pattern(300, 8, true), 7);
    spec.subfiles.push_back(unknown);
    kinds.push_back(kUnknown);
    for (int i = 0; i < 5; ++i) {
      spec.subfiles.push_back(File("T" + std::to_string(i), Pattern(1000 * i, 50u + i, true), format::kMethodLh5));
      kinds.push_back(kSound);
    }
    return spec;
  }

  void Open(const ArchiveSpec& spec) {
    const std::vector<std::uint8_t> bytes = tools::WriteArchive(spec);
    testing::WriteFile(dir_ / "arc.kyt", std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(Kopen(handle_, std::string(1, platform::kUserHostPathMark) + (dir_ / "arc.kyt"), HandleMode::kRead, true),
              0x0000);
    walk_.emplace(*handle_, TheRun, ConsoleQuestions());
    ahead_ = DecodeAhead::For(*handle_);
  }

  // The walk's own expansion of the current subfile.
  Expansion Expanded() {
    Expansion e;
    e.verdict = ExpandInto(*handle_->current, [&e](const std::uint8_t* run, std::size_t n) {
      e.runs.emplace_back(run, run + n);
    });
    return e;
  }

  // Takes the current subfile from the thread, then expands it the walk's
  // way; what the thread handed over must be that expansion.
  struct Taken {
    bool handed = false;
    ExpandVerdict verdict = ExpandVerdict::kBadCrc;  // the walk's own
  };
  Taken TakeAndCompare(const std::string& what) {
    const ExpandedAhead* ahead = ahead_->Take(InputOffset(*handle_), *handle_->current);
    const Expansion own = Expanded();
    if (ahead != nullptr) {
      EXPECT_TRUE(Replayed(*ahead) == own) << what;
    }
    return Taken{ahead != nullptr, own.verdict};
  }

  testing::TempDir dir_;
  platform::TestConsole console_;
  ArchiveHandle* handle_ = nullptr;
  std::optional<SubfileWalk> walk_;
  std::unique_ptr<DecodeAhead> ahead_;
};

TEST_F(DecodeAheadTest, HandsOverWhatTheWalkWouldExpandAndLeavesTheRestToIt) {
  std::vector<Kind> kinds;
  Open(Mixed(kinds));
  ASSERT_NE(ahead_, nullptr);
  std::size_t expected = 0;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    ASSERT_NE(handle_->current, nullptr) << i;
    const Taken taken = TakeAndCompare("subfile " + std::to_string(i));
    // The first subfile comes before the thread starts.
    const bool handed = i > 0 && (kinds[i] == kSound || kinds[i] == kBadCrc);
    EXPECT_EQ(taken.handed, handed) << "subfile " << i;
    if (taken.handed) ++expected;
    const ExpandVerdict verdicts[] = {ExpandVerdict::kGood, ExpandVerdict::kGood, ExpandVerdict::kBadCrc,
                                      ExpandVerdict::kDamaged, ExpandVerdict::kUnknownMethod};
    EXPECT_EQ(taken.verdict, verdicts[kinds[i]]) << "subfile " << i;
    ASSERT_EQ(walk_->Skip(), kSFskipOk);
  }
  EXPECT_EQ(handle_->current, nullptr);
  EXPECT_EQ(ahead_->HandedOver(), expected);
}

TEST_F(DecodeAheadTest, FollowsAWalkThatPassesSubfilesBy) {
  std::vector<Kind> kinds;
  Open(Mixed(kinds));
  ASSERT_NE(ahead_, nullptr);
  std::size_t handed = 0;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    // Every third subfile is expanded; the walk passes the others by unread.
    if (i % 3 == 0) {
      const Taken taken = TakeAndCompare("subfile " + std::to_string(i));
      if (i > 0 && kinds[i] == kSound) {
        EXPECT_TRUE(taken.handed) << "subfile " << i;
      }
      if (taken.handed) ++handed;
    }
    ASSERT_EQ(walk_->Skip(), kSFskipOk);
  }
  EXPECT_GT(handed, 0u);
}

TEST_F(DecodeAheadTest, StartsAgainAfterADamagedHeader) {
  ArchiveSpec spec;
  for (int i = 0; i < 12; ++i) spec.subfiles.push_back(File("F" + std::to_string(i), Pattern(5000, 20u + i, true), format::kMethodLh5));
  // The fifth subfile's header fails its CRC: the walk passes over it and
  // its data run to the sixth.
  spec.editBody = [](int index, std::vector<std::uint8_t>& body) {
    if (index == 5) body.back() ^= 0x01;
  };
  Open(spec);
  ASSERT_NE(ahead_, nullptr);
  std::vector<std::string> seen;
  int handedAfterDamage = 0;
  while (handle_->current != nullptr) {
    seen.push_back(handle_->current->name->fileName.substr(0, handle_->current->name->fileName.find('\x1C')));
    const Taken taken = TakeAndCompare(seen.back());
    EXPECT_EQ(taken.verdict, ExpandVerdict::kGood);
    if (taken.handed && seen.size() > 6) ++handedAfterDamage;
    walk_->Skip();
  }
  const std::vector<std::string> expected = {"F0", "F1", "F2", "F3", "F5", "F6", "F7", "F8", "F9", "F10", "F11"};
  EXPECT_EQ(seen, expected);
  // Past the damage the thread starts again after the first subfile found,
  // and hands over the ones after it.
  EXPECT_EQ(handedAfterDamage, 5);
}

TEST_F(DecodeAheadTest, AgreesWithTheWalkOnRandomArchivesAndWalks) {
  // Seeded archives of every kind of subfile the thread meets, some headers
  // damaged, walked with some subfiles passed by: whatever the thread hands
  // over is what the walk's own expansion gives.
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::uint32_t r = seed * 2654435761u;
    const auto next = [&r](std::uint32_t below) {
      r = r * 1103515245u + 12345u;
      return (r >> 8) % below;
    };
    ArchiveSpec spec;
    const int count = 20 + static_cast<int>(next(20));
    std::vector<int> damagedHeaders;
    for (int i = 0; i < count; ++i) {
      const std::uint32_t kind = next(20);
      std::size_t size = next(4) == 0 ? next(70000) : next(3000);
      if (kind == 0) size = kMostExpanded + next(1000);
      SubfileSpec f = File("F" + std::to_string(i), Pattern(size, r, next(2) == 0),
                           next(3) == 0 ? format::kMethodStore : format::kMethodLh5);
      if (kind == 1) f.crc = r;
      if (kind == 2 && f.method == format::kMethodLh5) f.packed = std::vector<std::uint8_t>(30 + next(50), 0xFF);
      if (kind == 3) f.method = 9;
      if (kind == 4) damagedHeaders.push_back(i + 1);
      spec.subfiles.push_back(std::move(f));
    }
    spec.editBody = [damagedHeaders](int index, std::vector<std::uint8_t>& body) {
      for (int d : damagedHeaders)
        if (d == index) body.back() ^= 0x10;
    };
    Open(spec);
    ASSERT_NE(ahead_, nullptr);
    int handed = 0;
    while (handle_->current != nullptr) {
      if (next(4) != 0) {
        if (TakeAndCompare(handle_->current->name->fileName).handed) ++handed;
      }
      walk_->Skip();
    }
    EXPECT_GT(handed, 0);
    ahead_.reset();
    walk_.reset();
    Kclose(handle_);
    handle_ = nullptr;
  }
}

TEST_F(DecodeAheadTest, RunsOnlyWhereEveryByteIsASymbol) {
  struct Case {
    const char* what;
    char letter;
    std::optional<std::uint8_t> escape;
    std::uint16_t lineLength;
    bool runs;
  };
  const Case cases[] = {
      {"binary", 'C', std::nullopt, 0, true},
      {"binary with an escape byte", 'K', 0xFF, 0, false},
      {"binary in lines", 'a', 0xFF, 64, false},
      {"ascii", 'B', std::nullopt, 0, false},
      {"text", 'A', std::nullopt, 0, false},
  };
  for (const Case& c : cases) {
    ArchiveSpec spec;
    spec.letter = c.letter;
    spec.escape = c.escape;
    spec.lineLength = c.lineLength;
    spec.subfiles.push_back(File("ONE", Pattern(100, 1, true), format::kMethodStore));
    Open(spec);
    EXPECT_EQ(ahead_ != nullptr, c.runs) << c.what;
    ahead_.reset();
    walk_.reset();
    Kclose(handle_);
    handle_ = nullptr;
  }
}

TEST_F(DecodeAheadTest, TranslatesATableThatIsNotTheNaturalOne) {
  ArchiveSpec spec;
  // Symbol s stands as byte 255 - s.
  for (int s = 0; s < 256; ++s) spec.table.push_back({false, static_cast<std::uint8_t>(255 - s)});
  for (int i = 0; i < 6; ++i) spec.subfiles.push_back(File("F" + std::to_string(i), Pattern(3000, 30u + i, true), i % 2 == 0 ? format::kMethodLh5 : format::kMethodStore));
  Open(spec);
  ASSERT_NE(ahead_, nullptr);
  for (int i = 0; i < 6; ++i) {
    const Taken taken = TakeAndCompare("subfile " + std::to_string(i));
    EXPECT_EQ(taken.verdict, ExpandVerdict::kGood);
    if (i > 0) {
      EXPECT_TRUE(taken.handed) << i;
    }
    walk_->Skip();
  }
}

// A file system in memory whose positioned reads (the thread's) hang until
// let go.
class HangingReads final : public platform::MemoryFileSystem {
 public:
  std::unique_ptr<platform::PositionedReader> OpenPositioned(platform::Handle) override {
    struct Reader final : platform::PositionedReader {
      Reader(const std::string* b, std::atomic<bool>* g) : bytes(b), go(g) {}
      long ReadAt(std::int64_t offset, std::uint8_t* out, std::size_t n) override {
        while (!go->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (offset >= static_cast<std::int64_t>(bytes->size())) return 0;
        const std::size_t k = std::min(n, bytes->size() - static_cast<std::size_t>(offset));
        std::memcpy(out, bytes->data() + offset, k);
        return static_cast<long>(k);
      }
      const std::string* bytes;
      std::atomic<bool>* go;
    };
    return std::make_unique<Reader>(&archive, &go);
  }
  std::string archive;
  std::atomic<bool> go{false};
};

void IgnoreBreak() {}

TEST(DecodeAheadBreaks, AWalkThatWaitsForAHangingReadGivesWayToABreak) {
  if (!platform::SeveralProcessors()) GTEST_SKIP() << "one processor: nothing is expanded ahead";
  platform::TestConsole console;
  platform::SetConsole(&console);
  HangingReads fs;
  platform::SetFiles(&fs);
  ArchiveSpec spec;
  for (int i = 0; i < 4; ++i) spec.subfiles.push_back(File("F" + std::to_string(i), Pattern(2000, 40u + i, true), format::kMethodLh5));
  const std::vector<std::uint8_t> bytes = tools::WriteArchive(spec);
  fs.archive.assign(bytes.begin(), bytes.end());
  fs.AddFile("ARC.KYT", fs.archive);
  ArchiveHandle* handle = nullptr;
  ASSERT_EQ(Kopen(handle, "ARC.KYT", HandleMode::kRead), 0x0000);
  {
    SubfileWalk walk(*handle, TheRun, ConsoleQuestions());
    std::unique_ptr<DecodeAhead> ahead = DecodeAhead::For(*handle);
    ASSERT_NE(ahead, nullptr);
    // The first subfile starts the thread, which hangs in its first read.
    EXPECT_EQ(ahead->Take(InputOffset(*handle), *handle->current), nullptr);
    ASSERT_EQ(walk.Skip(), kSFskipOk);
    platform::InstallBreakSignal(IgnoreBreak);
    raise(SIGINT);
    ASSERT_TRUE(platform::BreaksToServe());
    // The walk waits for the second subfile, which the thread is on its way
    // to: with a break to serve it stops waiting and expands it itself,
    // where its own calls serve the break.
    auto taken = std::async(std::launch::async, [&] { return ahead->Take(InputOffset(*handle), *handle->current); });
    const bool returned = taken.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    fs.go = true;  // lets the thread go in any case, so that the test ends
    EXPECT_TRUE(returned) << "the walk went on waiting with a break to serve";
    EXPECT_EQ(taken.get(), nullptr);
    EXPECT_EQ(ExpandInto(*handle->current, nullptr), ExpandVerdict::kGood);
    platform::ServiceBreaks();
    signal(SIGINT, SIG_DFL);
  }
  Kclose(handle);
  platform::SetFiles(nullptr);
  platform::SetConsole(nullptr);
}

}  // namespace
}  // namespace qkyt
