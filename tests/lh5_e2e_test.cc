// LH5 subfiles through the real binary: the streams of a real LHA archiver
// (tests/fixtures/lh5) stored in archives of every encoding, extracted and
// listed; a damaged stream gives "Bad table" (the run goes on, exit code
// 253) or the CRC question, never a crash. Each damaged stream is also given to the
// decoder alone, to show which of its checks refuses it: the program's
// output tells only "Bad table".
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codec/crc32.h"
#include "tests/support/lh5_refusal.h"
#include "tests/support/lzh_reader.h"
#include "tests/support/run_binary.h"
#include "archive/kyt_writer.h"

namespace qkyt::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using tools::ArchiveSpec;
using tools::SubfileSpec;

const std::string kFixtures = std::string(QKYT_SOURCE_DIR) + "/tests/fixtures/lh5/";
constexpr std::uint32_t kTime = 773326800;  // 07-04-94 13:00:00 UTC

struct Original {
  std::uint32_t size = 0;
  std::uint32_t crc32 = 0;
  std::optional<std::string> bytes;  // when the original is kept beside the fixtures
};

std::map<std::string, Original> Originals() {
  std::map<std::string, Original> m;
  std::ifstream f(kFixtures + "manifest.txt");
  std::string name, crc;
  std::uint32_t size = 0;
  while (f >> name >> size >> crc) {
    Original o{size, static_cast<std::uint32_t>(std::stoul(crc, nullptr, 16)), std::nullopt};
    if (fs::exists(kFixtures + "input/" + name)) o.bytes = ReadFile(kFixtures + "input/" + name);
    m[name] = o;
  }
  return m;
}

// The 8.3 name an extracted member gets: upper case, name cut to 8 and
// extension to 3 characters.
std::string ShortName(const std::string& name) {
  const auto dot = name.rfind('.');
  std::string base = name.substr(0, dot).substr(0, 8);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1).substr(0, 3);
  std::string out = base + (ext.empty() ? "" : "." + ext);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string StoredFileName(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return name;
  return tools::StoredName(name.substr(0, dot), name.substr(dot + 1));
}

// One subfile holding a real -lh5- stream; size and CRC come from the
// manifest of the originals, not from our own decoder.
SubfileSpec RealSubfile(const std::string& directory, const LzhMember& m, const Original& o) {
  SubfileSpec s;
  s.directory = {directory};
  s.fileName = StoredFileName(m.name);
  s.method = 1;
  s.type = '8';
  s.packed = m.packed;
  s.size = o.size;
  s.crc = o.crc32;
  s.time = kTime;
  return s;
}

struct Member {
  std::string path;  // where extraction puts it
  std::string name;  // the original's name
};

// Every -lh5- member of every fixture archive, one directory per archive.
std::vector<SubfileSpec> AllRealSubfiles(std::vector<Member>& members) {
  const auto originals = Originals();
  std::vector<SubfileSpec> subfiles;
  std::vector<std::string> archives;
  for (const auto& e : fs::directory_iterator(kFixtures)) {
    if (e.path().extension() == ".lzh") archives.push_back(e.path().stem().string());
  }
  std::sort(archives.begin(), archives.end());
  for (const std::string& a : archives) {
    for (const LzhMember& m : ReadLzhFile(kFixtures + a + ".lzh")) {
      if (m.method != "-lh5-") continue;
      subfiles.push_back(RealSubfile(a, m, originals.at(m.name)));
      std::string dir = a;
      for (char& c : dir) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      members.push_back({dir + "/" + ShortName(m.name), m.name});
    }
  }
  return subfiles;
}

