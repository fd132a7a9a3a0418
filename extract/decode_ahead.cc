// The decode-ahead thread and the walk's side of it.
#include "extract/decode_ahead.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <new>
#include <optional>
#include <vector>

#include "archive/format.h"
#include "archive/header.h"
#include "extract/methods.h"
#include "platform/break_service.h"
#include "platform/files.h"
#include "platform/worker_thread.h"

namespace qkyt {

namespace {

constexpr std::size_t kWindowSize = 256 * 1024;  // the thread's reads of headers and small runs
constexpr std::size_t kKeptFree = 16;              // recycled subfiles kept for reuse
constexpr int kBreakLookMs = 50;  // how often a walk that waits looks for a break
constexpr int kMostExitWaitMs = 1000;  // how long the end waits for the thread

// What the thread read of a subfile header that passed its check.
struct AheadHeader {
  std::uint8_t method = 0;
  std::uint32_t dataBits = 0;
  std::uint32_t size = 0;
  std::uint32_t crc = 0;
  std::int64_t runAt = 0;       // the data run's first byte
  std::int64_t nextHeader = 0;  // the byte after the data run
};

// A subfile the thread passed: expanded (handed), or left to the walk.
struct Item {
  std::int64_t runAt = 0;
  std::uint8_t method = 0;
  std::uint32_t dataBits = 0;
  std::uint32_t size = 0;
  std::uint32_t crc = 0;
  std::size_t at = 0;    // where its expanded bytes lie in the ring
  std::size_t room = 0;  // the ring's bytes it holds (its declared size, or 0)
  bool handed = false;   // `result` holds the subfile
  ExpandedAhead result;
};

constexpr std::int64_t RunBytes(std::uint32_t dataBits) { return static_cast<std::int64_t>((std::uint64_t{dataBits} + 7) >> 3); }

}  // namespace

struct DecodeAhead::Shared {
  // Set before the thread starts, then read only.
  std::unique_ptr<platform::PositionedReader> reader;
  std::array<std::uint8_t, 256> symbols{};  // each byte's symbol
  bool identity = true;                     // every byte is its own symbol

  // Under the monitor.
  platform::Monitor monitor;
  std::deque<Item*> queue;     // subfiles passed, in the archive's order
  std::vector<Item*> spare;    // recycled
  // The expanded bytes of the queued subfiles, one after the other from the
  // first one's, wrapping at the end: a subfile's bytes are never split.
  std::unique_ptr<std::uint8_t[]> ring;
  std::size_t ringTail = 0;    // where the next subfile's bytes may start
  bool ringWrapped = false;    // the bytes held run past the end and on from the start
  std::size_t ringHeld = 0;    // the ring's bytes the queued subfiles hold
  // Who waits on the monitor, so that the other wakes it only when it has
  // cause: the walk for its subfile, the thread for room (half the queue).
  bool walkWaits = false;
  bool threadWaits = false;
  std::int64_t nextHeader = -1;  // where the thread reads the next header
  std::int64_t working = -1;     // the data run it expands now (-1: none)
  std::int64_t wanted = -1;      // the data run the walk asked for last
  std::uint64_t generation = 0;  // counts restarts: work of an older one is dropped
  bool idle = true;              // stopped: waits for a restart
  bool quit = false;
  bool exited = false;           // the thread's loop has ended

  // The thread's own.
  MethodDecoders decoders;
  std::unique_ptr<std::uint8_t[]> window;
  std::int64_t windowAt = 0;
  std::size_t windowFill = 0;
  std::unique_ptr<std::uint8_t[]> dataRun;
  platform::WorkerThread thread;

  // Where a subfile of n expanded bytes goes in the ring, when it fits
  // beside those queued; the thread asks under the monitor, with no
  // subfile of its own in the ring.
  std::optional<std::size_t> Place(std::size_t n) {
    if (queue.empty()) {
      ringWrapped = false;
      return 0;
    }
    if (queue.size() >= kMostQueuedSubfiles) return std::nullopt;
    const std::size_t head = queue.front()->at;
    if (ringWrapped) {
      // Held: from the first queued subfile to the end, and from the start to the tail.
      if (head - ringTail >= n) return ringTail;
      return std::nullopt;
    }
    if (kMostQueued - ringTail >= n) return ringTail;
    if (head >= n) {
      ringWrapped = true;
      return 0;
    }
    return std::nullopt;
  }

