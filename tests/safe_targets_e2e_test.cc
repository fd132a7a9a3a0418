// Safe extraction targets, through the real binary. Below the target
// directory (the current directory, or the OutPath= directory) no element of
// a path is followed when it is a symbolic link; no file is written through
// a name that already exists (each is written under a temporary name in its
// own directory and moved onto its name when complete), so hard links,
// set-ID files, FIFOs, devices and sockets in the way are either replaced by
// a new regular file or left as they are and reported; a subfile that fails
// half way leaves nothing under its name and no temporary file, and an
// existing file it was to replace stays as it was; a file, a link or a loop
// where a directory is needed, and a ':' in a name, end only their own
// subfile. Every case runs with stored names and with 8.3 names (asked for
// by -ln, and from an archive without the long-name mark), into the current
// directory and below OutPath=, and compares a snapshot of the whole scratch
// tree outside the target before and after the run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"
#include "archive/kyt_writer.h"

namespace qkyt::testing {
namespace {

namespace fs = std::filesystem;
using tools::ArchiveSpec;
using tools::SubfileSpec;

constexpr std::uint32_t kTime = 773326800;  // the stored time of every subfile
constexpr long kOldTime = 700000000;        // the time of every file laid out before a run
// Seconds: a run that blocks (opening a FIFO) fails instead of hanging.
constexpr int kTimeoutSeconds = 3;
constexpr int kNotAccessible = 0x0D;

const std::string kAfter = "z-after.txt";
const std::string kAfterBytes = "the subfile after the trap\n";
const std::string kNewBytes = "the archive's bytes\n";

// How names are made: stored names from an archive with the long-name mark,
// 8.3 names from the same archive with -ln, or from one without the mark.
enum class Names { kStored, kDosAsked, kDosUnmarked };
// Where the target is: the current directory, or OutPath=out below it.
enum class Place { kCwd, kOutPath };

struct Setup {
  Names names;
  Place place;
};

bool Dos(Names n) { return n != Names::kStored; }

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The host path a stored path ('/' between elements, each a valid 8.3 name
// in small letters) is written to when nothing of it exists yet.
std::string HostPath(Names n, const std::string& stored) { return Dos(n) ? Upper(stored) : stored; }

// The name the console shows for it.
std::string Shown(Names n, const std::string& stored) {
  std::string s = HostPath(n, stored);
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// The "Extracting:" field: the stored name as stored, in either mode.
std::string StoredShown(std::string stored) {
  std::replace(stored.begin(), stored.end(), '/', '\\');
  return stored;
}

// A stored text subfile from a '/' separated path; the last dot separates
// name and extension, as kytmake stores them.
SubfileSpec Stored(const std::string& path, const std::string& bytes, std::uint16_t mode = 0644) {
  SubfileSpec s;
  std::string rest = path;
  for (std::size_t slash = rest.find('/'); slash != std::string::npos; slash = rest.find('/')) {
    s.directory.push_back(rest.substr(0, slash));
    rest.erase(0, slash + 1);
  }
  const std::size_t dot = rest.rfind('.');
  s.fileName = dot == std::string::npos ? rest : tools::StoredName(rest.substr(0, dot), rest.substr(dot + 1));
  s.data.assign(bytes.begin(), bytes.end());
  s.type = 'T';
  s.time = kTime;
  s.trailing = tools::PermissionBytes(mode);
  return s;
}

// The archive of these subfiles and the ordinary one after them.
ArchiveSpec Spec(Names n, std::vector<SubfileSpec> subfiles) {
  ArchiveSpec spec;
  if (n != Names::kDosUnmarked) spec.headerTrailing = tools::LongNameMark();
  spec.subfiles = std::move(subfiles);
  spec.subfiles.push_back(Stored(kAfter, kAfterBytes));
  return spec;
}

std::string Octal(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04o", v);
  return buf;
}

std::uint64_t Fnv(const std::string& bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (const unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Bytes for a message: line ends and other control bytes as escapes.
std::string Printable(const std::string& bytes) {
  std::string s;
  for (const unsigned char c : bytes) {
    if (c == '\n') {
      s += "\\n";
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      s += buf;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s;
}

// One entry as lstat sees it: a link is never followed and nothing but a
// regular file is opened. `full` adds the modification time and the inode.
std::string Describe(const std::string& path, bool full) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return "missing";
  const std::string mode = Octal(st.st_mode & 07777u);
  std::string d;
  if (S_ISREG(st.st_mode)) {
    const std::string bytes = ReadFile(path);
    d = "file " + mode + ", " + std::to_string(bytes.size()) + " bytes, hash " + std::to_string(Fnv(bytes)) +
        ", \"" + Printable(bytes.substr(0, 40)) + "\"";
  } else if (S_ISDIR(st.st_mode)) {
    d = "directory " + mode;
  } else if (S_ISLNK(st.st_mode)) {
    d = "link -> " + fs::read_symlink(path).string();
  } else if (S_ISFIFO(st.st_mode)) {
    d = "FIFO " + mode;
  } else if (S_ISSOCK(st.st_mode)) {
    d = "socket " + mode;
  } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    d = std::string(S_ISCHR(st.st_mode) ? "character" : "block") + " device " + std::to_string(major(st.st_rdev)) +
        "," + std::to_string(minor(st.st_rdev)) + " " + mode;
  } else {
    d = "other " + mode;
  }
  if (full) {
    d += ", time " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ", inode " +
         std::to_string(st.st_ino);
  }
  return d;
}

// Everything below root by relative path (hidden names included), except
// `skip` and what is below it.
using Tree = std::map<std::string, std::string>;
Tree Snapshot(const fs::path& root, const fs::path& skip, bool full) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (!skip.empty() && it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    tree[it->path().lexically_relative(root).string()] = Describe(it->path().string(), full);
  }
  return tree;
}

void ExpectSame(const Tree& want, const Tree& got, const std::string& where) {
  for (const auto& [name, was] : want) {
    const auto it = got.find(name);
    if (it == got.end()) {
      ADD_FAILURE() << where << ": " << name << " is gone (it was " << was << ")";
    } else if (it->second != was) {
      ADD_FAILURE() << where << ": " << name << " changed from " << was << " to " << it->second;
    }
  }
  for (const auto& [name, now] : got) {
    if (want.count(name) == 0) ADD_FAILURE() << where << ": " << name << " appeared (" << now << ")";
  }
}

void Put(const std::string& path, const std::string& bytes, unsigned mode, long time = kOldTime) {
  WriteFile(path, bytes);
  chmod(path.c_str(), mode);
  utimbuf t{time, time};
  utime(path.c_str(), &t);
}

// A unix socket's name in the file system, left behind by a closed socket.
// It is bound by its name alone, from its directory, since a socket's
// address holds only about a hundred bytes.
bool MakeSocket(const std::string& path) {
  const fs::path p(path);
  const std::string name = p.filename().string();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (name.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, name.c_str(), name.size() + 1);
  const int here = open(".", O_RDONLY | O_DIRECTORY);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  bool bound = false;
  if (here >= 0 && fd >= 0 && chdir(p.parent_path().c_str()) == 0) {
    bound = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    if (fchdir(here) != 0) bound = false;
  }
  if (fd >= 0) close(fd);
  if (here >= 0) close(here);
  return bound;
}

// The character device of /dev/null, when this process may make one.
bool MakeNullDevice(const std::string& path) {
  return geteuid() == 0 && mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

// A scratch tree: work/ is the current directory of the run and the target
// (or holds it as work/out), outside/ beside it holds files with known
// bytes, modes and times that links and hard links below the target point to.
class Scratch {
 public:
  explicit Scratch(Place place) : place_(place) {
    fs::create_directories(root_ / "work");
    if (place == Place::kOutPath) fs::create_directory(root_ / "work/out");
    fs::create_directories(root_ / "outside/dir");
    Put(Outside("victim.txt"), "outside: a file a link points to\n", 0640);
    Put(Outside("hard.txt"), "outside: a file with a hard link below the target\n", 0604, kOldTime + 1);
    Put(Outside("dir/keep.txt"), "outside: a file in a directory\n", 0600, kOldTime + 2);
    Put(root_ / "beside.txt", "beside the work directory\n", 0644, kOldTime + 3);
    if (place == Place::kOutPath) Put(root_ / "work/cwd.txt", "in the current directory\n", 0644);
  }
  std::string Root() const { return root_.path(); }
  std::string Cwd() const { return root_ / "work"; }
  std::string Target() const { return place_ == Place::kCwd ? Cwd() : root_ / "work/out"; }
  std::string At(const std::string& rel) const { return Target() + "/" + rel; }
  std::string Outside(const std::string& rel = "") const {
    return root_ / ("outside" + (rel.empty() ? "" : "/" + rel));
  }
  std::vector<std::string> PlaceArgs() const {
    return place_ == Place::kOutPath ? std::vector<std::string>{"OutPath=out"} : std::vector<std::string>{};
  }
  // Everything but the target, with times and inodes.
  Tree Outer() const { return Snapshot(Root(), Target(), true); }
  // Everything below the target.
  Tree Inner() const { return Snapshot(Target(), "", false); }

 private:
  Place place_;
  TempDir root_;
};

// What is laid in the way below the target before a run.
enum class Kind { kFile, kDirectory, kLink, kHardLink, kFifo, kSocket };
struct Trap {
  Kind kind;
  std::string name;  // below the target
  // kFile: its bytes; kLink: the link's text, where "OUTSIDE" at its start
  // stands for the outside directory; kHardLink: a file below outside/.
  std::string arg = "";
  unsigned mode = 0644;
  std::string dosName = "";  // the name in 8.3 mode instead, when it differs
};

void Lay(const Scratch& s, Names n, const Trap& t) {
  const std::string path = s.At(Dos(n) && !t.dosName.empty() ? t.dosName : t.name);
  switch (t.kind) {
    case Kind::kFile:
      Put(path, t.arg, t.mode);
      break;
    case Kind::kDirectory:
      fs::create_directory(path);
      chmod(path.c_str(), t.mode);
      break;
    case Kind::kLink: {
      std::string to = t.arg;
      if (to.rfind("OUTSIDE", 0) == 0) to = s.Outside() + to.substr(7);
      fs::create_symlink(to, path);
      break;
    }
    case Kind::kHardLink:
      fs::create_hard_link(s.Outside(t.arg), path);
      break;
    case Kind::kFifo:
      ASSERT_EQ(mkfifo(path.c_str(), t.mode), 0) << path << ": " << std::strerror(errno);
      break;
    case Kind::kSocket:
      ASSERT_TRUE(MakeSocket(path)) << path << ": " << std::strerror(errno);
      break;
  }
}

// Takes a file that the run extracted out of the target's listing: a
// regular file of its own with the archive's bytes and no set-ID bit.
void TakeExtracted(Tree& got, const Scratch& s, const std::string& host, const std::string& bytes) {
  struct stat st {};
  ASSERT_EQ(lstat(s.At(host).c_str(), &st), 0) << host << " was not extracted";
  EXPECT_TRUE(S_ISREG(st.st_mode)) << host << " is " << Describe(s.At(host), false);
  EXPECT_EQ(st.st_mode & 07000u, 0u) << host << " has a set-ID or sticky bit: " << Octal(st.st_mode & 07777u);
  EXPECT_EQ(st.st_nlink, 1u) << host << " is still linked elsewhere";
  const std::string now = ReadFile(s.At(host));
  EXPECT_TRUE(now == bytes) << host << " holds \"" << Printable(now.substr(0, 60)) << "\" (" << now.size()
                            << " bytes), not the archive's " << bytes.size() << " bytes";
  got.erase(host);
}

void TakeDirectory(Tree& got, const Scratch& s, const std::string& host) {
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(s.At(host)))) << host << " is " << Describe(s.At(host), false);
  got.erase(host);
}

// A subfile with a trap in its way that must refuse it.
struct RefusedCase {
  const char* label;
  std::vector<Trap> traps;
  std::string stored;  // the subfile's path
  std::vector<std::string> args;
  std::string input;
  bool dosOnly = false;  // a case of 8.3 names only
};

// A subfile that fails half way, and how the run reports it.
enum class Damage { kBadTable, kCut, kBadCrc };
struct HalfCase {
  const char* label;
  Damage damage;
  char letter;
  std::optional<std::uint8_t> escape;
  std::uint16_t lineLength;
  std::string input;
  int exitCode;
  std::string report;
  bool runGoesOn;  // the subfile after it is extracted
  bool kept;       // the damaged file stays
};

std::vector<HalfCase> HalfCases() {
  return {
      {"damaged LH5 data", Damage::kBadTable, 'C', std::nullopt, 0, "", 253, "\nBad table\n", true, false},
      {"the archive cut inside the data, one-byte symbols", Damage::kCut, 'C', std::nullopt, 0, "", 1,
       " (0701) seek error", false, false},
      {"the archive cut inside the data, lines", Damage::kCut, 'a', 0xFF, 70, "", 2, " (0702) I/O error", false,
       false},
      {"Bad CRC answered DELETE", Damage::kBadCrc, 'C', std::nullopt, 0, "d", 254,
       "Bad CRC after expansion, (K)eep or (D)ELETE file? ", true, false},
      {"Bad CRC answered Keep", Damage::kBadCrc, 'C', std::nullopt, 0, "k", 254,
       "Bad CRC after expansion, (K)eep or (D)ELETE file? ", true, true},
  };
}

class SafeTargets : public ::testing::TestWithParam<Setup> {
 protected:
  Names names() const { return GetParam().names; }
  Place place() const { return GetParam().place; }
  bool dos() const { return Dos(names()); }
  std::string Host(const std::string& stored) const { return HostPath(names(), stored); }
  std::string Shown(const std::string& stored) const { return qkyt::testing::Shown(names(), stored); }
  std::string TrapName(const Trap& t) const { return dos() && !t.dosName.empty() ? t.dosName : t.name; }

  void Make(const ArchiveSpec& spec) { WriteSelfExtractor(sfx_, tools::WriteArchive(spec)); }
  void Make(std::vector<SubfileSpec> subfiles) { Make(Spec(names(), std::move(subfiles))); }

  // eXtract in the scratch tree's current directory into its target, under
  // the given umask when one is given.
  RunResult Go(const Scratch& s, std::vector<std::string> extra, const std::string& input = "",
               std::optional<mode_t> mask = std::nullopt) {
    std::vector<std::string> args = s.PlaceArgs();
    args.insert(args.end(), extra.begin(), extra.end());
    return GoIn(s.Cwd(), args, input, mask);
  }
  RunResult GoIn(const std::string& cwd, const std::vector<std::string>& extra, const std::string& input = "",
                 std::optional<mode_t> mask = std::nullopt) {
    RunOptions options;
    options.args = {"x"};
    if (names() == Names::kDosAsked) options.args.push_back("-ln");
    options.args.insert(options.args.end(), extra.begin(), extra.end());
    options.input = input;
    options.cwd = cwd;
    options.timeoutSeconds = kTimeoutSeconds;
    const mode_t old = umask(0);
    umask(mask ? *mask : old);
    RunResult r = qkyt::testing::Run(sfx_, options);
    umask(old);
    return r;
  }

  // A subfile refused for the trap in its way: reported as not accessible,
  // the run going on to the subfile after it, the trap and everything
  // outside the target as they were.
  void ExpectRefused(const Scratch& s, const RunResult& r, const std::vector<std::string>& stored,
                     const Tree& innerBefore, const Tree& outerBefore) {
    ASSERT_FALSE(r.timedOut) << "the run blocked\n" << r.err;
    EXPECT_EQ(r.exitCode, kNotAccessible) << r.err;
    for (const std::string& path : stored) {
      EXPECT_NE(r.err.find("Extracting: " + StoredShown(path) + " (040d) file could not be accessed"), std::string::npos)
          << "not reported: " << path;
    }
    Tree got = s.Inner();
    TakeExtracted(got, s, Host(kAfter), kAfterBytes);
    ExpectSame(innerBefore, got, "in the target");
    ExpectSame(outerBefore, s.Outer(), "outside the target");
  }

  void RunRefusedCases(const std::vector<RefusedCase>& cases) {
    for (const RefusedCase& c : cases) {
      if (c.dosOnly && !dos()) continue;
      SCOPED_TRACE(c.label);
      Scratch s(place());
      for (const Trap& trap : c.traps) Lay(s, names(), trap);
      // Mode 0777: a mode set through a link would show outside.
      Make({Stored(c.stored, kNewBytes, 0777)});
      const Tree inner = s.Inner();
      const Tree outer = s.Outer();
      const RunResult r = Go(s, c.args, c.input);
      ExpectRefused(s, r, {c.stored}, inner, outer);
    }
  }

  void RunSpecialFileCases(const std::vector<std::pair<const char*, Trap>>& cases) {
    for (const auto& [label, trap] : cases) {
      for (const bool asked : {false, true}) {
        SCOPED_TRACE(std::string(label) + (asked ? ", answered Overwrite" : ", +o"));
        Scratch s(place());
        Lay(s, names(), trap);
        Make({Stored(trap.name, kNewBytes)});
        const Tree inner = s.Inner();
        const Tree outer = s.Outer();
        const RunResult r = Go(s, OverwriteArgs(asked), asked ? "o" : "");
        ExpectRefused(s, r, {trap.name}, inner, outer);
      }
    }
  }

  // Overwriting granted by +o, or by the answer to the question.
  static std::vector<std::string> OverwriteArgs(bool asked) {
    return asked ? std::vector<std::string>{} : std::vector<std::string>{"+o"};
  }

  void RunHalfCase(const HalfCase& c, bool existing);

  TempDir bin_;
  std::string sfx_ = bin_ / "sfx";
};

// No element below the target is followed when it is a symbolic link.
TEST_P(SafeTargets, NoSymbolicLinkBelowTheTargetIsFollowed) {
  const Trap fileLink{Kind::kLink, "victim.txt", "OUTSIDE/victim.txt"};
  const Trap dangling{Kind::kLink, "new.txt", "OUTSIDE/x", 0, "NEW.TXT"};
  const std::vector<RefusedCase> cases = {
      {"a link to a directory outside", {{Kind::kLink, "docs", "OUTSIDE"}}, "docs/evil.txt", {}, ""},
      {"a link to a file outside, +o", {fileLink}, "victim.txt", {"+o"}, ""},
      {"a link to a file outside, answered Overwrite", {fileLink}, "victim.txt", {}, "o"},
      {"a link to a file outside, neither", {fileLink}, "victim.txt", {}, ""},
      {"a dangling link", {dangling}, "new.txt", {}, ""},
      {"a dangling link, +o", {dangling}, "new.txt", {"+o"}, ""},
      // In 8.3 mode the capital name is found without regard to case.
      {"a dangling link in small letters", {{Kind::kLink, "new.txt", "OUTSIDE/x"}}, "new.txt", {}, "", true},
      {"a link to the parent", {{Kind::kLink, "p", ".."}}, "p/escape.txt", {"+o"}, ""},
      {"a link below a real directory",
       {{Kind::kDirectory, "a", "", 0755}, {Kind::kLink, "a/b", "OUTSIDE"}},
       "a/b/deep.txt",
       {"+o"},
       ""},
  };
  RunRefusedCases(cases);
}

// A file, a link or a loop where a directory is needed ends only its own
// subfile.
TEST_P(SafeTargets, AnObstacleWhereADirectoryIsNeededEndsOnlyItsSubfile) {
  const std::vector<RefusedCase> cases = {
      {"a regular file", {{Kind::kFile, "docs", "a file in the way\n"}}, "docs/a.txt", {}, ""},
      {"a regular file in capitals", {{Kind::kFile, "DOCS", "a file in the way\n"}}, "docs/a.txt", {}, "", true},
      {"a link to itself", {{Kind::kLink, "loop", "loop"}}, "loop/a.txt", {}, ""},
      {"a link to a directory inside the target",
       {{Kind::kDirectory, "realdir", "", 0755},
        {Kind::kFile, "realdir/keep.txt", "kept\n"},
        {Kind::kLink, "inner", "realdir"}},
       "inner/a.txt",
       {"+o"},
       ""},
  };
  RunRefusedCases(cases);
}

// The target itself may be a link: the user named it.
TEST_P(SafeTargets, TheTargetItselfMayBeALink) {
  struct Row {
    std::string cwd;  // below the scratch root
    std::vector<std::string> args;
    std::string real;  // where the files land, below the scratch root
  };
  std::vector<Row> rows;
  if (place() == Place::kCwd) {
    rows.push_back({"cwdlink", {}, "work/realdir"});
    rows.push_back({"cwdlink/sub", {}, "work/realdir/sub"});
  } else {
    rows.push_back({"work", {"OutPath=linkdir"}, "work/realdir"});
    rows.push_back({"work", {"OutPath=linkdir/sub"}, "work/realdir/sub"});
  }
  Make({Stored("docs/a.txt", kNewBytes)});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.real);
    Scratch s(Place::kCwd);
    fs::create_directories(s.At("realdir/sub"));
    fs::create_directory_symlink("realdir", s.At("linkdir"));
    fs::create_directory_symlink("work/realdir", s.Root() + "/cwdlink");
    const std::string real = s.Root() + "/" + row.real;
    const Tree outer = Snapshot(s.Root(), real, true);
    const RunResult r = GoIn(s.Root() + "/" + row.cwd, row.args);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Tree got = Snapshot(real, "", false);
    EXPECT_EQ(ReadFile(real + "/" + Host("docs/a.txt")), kNewBytes);
    EXPECT_EQ(ReadFile(real + "/" + Host(kAfter)), kAfterBytes);
    for (const std::string& name : {Host("docs/a.txt"), Host(kAfter), Host("docs"), std::string("sub")}) {
      got.erase(name);
    }
    ExpectSame({}, got, "in the target");
    ExpectSame(outer, Snapshot(s.Root(), real, true), "outside the target");
  }
}

// A file in the way is replaced, never written through: the outside file
// behind a hard link keeps its bytes and mode, and a set-ID file gives way to
// a plain one.
TEST_P(SafeTargets, AFileInTheWayIsReplacedNotWrittenThrough) {
  struct Case {
    const char* label;
    Trap trap;
    std::string stored;
    std::uint16_t storedMode;
    std::optional<mode_t> mask;
  };
  const std::vector<Case> cases = {
      {"a hard link to a file outside", {Kind::kHardLink, "victim.txt", "hard.txt", 0, "VICTIM.TXT"}, "victim.txt",
       0644, std::nullopt},
      {"a set-user-ID file", {Kind::kFile, "tool", "old tool\n", 04755, "TOOL"}, "tool", 0755, std::nullopt},
      {"a plain file", {Kind::kFile, "plain.txt", "old bytes\n", 0644, "PLAIN.TXT"}, "plain.txt", 0644,
       std::nullopt},
  };
  std::vector<Case> all = cases;
  // A mode stored as 0777 and a umask of 0: set through the hard link, it
  // would show on the outside file.
  if (!dos()) all.push_back({"a hard link, stored mode 0777, umask 0", cases[0].trap, "victim.txt", 0777, 0});
  for (const Case& c : all) {
    for (const bool asked : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (asked ? ", answered Overwrite" : ", +o"));
      Scratch s(place());
      Lay(s, names(), c.trap);
      Make({Stored(c.stored, kNewBytes, c.storedMode)});
      const Tree outer = s.Outer();
      const RunResult r = Go(s, OverwriteArgs(asked), asked ? "o" : "", c.mask);
      ASSERT_FALSE(r.timedOut) << r.err;
      EXPECT_EQ(r.exitCode, 0) << r.err;
      if (asked) {
        EXPECT_NE(r.err.find("File already exists! (C)ancel, (R)ename, or (O)verwrite? "), std::string::npos)
            << r.err;
      }
      Tree got = s.Inner();
      const std::string name = TrapName(c.trap);
      if (c.mask) {
        struct stat st {};
        ASSERT_EQ(lstat(s.At(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777u, 0777u) << "the stored mode under umask 0";
      }
      TakeExtracted(got, s, name, kNewBytes);
      TakeExtracted(got, s, Host(kAfter), kAfterBytes);
      ExpectSame({}, got, "in the target");
      ExpectSame(outer, s.Outer(), "outside the target");
    }
  }
}

// A FIFO, a socket or a directory in the place of a file is not opened:
// it stays as it was and the subfile is reported as not accessible, both
// with +o and with the answer Overwrite.
TEST_P(SafeTargets, AFifoInTheWayIsNeverOpened) {
  RunSpecialFileCases({{"a FIFO", {Kind::kFifo, "pipe.txt", "", 0644, "PIPE.TXT"}}});
}

TEST_P(SafeTargets, ASocketOrADirectoryInTheWayIsNotAccessible) {
  RunSpecialFileCases({{"a unix socket", {Kind::kSocket, "sock.txt", "", 0644, "SOCK.TXT"}},
                       {"a directory", {Kind::kDirectory, "dir.txt", "", 0755, "DIR.TXT"}}});
}

TEST_P(SafeTargets, ACharacterDeviceInTheWayIsNeverOpened) {
  if (geteuid() != 0) GTEST_SKIP() << "making a character device (mknod 1,3) needs root";
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "answered Overwrite" : "+o");
    Scratch s(place());
    const std::string name = dos() ? "NULL.DEV" : "null.dev";
    if (!MakeNullDevice(s.At(name))) {
      GTEST_SKIP() << "mknod of a character device is refused here: " << std::strerror(errno);
    }
    Make({Stored("null.dev", kNewBytes)});
    const Tree inner = s.Inner();
    const Tree outer = s.Outer();
    const RunResult r = Go(s, OverwriteArgs(asked), asked ? "o" : "");
    ExpectRefused(s, r, {"null.dev"}, inner, outer);
  }
}

// A subfile that fails half way leaves nothing under its name and no
// temporary file.
TEST_P(SafeTargets, AFailedSubfileLeavesNoHalfFile) {
  for (const HalfCase& c : HalfCases()) RunHalfCase(c, false);
}

// With +o over an existing file of the same name, such a failure leaves that
// file exactly as it was: the new bytes never went through it. Keep after a
// bad CRC replaces it.
TEST_P(SafeTargets, AFailedSubfileLeavesTheFileItWasToReplaceAsItWas) {
  for (const HalfCase& c : HalfCases()) RunHalfCase(c, true);
}

void SafeTargets::RunHalfCase(const HalfCase& c, bool existing) {
  SCOPED_TRACE(std::string(c.label) + (existing ? ", +o over an existing file" : ""));
  const std::string damaged(20000, 'c');
  Scratch s(place());
  const std::string host = Host("half.bin");
  if (existing) Put(s.At(host), "the existing file\n", 0640);
  const std::string existingBefore = Describe(s.At(host), true);

  SubfileSpec half = Stored("half.bin", damaged);
  if (c.damage == Damage::kBadTable) {
    half.method = 1;  // a code-length count of 20: more lengths than the code has symbols
    half.packed = std::vector<std::uint8_t>{0x00, 0x01, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x00};
    half.size = 1000;
    half.crc = 0;
  } else if (c.damage == Damage::kBadCrc) {
    half.crc = 1;
  }
  ArchiveSpec spec = Spec(names(), {half});
  spec.letter = c.letter;
  spec.escape = c.escape;
  spec.lineLength = c.lineLength;
  std::vector<std::uint8_t> archive = tools::WriteArchive(spec);
  if (c.damage == Damage::kCut) archive.resize(archive.size() - 8000);
  WriteSelfExtractor(sfx_, archive);

  const Tree outer = s.Outer();
  const RunResult r = Go(s, existing ? std::vector<std::string>{"+o"} : std::vector<std::string>{}, c.input);
  ASSERT_FALSE(r.timedOut) << r.err;
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  EXPECT_NE(r.err.find(c.report), std::string::npos) << r.err;
  Tree got = s.Inner();
  if (c.kept) {
    TakeExtracted(got, s, host, damaged);
  } else if (existing) {
    EXPECT_EQ(Describe(s.At(host), true), existingBefore) << "the existing file was touched";
    got.erase(host);
  }
  // Damaged LH5 data and the end of the archive end the run.
  if (c.runGoesOn) TakeExtracted(got, s, Host(kAfter), kAfterBytes);
  ExpectSame({}, got, "in the target");
  ExpectSame(outer, s.Outer(), "outside the target");
}

// A ':' in a name below a directory that does not exist yet.
TEST_P(SafeTargets, AColonBelowANewDirectoryDoesNotEndTheRun) {
  Scratch s(place());
  Make({Stored("man3/Algorithm::Diff.3pm.gz", "diff\n"), Stored("man3/z.3pm.gz", "z\n")});
  const Tree outer = s.Outer();
  const RunResult r = Go(s, {});
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  Tree got = s.Inner();
  TakeExtracted(got, s, dos() ? "MAN3/ALGORITH.GZ" : "man3/Algorithm::Diff.3pm.gz", "diff\n");
  TakeExtracted(got, s, dos() ? "MAN3/Z~3PM.GZ" : "man3/z.3pm.gz", "z\n");
  TakeDirectory(got, s, dos() ? "MAN3" : "man3");
  TakeExtracted(got, s, Host(kAfter), kAfterBytes);
  ExpectSame({}, got, "in the target");
  ExpectSame(outer, s.Outer(), "outside the target");
}

// A real tree packed by kytmake, extracted with +o over a target full of
// traps under the names the archive uses (in small letters, so that 8.3
// names find them without regard to case).
TEST_P(SafeTargets, AKytmakeTreeOverATargetFullOfTraps) {
  struct File {
    std::string path;
    std::string bytes;
    unsigned mode;
  };
  std::string big;
  for (int i = 0; big.size() < 300000; ++i) big += "line " + std::to_string(i * 7919 % 1000) + " of a large file\n";
  const std::vector<File> files = {
      {"a/b/deep.txt", "deep\n", 0644},
      {"a/ok.txt", "ok\n", 0644},
      {"data/big.bin", big, 0644},
      {"docs/guide.txt", "guide\n", 0644},
      {"docs/readme.txt", "readme\n", 0644},
      {"dang.txt", "dangling\n", 0644},
      {"fifo.txt", "fifo\n", 0644},
      {"fresh.txt", "fresh\n", 0644},
      {"hard.txt", "hard\n", 0644},
      {"null.dev", "device\n", 0644},
      {"plain.txt", "plain\n", 0644},
      {"sock.txt", "socket\n", 0644},
      {"tool", "#!/bin/sh\necho tool\n", 0755},
      {"top.txt", "top\n", 0644},
      {"up/escape.txt", "escape\n", 0644},
      {kAfter, kAfterBytes, 0644},
  };
  TempDir tree;
  for (const File& f : files) {
    fs::create_directories(fs::path(tree / f.path).parent_path());
    Put(tree / f.path, f.bytes, f.mode, kTime);
  }
  // The archive alone, put behind the reader here: kytmake's --sfx reads
  // the whole instrumented reader, which takes longer than the rest.
  std::vector<std::string> args = {"-C", tree.path(), "-o", bin_ / "tree.kyt", "."};
  if (names() == Names::kDosUnmarked) args.insert(args.begin(), "--dos-names");
  RunOptions make;
  make.args = args;
  const RunResult made = qkyt::testing::Run(KytmakePath(), make);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string archive = ReadFile(bin_ / "tree.kyt");
  WriteSelfExtractor(sfx_, std::vector<std::uint8_t>(archive.begin(), archive.end()));

  Scratch s(place());
  const std::vector<Trap> traps = {
      {Kind::kDirectory, "a", "", 0755},
      {Kind::kLink, "a/b", "OUTSIDE/dir"},
      {Kind::kLink, "docs", "OUTSIDE"},
      {Kind::kLink, "dang.txt", "OUTSIDE/nowhere"},
      {Kind::kFifo, "fifo.txt"},
      {Kind::kHardLink, "hard.txt", "hard.txt"},
      {Kind::kFile, "plain.txt", "old plain\n", 0644},
      {Kind::kSocket, "sock.txt"},
      {Kind::kFile, "tool", "old tool\n", 04755},
      {Kind::kLink, "top.txt", "OUTSIDE/victim.txt"},
      {Kind::kLink, "up", ".."},
  };
  for (const Trap& t : traps) Lay(s, names(), t);
  // A device only where this process may make one; elsewhere null.dev is an
  // ordinary new file.
  const bool device = MakeNullDevice(s.At("null.dev"));
  const Tree inner = s.Inner();
  const Tree outer = s.Outer();

  const RunResult r = Go(s, {"+o"});
  ASSERT_FALSE(r.timedOut) << "the run blocked\n" << r.err;
  EXPECT_EQ(r.exitCode, kNotAccessible) << r.err;
  std::vector<std::string> refused = {"a/b/deep.txt", "docs/guide.txt", "docs/readme.txt", "dang.txt",
                                      "fifo.txt",     "sock.txt",       "top.txt",         "up/escape.txt"};
  if (device) refused.push_back("null.dev");
  for (const std::string& path : refused) {
    EXPECT_NE(r.err.find("Extracting: " + StoredShown(path) + " (040d) file could not be accessed"), std::string::npos)
        << "not reported: " << path;
  }
  // Replaced traps keep the name they were found under; new files get the
  // mode's names, below the directories that exist.
  Tree want = inner;
  Tree got = s.Inner();
  for (const File& f : files) {
    if (std::find(refused.begin(), refused.end(), f.path) != refused.end()) continue;
    SCOPED_TRACE(f.path);
    std::string host = Host(f.path);
    if (want.count(f.path) != 0) host = f.path;  // a trap of the same name
    if (f.path == "a/ok.txt" && dos()) host = "a/OK.TXT";
    want.erase(host);
    TakeExtracted(got, s, host, f.bytes);
  }
  TakeDirectory(got, s, Host("data"));
  ExpectSame(want, got, "in the target");
  ExpectSame(outer, s.Outer(), "outside the target");
}

void PrintTo(const Setup& s, std::ostream* os) {
  const char* names[] = {"stored names", "8.3 names asked for", "8.3 names, no mark"};
  *os << names[static_cast<int>(s.names)]
      << (s.place == Place::kCwd ? ", into the current directory" : ", below OutPath=");
}

std::string SetupName(const ::testing::TestParamInfo<Setup>& info) {
  const char* names[] = {"StoredNames", "DosNamesAsked", "DosNamesUnmarked"};
  return std::string(names[static_cast<int>(info.param.names)]) +
         (info.param.place == Place::kCwd ? "IntoCwd" : "IntoOutPath");
}

INSTANTIATE_TEST_SUITE_P(Modes, SafeTargets,
                         ::testing::Values(Setup{Names::kStored, Place::kCwd}, Setup{Names::kStored, Place::kOutPath},
                                           Setup{Names::kDosAsked, Place::kCwd},
                                           Setup{Names::kDosAsked, Place::kOutPath},
                                           Setup{Names::kDosUnmarked, Place::kCwd},
                                           Setup{Names::kDosUnmarked, Place::kOutPath}),
                         SetupName);

}  // namespace
}  // namespace qkyt::testing
