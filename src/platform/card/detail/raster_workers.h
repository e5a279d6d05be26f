// The card's drawing threads: a ring of queued commands (prepared
// triangles and clears) that every worker walks in submission order, each
// drawing only the rows of its own screen bands. A pixel belongs to one band
// and so to one worker, which draws the commands that reach it in the order
// they were given: the frame is the same whatever the number of workers.
// One thread (the card's owner) submits; Finish waits until everything
// queued is drawn, and Stop ends the workers cooperatively.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/card/detail/raster.h"

namespace platform {
class Thread;
}

namespace platform::card::detail {

// Rows per band; band b belongs to worker b mod (worker count), so the
// bands of one worker are spread over the screen and share its load.
inline constexpr int kBandRows = 8;
inline constexpr int kBandCount = kScreenHeight / kBandRows;
static_assert(kScreenHeight % kBandRows == 0);
inline constexpr int kMaxWorkers = kMaxWorkerThreads;
static_assert(kMaxWorkers <= kBandCount);

struct RasterCommand {
  enum class Kind : uint8_t { kTriangle, kClear };
  Kind kind = Kind::kTriangle;
  int firstRow = 0, lastRow = 0;  // rows the command touches
  uint32_t* color = nullptr;
  uint16_t* depth = nullptr;
  PreparedTriangle triangle;
  uint32_t clearColor = 0;
  uint16_t clearDepth = 0;
  bool clearDepthToo = false;
};

// A copy of the tables queued triangles read (palette and fog table), so the
// card's own may change while they wait.
struct TableSnapshot {
  uint32_t palette[kPaletteSize];
  uint8_t fogTable[kFogTableSize];
};

class RasterWorkers {
 public:
  // Starts `count` workers (2..kMaxWorkers); Started() tells whether they all
  // ran (when not, nothing is left running).
  explicit RasterWorkers(int count);
  ~RasterWorkers();
  RasterWorkers(const RasterWorkers&) = delete;
  RasterWorkers& operator=(const RasterWorkers&) = delete;

  bool Started() const { return started_; }
  int Count() const { return count_; }

  // The slot for the next command; Commit queues it. Waits while the ring
  // is full.
  RasterCommand& Next();
  void Commit();
  // Makes all committed commands visible to the workers.
  void Publish();
  // Waits until every committed command has been drawn.
  void Finish();
  // True when nothing committed is left to draw.
  bool Idle() const;
  // Commands committed so far; WaitUntilDrawn(n) returns once the first n
  // are drawn.
  uint64_t Committed() const { return committed_; }
  void WaitUntilDrawn(uint64_t count) {
    Publish();
    WaitForDone(count);
  }

  // A table copy for the triangles committed from now on, filled from the
  // card's tables; it stays valid while any of them is queued.
  const TableSnapshot& NewSnapshot(const uint32_t* palette, const uint8_t* fogTable);

  // Finish, then stop every worker at its waiting point and join it.
  void Stop();

 private:
  static constexpr uint64_t kRingSize = 4096;
  static constexpr uint64_t kPublishBatch = 16;
  static constexpr int kSnapshotCount = 64;

  void Run(int worker);
  void Execute(const RasterCommand& command, int worker) const;
  uint64_t MinDone() const;
  void WaitForDone(uint64_t target);

  int count_;
  bool started_ = false;
  std::vector<RasterCommand> ring_;
  uint64_t committed_ = 0;  // submitter only
  std::atomic<uint64_t> published_{0};
  struct alignas(64) WorkerDone {
    std::atomic<uint64_t> value{0};
  };
  std::unique_ptr<WorkerDone[]> done_;
  std::vector<std::unique_ptr<platform::Thread>> threads_;
  std::atomic<bool> stopping_{false};

  // Workers sleep on workCv_ when the ring is drained; the submitter sleeps
  // on doneCv_ in Finish and when the ring is full. The counters of
  // sleepers let the other side skip the lock when nobody sleeps.
  std::mutex mutex_;
  std::condition_variable workCv_;
  std::condition_variable doneCv_;
  std::atomic<int> sleepingWorkers_{0};
  std::atomic<int> sleepingSubmitter_{0};

  std::array<TableSnapshot, kSnapshotCount> snapshots_{};
  std::array<uint64_t, kSnapshotCount> snapshotLastUse_{};  // commands committed when last used
  int currentSnapshot_ = -1;
};

}  // namespace platform::card::detail
