// The card's drawing threads: the command ring and its bins, the claiming
// of bands, and the waits on both sides.
#include "platform/card/detail/raster_workers.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/thread.h"

namespace platform::card::detail {

RasterWorkers::RasterWorkers(int count)
    : count_(std::clamp(count, 0, kMaxWorkers)),
      ring_(kRingSize),
      bins_(size_t(kBandCount) * kRingSize),
      bands_(std::make_unique<Band[]>(kBandCount)),
      states_(kStateCount),
      stateLastUse_(kStateCount, 0) {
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
  // Every bin holds at most one entry per queued command, so a ring that is
  // not full leaves room in every bin too.
  // The count drawn is looked up (one load per band) only when the last
  // one seen leaves no room.
  if (committed_ - drawnSeen_ >= kRingSize) {
    drawnSeen_ = DrawnCount();
    if (committed_ - drawnSeen_ >= kRingSize) {
      WaitUntilDrawn(committed_ - kRingSize + 1);
      drawnSeen_ = DrawnCount();
    }
  }
  // The slots a few commands on were last read by the drawing threads:
  // their lines are asked for ahead of the writes.
  const char* ahead = reinterpret_cast<const char*>(&ring_[(committed_ + 8) % kRingSize]);
  for (int line = 0; line < 3; ++line) __builtin_prefetch(ahead + 64 * line, 1);
  return ring_[committed_ % kRingSize];
}

void RasterWorkers::Commit() {
  const RasterCommand& c = ring_[committed_ % kRingSize];
  const uint64_t number = committed_;
  for (int b = c.firstRow / kBandRows; b <= c.lastRow / kBandRows; ++b) {
    const uint64_t tail = tails_[size_t(b)]++;
    bins_[size_t(b) * kRingSize + tail % kRingSize] = number;
    unpublishedBands_ |= uint64_t(1) << b;
  }
  if (count_ == 0) queuedBands_ |= unpublishedBands_;
  ++committed_;
  if (c.kind != RasterCommand::Kind::kClear && currentSnapshot_ >= 0) {
    snapshotLastUse_[size_t(currentSnapshot_)] = committed_;
  }
  if (c.kind == RasterCommand::Kind::kDeferred) stateLastUse_[size_t(currentState_)] = committed_;
  // Work goes out in batches of about kPublishRows rows, a large command at
  // once, so the workers start on it while the next commands are set up,
  // without a wake-up for every few small ones.
  const uint64_t rows = uint64_t(c.lastRow - c.firstRow + 1);
  pendingRows_ += rows;
  if (rows >= kLargeRows || pendingRows_ >= kPublishRows) Publish();
}

void RasterWorkers::Publish() {
  pendingRows_ = 0;
  // The bins' tails go out here, once per band and batch: a store for every
  // command would take the band's line from the thread drawing it each time.
  for (uint64_t bands = unpublishedBands_; bands != 0; bands &= bands - 1) {
    const int b = __builtin_ctzll(bands);
    bands_[size_t(b)].tail.store(tails_[size_t(b)], std::memory_order_release);
  }
  unpublishedBands_ = 0;
  if (published_.load(std::memory_order_relaxed) == committed_) return;
  published_.store(committed_, std::memory_order_seq_cst);
  if (sleepingWorkers_.load(std::memory_order_seq_cst) > 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    workCv_.notify_all();
  }
}

uint64_t RasterWorkers::DrawnCount(int* oldestBand) const {
  uint64_t least = committed_;
  int oldest = 0;
  for (int b = 0; b < kBandCount; ++b) {
    const Band& band = bands_[size_t(b)];
    const uint64_t head = band.head.load(std::memory_order_seq_cst);
    // The first entry not drawn names the oldest command this band still
    // owes (published or not).
    if (head < tails_[size_t(b)]) {
      const uint64_t owed = bins_[size_t(b) * kRingSize + head % kRingSize];
      if (owed < least) {
        least = owed;
        oldest = b;
      }
    }
  }
  if (oldestBand != nullptr) *oldestBand = oldest;
  return least;
}

void RasterWorkers::WaitUntilDrawn(uint64_t count) { Wait(count, false); }

void RasterWorkers::Wait(uint64_t count, bool all) {
  count = std::min(count, committed_);  // a command that never came owes nothing
  Publish();
  // With workers, a wait for some of the queue draws only the band that
  // owes the oldest command: drawing others here would hold up the next
  // commands while the workers run out of work. Without workers, and to
  // finish, every band nobody holds is drawn here.
  const bool oldestOnly = !all && count_ > 0;
  int oldest = 0;
  while (DrawnCount(&oldest) < count) {
    // When the bands that are wanted are all held, sleep until a worker
    // lets one go.
    if (oldestOnly ? DrawBands(oldest, 1, &alone_) : DrawBands(0, kBandCount, &alone_)) continue;
    std::unique_lock<std::mutex> lock(mutex_);
    sleepingSubmitter_.fetch_add(1, std::memory_order_seq_cst);
    doneCv_.wait(lock, [&] {
      if (DrawnCount(&oldest) >= count) return true;
      for (int k = 0; k < (oldestOnly ? 1 : kBandCount); ++k) {
        const Band& band = bands_[size_t(oldestOnly ? oldest : k)];
        if (!band.claimed.load(std::memory_order_seq_cst) &&
            band.head.load(std::memory_order_seq_cst) < tails_[size_t(oldestOnly ? oldest : k)]) {
          return true;
        }
      }
      return false;
    });
    sleepingSubmitter_.fetch_sub(1, std::memory_order_seq_cst);
  }
}

void RasterWorkers::Finish() { Wait(committed_, true); }

const TableSnapshot& RasterWorkers::NewSnapshot(const uint32_t* palette,
                                                const uint8_t* fogTable) {
  const int slot = (currentSnapshot_ + 1) % kSnapshotCount;
  WaitUntilDrawn(snapshotLastUse_[size_t(slot)]);
  TableSnapshot& s = snapshots_[size_t(slot)];
  std::memcpy(s.palette, palette, sizeof s.palette);
  std::memcpy(s.fogTable, fogTable, sizeof s.fogTable);
  currentSnapshot_ = slot;
  snapshotLastUse_[size_t(slot)] = committed_;
  return s;
}

const PreparedState& RasterWorkers::StateFor(const Target& t, uint64_t version) {
  if (currentState_ >= 0) {
    const StateRecord& r = states_[size_t(currentState_)];
    // Equal bytes are equal states (a difference in padding only costs a
    // new record).
    if (r.palette == t.palette && r.fogTable == t.fogTable &&
        r.textureMemory == t.textureMemory && r.expandedTexture == t.expandedTexture &&
        r.taken == t.taken && r.takenGeneration == t.takenGeneration &&
        (version == currentVersion_ || std::memcmp(&r.state, t.state, sizeof r.state) == 0)) {
      currentVersion_ = version;
      return r.prepared;
    }
  }
  currentVersion_ = version;
  const int slot = (currentState_ + 1) % kStateCount;
  WaitUntilDrawn(stateLastUse_[size_t(slot)]);
  StateRecord& r = states_[size_t(slot)];
  std::memcpy(static_cast<void*>(&r.state), t.state, sizeof r.state);
  r.palette = t.palette;
  r.fogTable = t.fogTable;
  r.textureMemory = t.textureMemory;
  r.expandedTexture = t.expandedTexture;
  r.taken = t.taken;
  r.takenGeneration = t.takenGeneration;
  Target own = t;
  own.state = &r.state;
  PrepareState(own, &r.prepared);
  currentState_ = slot;
  stateLastUse_[size_t(slot)] = committed_;
  return r.prepared;
}

bool RasterWorkers::DrawAlone(const PreparedState& state, const Vertex& a, const Vertex& b,
                              const Vertex& c, int firstRow, int lastRow, uint32_t* color,
                              uint16_t* depth) {
  for (int band = firstRow / kBandRows; band <= lastRow / kBandRows; ++band) {
    if (bands_[size_t(band)].head.load(std::memory_order_relaxed) != tails_[size_t(band)]) {
      Publish();
      DrawBands(band, 1, &alone_);
    }
  }
  if (DrawSmallTriangle(state, a, b, c, color, depth, firstRow, lastRow)) return true;
  if (PrepareTriangle(state, a, b, c, &alone_, depth, firstRow, lastRow)) {
    DrawPreparedRows(alone_, color, depth, firstRow, lastRow);
  }
  return false;
}

bool RasterWorkers::DrawOwed(int firstRow, int lastRow) {
  // Without workers a band owes commands exactly while its bit is set.
  const int first = firstRow / kBandRows, last = lastRow / kBandRows;
  const uint64_t rows = (~uint64_t(0) >> (63 - last)) & (~uint64_t(0) << first);
  uint64_t owed = queuedBands_ & rows;
  if (owed != 0) {
    Publish();
    for (; owed != 0; owed &= owed - 1) DrawBands(__builtin_ctzll(owed), 1, &alone_);
  }
  return queuedBands_ != 0;
}

void RasterWorkers::Stop() {
  Finish();
  if (threads_.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true);
    workCv_.notify_all();
  }
  for (auto& t : threads_) t->Join();
  threads_.clear();
}

