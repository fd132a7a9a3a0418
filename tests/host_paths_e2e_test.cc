// Paths the user types are host paths: the OutPath of a long-name run is
// used exactly as typed (blanks, UTF-8, case), an 8.3 run keeps its DOS
// path; the names below it are still never reached through a link. A
// reader's archive name is a host path in every mode, and a file there that
// cannot be read is told as what it is.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"
#include "archive/kyt_writer.h"

namespace qkyt::testing {
namespace {

namespace fs = std::filesystem;
using tools::ArchiveSpec;
using tools::SubfileSpec;

SubfileSpec Stored(std::vector<std::string> directory, const std::string& name, const std::string& ext,
                   const std::string& data) {
  SubfileSpec s;
  s.directory = std::move(directory);
  s.fileName = tools::StoredName(name, ext);
  s.type = '8';
  s.data.assign(data.begin(), data.end());
  s.time = 781808851;
  return s;
}

// An archive of kytmake's kind: its stored names are host names.
std::vector<std::uint8_t> LongNameArchive() {
  ArchiveSpec spec;
  spec.headerTrailing = tools::LongNameMark();
  spec.subfiles = {Stored({}, "Read Me", "txt", "read me\n"), Stored({"sub"}, "a", "txt", "a\n")};
  return tools::WriteArchive(spec);
}

// Every entry below root: relative path -> bytes, "<dir>" or "<link>".
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = e.path().lexically_relative(root).string();
    entries[rel] = e.is_symlink() ? "<link>" : e.is_directory() ? "<dir>" : ReadFile(e.path());
  }
  return entries;
}

class HostPathsE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "work");
    WriteSelfExtractor(dir_ / "sfx", LongNameArchive());
  }
  RunResult Go(std::vector<std::string> args) {
    RunOptions options;
    options.args = std::move(args);
    options.cwd = dir_ / "work";
    return testing::Run(dir_ / "sfx", options);
  }
  std::string Work(const std::string& rest = "") { return dir_ / ("work" + (rest.empty() ? "" : "/" + rest)); }

  TempDir dir_;
};

struct OutPathCase {
  const char* label;
  std::vector<std::string> madeFirst;  // directories below work/ made before the run
  std::string outPath;                 // "@" stands for the work directory's absolute path
  std::vector<std::string> extra;      // further arguments
  std::string landsIn;                 // below work/: where the files are written
  std::string shownTarget;             // the "To:" of "Read Me.txt" ("@" as above)
};

// In long-name mode the OutPath is the user's host path, used exactly as
// typed; in 8.3 mode (-ln) it is a DOS path as before.
TEST_F(HostPathsE2e, LongNameOutPathIsTheHostPathAsTyped) {
  const std::vector<OutPathCase> cases = {
      {"blanks", {}, "my dir", {}, "my dir", "my dir\\Read Me.txt"},
      {"UTF-8, absolute", {}, "@/dür/Ünter", {}, "dür/Ünter", "@\\dür\\Ünter\\Read Me.txt"},
      {"exact case beside an existing other case", {"op_new"}, "Op_New", {}, "Op_New", "Op_New\\Read Me.txt"},
      {"a ':' is part of a name", {}, "C:out", {}, "C:out", "C:out\\Read Me.txt"},
      {"a final separator", {"ready"}, "ready/", {}, "ready", "ready\\Read Me.txt"},
      {"8.3 mode matches the existing case", {"op_new"}, "Op_New", {"-ln"}, "op_new", "Op_New\\READ~ME.TXT"},
  };
  for (const OutPathCase& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(Work());
    fs::create_directories(Work());
    for (const std::string& d : c.madeFirst) fs::create_directories(Work(d));
    const auto absolute = [&](std::string text) {
      if (const std::size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, Work());
      return text;
    };
    std::vector<std::string> args = {"x", "OutPath=" + absolute(c.outPath)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult r = Go(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string shown = absolute(c.shownTarget);
    for (char& ch : shown)
      if (ch == '/') ch = '\\';
    EXPECT_NE(r.err.find("To: " + shown + "\n"), std::string::npos) << r.err;
    const bool shortNames = !c.extra.empty();
    std::map<std::string, std::string> want;
    for (const std::string& d : c.madeFirst) want[d] = "<dir>";
    for (fs::path p = c.landsIn; !p.empty(); p = p.parent_path()) want[p.string()] = "<dir>";
    want[c.landsIn + (shortNames ? "/READ~ME.TXT" : "/Read Me.txt")] = "read me\n";
    want[c.landsIn + (shortNames ? "/SUB" : "/sub")] = "<dir>";
    want[c.landsIn + (shortNames ? "/SUB/A.TXT" : "/sub/a.txt")] = "a\n";
    EXPECT_EQ(Tree(Work()), want);
  }
}

// The user may name a link as the OutPath; below it no link is followed,
// and what the host cannot take as a path is refused before anything runs.
TEST_F(HostPathsE2e, OutPathLinksAndRefusals) {
  fs::create_directories(dir_ / "real");
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "real", Work("to real"));
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "real/sub");
  const RunResult r = Go({"x", "op=to real"});
  EXPECT_EQ(r.exitCode, 0x0D) << r.err;
  EXPECT_EQ(ReadFile(dir_ / "real/Read Me.txt"), "read me\n");
  EXPECT_NE(r.err.find("Extracting: sub\\a.txt (040d) file could not be accessed"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));

  struct Refusal {
    const char* label;
    std::vector<std::string> args;
    std::string warning;
  };
  const std::vector<Refusal> refusals = {
      {"a control byte", {"x", "op=a\tb"}, "OutPath 'a\xE2\x97\x8B" "b' is not a valid pathname\n"},
      {"longer than the host takes", {"x", "op=" + std::string(4096, 'd')},
       "OutPath '" + std::string(4096, 'd') + "' is too long\n"},
      {"UTF-8 in 8.3 mode", {"x", "-ln", "op=dür"}, "OutPath 'd\xE2\x94\x9C\xE2\x95\x9Dr' is not a valid pathname\n"},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.label);
    const RunResult refused = Go(c.args);
    EXPECT_EQ(refused.exitCode, 255) << refused.err;
    EXPECT_NE(refused.err.find(c.warning), std::string::npos) << refused.err;
  }
  EXPECT_EQ(Tree(Work()), (std::map<std::string, std::string>{{"to real", "<link>"}}));
}