std::uint32_t Crc32OfText(const std::string& s) {
  return Crc32Of(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

class Lh5E2e : public ::testing::Test {
 protected:
  void Make(const ArchiveSpec& spec) {
    fs::create_directory(bin_.path() + "/x");
    sfx_ = bin_.path() + "/x/sfx";
    WriteSelfExtractor(sfx_, tools::WriteArchive(spec));
  }
  RunResult Command(std::vector<std::string> args, const std::string& input = "") {
    RunOptions options;
    options.args = std::move(args);
    options.input = input;
    options.cwd = work_.path();
    return qkyt::testing::Run(sfx_, options);
  }
  void ClearWork() {
    fs::remove_all(work_.path());
    fs::create_directory(work_.path());
  }

  TempDir bin_;
  TempDir work_;
  std::string sfx_;
};

struct EncodingCase {
  const char* label;
  char letter;
  std::optional<std::uint8_t> escape;
  std::uint16_t lineLength;
};

TEST_F(Lh5E2e, RealStreamsExtractExactlyInEveryEncoding) {
  const std::vector<EncodingCase> cases = {
      {"binary", 'C', std::nullopt, 0},
      {"ascii, escape", 'J', 0x7F, 0},
      {"text", 'A', std::nullopt, 0},
      {"text, lines, escape", 'Y', 0x7E, 72},
  };
  const auto originals = Originals();
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Member> members;
    ArchiveSpec spec;
    spec.letter = c.letter;
    spec.escape = c.escape;
    spec.lineLength = c.lineLength;
    spec.subfiles = AllRealSubfiles(members);
    ASSERT_GE(members.size(), 20u);
    Make(spec);
    const RunResult r = Command({"eXtract", "*.*"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("Bad CRC"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Bad table"), std::string::npos) << r.err;
    for (const Member& m : members) {
      SCOPED_TRACE(m.path);
      const std::string path = work_ / m.path;
      ASSERT_TRUE(FileExists(path));
      const std::string got = ReadFile(path);
      const Original& o = originals.at(m.name);
      EXPECT_EQ(got.size(), o.size);
      EXPECT_EQ(Crc32OfText(got), o.crc32);
      if (o.bytes) {
        EXPECT_TRUE(got == *o.bytes);
      }
    }
    ClearWork();
  }
}

// The listing's lines, split at line ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

TEST_F(Lh5E2e, RealStreamsAreListedWithTheirSizesAndCrcs) {
  std::vector<Member> members;
  ArchiveSpec spec;
  spec.subfiles = AllRealSubfiles(members);
  Make(spec);
  const RunResult r = Command({"List"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto originals = Originals();
  const std::vector<std::string> lines = Lines(r.out);
  std::uint64_t total = 0;
  for (const Member& m : members) {
    // Under the directory's "PATH=" line, a row with the name, the size,
    // the method and the CRC-32.
    const std::string dir = m.path.substr(0, m.path.find('/'));
    const std::string name = m.path.substr(m.path.find('/') + 1);
    const Original& o = originals.at(m.name);
    total += o.size;
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", o.crc32);
    bool inDir = false, found = false;
    for (const std::string& line : lines) {
      if (line.rfind("PATH=", 0) == 0) inDir = line == "PATH=" + dir;
      if (inDir && line.find(" " + name + " ") != std::string::npos &&
          line.find(" " + std::to_string(o.size) + " ") != std::string::npos &&
          line.find(" LH5 ") != std::string::npos && line.find(crc) != std::string::npos) {
        found = true;
      }
    }
    EXPECT_TRUE(found) << m.path << "\n" << r.out;
  }
  EXPECT_NE(r.out.find(std::to_string(members.size()) + " files"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" " + std::to_string(total) + " "), std::string::npos) << r.out;
  // Listing expands nothing and creates nothing.
  EXPECT_TRUE(fs::is_empty(work_.path()));
  EXPECT_EQ(r.err.find("Bad CRC"), std::string::npos) << r.err;
}

// The stream of the largest real member.
Bytes LargeStream() {
  for (const LzhMember& m : ReadLzhFile(kFixtures + "forced.lzh")) {
    if (m.name == "large.bin") return m.packed;
  }
  return {};
}

TEST_F(Lh5E2e, DamagedTableGivesBadTableAnd253AndTheRunGoesOn) {
  // A stream of zeros but for a code-length count of 20: more lengths than
  // the code has symbols.
  SubfileSpec first;
  first.fileName = "first";
  first.data = {'o', 'k'};
  first.time = kTime;
  SubfileSpec bad;
  bad.fileName = "bad";
  bad.method = 1;
  bad.packed = Bytes{0x00, 0x01, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x00};  // count 1, then 20 lengths
  bad.size = 1000;
  ASSERT_EQ(RefusalOf(*bad.packed, *bad.size), (Lh5Refusal{Lh5Reason::kCountOverSymbols, Lh5Code::kCodeLength}));
  bad.crc = 0;
  bad.time = kTime;
  SubfileSpec after;
  after.fileName = "after";
  after.data = {'n', 'o'};
  ArchiveSpec spec;
  spec.subfiles = {first, bad, after};
  Make(spec);
  const RunResult r = Command({"eXtract", "*.*"});
  EXPECT_EQ(r.exitCode, 253) << r.err;
  EXPECT_EQ(r.err.find("ABNORMAL TERMINATION"), std::string::npos) << r.err;
  // On a line of its own, after the subfile's line; the next subfile follows.
  EXPECT_NE(r.err.find("To: BAD\nBad table\nExtracting: after"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(work_ / "FIRST"), "ok");
  EXPECT_FALSE(FileExists(work_ / "BAD")) << "the incomplete file stays behind";
  EXPECT_EQ(ReadFile(work_ / "AFTER"), "no");
}

// A real stream whose subfile declares more bytes than the stream holds:
// once its codes run past the stream's bytes, the data is damaged. The run
// ends there with "Bad table" and 253, and nothing of the subfile is left,
// however large the declared size (4 GiB - 1 used to write 4 GiB of zeros).
TEST_F(Lh5E2e, DeclaredSizeBeyondWhatTheStreamHoldsIsBadTableAndLeavesNoFile) {
  const auto originals = Originals();
  const Original& o = originals.at("large.bin");
  const Bytes large = LargeStream();
  ASSERT_GT(large.size(), 10000u);
  for (const std::uint32_t size : {o.size + 1, o.size + 200000, 0xFFFFFFFFu}) {
    SCOPED_TRACE(size);
    // Its last block ends where the stream does: the next block header is
    // read from the padding.
    EXPECT_EQ(RefusalOf(large, size), Lh5Refusal{Lh5Reason::kHeaderPastData});
    SubfileSpec s;
    s.fileName = tools::StoredName("large", "bin");
    s.method = 1;
    s.packed = large;
    s.size = size;
    s.crc = o.crc32;
    s.time = kTime;
    ArchiveSpec spec;
    spec.subfiles = {s};
    Make(spec);
    const RunResult r = Command({"eXtract", "*.*"});
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 253) << r.err;
    EXPECT_NE(r.err.find("\nBad table"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Bad CRC"), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(work_ / "LARGE.BIN"));
    ClearWork();
  }
}

TEST_F(Lh5E2e, DamagedRealStreamsEndWithBadTableOrTheCrcQuestion) {
  const Bytes large = LargeStream();
  ASSERT_GT(large.size(), 10000u);
  const auto originals = Originals();
  const Original& o = originals.at("large.bin");
  struct Damage {
    const char* what;
    Bytes stream;
    Lh5Refusal refusal;  // reason kNone: it expands, and the CRC tells
  };
  Bytes flipped = large;
  flipped[3] ^= 0x10;  // inside the first block's code lengths
  Bytes cut(large.begin(), large.begin() + static_cast<long>(large.size() / 2));
  Bytes middle = large;
  for (std::size_t i = large.size() / 3; i < large.size() / 3 + 64; ++i) middle[i] = 0;
  Bytes code = large;
  code[large.size() / 3] ^= 0x10;  // among a block's codes: it still expands to the declared size
  const std::vector<Damage> cases = {
      {"a bit flipped in the first block header", flipped, {Lh5Reason::kOverFull, Lh5Code::kCodeLength}},
      {"cut in half: the codes run past the stream's end", cut, {Lh5Reason::kLiteralsPastData}},
      {"64 bytes zeroed a third in: a later block header is read out of step", middle,
       {Lh5Reason::kOverFull, Lh5Code::kLiteral}},
      {"a bit flipped among the codes", code, {}},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    EXPECT_EQ(RefusalOf(d.stream, o.size), d.refusal);
    SubfileSpec s;
    s.fileName = tools::StoredName("large", "bin");
    s.method = 1;
    s.packed = d.stream;
    s.size = o.size;
    s.crc = o.crc32;
    s.time = kTime;
    ArchiveSpec spec;
    spec.subfiles = {s};
    Make(spec);
    const RunResult r = Command({"eXtract", "*.*"}, "D");
    ASSERT_FALSE(r.timedOut);
    ASSERT_NE(r.exitCode, -1) << "killed by a signal\n" << r.err;
    const bool badTable = r.err.find("Bad table") != std::string::npos;
    if (badTable) {
      EXPECT_EQ(r.exitCode, 253) << r.err;
      EXPECT_NE(r.err.find("\nBad table\n"), std::string::npos) << r.err;
      EXPECT_FALSE(FileExists(work_ / "LARGE.BIN"));
    } else {
      EXPECT_EQ(r.exitCode, 254) << r.err;  // damaged data, though the file was deleted
      EXPECT_NE(r.err.find("\nBad CRC after expansion, (K)eep or (D)ELETE file? D\n"), std::string::npos)
          << r.err;
      EXPECT_FALSE(FileExists(work_ / "LARGE.BIN"));
    }
    EXPECT_EQ(badTable, d.refusal.reason != Lh5Reason::kNone) << r.err;
    ClearWork();
  }
}

}  // namespace
}  // namespace qkyt::testing
