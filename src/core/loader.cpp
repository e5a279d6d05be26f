// Loader thread, its job queue and the loaded-flag wait protocol.
//
// Two locks, never held together: the queue lock guards the queue, the
// current job and the "accepting" state; the load-state lock guards the
// loaded flags' transitions to 1 and the wake-up of waiting threads, which
// wait on a condition tied to it, so a wake-up cannot be lost between a
// waiter's check and its sleep.
#include <cstdio>
#include "core/loader.h"

#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "core/data_sources.h"
#include "core/file_source.h"
#include "core/log.h"
#include "core/mutex_lock.h"
#include "core/persistent_object.h"
#include "core/stream.h"
#include "core/trace.h"
#include "platform/event.h"
#include "platform/thread.h"
#include "platform/tls_slot.h"

namespace core {

namespace {

const char* const kLabelLoader = "loader";
const char* const kLabelLoading = "loader: loading";
const char* const kLabelIdle = "loader: idle";
const char* const kLabelWaiting = "loader: waiting";

}  // namespace

struct LoaderState {
  // Queue side (queue lock).
  MutexHandle queueLock = nullptr;
  LoadJob* head = nullptr;
  LoadJob* tail = nullptr;
  int32_t count = 0;
  LoadJob* current = nullptr;
  bool accepting = false;

  // Wait side (load-state lock).
  std::mutex stateLock;
  std::condition_variable loadDone;
  std::atomic<bool> alive{false};

  platform::ManualResetEvent work{false};
  platform::Thread thread;
  std::mutex lifecycle;  // start and stop against each other

  std::atomic<bool> waitLog{true};
  // Where jobs read (sources lock).
  std::mutex sourcesLock;
  LoadSource zoneSource;
  std::vector<std::pair<int32_t, LoadSource>> spriteSetSources;  // by exact class id

  static LoaderState& Get() {
    static LoaderState s;
    return s;
  }

  static LoadJob* Next(LoadJob* j) { return j->next_; }
  static void SetNext(LoadJob* j, LoadJob* n) { j->next_ = n; }
  static bool Finished(const LoadJob* j) { return j->finished_; }

  // Takes every queued job and the current one off the queue (queue lock held).
  LoadJob* TakeAll() {
    LoadJob* list = head;
    head = tail = nullptr;
    count = 0;
    return list;
  }

  // Joins the last thread once it has ended (on a fault or a stop).
  void Reap() {
    if (thread.Joinable()) thread.Join();
  }

  // Raises the stop request and wakes the thread. Both happen under the queue
  // lock, under which the loader checks the request and then resets its work
  // event: a stop that landed between the two would otherwise be reset away
  // and leave the join waiting for ever.
  void AskToStop() {
    LockMutex(queueLock);
    thread.RequestStop();
    work.Set();
    UnlockMutex(queueLock);
  }

  ~LoaderState() {
    // A start-up that failed after the loader began can reach the process
    // exit without StopLoader. Stop it cooperatively here rather than let the
    // joinable thread abort the process; queued records are freed.
    if (thread.Joinable()) {
      AskToStop();
      thread.Join();
    }
    LoadJob* list = TakeAll();
    while (list) {
      LoadJob* next = Next(list);
      delete list;
      list = next;
    }
  }
};

namespace {

std::once_flag poolSlotOnce;
std::atomic<int> poolSetSlot{-1};
std::atomic<void*> loaderPoolSetCell{nullptr};

void DeleteJobs(LoadJob* list) {
  while (list) {
    LoadJob* next = LoaderState::Next(list);
    delete list;
    list = next;
  }
}

const LoadSource kDefaultZoneSource{kSourceZones, "%s.zon", nullptr};

LoadSource ZoneSource() {
  LoaderState& s = LoaderState::Get();
  std::lock_guard<std::mutex> hold(s.sourcesLock);
  return s.zoneSource.fileNamePattern ? s.zoneSource : kDefaultZoneSource;
}

bool FindSpriteSetSource(int32_t classId, LoadSource* out) {
  LoaderState& s = LoaderState::Get();
  std::lock_guard<std::mutex> hold(s.sourcesLock);
  for (const auto& entry : s.spriteSetSources) {
    if (entry.first == classId) {
      *out = entry.second;
      return true;
    }
  }
  return false;
}

// The jobs behind QueueZoneLoad (a zone from the zone source, skipped when
// cancelled) and QueueSpriteSetLoad (always read, from the source of the
// object's exact class).
class FileLoadJob final : public LoadJob {
 public:
  FileLoadJob(Loadable* object, bool zone) : LoadJob(object), zone_(zone) {}

