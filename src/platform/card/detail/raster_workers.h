// The card's drawing threads: a ring of queued commands (triangles set up as
// they are queued, small triangles left for the drawing thread to set up,
// and clears), binned by screen band as they are queued. A band is
// drawn by one thread at a time, which claims it, draws the commands binned
// there in the order they were queued (only the rows of that band) and
// lets it go; any thread may take any band next, so a thread the system
// holds back delays no band for long. A pixel lies in one band, so every
// pixel sees its commands in submission order and the frame is the same
// whatever the number of threads. One thread (the card's owner) queues; it
// also draws bands itself while it waits (Finish: any band; a full ring or a
// table copy to reuse: the band that owes the oldest command), and Stop
// ends the workers cooperatively. Without workers it draws triangles at
// once, after what their bands have queued (only clears are queued then).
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

inline constexpr int kBandRows = 8;
inline constexpr int kBandCount = kScreenHeight / kBandRows;
static_assert(kScreenHeight % kBandRows == 0);
inline constexpr int kMaxWorkers = kMaxWorkerThreads;
static_assert(kMaxWorkers <= kBandCount);

// A triangle whose set-up is left to the thread that draws it: small ones,
// whose set-up is a good part of their cost, so that it does not hold up
// the queuing thread. Each band it touches sets it up again.
struct DeferredTriangle {
  Vertex v[3];
  const PreparedState* state = nullptr;
};

struct alignas(64) RasterCommand {
  enum class Kind : uint8_t { kTriangle, kDeferred, kClear };
  Kind kind = Kind::kTriangle;
  bool clearDepthToo = false;
  uint16_t clearDepth = 0;
  uint32_t clearColor = 0;
  int firstRow = 0, lastRow = 0;  // rows the command touches
  uint32_t* color = nullptr;
  uint16_t* depth = nullptr;
  DeferredTriangle deferred;  // kDeferred: first, so it shares lines with the above
  PreparedTriangle triangle;  // kTriangle
};

// A copy of the tables queued triangles read (palette and fog table), so the
// card's own may change while they wait.
struct TableSnapshot {
  uint32_t palette[kPaletteSize];
  uint8_t fogTable[kFogTableSize];
};

class RasterWorkers {
 public:
  // Starts `count` workers (0..kMaxWorkers); Started() tells whether they all
  // ran (when not, nothing is left running). With none, the queuing thread
  // draws everything itself whenever it waits.
  explicit RasterWorkers(int count);
  ~RasterWorkers();
  RasterWorkers(const RasterWorkers&) = delete;
  RasterWorkers& operator=(const RasterWorkers&) = delete;

  bool Started() const { return started_; }

  // The slot for the next command; Commit queues it. Waits while the ring
  // is full.
  RasterCommand& Next();
  void Commit();
  // Wakes the workers for everything committed.
  void Publish();
  // Waits until every committed command has been drawn.
  void Finish();
  // Commands committed so far; WaitUntilDrawn(n) returns once the first n
  // are drawn.
  uint64_t Committed() const { return committed_; }
  void WaitUntilDrawn(uint64_t count);

  // A table copy for the triangles committed from now on, filled from the
  // card's tables; it stays valid while any of them is queued.
  const TableSnapshot& NewSnapshot(const uint32_t* palette, const uint8_t* fogTable);

  // The prepared state of a target (see PrepareState) for deferred
  // triangles committed from now on: the last one when its target is the
  // same, else a new one. It stays valid while any of them is queued.
  // `version` counts the changes of the target's state: under the count of
  // the last call only the tables and the texture are compared.
  const PreparedState& StateFor(const Target& target, uint64_t version);

  // Without workers: a triangle in rows [firstRow, lastRow] drawn at once,
  // after the commands queued before it in those rows' bands.
  bool Alone() const { return count_ == 0; }
  // Without workers: whether no band owes a queued command (then a triangle
  // may be drawn at once whatever rows it covers).
  bool AloneAndIdle() const { return count_ == 0 && queuedBands_ == 0; }
  // True when the one-pass small-triangle path drew it (DrawSmallTriangle).
  bool DrawAlone(const PreparedState& state, const Vertex& a, const Vertex& b, const Vertex& c,
                 int firstRow, int lastRow, uint32_t* color, uint16_t* depth);
  // Without workers: draws what the bands of rows [firstRow, lastRow] owe,
  // so that a triangle there may be drawn at once; false once no band owes
  // anything.
  bool DrawOwed(int firstRow, int lastRow);

