// Damage sweeps through the real binary: a small self-extracting file of
// each encoding, stored and LH5, cut at every byte of its archive and
// damaged at random (1 % of the archive's bytes, 200 copies, a fixed seed),
// each copy extracted into an empty directory with "c" and "d" keys on
// standard input (Cancel to the type questions, DELETE to a bad CRC).
// Every run must end by itself with an exit status (no signal) within its
// time bound, write nothing outside its directory, and leave only files
// identical to the originals; a damaged copy that does not give back the
// whole tree must end with a non-zero exit code. Each case prints its
// outcome table: runs by exit code, and how many left files.
//
// The runs use QKYT_SWEEP_BINARY when it is set (a build without sanitizers
// reads its own image much faster), else the binary of this build.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"
#include "archive/kyt_writer.h"

namespace qkyt {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

struct Case {
  const char* name;
  char letter;          // A text ('6'), B ASCII ('7'), C binary ('8')
  std::uint8_t method;  // 0 STORE, 1 LH5
};

// The files of the archive, by the path they are extracted to.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::map<std::string, std::string> Originals() {
  std::string guide;
  for (int i = 1; i <= 12; ++i) guide += "Line " + std::to_string(i) + " of the guide, the same words again.\r\n";
  return {
      {"README.TXT", "Read me first.\r\nThen the guide.\r\n"},
      {"DOC/GUIDE.TXT", guide},
      {"DOC/DATA.BIN", std::string("\x00\x01\x02\x1b\xff\xfe\r\n\x1a\x7f\x80\x90", 12)},
  };
}

Bytes MakeArchive(const Case& c) {
  tools::ArchiveSpec spec;
  spec.letter = c.letter;
  spec.created = 781808851;
  for (const auto& [path, data] : Originals()) {
    tools::SubfileSpec f;
    const std::size_t slash = path.find('/');
    std::string name = path;
    if (slash != std::string::npos) {
      f.directory = {path.substr(0, slash)};
      name = path.substr(slash + 1);
    }
    const std::size_t dot = name.find('.');
    f.fileName = tools::StoredName(name.substr(0, dot), name.substr(dot + 1));
    f.method = c.method;
    f.type = name.ends_with(".TXT") ? 'T' : '8';
    f.data.assign(data.begin(), data.end());
    f.time = 781808851;
    spec.subfiles.push_back(f);
  }
  return tools::WriteArchive(spec);
}


// Counts of one sweep, for its outcome table.
struct Outcomes {
  std::map<int, int> byExitCode;  // -1: killed or timed out
  int leftSomeFiles = 0;          // runs that left at least one (correct) file
  int leftWholeTree = 0;          // runs that gave back every file
  int runs = 0;
};

class Sweep {
 public:
  Sweep() : image_(testing::ReadFile(testing::SweepBinaryPath())) {
    program_ = dir_ / "prog";
    testing::WriteFile(program_, image_);
    chmod(program_.c_str(), 0755);
  }

  // Whether a copy differs from the archive. A cut or a changed byte may
  // fall on bits that a run discards (the padding of its last symbol
  // group), so a damaged copy that still gives back the whole tree may end
  // with 0; one that does not must not.
  enum class Damage { None, Some };