bool RasterWorkers::DrawBands(int first, int count, PreparedTriangle* scratch) {
  bool drew = false;
  for (int k = 0; k < count; ++k) {
    const int b = (first + k) % kBandCount;
    Band& band = bands_[size_t(b)];
    if (band.head.load(std::memory_order_relaxed) == band.tail.load(std::memory_order_acquire)) {
      continue;
    }
    if (band.claimed.exchange(true, std::memory_order_acquire)) continue;
    uint64_t head = band.head.load(std::memory_order_relaxed);
    uint64_t tail = band.tail.load(std::memory_order_acquire);
    while (head < tail) {
      // Progress is reported every few commands, so that a full ring frees
      // up while a long bin is drawn.
      const uint64_t end = std::min(tail, head + 64);
      for (; head < end; ++head) {
        // The command a few on was written by the submitter on another
        // processor: its lines are asked for while this one is drawn.
        if (head + 4 < tail) {
          const char* ahead = reinterpret_cast<const char*>(
              &ring_[bins_[size_t(b) * kRingSize + (head + 4) % kRingSize] % kRingSize]);
          for (int line = 0; line < 3; ++line) __builtin_prefetch(ahead + 64 * line);
        }
        Execute(ring_[bins_[size_t(b) * kRingSize + head % kRingSize] % kRingSize], b, scratch);
      }
      band.head.store(head, std::memory_order_seq_cst);
      tail = band.tail.load(std::memory_order_acquire);
    }
    band.claimed.store(false, std::memory_order_seq_cst);
    // Without workers this is the queuing thread, whose tails these are.
    if (count_ == 0 && head == tails_[size_t(b)]) queuedBands_ &= ~(uint64_t(1) << b);
    drew = true;
    if (sleepingSubmitter_.load(std::memory_order_seq_cst) > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      doneCv_.notify_all();
    }
  }
  return drew;
}