  void Run() override {
    TraceScope scope(zone_ ? "LoadJob::Run" : "LoadJobB::Run");
    Loadable* o = Object();
    const char* name = o->GetLoadName();
    if (!name || !*name) {
      // Jobs are queued for named objects; an unnamed one is finished empty
      // so no reader waits for it for ever.
      Log(Channel::kCore, Level::kError, "loader: a %s without a name was queued", o->GetLoadClassName());
      Finish();
      return;
    }
    if (zone_ && o->GetLoadFlags().SkipLoad()) {
      Finish();
      return;
    }
    LoadSource source;
    if (zone_) {
      source = ZoneSource();
    } else {
      PersistentObject* object = o->GetLoadObject();
      const int32_t classId = object ? object->ClassId() : -1;
      if (!FindSpriteSetSource(classId, &source)) {
        Log(Channel::kCore, Level::kWarn, "loader: no sprite-set source for class %s; '%.64s' loads nothing",
            o->GetLoadClassName(), name);
        Finish();
        return;
      }
    }
    char fileName[kLoadFileNameSize];
    if (!MakeLoadFileName(source.fileNamePattern, name, fileName, sizeof fileName)) {
      Log(Channel::kCore, Level::kError, "loader: refused to make a file name from '%.64s'", name);
      Finish();
      return;
    }
    FileSource* files = GetDataSource(source.dataSource);
    if (source.read) {
      source.read(o, files, fileName);
      Finish();
      return;
    }
    PersistentObject* object = o->GetLoadObject();
    if (!files || !object) {
      Log(Channel::kCore, Level::kError, "loader: no data source to read '%.64s' from", name);
      Finish();
      return;
    }
    Stream* stream = files->OpenStream(fileName);
    if (stream && !stream->Failed() && stream->CheckClassTag(object)) object->Load(*stream);
    // A zone's stream is closed before the zone is handed on; a sprite set's
    // after it is finished.
    if (zone_ && stream) files->CloseStream(stream);
    Finish();
    if (!zone_ && stream) files->CloseStream(stream);
  }

 private:
  bool zone_;
};

}  // namespace

void LoadJob::Finish() {
  if (finished_) return;
  finished_ = true;
  FinishLoad(object_);
}

void SetZoneLoadSource(LoadSource source) {
  LoaderState& s = LoaderState::Get();
  std::lock_guard<std::mutex> hold(s.sourcesLock);
  s.zoneSource = source;
}

LoadSource GetZoneLoadSource() { return ZoneSource(); }

void SetSpriteSetLoadSource(int32_t classId, LoadSource source) {
  LoaderState& s = LoaderState::Get();
  std::lock_guard<std::mutex> hold(s.sourcesLock);
  auto& list = s.spriteSetSources;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].first != classId) continue;
    if (source.fileNamePattern) {
      list[i].second = source;
    } else {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return;
  }
  if (source.fileNamePattern) list.emplace_back(classId, source);
}

bool HasSpriteSetLoadSource(int32_t classId) {
  LoadSource unused;
  return FindSpriteSetSource(classId, &unused);
}