  ~Shared() {
    for (Item* item : queue) delete item;
    for (Item* item : spare) delete item;
  }

  // The n bytes at `at`, translated to symbols, into out; false when the
  // file does not hold them all or the read fails.
  bool Get(std::int64_t at, std::size_t n, std::uint8_t* out) {
    if (at < windowAt || at + static_cast<std::int64_t>(n) > windowAt + static_cast<std::int64_t>(windowFill)) {
      if (n > kWindowSize / 2) {
        if (reader->ReadAt(at, out, n) != static_cast<long>(n)) return false;
        Translate(out, n);
        return true;
      }
      const long got = reader->ReadAt(at, window.get(), kWindowSize);
      if (got < 0) {
        windowFill = 0;
        return false;
      }
      windowAt = at;
      windowFill = static_cast<std::size_t>(got);
      Translate(window.get(), windowFill);
      if (windowFill < n) return false;
    }
    std::memcpy(out, window.get() + (at - windowAt), n);
    return true;
  }

  void Translate(std::uint8_t* bytes, std::size_t n) const {
    if (identity) return;
    for (std::size_t i = 0; i < n; ++i) bytes[i] = symbols[bytes[i]];
  }

  // The subfile header at `at`, read and checked as the walk reads and
  // checks it; false at the end record, at a header that fails, or when
  // the file does not hold it.
  bool ReadHeader(std::int64_t at, AheadHeader& header) {
    std::uint8_t length[2];
    if (!Get(at, 2, length)) return false;
    const std::size_t n = std::size_t{length[0]} << 8 | length[1];
    if (n < format::kMinRecord || n > format::kMaxRecord) return false;  // the end record (0) too
    std::array<std::uint8_t, format::kMaxRecord> body;
    if (!Get(at + 2, n, body.data())) return false;
    if (!RecordCrcMatches(body.data(), n)) return false;
    const std::optional<SubfileFields> fields = ReadSubfileFields(body.data(), n - format::kRecordCrcBytes);
    if (!fields) return false;
    header.method = fields->method;
    header.dataBits = fields->dataBits;
    header.size = fields->size;
    header.crc = fields->crc;
    header.runAt = at + 2 + static_cast<std::int64_t>(n);
    header.nextHeader = header.runAt + RunBytes(fields->dataBits);
    return true;
  }

  // Whether the subfile may be expanded ahead: a known method, at most
  // kMostExpanded bytes expanded and in its data run.
  static bool Expandable(const AheadHeader& header) {
    return MethodDecoders::Knows(header.method) && header.size <= kMostExpanded &&
           header.dataBits / 8 <= kMostExpanded;
  }

  // Expands the subfile into the item's place in the ring when it can be
  // handed over whole.
  void Expand(const AheadHeader& header, Item& item) {
    item.handed = false;
    item.result.runs.clear();
    if (item.room == 0 && header.size != 0) return;  // not expandable: left to the walk
    const std::size_t whole = header.dataBits / 8;  // the bytes the walk's source delivers
    if (whole != 0 && !Get(header.runAt, whole, dataRun.get())) return;
    // The data run's whole bytes, as the walk's bit source delivers them
    // (never the bits of a last partial one).
    Lh5MemoryInput run{dataRun.get(), whole};
    Lh5Input input;
    input.read = Lh5ReadMemory;
    input.context = &run;
    input.bytes = static_cast<std::uint32_t>(RunBytes(header.dataBits));
    // What the sink fills: one pointer, so that the sink needs no memory of its own.
    struct Filling {
      std::uint8_t* out;
      std::size_t room;
      std::size_t filled = 0;
      bool fits = true;
      std::vector<std::uint32_t>* runs;
    } filling{ring.get() + item.at, item.room, 0, true, &item.result.runs};
    const ExpandVerdict verdict =
        ExpandStream(decoders, header.method, input, header.size, header.crc,
                     [f = &filling](const std::uint8_t* bytes, std::size_t count) {
                       // A decoder stops at the declared size, which is the room given.
                       if (count > f->room - f->filled) {
                         f->fits = false;
                         return;
                       }
                       std::memcpy(f->out + f->filled, bytes, count);
                       f->filled += count;
                       f->runs->push_back(static_cast<std::uint32_t>(count));
                     });
    if (!filling.fits || (verdict != ExpandVerdict::kGood && verdict != ExpandVerdict::kBadCrc)) return;
    item.result.bytes = filling.out;
    item.result.verdict = verdict;
    item.handed = true;
  }