void RasterWorkers::Run(int worker) {
  // Workers start at bands spread over the screen, so they seldom meet.
  const int first = worker * kBandCount / count_;
  PreparedTriangle scratch;  // deferred triangles' set-up
  for (;;) {
    // One pass over the bands per publication: the bands are rescanned
    // only when more work has gone out (a band another thread held during
    // the pass is drained by that thread, or drawn by the submitter when it
    // waits), so idle workers leave the bins' lines alone.
    const uint64_t seen = published_.load(std::memory_order_seq_cst);
    DrawBands(first, kBandCount, &scratch);
    bool more = published_.load(std::memory_order_seq_cst) != seen;
    for (int spin = 0; spin < 16 && !more; ++spin) {
      std::this_thread::yield();
      more = published_.load(std::memory_order_seq_cst) != seen;
    }
    if (more) continue;
    std::unique_lock<std::mutex> lock(mutex_);
    sleepingWorkers_.fetch_add(1, std::memory_order_seq_cst);
    workCv_.wait(lock, [&] {
      return published_.load(std::memory_order_seq_cst) != seen || stopping_.load();
    });
    sleepingWorkers_.fetch_sub(1, std::memory_order_seq_cst);
    if (stopping_.load()) return;  // Stop finished everything first
  }
}

void RasterWorkers::Execute(const RasterCommand& c, int band, PreparedTriangle* scratch) const {
  const int first = std::max(c.firstRow, band * kBandRows);
  const int last = std::min(c.lastRow, band * kBandRows + kBandRows - 1);
  if (c.kind == RasterCommand::Kind::kTriangle) {
    DrawPreparedRows(c.triangle, c.color, c.depth, first, last);
    return;
  }
  if (c.kind == RasterCommand::Kind::kDeferred) {
    const DeferredTriangle& d = c.deferred;
    if (DrawSmallTriangle(*d.state, d.v[0], d.v[1], d.v[2], c.color, c.depth, first, last)) return;
    if (PrepareTriangle(*d.state, d.v[0], d.v[1], d.v[2], scratch, c.depth, first, last)) {
      DrawPreparedRows(*scratch, c.color, c.depth, first, last);
    }
    return;
  }
  const size_t begin = size_t(first) * kScreenWidth;
  const size_t end = size_t(last + 1) * kScreenWidth;
  FillColor(c.color + begin, end - begin, c.clearColor);
  if (c.clearDepthToo) FillDepth(c.depth + begin, end - begin, c.clearDepth);
}

}  // namespace platform::card::detail