  // Finish, then stop every worker at its waiting point and join it.
  void Stop();

 private:
  static constexpr uint64_t kRingSize = 4096;
  static constexpr uint64_t kPublishRows = 2048;
  static constexpr uint64_t kLargeRows = 64;
  static constexpr int kSnapshotCount = 64;

  struct alignas(64) Band {
    std::atomic<bool> claimed{false};
    std::atomic<uint64_t> head{0};  // bin entries drawn
    std::atomic<uint64_t> tail{0};  // bin entries published
  };

  void Run(int worker);
  // Claims and draws every band with queued commands that no other thread
  // holds, of `count` bands from band `first` on; false when there was none.
  // `scratch`: the calling thread's own.
  bool DrawBands(int first, int count, PreparedTriangle* scratch);
  // WaitUntilDrawn; `all`: drawing every band nobody holds meanwhile.
  void Wait(uint64_t count, bool all);
  // `scratch` takes a deferred triangle's set-up.
  void Execute(const RasterCommand& command, int band, PreparedTriangle* scratch) const;
  // All commands before this count are drawn (submitter only).
  // `oldestBand`, if given, is set to a band that owes the oldest command
  // not drawn.
  uint64_t DrawnCount(int* oldestBand = nullptr) const;

  // What every thread reads: set before the workers start.
  int count_;
  bool started_ = false;
  std::vector<RasterCommand> ring_;
  std::vector<uint64_t> bins_;  // kBandCount bins of kRingSize command numbers
  std::unique_ptr<Band[]> bands_;
  std::vector<std::unique_ptr<platform::Thread>> threads_;

  // The submitter's own, on lines of their own: its stores to them, one or
  // more per command, take no line the workers read.
  alignas(64) uint64_t committed_ = 0;
  uint64_t drawnSeen_ = 0;   // a count drawn seen by the submitter
  uint64_t pendingRows_ = 0;  // rows of the commands not yet published
  // The bins' tails as the submitter has them (Band::tail: as published),
  // and the bands whose tails are not published yet.
  std::array<uint64_t, kBandCount> tails_{};
  uint64_t unpublishedBands_ = 0;
  // Without workers: the bands with queued commands not yet drawn.
  uint64_t queuedBands_ = 0;
  static_assert(kBandCount <= 64);

  alignas(64) std::atomic<uint64_t> published_{0};
  alignas(64) std::atomic<bool> stopping_{false};

  // Workers sleep on workCv_ when no band has work; the submitter sleeps on
  // doneCv_ when it waits and every band with work is held by a worker. The
  // counters of sleepers let the other side skip the lock when nobody
  // sleeps.
  std::mutex mutex_;
  std::condition_variable workCv_;
  std::condition_variable doneCv_;
  std::atomic<int> sleepingWorkers_{0};
  std::atomic<int> sleepingSubmitter_{0};

  std::array<TableSnapshot, kSnapshotCount> snapshots_{};
  // Submitter only, as are the states' below.
  alignas(64) std::array<uint64_t, kSnapshotCount> snapshotLastUse_{};  // commands committed when last used
  int currentSnapshot_ = -1;

  // Prepared states, each with the target it was made from.
  static constexpr int kStateCount = 256;
  struct StateRecord {
    RenderState state;
    const uint32_t* palette = nullptr;
    const uint8_t* fogTable = nullptr;
    const uint8_t* textureMemory = nullptr;
    const uint32_t* expandedTexture = nullptr;
    TakenPieces* taken = nullptr;
    uint64_t takenGeneration = 0;
    PreparedState prepared;
  };
  std::vector<StateRecord> states_;
  std::vector<uint64_t> stateLastUse_;  // commands committed when last used
  int currentState_ = -1;
  uint64_t currentVersion_ = 0;  // StateFor's version for the current state
  PreparedTriangle alone_;  // the queuing thread's set-up of deferred triangles
};

}  // namespace platform::card::detail