// An archive without the long-name mark, so that the reader is in 8.3 mode
// while it takes its archive's name.
std::vector<std::uint8_t> DosNameArchive() {
  ArchiveSpec spec;
  spec.subfiles = {Stored({}, "README", "TXT", "dos\r\n")};
  return tools::WriteArchive(spec);
}

struct ArchiveNameCase {
  const char* label;
  std::vector<std::string> args;  // after "l"
  int exitCode;
  std::string shown;              // expected in the console text
};

TEST_F(HostPathsE2e, AReaderTakesItsArchiveNameAsAHostPath) {
  const std::string work = Work();
  fs::create_directories(Work("my dir"));
  fs::create_directories(Work("Ünterlagen"));
  WriteSelfExtractor(Work("my dir/set up"), DosNameArchive());
  const std::vector<std::uint8_t> archive = DosNameArchive();
  WriteFile(Work("Ünterlagen/dür"), std::string(archive.begin(), archive.end()));
  WriteFile(Work("+plus"), std::string(archive.begin(), archive.end()));
  ASSERT_EQ(mkfifo(Work("pipe").c_str(), 0666), 0);
  std::vector<ArchiveNameCase> cases = {
      {"blanks, no +ln", {"my dir/set up"}, 0, "Reading: my dir\\set up\n"},
      {"UTF-8 shown as typed", {"Ünterlagen/dür"}, 0, "Reading: Ünterlagen\\dür\n"},
      {"after an option", {"ml=a", "Ünterlagen/dür", "README.TXT"}, 0, "Reading: Ünterlagen\\dür\n"},
      {"a leading '+' includes", {"++plus"}, 0, "Reading: +plus\n"},
      {"a directory", {"my dir"}, 3, "KYT file 'my dir' cannot be opened: Is a directory\n"},
      {"a FIFO is never opened", {"pipe"}, 3, "KYT file 'pipe' cannot be opened: not a plain file\n"},
      {"missing", {"no such"}, 3, " (0003) KYT file not found"},
      {"a wildcard", {"my*"}, 255, "Wildcards are not permitted in the KYT file name\n"},
  };
  if (geteuid() != 0) {
    // The host lets root read any file.
    WriteFile(Work("locked"), std::string(archive.begin(), archive.end()));
    chmod(Work("locked").c_str(), 0);
    cases.push_back({"unreadable", {"locked"}, 3, "KYT file 'locked' cannot be opened: Permission denied\n"});
  }
  for (const ArchiveNameCase& c : cases) {
    SCOPED_TRACE(c.label);
    RunOptions options;
    options.args = {"l"};
    options.args.insert(options.args.end(), c.args.begin(), c.args.end());
    options.cwd = work;
    options.timeoutSeconds = 20;
    const RunResult r = testing::Run(QkytPath(), options);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
    if (c.exitCode == 0) {
      EXPECT_NE(r.out.find("README.TXT"), std::string::npos) << r.out;
    }
    if (c.exitCode == 3 && c.shown[0] != ' ') {
      EXPECT_EQ(r.err.find("KYT file not found"), std::string::npos) << r.err;
    }
  }
}

struct HostFailureCase {
  const char* label;
  const char* mountOptions;
  std::string outPath;  // below the mount
  std::string line;     // the status and the host's reason, on one line
  int exitCode;
};

// A failing host service keeps its status text and adds the host's reason:
// a read-only file system where a directory is made or a file is written,
// a full one.
TEST_F(HostPathsE2e, AFailingHostServiceTellsTheHostsReason) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  ArchiveSpec spec;
  spec.headerTrailing = tools::LongNameMark();
  std::string noise(300000, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  spec.subfiles = {Stored({}, "big", "bin", noise)};
  WriteSelfExtractor(dir_ / "sfx", tools::WriteArchive(spec));
  const std::vector<HostFailureCase> cases = {
      {"a directory on a read-only file system", "size=64k,mode=0777,ro", "new",
       "Extracting: big.bin (0405) error creating work file: Read-only file system\n", 5},
      {"a file on a read-only file system", "size=64k,mode=0777,ro", "", " (0501) I/O error: Read-only file system\n", 1},
      {"a full file system", "size=64k", "", " (0501) I/O error: No space left on device\n", 1},
  };
  for (const HostFailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string mnt = Work("mnt");
    fs::create_directories(mnt);
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, c.mountOptions) != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    const RunResult r = Go({"x", "op=mnt/" + c.outPath});
    const bool nothingLeft = fs::is_empty(mnt);  // no partial file, no temporary name
    umount(mnt.c_str());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    EXPECT_TRUE(nothingLeft);
  }
}

}  // namespace
}  // namespace qkyt::testing
