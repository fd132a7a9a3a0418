// Finding and checking the recovery record from the reader.
#include "driver/record_check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <string_view>

#include "console/messages.h"
#include "platform/files.h"
#include "platform/system.h"
#include "reclayout/damage_map.h"

namespace qkyt {
namespace {

// The archive's file read at any offset through the platform's file
// services, on one handle.
class ArchiveFile : public recovery::RecordFile {
 public:
  explicit ArchiveFile(const std::string& dosPath) : handle_(platform::Files().OpenRead(dosPath)) {}
  ~ArchiveFile() override {
    if (handle_ != platform::kNoHandle) platform::Files().Close(handle_);
  }
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  bool IsOpen() const { return handle_ != platform::kNoHandle; }
  std::uint64_t Length() override {
    const std::int64_t n = platform::Files().Length(handle_);
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
  }
  std::size_t Read(std::uint64_t offset, std::uint8_t* buf, std::size_t n) override {
    std::size_t done = 0;
    if (platform::Files().Seek(handle_, static_cast<std::int64_t>(offset)) < 0) return 0;
    while (done < n) {
      const long got = platform::Files().Read(handle_, buf + done, n - done);
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

 private:
  platform::Handle handle_;
};

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// The archive's file as the user knows it: its host path; for the
// program's own file (a self-extracting file) the path of that file, as the
// host names it.
std::string ShownArchiveFile(const std::string& archiveFile) {
  const std::optional<std::string> own = platform::ProgramPath();
  if (!own || !SameText(*own, archiveFile)) return platform::HostPath(archiveFile);
  std::string path = *own;
  std::replace(path.begin(), path.end(), '\\', '/');
  // The '.' that the DOS form gives a last name without an extension.
  const std::size_t name = path.find_last_of('/') + 1;
  if (path.size() > name + 1 && path.back() == '.' && path.find('.', name) == path.size() - 1) path.pop_back();
  return path;
}

}  // namespace

void ReportRecoveryRecord(RunContext& run, const std::string& archiveFile) {
  ArchiveFile file(archiveFile);
  if (!file.IsOpen() || !recovery::CarriesRecord(file)) return;
  const recovery::DamageMap map = recovery::LocateDamage(file);
  if (!map.found) return;
  if (map.damagedBlocks == 0) {
    ShowListLine("Recovery record: every block sound\n");
    return;
  }
  run.NoteDamagedData();
  char counts[96];
  std::snprintf(counts, sizeof counts, "Recovery record: %llu of %llu blocks damaged (%llu bytes)",
                static_cast<unsigned long long>(map.damagedBlocks),
                static_cast<unsigned long long>(map.CheckedBlocks()),
                static_cast<unsigned long long>(map.DamagedBytes()));
  const std::string line = counts + (map.beyond ? std::string(", more than the record rebuilds\n")
                                                : "; kytmake --repair " + ShownArchiveFile(archiveFile) +
                                                      " -o COPY rebuilds them\n");
  // A failure, as a subfile's: on the console too when the report goes to standard output.
  if (StdoutRedirected != 0) ShowListLine(line, TextCode::kHost);
  ShowWarning(line, TextCode::kHost);
}

void HintRecoveryRecord(const std::string& archiveFile) {
  ArchiveFile file(archiveFile);
  if (!file.IsOpen() || !recovery::CarriesRecord(file)) return;
  ShowWarning("This archive carries a recovery record: kytmake --repair " + ShownArchiveFile(archiveFile) +
                  " -o COPY can rebuild it\n",
              TextCode::kHost);
}

}  // namespace qkyt
