// The card's drawing threads: the command ring, the walk of each worker over
// its bands, and the waits on both sides.
#include "platform/card/detail/raster_workers.h"

#include <algorithm>
#include <cstring>

#include "platform/thread.h"

namespace platform::card::detail {

RasterWorkers::RasterWorkers(int count)
    : count_(std::clamp(count, 2, kMaxWorkers)), ring_(kRingSize) {
  done_ = std::make_unique<WorkerDone[]>(size_t(count_));
  started_ = true;
  for (int w = 0; w < count_; ++w) {
    auto thread = std::make_unique<platform::Thread>();
    if (!thread->Start([this, w] { Run(w); })) {
      started_ = false;
      break;
    }
    threads_.push_back(std::move(thread));
  }
  if (!started_) Stop();
}

RasterWorkers::~RasterWorkers() { Stop(); }

RasterCommand& RasterWorkers::Next() {
  if (committed_ - MinDone() >= kRingSize) {
    Publish();
    WaitForDone(committed_ - kRingSize + 1);
  }
  return ring_[committed_ % kRingSize];
}

void RasterWorkers::Commit() {
  const RasterCommand& c = ring_[committed_ % kRingSize];
  ++committed_;
  if (c.kind == RasterCommand::Kind::kTriangle && currentSnapshot_ >= 0) {
    snapshotLastUse_[size_t(currentSnapshot_)] = committed_;
  }
  // Large commands go out at once, so the workers start on them while the
  // next ones are set up; small ones in batches, which saves wake-ups.
  const bool large = c.lastRow - c.firstRow >= kBandRows * 4;
  if (large || committed_ - published_.load(std::memory_order_relaxed) >= kPublishBatch) {
    Publish();
  }
}

void RasterWorkers::Publish() {
  if (published_.load(std::memory_order_relaxed) == committed_) return;
  published_.store(committed_, std::memory_order_seq_cst);
  if (sleepingWorkers_.load(std::memory_order_seq_cst) > 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    workCv_.notify_all();
  }
}

uint64_t RasterWorkers::MinDone() const {
  uint64_t least = committed_;
  for (int w = 0; w < count_; ++w) {
    least = std::min(least, done_[w].value.load(std::memory_order_seq_cst));
  }
  return least;
}

bool RasterWorkers::Idle() const { return MinDone() == committed_; }

void RasterWorkers::WaitForDone(uint64_t target) {
  if (MinDone() >= target) return;
  // A short spin first: most waits end within microseconds.
  for (int spin = 0; spin < 2000; ++spin) {
    if (MinDone() >= target) return;
    std::this_thread::yield();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  sleepingSubmitter_.fetch_add(1, std::memory_order_seq_cst);
  doneCv_.wait(lock, [&] { return MinDone() >= target; });
  sleepingSubmitter_.fetch_sub(1, std::memory_order_seq_cst);
}

void RasterWorkers::Finish() {
  if (threads_.empty()) return;
  Publish();
  WaitForDone(committed_);
}

const TableSnapshot& RasterWorkers::NewSnapshot(const uint32_t* palette,
                                                const uint8_t* fogTable) {
  const int slot = (currentSnapshot_ + 1) % kSnapshotCount;
  Publish();
  WaitForDone(snapshotLastUse_[size_t(slot)]);
  TableSnapshot& s = snapshots_[size_t(slot)];
  std::memcpy(s.palette, palette, sizeof s.palette);
  std::memcpy(s.fogTable, fogTable, sizeof s.fogTable);
  currentSnapshot_ = slot;
  snapshotLastUse_[size_t(slot)] = committed_;
  return s;
}

void RasterWorkers::Stop() {
  if (threads_.empty()) return;
  Finish();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true);
    workCv_.notify_all();
  }
  for (auto& t : threads_) t->Join();
  threads_.clear();
}

void RasterWorkers::Run(int worker) {
  uint64_t done = 0;
  for (;;) {
    uint64_t available = published_.load(std::memory_order_acquire);
    if (available == done) {
      for (int spin = 0; spin < 200 && available == done; ++spin) {
        std::this_thread::yield();
        available = published_.load(std::memory_order_acquire);
      }
    }
    if (available == done) {
      std::unique_lock<std::mutex> lock(mutex_);
      sleepingWorkers_.fetch_add(1, std::memory_order_seq_cst);
      workCv_.wait(lock, [&] {
        available = published_.load(std::memory_order_seq_cst);
        return available != done || stopping_.load();
      });
      sleepingWorkers_.fetch_sub(1, std::memory_order_seq_cst);
      if (available == done) return;  // stopping, and everything is drawn
    }
    while (done < available) {
      // Done is reported every few commands, so that a full ring frees up
      // while a long batch is drawn.
      const uint64_t end = std::min(available, done + 64);
      for (; done < end; ++done) Execute(ring_[done % kRingSize], worker);
      done_[worker].value.store(done, std::memory_order_seq_cst);
      if (sleepingSubmitter_.load(std::memory_order_seq_cst) > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        doneCv_.notify_all();
      }
    }
  }
}

void RasterWorkers::Execute(const RasterCommand& c, int worker) const {
  const int firstBand = c.firstRow / kBandRows;
  const int lastBand = c.lastRow / kBandRows;
  // The first band at or after firstBand that belongs to this worker.
  int band = firstBand + (worker - firstBand % count_ + count_) % count_;
  for (; band <= lastBand; band += count_) {
    const int first = std::max(c.firstRow, band * kBandRows);
    const int last = std::min(c.lastRow, band * kBandRows + kBandRows - 1);
    if (c.kind == RasterCommand::Kind::kTriangle) {
      DrawPreparedRows(c.triangle, c.color, c.depth, first, last);
      continue;
    }
    const size_t begin = size_t(first) * kScreenWidth;
    const size_t end = size_t(last + 1) * kScreenWidth;
    std::fill(c.color + begin, c.color + end, c.clearColor);
    if (c.clearDepthToo) std::fill(c.depth + begin, c.depth + end, c.clearDepth);
  }
}

}  // namespace platform::card::detail
