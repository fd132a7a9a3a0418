/*
 * Makes the recovery record of a written file, and checks or repairs a file that carries one. Both
 * jobs read through HostFile, which lets several threads read at different offsets. For a check or
 * a repair, RepairMain turns the verdict of CheckRecord into a message and an exit code. For a
 * repair it then has WriteRepaired copy the input with the report's patches laid over it.
 */
#include "kytmake/kytmake_recovery.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>

#include "kytmake/kytmake.h"
#include "kytmake/kytmake_messages.h"
#include "platform/files.h"
#include "platform/processors.h"
#include "recovery/record_repair.h"
#include "recovery/record_writer.h"

namespace qkyt::tools {
namespace {

// A host file open for reading, through the platform's file services: a
// handle for each thread reading at once, kept for the next read.
class HostFile : public recovery::RecordFile {
 public:
  // Takes over a handle that is already open, so that the caller can report a failure to open it.
  // The handle must not be kNoHandle, since the destructor closes whatever is in idle_.
  HostFile(std::string path, platform::Handle first) : path_(std::move(path)), idle_{first} {}
  ~HostFile() override {
    for (platform::Handle h : idle_) platform::Files().Close(h);
  }
  // A failure gives 0, the same as an empty file.
  std::uint64_t Length() override {
    const platform::Handle h = Take();
    const std::int64_t n = h == platform::kNoHandle ? -1 : platform::Files().Length(h);
    Give(h);
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
  }
  // The handle belongs to this call until Give, so no other thread can move its position between
  // the seek and the reads. The loop goes on after a partial read and stops at the end of the file
  // or an error; the caller learns of either only from a count below n.
  std::size_t Read(std::uint64_t offset, std::uint8_t* buf, std::size_t n) override {
    const platform::Handle h = Take();
    std::size_t done = 0;
    if (h != platform::kNoHandle && platform::Files().Seek(h, static_cast<std::int64_t>(offset)) >= 0) {
      while (done < n) {
        const long got = platform::Files().Read(h, buf + done, n - done);
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
      }
    }
    Give(h);
    return done;
  }

 private:
  // The lock covers only the list, so one thread's opening of a file does not hold up the others.
  // A new handle is opened when all are in use, so there are at most as many as there were reads
  // at one time. It is opened by name, so the path must go on naming the same file while this
  // object lives.
  platform::Handle Take() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      if (!idle_.empty()) {
        const platform::Handle h = idle_.back();
        idle_.pop_back();
        return h;
      }
    }
    return platform::Files().OpenRead(std::string(1, platform::kUserHostPathMark) + path_);
  }
  // Accepts kNoHandle, so that callers can give back whatever Take returned without a test of
  // their own.
  void Give(platform::Handle h) {
    if (h == platform::kNoHandle) return;
    const std::lock_guard<std::mutex> hold(lock_);
    idle_.push_back(h);
  }

  std::string path_;
  std::mutex lock_;
  std::vector<platform::Handle> idle_;
};

// A path as the user typed it, for the platform's file services.
std::string Typed(const std::string& path) { return std::string(1, platform::kUserHostPathMark) + path; }

std::string Count(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// IN with the patches, cut to the record's length, into a new file at OUT;
// false with the reason.
bool WriteRepaired(recovery::RecordFile& in, const recovery::RepairReport& report, const std::string& out,
                   std::string& reason) {
  platform::FileSystem& files = platform::Files();
  const platform::Handle h = files.Create(Typed(out));
  if (h == platform::kNoHandle) {
    reason = "cannot be created: " + platform::HostErrorText(files.LastError());
    return false;
  }
  // The report is const, so a copy is sorted. The order by offset is what lets the loop below move
  // through the patches once, along with the file.
  std::vector<recovery::Patch> patches = report.patches;
  std::sort(patches.begin(), patches.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
  // The length comes from the record and not from the input, whose end may be missing or have
  // bytes added.
  const std::uint64_t length = report.geometry.FileLength();
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  std::vector<std::uint8_t> chunk(kChunk);
  std::size_t next = 0;  // the first patch not yet past
  for (std::uint64_t at = 0; at < length; at += kChunk) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length - at));
    // The buffer still holds the last round's bytes. Clearing it makes any bytes the input cannot
    // supply zero, instead of leftovers, before the patches go over them.
    std::fill(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n), 0);
    in.Read(at, chunk.data(), n);
    while (next < patches.size() && patches[next].offset + patches[next].bytes.size() <= at) ++next;
    // Starts at next without moving it, because a patch that runs past this chunk is needed again
    // for the following one.
    for (std::size_t k = next; k < patches.size() && patches[k].offset < at + n; ++k) {
      const recovery::Patch& p = patches[k];
      // The part of the patch inside this chunk. A patch of 10 bytes at 1048570 gives 6 bytes to
      // the first chunk (1048570 to 1048576). In the second, where at is 1048576, its last 4 go to
      // the chunk's start, taken from the patch's byte 6 on.
      const std::uint64_t from = std::max(p.offset, at), to = std::min(p.offset + p.bytes.size(), at + n);
      std::memcpy(chunk.data() + (from - at), p.bytes.data() + (from - p.offset), to - from);
    }
    // A write of fewer bytes than asked counts as a failure too, and the unfinished output is
    // discarded.
    if (files.Write(h, chunk.data(), n) != static_cast<long>(n)) {
      reason = "write error: " + platform::HostErrorText(files.LastError());
      files.Discard(h);
      return false;
    }
  }
  if (!files.WritesDone(h) || !files.Close(h)) {
    reason = "write error: " + platform::HostErrorText(files.LastError());
    return false;
  }
  return true;
}

}  // namespace

