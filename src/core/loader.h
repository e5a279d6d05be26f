// The background loader thread: load jobs wait in a first-in first-out queue
// under the queue lock, run one at a time outside it, and the thread sleeps on
// its work event while the queue is empty. Code that needs an object before
// it is loaded waits for the object's loaded flag (WaitUntilLoaded).
//
// Objects take part through the Loadable interface, which NamedNode
// implements: its loaded and skip-load flags, its name and class name, and
// MarkLoaded. Zones are read from the zone data source; sprite sets from the
// source registered for their exact class (SetSpriteSetLoadSource). The
// loader builds the file name from the object's name and refuses names that
// could leave the data directory.
//
// The loader stops cooperatively at shut-down (StopLoader): the running job
// finishes, queued jobs are dropped, and the thread is joined. While there is
// no loader thread (not started, stopped, or ended by a fault) a wait for an
// object that is not loaded ends at once with an error logged.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace core {

class FileSource;
class PersistentObject;

// The two flags of a background-loaded object. Readable from any thread.
class LoadFlags {
 public:
  bool IsLoaded() const { return loaded_.load(std::memory_order_acquire) != 0; }
  void SetLoaded() { loaded_.store(1, std::memory_order_release); }
  void ClearLoaded() { loaded_.store(0, std::memory_order_release); }
  bool SkipLoad() const { return skipLoad_.load(std::memory_order_acquire) != 0; }
  void SetSkipLoad() { skipLoad_.store(1, std::memory_order_release); }
  void ClearSkipLoad() { skipLoad_.store(0, std::memory_order_release); }

 private:
  std::atomic<int32_t> loaded_{1};  // objects start usable; queueing clears it
  std::atomic<int32_t> skipLoad_{0};
};

class Loadable {
 public:
  virtual ~Loadable() = default;
  virtual LoadFlags& GetLoadFlags() = 0;
  // The object's name (null or empty when it has none) and class name, for
  // file names and log lines.
  virtual const char* GetLoadName() const = 0;
  virtual const char* GetLoadClassName() const = 0;
  // Copies the name for a log line on another thread than the one loading
  // the object, which may rename it meanwhile (empty when it has none).
  virtual void CopyLoadName(char* out, size_t size) const;
  // The object the standard read loads (its class tag is checked and its
  // Load called); null for objects that only custom reads serve.
  virtual PersistentObject* GetLoadObject() { return nullptr; }
  // Sets the loaded flag; zones also hand themselves to the main thread here.
  // Called by the loader on every outcome of a job, failed ones included,
  // while it holds the load-state lock.
  virtual void MarkLoaded() { GetLoadFlags().SetLoaded(); }
};

// One queued load. Run is called on the loader thread outside every loader
// lock and ends with Finish() on each path (the loader finishes the object
// itself when Run returns without it). An exception out of Run is a fault:
// it is logged with the trace and the loader thread ends.
class LoadJob {
 public:
  explicit LoadJob(Loadable* object) : object_(object) {}
  virtual ~LoadJob() = default;
  LoadJob(const LoadJob&) = delete;
  LoadJob& operator=(const LoadJob&) = delete;

  virtual void Run() = 0;
  Loadable* Object() const { return object_; }

 protected:
  void Finish();

 private:
  friend struct LoaderState;
  LoadJob* next_ = nullptr;
  Loadable* object_;
  bool finished_ = false;
};

// Where a job reads its object: the data source (an index of GetDataSource)
// and the file-name pattern with one %s for the object's name. `read`, when
// set, replaces the standard read (open the stream, check that the next
// object's tag names the object's exact class, call its Load, close the
// stream); its result is for the log only, the object is marked loaded in
// every case.
using LoadReadFn = bool (*)(Loadable* object, FileSource* source, const char* fileName);
struct LoadSource {
  int32_t dataSource = -1;
  const char* fileNamePattern = nullptr;
  LoadReadFn read = nullptr;
};
// Zone jobs read from the zone data source unless another source is set; an
// empty LoadSource brings the default back.
void SetZoneLoadSource(LoadSource source);
LoadSource GetZoneLoadSource();
// Sprite-set jobs choose their source by the object's exact class id (a
// subclass does not inherit its base's). A class without a source loads
// nothing, logged. A source without a pattern removes the class's entry.
void SetSpriteSetLoadSource(int32_t classId, LoadSource source);
bool HasSpriteSetLoadSource(int32_t classId);

// Longest object name that becomes a file name, and the file-name buffer.
inline constexpr int kMaxLoadNameLength = 63;
inline constexpr int kLoadFileNameSize = 128;
// Names that may become file names: 1..kMaxLoadNameLength characters of
// letters, digits, blank, '_', '-' and '.', not starting with '.', no "..".
bool IsSafeLoadName(const char* name);
// pattern with its one %s replaced by the name, into out (size bytes). False
// (out empty) for an unsafe name, a pattern without exactly one %s or a
// result that does not fit.
bool MakeLoadFileName(const char* pattern, const char* name, char* out, size_t size);

// Start-up: creates the locks and starts the thread. 1 on success.
int InitLoader();
// 1 when the thread runs (a second call starts nothing).
int StartLoaderThread();
// The thread's body.
void LoaderThreadMain();
// Shut-down: asks the thread to stop, lets the running job end, drops the
// queued jobs (their objects stay not loaded) and joins the thread. Waiters are woken and return with an error logged.
void StopLoader();
bool IsLoaderRunning();
// True once StopLoader has begun: a long job may check it and end early.
bool LoaderStopRequested();
// 1 on the loader thread.
int IsLoaderThread();

// Clears the object's loaded flag and appends the job; wakes the loader when
// the queue was empty. Without a running loader the object is marked loaded
// at once (empty) and an error is logged.
void QueueLoadJob(std::unique_ptr<LoadJob> job);
// A job reading the object's file: zones from the zone source, sprite sets
// from the source registered for their exact class.
void QueueZoneLoad(Loadable* object);
void QueueSpriteSetLoad(Loadable* object);
// Marks the object loaded and wakes a thread waiting for it (the end of
// every job).
void FinishLoad(Loadable* object);
// When not loaded yet, sets the skip-load flag (a job not yet begun then
// skips the read).
void CancelLoad(Loadable* object);
// Deletes a loaded object; sets the skip-load flag of one that is not.
void DiscardLoadable(Loadable* object);
// Returns once the object is loaded; at once on the loader thread. With
// load-wait logging on, a wait that blocks logs the object and the trace.
void WaitUntilLoaded(Loadable* object);

// Load-wait logging, which is also the background-loading switch: on, the
// finders queue a load and return; off, they wait for it at once.
void DisableLoadWaitLog();
void EnableLoadWaitLog();
bool IsLoadWaitLogEnabled();

// The slot in which each thread keeps the address of its current BSP pool-set
// cell; allocated by StartLoaderThread (or on first call). The loader thread
// points it at the cell registered here, before InitLoader.
int GetPoolSetSlot();
void SetLoaderPoolSetCell(void* cell);

}  // namespace core
