// The host file system below a mark under a long run of random services,
// while the tree is changed behind its back (directories moved away and
// replaced by links to outside, links planted where files go): nothing
// outside the target ever changes, every file under a name is whole, no
// temporary name is left, and no descriptor outlives the file system.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos_path.h"
#include "platform/posix_files.h"
#include "tests/support/run_binary.h"

namespace qkyt::platform {
namespace {

namespace fs = std::filesystem;

// Whole files say how long they are: "<length>:" then a pattern to that length.
std::string WholeBytes(std::size_t n, std::uint32_t seed) {
  std::string head = std::to_string(n) + ":";
  std::string s = head;
  while (s.size() < n) s += static_cast<char>('a' + (seed++ % 26));
  s.resize(std::max(n, head.size()));
  return s;
}

bool IsWhole(const std::string& bytes) {
  const std::size_t colon = bytes.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  return std::stoul(bytes.substr(0, colon)) == bytes.size() || bytes.size() == colon + 1;
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Names, types, bytes and link targets of everything below root.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    const std::string rel = fs::relative(p, root).string();
    if (fs::is_symlink(p)) {
      out[rel] = "link " + fs::read_symlink(p).string();
    } else if (fs::is_directory(p)) {
      out[rel] = "dir";
    } else {
      out[rel] = "file " + Slurp(p);
    }
  }
  return out;
}

// The path of names below root: its directories as the program names them,
// its last element in small letters (which DOS names still match).
template <typename Name>
fs::path InSmallLetters(const fs::path& root, const std::string& names, const Name& name) {
  const std::size_t slash = names.find_last_of('/');
  if (slash == std::string::npos) return root / names;
  return root / name(names.substr(0, slash)) / names.substr(slash + 1);
}

int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class PosixTargetStressTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "target");
    fs::create_directories(root_ / "outside/d");
    std::ofstream(root_ / "outside/secret") << WholeBytes(40, 7);
  }
  // A DOS path below the mark of the target.
  std::string Below(const std::string& names) const {
    std::string path = DosFormOf((root_ / "target").string());
    if (path.back() == '.') path.pop_back();
    path += "\\";
    path += GetParam() ? kDosNamesMark : kHostNamesMark;
    for (const char c : "\\" + names) path += c == '/' ? '\\' : c;
    return path;
  }
  qkyt::testing::TempDir temp_;
  const fs::path root_ = temp_.path();
};

TEST_P(PosixTargetStressTest, RandomServicesUnderAChangingTreeStayInsideAndWhole) {
  const bool dosNames = GetParam();
  const std::vector<std::string> dirs = {"", "a", "b", "a/c", "b/c", "a/c/d"};
  const std::vector<std::string> files = {"f", "g", "h"};
  // In DOS-names mode the program's names are capitals; what others make is small.
  const auto name = [&](const std::string& s) {
    std::string n = s;
    if (dosNames)
      for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return n;
  };
  std::mt19937 random(12345u + (dosNames ? 1 : 0));
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::map<std::string, std::string> outside = Snapshot(root_ / "outside");
  const int descriptorsBefore = OpenDescriptors();
  {
    PosixFileSystem files_;
    int moved = 0;
    for (int step = 0; step < 1500; ++step) {
      const std::string dir = dirs[pick(dirs.size())];
      const std::string file = (dir.empty() ? "" : dir + "/") + files[pick(files.size())];
      const fs::path target = root_ / "target";
      switch (pick(8)) {
        case 0:
        case 1:
        case 2: {  // a file written whole, or dropped half way
          const std::size_t sizes[] = {5, 100, 70000, 150000};
          const std::string bytes = WholeBytes(sizes[pick(4)], static_cast<std::uint32_t>(step));
          const Handle h = files_.Create(Below(name(file)));
          if (h == kNoHandle) break;
          const std::size_t cut = pick(2) == 0 ? bytes.size() : bytes.size() / 2;
          files_.Write(h, reinterpret_cast<const std::uint8_t*>(bytes.data()), cut);
          if (cut == bytes.size())
            files_.Close(h);
          else
            files_.Discard(h);
          break;
        }
        case 3:
          if (!dir.empty()) files_.MakeDirectory(Below(name(dir)));
          break;
        case 4:
          files_.Probe(Below(name(file)));
          break;
        case 5:
          files_.Remove(Below(name(file)));
          break;
        case 6: {  // behind its back: a directory moved away, a link to outside in its place
          if (dir.empty()) break;
          std::error_code ec;
          const fs::path real = target / name(dir);
          if (!fs::is_directory(fs::symlink_status(real, ec))) break;
          fs::rename(real, target / ("moved" + std::to_string(moved++)), ec);
          fs::create_directory_symlink(root_ / "outside/d", InSmallLetters(target, dir, name), ec);
          break;
        }
        case 7: {  // behind its back: a link planted where a file goes, in small letters
          std::error_code ec;
          const fs::path at = InSmallLetters(target, file, name);
          if (!fs::is_directory(fs::symlink_status(at.parent_path(), ec))) break;
          fs::remove(at, ec);
          fs::create_symlink(pick(2) ? root_ / "outside/secret" : root_ / "outside/none", at, ec);
          break;
        }
      }
      ASSERT_EQ(Snapshot(root_ / "outside"), outside) << "step " << step;
    }
  }
  EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
  for (const auto& [rel, what] : Snapshot(root_ / "target")) {
    EXPECT_EQ(rel.find(".qkyt-"), std::string::npos) << rel;
    if (what.rfind("file ", 0) == 0) {
      EXPECT_TRUE(IsWhole(what.substr(5))) << rel;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Names, PosixTargetStressTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "DosNames" : "HostNames");
                         });

}  // namespace
}  // namespace qkyt::platform