bool RecoveryRecordOf(const std::string& path, unsigned tenths, unsigned threads, std::vector<std::uint8_t>& record,
                      std::string& error) {
  const platform::Handle h = platform::Files().OpenRead(Typed(path));
  if (h == platform::kNoHandle) {
    error = path + ": cannot be read back: " + platform::HostErrorText(platform::Files().LastError());
    return false;
  }
  // Owns the handle from here on and closes it on return.
  HostFile covered(path, h);
  record = recovery::MakeRecord(covered, tenths, threads);
  return true;
}

// Needs o.repairInput to be set. Sound and repaired files give kKytmakeOk, and a file that cannot
// be opened or written gives kKytmakeRefused.
int RepairMain(const KytmakeOptions& o, std::ostream& err) {
  const std::string& inPath = *o.repairInput;
  platform::FileSystem& files = platform::Files();
  std::error_code ec;
  // Compares the files and not the spelling of their paths, so "a" and "./a" count as one. An
  // output that does not exist yet sets ec and gives false, where the form without ec could throw.
  if (!o.checkOnly && std::filesystem::equivalent(inPath, o.output, ec)) {
    SayError(err, o.output + ": is the file being repaired; the repaired copy goes to another name");
    return kKytmakeUsage;
  }
  const platform::Handle h = files.OpenRead(Typed(inPath));
  if (h == platform::kNoHandle) {
    SayError(err, inPath + ": cannot be opened: " + platform::HostErrorText(files.LastError()));
    return kKytmakeRefused;
  }
  HostFile in(inPath, h);
  // The check reads and sums the blocks on a few threads: it is bound by
  // copying the file's pages, which one thread does at a fraction of the
  // memory's speed. A repair is bound by its arithmetic: a thread for each
  // processor.
  const unsigned processors = platform::UsableProcessors();
  // With 16 processors and no number of threads given, a check runs on 4 and a repair on 16; with
  // 2 processors both run on 2.
  const unsigned threads = o.threads > 0 ? static_cast<unsigned>(o.threads)
                           : o.checkOnly  ? std::min(4u, processors)
                                          : processors;
  const recovery::RepairReport report = recovery::CheckRecord(in, !o.checkOnly, threads);
  int status = kKytmakeOk;
  switch (report.verdict) {
    case recovery::Verdict::kNoRecord:
      SayError(err, inPath + ": " + report.reason + "; nothing was written");
      status = kKytmakeUnrepairable;
      break;
    case recovery::Verdict::kBeyond:
      SayError(err, inPath + ": cannot repair: " + Count(report.damagedBlocks, "damaged block", "damaged blocks") +
                        ", more than the recovery record rebuilds (" + report.reason + "); nothing was written");
      status = kKytmakeUnrepairable;
      break;
    // The status stays kKytmakeOk, so a repair of an undamaged file goes on to write a copy.
    case recovery::Verdict::kSound:
      SayError(err, inPath + ": nothing is damaged (" +
                        Count(report.geometry.DataBlocks() + report.geometry.RecordBlocks(), "block", "blocks") +
                        " checked)");
      break;
    case recovery::Verdict::kRepairable:
      SayError(err, inPath + ": " + Count(report.damagedBlocks, "damaged block", "damaged blocks") +
                        ", which the recovery record can rebuild (kytmake --repair)");
      status = kKytmakeRepairable;
      break;
    case recovery::Verdict::kRepaired:
      break;
  }
  // Past this line the verdict is kSound or kRepaired; the other cases have set a status and end
  // here, before the output is created.
  if (o.checkOnly || status != kKytmakeOk) return status;
  std::string reason;
  const bool written = WriteRepaired(in, report, o.output, reason);
  if (!written) {
    SayError(err, o.output + ": " + reason);
    return kKytmakeRefused;
  }
  if (report.verdict == recovery::Verdict::kRepaired)
    SayError(err, inPath + ": " + Count(report.repairedBytes, "byte", "bytes") + " repaired in " +
                      Count(report.damagedBlocks, "damaged block", "damaged blocks") + "; the whole file written to " +
                      o.output);
  else
    SayError(err, "an unchanged copy written to " + o.output);
  return kKytmakeOk;
}

}  // namespace qkyt::tools
