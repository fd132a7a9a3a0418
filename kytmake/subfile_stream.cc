/*
 * Writes the subfiles of an archive in order while worker threads read and compress the pieces of
 * files further on. The fill step asks make for subfiles and hands their pieces to the pool; the
 * main loop takes results for the front entry only and folds them into its text figures, CRC-32
 * and bit count. A file's header goes before its data but depends on all of its pieces, so
 * compressed bits wait in memory or in a scratch file until the last piece is back. Then finish
 * picks LH5 or stored form and writes header and data, and written gets the final figures.
 */
#include "kytmake/subfile_stream.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>

#include "archive/format.h"
#include "codec/crc32.h"
#include "kytmake/piece_pool.h"
#include "platform/host_output.h"

namespace qkyt::tools {

namespace {

constexpr std::size_t kRereadBytes = std::size_t{1} << 20;

// A subfile in the queue, with what its pieces gave so far.
struct Entry {
  QueuedSubfile q;
  std::size_t pieceCount = 0;
  std::size_t submitted = 0;  // pieces handed to the workers
  std::size_t taken = 0;      // pieces back
  // The pool's number for piece 0. Pieces of one file are handed in without another file's between
  // them, so piece p has the number firstNumber + p.
  std::uint64_t firstNumber = 0;
  TextCount text;
  std::uint32_t crc = 0;
  std::uint64_t bits = 0;
  std::vector<std::uint8_t> lastTail;
  std::vector<Lh5Bits> held;              // the pieces' bits in memory ...
  // ... or in the scratch file from its start, back to back (whole bytes
  // each), with the CRC-32 of each piece's bytes to find them again.
  std::vector<std::uint64_t> spooledBits;
  std::vector<std::uint32_t> spooledCrcs;
  bool spooled = false;
};

// Full pieces except the last, which holds what is left over. p must be below the piece count, or
// the subtraction wraps.
std::size_t PieceSize(const Entry& e, std::size_t p) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, e.q.size - std::uint64_t{p} * kPieceBytes));
}

}  // namespace