  Item* SpareItem() {
    if (spare.empty()) return new (std::nothrow) Item;
    Item* item = spare.back();
    spare.pop_back();
    return item;
  }

  void Recycle(Item* item) {
    if (item == nullptr) return;
    if (spare.size() >= kKeptFree) {
      delete item;
      return;
    }
    spare.push_back(item);
  }

  void PopFront() {
    const std::size_t head = queue.front()->at;
    ringHeld -= queue.front()->room;
    queue.pop_front();
    // Past the last subfile before the wrap, the bytes held are in one piece.
    if (queue.empty() || queue.front()->at < head) ringWrapped = false;
    if (threadWaits && queue.size() <= kMostQueuedSubfiles / 2 && ringHeld <= kMostQueued / 2) monitor.WakeAll();
  }

  // Wakes the walk when it waits.
  void TellWalk() {
    if (walkWaits) monitor.WakeAll();
  }

  // Drops what the thread holds and has it start again at the header at `at`.
  void Restart(std::int64_t at) {
    while (!queue.empty()) {
      Item* item = queue.front();
      PopFront();
      Recycle(item);
    }
    ++generation;
    nextHeader = at;
    working = -1;
    idle = false;
    monitor.WakeAll();
  }

  static void* Loop(void* arg) {
    static_cast<Shared*>(arg)->Run();
    return nullptr;
  }

