/*
 * Runs pieces of files through a fixed set of threads. Submit numbers a job and queues it, a
 * worker runs DoPiece on it without holding the lock, and Take waits for the result with that
 * number. Jobs start in order but may finish in another, so results are kept by number.
 */
#include "kytmake/piece_pool.h"

#include <algorithm>
#include <new>

#include "codec/crc32.h"
#include "codec/lh5_verify.h"
#include "kytmake/kytmake_pack.h"

namespace qkyt::tools {

PieceResult DoPiece(const PieceJob& job) {
  PieceResult r;
  // A piece near the file's start has less history: one at offset 0 has none.
  const std::size_t history = static_cast<std::size_t>(std::min<std::uint64_t>(job.from, kWindowSize));
  std::vector<std::uint8_t> input;
  if (!ReadFileRange(job.path, job.from - history, input, history + job.size, r.hostError)) {
    r.unreadable = true;
    return r;
  }
  const std::uint8_t* bytes = input.data() + history;
  if (job.compress) {
    r.bits = Lh5CompressLocal(input, history, job.level);
    if (job.verify &&
        !Lh5PieceDecodesTo(r.bits.bytes.data(), r.bits.bytes.size(), 0, r.bits.bits, bytes, job.size, history))
      r.wrong = true;
  }
  r.crc = Crc32OfBuffer(bytes, job.size);
  r.text = CountText(bytes, job.size);
  // The next piece compares its history with this tail, so the last piece needs none.
  const std::size_t tail = job.last ? 0 : std::min<std::size_t>(job.size, kWindowSize);
  r.before.assign(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(history));
  r.tail.assign(bytes + job.size - tail, bytes + job.size);
  return r;
}

PiecePool::PiecePool(int threads) {
  for (int t = 0; t < std::max(threads, 1); ++t) threads_.emplace_back([this] { Work(); });
}

PiecePool::~PiecePool() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    // Waiting jobs are dropped, but a piece already begun is finished before join returns.
    jobs_.clear();
  }
  jobReady_.notify_all();
  for (std::thread& t : threads_) t.join();
}

std::uint64_t PiecePool::Submit(PieceJob job) {
  std::uint64_t number;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    number = submitted_++;
    jobs_.emplace_back(number, std::move(job));
  }
  jobReady_.notify_one();
  return number;
}

PieceResult PiecePool::Take(std::uint64_t number) {
  std::unique_lock<std::mutex> hold(lock_);
  resultReady_.wait(hold, [&] { return results_.count(number) != 0; });
  PieceResult r = std::move(results_[number]);
  results_.erase(number);
  ++taken_;
  return r;
}

void PiecePool::Work() {
  for (;;) {
    std::pair<std::uint64_t, PieceJob> job;
    {
      std::unique_lock<std::mutex> hold(lock_);
      jobReady_.wait(hold, [&] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    PieceResult r;
    // An exception leaving the thread would end the program, and Take would wait for a result that
    // never comes.
    try {
      r = DoPiece(job.second);
    } catch (const std::bad_alloc&) {
      r = PieceResult{};
      r.failed = true;
    }
    {
      const std::lock_guard<std::mutex> hold(lock_);
      results_[job.first] = std::move(r);
    }
    // Waiters may want different numbers, so all are woken to check their own.
    resultReady_.notify_all();
  }
}

}  // namespace qkyt::tools