StreamOutcome WriteSubfiles(ArchiveStream& archive, const SubfileStreamSettings& settings,
                            const std::function<int(QueuedSubfile&)>& make,
                            const std::function<void(const SubfileSpec&)>& written, std::string& error) {
  const int threads = std::max(settings.pack.threads, 1);
  // The early returns below run the pool's destructor, which drops the waiting pieces and joins
  // the workers, so a failure returns only after the pieces in progress are done.
  PiecePool pool(threads);
  platform::HostScratch scratch;
  // The bytes of the pieces handed in and not yet written are bounded (many
  // small files' pieces count together), and so is their number.
  const std::uint64_t window = kPiecesAheadPerThread * static_cast<std::uint64_t>(threads) * kPieceBytes;
  std::uint64_t ahead = 0;
  std::deque<Entry> queue;
  std::size_t submitCursor = 0;  // the entry whose pieces are handed in next
  bool made = true;              // make() may have more
  bool notMade = false;

  // Hands pieces in until the window is full, making subfiles as needed.
  auto fill = [&] {
    // The window is tested before a piece is added, so the bytes ahead can pass it by less than
    // one piece.
    while (ahead < window && pool.Outstanding() < kMostPiecesAhead) {
      if (submitCursor < queue.size()) {
        Entry& e = queue[submitCursor];
        // The cursor moves past entries with no pieces, or with all of them handed in, and stays
        // on a file until its last piece is in.
        if (!e.q.pieces || e.submitted == e.pieceCount) {
          ++submitCursor;
          continue;
        }
        PieceJob job;
        job.path = e.q.path;
        job.from = std::uint64_t{e.submitted} * kPieceBytes;
        job.size = PieceSize(e, e.submitted);
        job.compress = settings.compress;
        job.last = e.submitted + 1 == e.pieceCount;
        job.level = settings.pack.level;
        job.verify = settings.pack.verify;
        ahead += job.size;
        const std::uint64_t n = pool.Submit(std::move(job));
        if (e.submitted++ == 0) e.firstNumber = n;
        continue;
      }
      // Subfiles without pieces are only made as far as the writer needs.
      if (!made || queue.size() > kMostPiecesAhead) return;
      Entry e;
      const int got = make(e.q);
      // Zero ends the input and a negative value is a failure. Either way make is not called
      // again, but the entries already queued are still written first.
      if (got <= 0) {
        made = false;
        notMade = got < 0;
        return;
      }
      if (e.q.pieces) e.pieceCount = PieceCount(static_cast<std::size_t>(e.q.size));
      queue.push_back(std::move(e));
    }
  };

  // The callback gets a copy without the data or packed stream, so keeping it costs little memory.
  auto record = [&](const SubfileSpec& s, std::uint32_t size, std::uint32_t crc, std::uint64_t dataBits) {
    SubfileSpec r = s;
    r.data = {};
    r.packed.reset();
    r.size = size;
    r.crc = crc;
    r.dataBits = static_cast<std::uint32_t>(dataBits);
    written(r);
  };

  // The file's data again, as it was when its pieces were read.
  auto writeStored = [&](Entry& e) {
    std::ifstream in(e.q.path, std::ios::binary);
    std::vector<std::uint8_t> part(kRereadBytes);
    std::uint32_t crc = 0;
    std::uint64_t done = 0;
    while (in && done < e.q.size) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(part.size(), e.q.size - done));
      in.read(reinterpret_cast<char*>(part.data()), static_cast<std::streamsize>(n));
      const std::size_t got = static_cast<std::size_t>(in.gcount());
      // Crc32Combine needs the length of the second part, which is got and not n, since the last
      // read may be short.
      crc = done == 0 ? Crc32OfBuffer(part.data(), got) : Crc32Combine(crc, Crc32OfBuffer(part.data(), got), got);
      archive.AddBits(part.data(), 8ull * got);
      done += got;
      if (got < n) break;
    }
    // The length alone would miss a file rewritten at the same size, so the CRC-32 must also equal
    // the one from the pieces.
    return done == e.q.size && crc == e.crc;
  };

  auto finish = [&](Entry& e) -> StreamOutcome {
    SubfileSpec& s = e.q.spec;
    const bool isText = IsText(e.text);
    s.type = isText ? 'T' : '8';
    s.maxLine = isText ? LongestLineOf(e.text) : 0;
    const std::uint64_t streamBytes = (e.bits + 7) / 8;
    // Without compression e.bits stays 0 and would look smaller than the file, so the setting is
    // tested too. A stream of the same size as the file gains nothing, and the file is stored.
    const bool packs = settings.compress && streamBytes < e.q.size;
    if (!packs && e.q.size > kMaxStoredBytes) {
      error = e.q.path + ": its data run would be longer than 4294967295 bits (" + std::to_string(e.q.size) +
              " bytes stored); a file of 512 MiB or more must compress below that";
      return StreamOutcome::kTooLarge;
    }
    s.method = packs ? format::kMethodLh5 : format::kMethodStore;
    SubfileSpec header = s;
    header.size = static_cast<std::uint32_t>(e.q.size);
    header.crc = e.crc;
    // The data run is counted in whole bytes: a stream of 13 bits takes 2 bytes and is given as 16
    // bits.
    const std::uint64_t dataBits = packs ? 8 * streamBytes : 8 * e.q.size;
    header.dataBits = static_cast<std::uint32_t>(dataBits);
    // The header is in the archive before the data is read back, so a failure from here on leaves
    // a subfile begun and has to end the run.
    archive.AddHeader(header);
    if (packs) {
      if (e.spooled) {
        std::vector<std::uint8_t> bytes;
        std::uint64_t at = 0;
        for (std::size_t p = 0; p < e.spooledBits.size(); ++p) {
          const std::uint64_t bits = e.spooledBits[p];
          bytes.resize(static_cast<std::size_t>((bits + 7) / 8));
          int hostError = 0;
          if (!scratch.ReadAt(at, bytes.data(), bytes.size(), hostError)) {
            error = e.q.path + ": its compressed pieces cannot be read back from the scratch file: " +
                    std::strerror(hostError);
            return StreamOutcome::kScratch;
          }
          if (Crc32OfBuffer(bytes.data(), bytes.size()) != e.spooledCrcs[p]) {
            error = e.q.path + ": its compressed pieces read back differently from the scratch file";
            return StreamOutcome::kScratch;
          }
          // Pieces join bit to bit in the archive but begin on whole bytes in the scratch file. A
          // piece of 13 bits adds 13 bits here while the read position moves on by 2 bytes.
          archive.AddBits(bytes.data(), bits);
          at += bytes.size();
        }
      } else {
        for (Lh5Bits& b : e.held) {
          archive.AddBits(b.bytes.data(), b.bits);
          // Gives up each piece's memory as soon as its bits are added.
          b = {};
        }
      }
      const std::uint8_t zeros[1] = {0};
      // Fills the last byte with zero bits to match dataBits, for example 3 after a stream of 13
      // bits.
      if (8 * streamBytes > e.bits) archive.AddBits(zeros, 8 * streamBytes - e.bits);
    } else if (!writeStored(e)) {
      error = e.q.path + ": cannot be read to the size it had, or changed while it was read";
      return StreamOutcome::kUnreadable;
    }
    archive.EndData();
    // The next file's pieces are set aside from the scratch file's start.
    if (e.spooled) scratch.Clear();
    record(s, header.size.value(), e.crc, dataBits);
    return StreamOutcome::kOk;
  };

  // Folds the next piece of the front entry in.
  auto takePiece = [&](Entry& e) -> StreamOutcome {
    const std::size_t p = e.taken;
    PieceResult r = pool.Take(e.firstNumber + p);
    ++e.taken;
    // Makes room in the window, so the next fill can hand in more.
    ahead -= PieceSize(e, p);
    // Tested before the other fields, because a failed result is otherwise blank and would pass
    // for a piece with no bits.
    if (r.failed) throw std::bad_alloc();
    // The history this piece was read with must equal the end of the piece before it, read
    // separately; a difference means that the file changed in between. The lengths are compared
    // first, so the iterator cannot start before the tail's beginning.
    if (r.unreadable || (p > 0 && (r.before.size() > e.lastTail.size() ||
                                   !std::equal(r.before.begin(), r.before.end(),
                                               e.lastTail.end() - static_cast<std::ptrdiff_t>(r.before.size()))))) {
      error = r.hostError ? e.q.path + ": cannot be read: " + std::strerror(r.hostError)
                          : e.q.path + ": cannot be read to the size it had, or changed while it was read";
      return StreamOutcome::kUnreadable;
    }
    if (r.wrong) {
      error = e.q.path + ": internal error: its compressed data does not expand to the file again";
      return StreamOutcome::kWrong;
    }
    const std::size_t size = PieceSize(e, p);
    e.text = JoinText(e.text, r.text);
    e.crc = p == 0 ? r.crc : Crc32Combine(e.crc, r.crc, size);
    e.lastTail = std::move(r.tail);
    // A file kept as it is has no bits to hold; writeStored reads it again later.
    if (!settings.compress) return StreamOutcome::kOk;
    e.bits += r.bits.bits;
    // The stream can only grow: once it passes what a data run holds, a
    // file that cannot be stored as it is cannot be stored at all.
    if (e.q.size > kMaxStoredBytes && e.bits > 8 * kMaxStoredBytes) {
      error = e.q.path + ": its compressed data passed the " + std::to_string(kMaxStoredBytes) +
              " bytes a subfile can hold after " + std::to_string(std::uint64_t{p} * kPieceBytes + size) +
              " of its " + std::to_string(e.q.size) +
              " bytes; a file over 512 MiB must compress below 512 MiB (compression stopped there)";
      return StreamOutcome::kTooLarge;
    }
    // The file's size decides, not the piece's, so the pieces of one file are either all held or
    // all in the scratch file.
    if (e.q.size > kHeldFileBytes) {
      int hostError = 0;
      if (!scratch.Create(settings.scratchDirectory, hostError) ||
          !scratch.Append(r.bits.bytes.data(), static_cast<std::size_t>((r.bits.bits + 7) / 8), hostError)) {
        error = e.q.path + ": its compressed pieces cannot be set aside in a scratch file in " +
                settings.scratchDirectory + ": " + std::strerror(hostError);
        return StreamOutcome::kScratch;
      }
      e.spooled = true;
      e.spooledBits.push_back(r.bits.bits);
      e.spooledCrcs.push_back(Crc32OfBuffer(r.bits.bytes.data(), static_cast<std::size_t>((r.bits.bits + 7) / 8)));
    } else {
      e.held.push_back(std::move(r.bits));
    }
    return StreamOutcome::kOk;
  };

  for (;;) {
    // Pieces are taken in the order they were handed in. If the front entry's next piece is not
    // yet with the pool, none are outstanding, and the window has room for it.
    fill();
    // A failed make is reported only once the subfiles before it are written.
    if (queue.empty()) return notMade ? StreamOutcome::kNotMade : StreamOutcome::kOk;
    Entry& e = queue.front();
    if (!e.q.pieces) {
      archive.Add(e.q.spec);
      // Figures already set in the spec are used as they are, as for a ready packed stream whose
      // data is not the original file; the missing ones are worked out from the data.
      const SubfileSpec& s = e.q.spec;
      const std::size_t stored = s.packed ? s.packed->size() : s.data.size();
      record(s, s.size ? *s.size : static_cast<std::uint32_t>(s.data.size()),
             s.crc ? *s.crc : Crc32OfBuffer(s.data.data(), s.data.size()), s.dataBits ? *s.dataBits : 8 * stored);
    } else {
      // Its next piece was handed in by fill().
      if (e.taken < e.pieceCount) {
        if (const StreamOutcome o = takePiece(e); o != StreamOutcome::kOk) return o;
        // Goes back to fill after each piece, so the workers get new pieces while a long file is
        // still being taken.
        if (e.taken < e.pieceCount) continue;
      }
      if (const StreamOutcome o = finish(e); o != StreamOutcome::kOk) return o;
    }
    queue.pop_front();
    // Indexes shift down by one with the pop: a cursor at 1 becomes 0 and names the same entry. A
    // cursor still at 0 was on the entry just removed and now names its successor.
    if (submitCursor > 0) --submitCursor;
  }
}

}  // namespace qkyt::tools