  void Run() {
    monitor.Lock();
    for (;;) {
      while (!quit && idle) monitor.Wait();
      if (quit) break;
      const std::uint64_t started = generation;
      const std::int64_t at = nextHeader;
      monitor.Unlock();
      AheadHeader header;
      const bool read = ReadHeader(at, header);
      monitor.Lock();
      if (quit) break;
      if (generation != started) continue;
      if (!read) {
        idle = true;
        TellWalk();
        continue;
      }
      nextHeader = header.nextHeader;
      working = header.runAt;
      TellWalk();
      const std::size_t room = Expandable(header) ? header.size : 0;
      std::optional<std::size_t> place;
      while (!quit && generation == started && header.runAt >= wanted && !(place = Place(room))) {
        threadWaits = true;
        monitor.Wait();
        threadWaits = false;
      }
      if (quit) break;
      if (generation != started) continue;
      if (header.runAt < wanted) {  // the walk is past it already
        working = -1;
        continue;
      }
      Item* item = SpareItem();
      if (item == nullptr) {
        idle = true;
        working = -1;
        TellWalk();
        continue;
      }
      item->runAt = header.runAt;
      item->method = header.method;
      item->dataBits = header.dataBits;
      item->size = header.size;
      item->crc = header.crc;
      item->at = *place;
      item->room = room;
      ringTail = *place + room;
      monitor.Unlock();
      Expand(header, *item);
      monitor.Lock();
      working = -1;
      if (quit || generation != started) {
        Recycle(item);
        if (quit) break;
        continue;
      }
      queue.push_back(item);
      ringHeld += item->room;
      TellWalk();
    }
    exited = true;
    monitor.WakeAll();
    monitor.Unlock();
  }
};

namespace {

// Whether every byte is a symbol of its own: an 8-bit archive without an
// escape byte or bytes passed over, whose data runs are their bytes.
bool WholeByteSymbols(const ArchiveHandle& archive) {
  const BitSource& bits = archive.bits;
  if (bits.table == nullptr || bits.input == nullptr || archive.lineLength != 0) return false;
  return bits.readBits == BitDecoder(format::Encoding::kBinary) && EveryByteASymbol(*bits.table);
}

}  // namespace

DecodeAhead::DecodeAhead(std::unique_ptr<Shared> shared) : shared_(std::move(shared)) {}

std::unique_ptr<DecodeAhead> DecodeAhead::For(ArchiveHandle& archive) {
  if (!platform::SeveralProcessors() || !WholeByteSymbols(archive)) return nullptr;
  std::unique_ptr<Shared> shared(new (std::nothrow) Shared);
  if (!shared) return nullptr;
  // Left unset: only the pages used are ever touched.
  shared->window.reset(new (std::nothrow) std::uint8_t[kWindowSize]);
  shared->dataRun.reset(new (std::nothrow) std::uint8_t[kMostExpanded]);
  shared->ring.reset(new (std::nothrow) std::uint8_t[kMostQueued]);
  if (!shared->window || !shared->dataRun || !shared->ring) return nullptr;
  shared->reader = platform::Files().OpenPositioned(archive.bits.input->handle);
  if (!shared->reader) return nullptr;
  for (int b = 0; b < 256; ++b) {
    const auto symbol = static_cast<std::uint8_t>((*archive.bits.table)[static_cast<std::size_t>(b)]);
    shared->symbols[static_cast<std::size_t>(b)] = symbol;
    shared->identity = shared->identity && symbol == b;
  }
  Shared* raw = shared.get();
  if (!raw->thread.Start(Shared::Loop, raw)) return nullptr;
  return std::unique_ptr<DecodeAhead>(new DecodeAhead(std::move(shared)));
}

DecodeAhead::~DecodeAhead() {
  Shared& s = *shared_;
  s.monitor.Lock();
  s.quit = true;
  s.monitor.WakeAll();
  // A thread whose read hangs is not waited for: it is left what it uses,
  // and the program goes on to its end.
  for (int waited = 0; !s.exited && waited < kMostExitWaitMs; waited += kBreakLookMs) s.monitor.WaitFor(kBreakLookMs);
  const bool exited = s.exited;
  s.monitor.Unlock();
  if (exited) {
    s.thread.Join();
  } else {
    s.thread.Detach();
    static_cast<void>(shared_.release());
  }
}

const ExpandedAhead* DecodeAhead::Take(std::int64_t runAt, const SubfileEntry& entry) {
  Shared& s = *shared_;
  const platform::MonitorLock lock(s.monitor);
  s.wanted = runAt;
  const std::int64_t after = runAt + RunBytes(entry.dataBits);
  for (;;) {
    // Those before it: the subfile handed over last, and those the walk passed.
    while (!s.queue.empty() && s.queue.front()->runAt < runAt) {
      Item* item = s.queue.front();
      s.PopFront();
      s.Recycle(item);
    }
    if (!s.queue.empty()) {
      Item* item = s.queue.front();
      if (item->runAt != runAt) {
        s.Restart(after);  // the thread passed it by another way
        return nullptr;
      }
      const bool same = item->method == entry.method && item->dataBits == entry.dataBits &&
                        item->size == entry.size && item->crc == entry.crc;
      if (!same) {
        s.Restart(after);
        return nullptr;
      }
      if (!item->handed) return nullptr;  // left in the queue: dropped at the next Take
      ++handedOver_;
      return &item->result;  // stays first in the queue until the next Take
    }
    if (s.idle || (s.working != runAt && s.nextHeader > runAt)) {
      s.Restart(after);
      return nullptr;
    }
    // A break is served by the walk's own calls: while one waits (the
    // thread's read may hang), the walk expands the subfile itself.
    if (platform::BreaksToServe()) {
      s.Restart(after);
      return nullptr;
    }
    s.walkWaits = true;
    s.monitor.WaitFor(kBreakLookMs);  // on its way: the header before runAt, or its expansion
    s.walkWaits = false;
  }
}

}  // namespace qkyt