  // Runs one copy of the archive; adds what went wrong to failures.
  void Run(const Bytes& copy, Damage damage, const std::string& label, Outcomes& outcomes,
           std::vector<std::string>& failures) {
    {
      std::fstream f(program_, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>(image_.size()));
      f.write(reinterpret_cast<const char*>(copy.data()), static_cast<std::streamsize>(copy.size()));
    }
    fs::resize_file(program_, image_.size() + copy.size());
    const fs::path out = fs::path(dir_.path()) / "out";
    fs::remove_all(out);
    fs::create_directory(out);

    RunOptions options;
    options.args = {"x"};
    for (int i = 0; i < 200; ++i) options.input += "cd";
    options.cwd = out.string();
    options.timeoutSeconds = 30 + static_cast<int>(copy.size() / 1000);
    const RunResult r = testing::Run(program_, options);

    ++outcomes.runs;
    ++outcomes.byExitCode[r.exitCode];
    // The console text after the banner and the archive's description.
    const std::size_t shown = r.err.find("Extracting:");
    const std::string console = r.err.substr(shown == std::string::npos ? r.err.size() > 400 ? r.err.size() - 400 : 0 : shown);
    auto fail = [&](const std::string& what) { failures.push_back(label + ": " + what + "\n" + console); };
    if (r.timedOut) fail("did not end within " + std::to_string(options.timeoutSeconds) + " s");
    else if (r.exitCode < 0) fail("ended by a signal");

    for (const auto& e : fs::directory_iterator(dir_.path())) {
      const std::string name = e.path().filename().string();
      if (name != "prog" && name != "out") fail("wrote " + name + " beside its directory");
    }
    if (fs::file_size(program_) != image_.size() + copy.size()) fail("changed the program file");

    const std::map<std::string, std::string> originals = Originals();
    int good = 0;
    for (const auto& e : fs::recursive_directory_iterator(out)) {
      if (!e.is_regular_file()) continue;
      const std::string rel = fs::relative(e.path(), out).generic_string();
      const auto it = originals.find(rel);
      if (it == originals.end()) fail("left a file that is not in the archive: " + rel);
      else if (testing::ReadFile(e.path().string()) != it->second) fail("left a damaged or incomplete " + rel);
      else ++good;
    }
    const bool whole = good == static_cast<int>(originals.size());
    if (good > 0) ++outcomes.leftSomeFiles;
    if (whole) ++outcomes.leftWholeTree;
    if (r.exitCode == 0 && damage == Damage::Some && !whole) fail("exit code 0 for a damaged archive");
    if (damage == Damage::None && (!whole || r.exitCode != 0)) fail("the undamaged archive did not extract cleanly");
  }

 private:
  TempDir dir_;
  std::string image_;
  std::string program_;
};

void Report(const std::string& title, const Outcomes& o) {
  std::ostringstream text;
  text << title << ": " << o.runs << " runs; exit codes";
  for (const auto& [code, n] : o.byExitCode) text << " " << code << "×" << n;
  text << "; files left in " << o.leftSomeFiles << " runs, the whole tree in " << o.leftWholeTree << "\n";
  std::cout << text.str();
}

void ExpectNoFailures(const std::vector<std::string>& failures) {
  EXPECT_TRUE(failures.empty()) << failures.size() << " runs broke a property; the first:\n"
                                << (failures.empty() ? "" : failures.front())
                                << (failures.size() > 1 ? "\nthe second:\n" + failures[1] : "");
}

class DamageSweep : public ::testing::TestWithParam<Case> {};

TEST_P(DamageSweep, TruncationAtEveryByte) {
  const Bytes archive = MakeArchive(GetParam());
  Sweep sweep;
  Outcomes outcomes;
  std::vector<std::string> failures;
  for (std::size_t n = 0; n <= archive.size(); ++n) {
    const Bytes copy(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(n));
    const auto damage = n < archive.size() ? Sweep::Damage::Some : Sweep::Damage::None;
    sweep.Run(copy, damage, "cut at " + std::to_string(n) + " of " + std::to_string(archive.size()), outcomes,
              failures);
  }
  Report(std::string(GetParam().name) + " truncated", outcomes);
  ExpectNoFailures(failures);
}

TEST_P(DamageSweep, OnePercentRandomDamage) {
  const Bytes archive = MakeArchive(GetParam());
  Sweep sweep;
  Outcomes outcomes;
  std::vector<std::string> failures;
  std::mt19937 random(20261224u + static_cast<unsigned>(GetParam().letter) * 2 + GetParam().method);
  for (int copyIndex = 0; copyIndex < 200; ++copyIndex) {
    Bytes copy = archive;
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < copy.size(); ++i)
      if (random() % 100 == 0) changed.push_back(i);
    if (changed.empty()) changed.push_back(random() % copy.size());
    for (std::size_t i : changed) copy[i] = static_cast<std::uint8_t>(copy[i] ^ (1 + random() % 255));
    std::string label = "copy " + std::to_string(copyIndex) + ", bytes changed at";
    for (std::size_t i : changed) label += " " + std::to_string(i);
    sweep.Run(copy, Sweep::Damage::Some, label, outcomes, failures);
  }
  Report(std::string(GetParam().name) + " damaged", outcomes);
  ExpectNoFailures(failures);
}

const Case kCases[] = {
    {"TextStore", 'A', 0}, {"TextLh5", 'A', 1},   {"AsciiStore", 'B', 0},
    {"AsciiLh5", 'B', 1},  {"BinaryStore", 'C', 0}, {"BinaryLh5", 'C', 1},
};

INSTANTIATE_TEST_SUITE_P(EveryEncoding, DamageSweep, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qkyt