bool IsSafeLoadName(const char* name) {
  if (!name || !*name || name[0] == '.') return false;
  const size_t len = strnlen(name, kMaxLoadNameLength + 1);
  if (len > static_cast<size_t>(kMaxLoadNameLength)) return false;
  for (size_t i = 0; i < len; ++i) {
    const char c = name[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == ' ' || c == '_' || c == '-' || c == '.';
    if (!ok) return false;
    if (c == '.' && name[i + 1] == '.') return false;
  }
  return true;
}

bool MakeLoadFileName(const char* pattern, const char* name, char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = '\0';
  if (!pattern || !IsSafeLoadName(name)) return false;
  const char* mark = std::strstr(pattern, "%s");
  if (!mark) return false;
  // No second conversion of any kind: the pattern takes exactly one name.
  for (const char* p = pattern; *p; ++p) {
    if (*p == '%' && p != mark) return false;
  }
  const size_t prefix = static_cast<size_t>(mark - pattern);
  const size_t nameLen = std::strlen(name);
  const size_t suffix = std::strlen(mark + 2);
  if (prefix + nameLen + suffix + 1 > size) return false;
  std::memcpy(out, pattern, prefix);
  std::memcpy(out + prefix, name, nameLen);
  std::memcpy(out + prefix + nameLen, mark + 2, suffix + 1);
  return true;
}

int GetPoolSetSlot() {
  std::call_once(poolSlotOnce, [] { poolSetSlot.store(platform::TlsAlloc()); });
  return poolSetSlot.load();
}

void SetLoaderPoolSetCell(void* cell) { loaderPoolSetCell.store(cell); }

void LoaderThreadMain() {
  LoaderState& s = LoaderState::Get();
  SetThreadLogUnstamped(true);
  TraceSetThreadName(kLabelLoader);
  platform::TlsSet(GetPoolSetSlot(), loaderPoolSetCell.load());
  try {
    for (;;) {
      LockMutex(s.queueLock);
      while (s.count > 0 && !s.thread.StopRequested()) {
        LoadJob* job = s.head;
        s.head = LoaderState::Next(job);
        if (!s.head) s.tail = nullptr;
        s.count--;
        s.current = job;
        UnlockMutex(s.queueLock);
        TraceSetThreadName(kLabelLoading);
        job->Run();
        if (!LoaderState::Finished(job)) FinishLoad(job->Object());
        LockMutex(s.queueLock);
        delete job;
        s.current = nullptr;
      }
      if (s.thread.StopRequested()) {
        UnlockMutex(s.queueLock);
        break;
      }
      TraceSetThreadName(kLabelIdle);
      s.work.Reset();
      UnlockMutex(s.queueLock);
      TraceSetThreadName(kLabelWaiting);
      s.work.Wait();
    }
  } catch (...) {
    Log(Channel::kCore, Level::kError, "loader: fault in a load job; the loader thread ends");
    TraceDump();
  }
  // No more jobs are taken; the one that faulted is freed.
  LockMutex(s.queueLock);
  s.accepting = false;
  LoadJob* faulted = s.current;
  s.current = nullptr;
  UnlockMutex(s.queueLock);
  delete faulted;
  {
    std::lock_guard<std::mutex> hold(s.stateLock);
    s.alive.store(false);
  }
  s.loadDone.notify_all();
}

int StartLoaderThread() {
  LoaderState& s = LoaderState::Get();
  std::lock_guard<std::mutex> life(s.lifecycle);
  if (s.alive.load()) return 1;
  if (!s.queueLock) {
    Log(Channel::kCore, Level::kError, "loader: started without its locks");
    return 0;
  }
  s.Reap();
  if (GetPoolSetSlot() < 0) return 0;
  s.work.Reset();
  LockMutex(s.queueLock);
  s.accepting = true;
  UnlockMutex(s.queueLock);
  s.alive.store(true);
  if (!s.thread.Start(LoaderThreadMain)) {
    Log(Channel::kCore, Level::kError, "loader: could not start the thread");
    LockMutex(s.queueLock);
    s.accepting = false;
    UnlockMutex(s.queueLock);
    s.alive.store(false);
    return 0;
  }
  s.work.Set();
  return 1;
}

int InitLoader() {
  LoaderState& s = LoaderState::Get();
  {
    std::lock_guard<std::mutex> life(s.lifecycle);
    if (!s.queueLock && !CreateMutexLock(&s.queueLock)) return 0;
  }
  if (!StartLoaderThread()) {
    std::lock_guard<std::mutex> life(s.lifecycle);
    DestroyMutexLock(&s.queueLock);
    return 0;
  }
  return 1;
}

void StopLoader() {
  LoaderState& s = LoaderState::Get();
  std::lock_guard<std::mutex> life(s.lifecycle);
  if (s.thread.Joinable()) {
    s.AskToStop();
    s.thread.Join();
  }
  LoadJob* dropped = nullptr;
  if (s.queueLock) {
    LockMutex(s.queueLock);
    s.accepting = false;
    dropped = s.TakeAll();
    UnlockMutex(s.queueLock);
  }
  int n = 0;
  for (LoadJob* j = dropped; j; j = LoaderState::Next(j)) n++;
  if (n) Log(Channel::kCore, Level::kInfo, "loader: stopped with %d jobs not run", n);
  DeleteJobs(dropped);
  {
    std::lock_guard<std::mutex> hold(s.stateLock);
    s.alive.store(false);
  }
  s.loadDone.notify_all();
  // The queue lock stays: a late QueueLoadJob from another thread still finds
  // it, and a later InitLoader reuses it.
}

bool IsLoaderRunning() { return LoaderState::Get().alive.load(); }

bool LoaderStopRequested() { return LoaderState::Get().thread.StopRequested(); }

int IsLoaderThread() { return LoaderState::Get().thread.IsCurrent() ? 1 : 0; }

void QueueLoadJob(std::unique_ptr<LoadJob> job) {
  if (!job) return;
  Loadable* o = job->Object();
  if (!o) {
    Log(Channel::kCore, Level::kError, "loader: a job without an object was queued");
    return;
  }
  LoaderState& s = LoaderState::Get();
  o->GetLoadFlags().ClearLoaded();
  LockMutex(s.queueLock);
  if (!s.queueLock || !s.accepting) {
    UnlockMutex(s.queueLock);
    Log(Channel::kCore, Level::kError, "loader: not running; '%.64s' stays empty",
        o->GetLoadName() ? o->GetLoadName() : "");
    FinishLoad(o);
    return;
  }
  LoadJob* j = job.release();
  LoaderState::SetNext(j, nullptr);
  if (s.count > 0) {
    LoaderState::SetNext(s.tail, j);
    s.tail = j;
    s.count++;
  } else {
    s.head = s.tail = j;
    s.count = 1;
    if (!s.work.IsSet()) s.work.Set();
  }
  UnlockMutex(s.queueLock);
}

void QueueZoneLoad(Loadable* object) {
  if (!object) return;
  const char* name = object->GetLoadName();
  Log(Channel::kCore, Level::kInfo, "loader: queueing zone '%.64s'", name ? name : "");
  QueueLoadJob(std::make_unique<FileLoadJob>(object, true));
}

void QueueSpriteSetLoad(Loadable* object) {
  if (!object) return;
  QueueLoadJob(std::make_unique<FileLoadJob>(object, false));
}

void FinishLoad(Loadable* object) {
  if (!object) return;
  LoaderState& s = LoaderState::Get();
  {
    std::lock_guard<std::mutex> hold(s.stateLock);
    object->MarkLoaded();
  }
  s.loadDone.notify_all();
}

void CancelLoad(Loadable* object) {
  if (!object) return;
  LoaderState& s = LoaderState::Get();
  std::lock_guard<std::mutex> hold(s.stateLock);
  if (!object->GetLoadFlags().IsLoaded()) object->GetLoadFlags().SetSkipLoad();
}

void DiscardLoadable(Loadable* object) {
  if (!object) return;
  LoaderState& s = LoaderState::Get();
  bool remove = false;
  {
    std::lock_guard<std::mutex> hold(s.stateLock);
    if (object->GetLoadFlags().IsLoaded()) {
      remove = true;
    } else {
      object->GetLoadFlags().SetSkipLoad();
    }
  }
  // Outside the lock: the destructor may wait for loaded data itself.
  if (remove) delete object;
}

void Loadable::CopyLoadName(char* out, size_t size) const {
  if (!out || size == 0) return;
  const char* name = GetLoadName();
  std::snprintf(out, size, "%s", name ? name : "");
}

void WaitUntilLoaded(Loadable* object) {
  if (!object || IsLoaderThread()) return;
  LoaderState& s = LoaderState::Get();
  LoadFlags& flags = object->GetLoadFlags();
  if (flags.IsLoaded()) return;
  // The name is copied before the load-state lock is taken: the loader may
  // rename the object while it loads, and the copy takes the name's own lock.
  char name[65] = "";
  if (s.waitLog.load()) object->CopyLoadName(name, sizeof name);
  std::unique_lock<std::mutex> hold(s.stateLock);
  if (flags.IsLoaded()) return;
  if (s.waitLog.load()) {
    Log(Channel::kCore, Level::kInfo, "loader: waiting for %s '%s'", object->GetLoadClassName(), name);
    TraceDump();
  }
  s.loadDone.wait(hold, [&] { return flags.IsLoaded() || !s.alive.load(); });
  if (!flags.IsLoaded()) {
    hold.unlock();
    object->CopyLoadName(name, sizeof name);
    Log(Channel::kCore, Level::kError, "loader: no loader thread; %s '%s' will not be loaded",
        object->GetLoadClassName(), name);
  }
}

void DisableLoadWaitLog() { LoaderState::Get().waitLog.store(false); }
void EnableLoadWaitLog() { LoaderState::Get().waitLog.store(true); }
bool IsLoadWaitLogEnabled() { return LoaderState::Get().waitLog.load(); }

}  // namespace core
