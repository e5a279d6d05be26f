// The network worker thread: the request block, the loop that takes requests
// and runs the blocking join and browse calls, and the cooperative stop.
#include "net/net_worker.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/mutex_lock.h"
#include "core/thread_object.h"
#include "core/trace.h"
#include "net/control.h"
#include "net/detail/net_context.h"
#include "net/detail/net_worker_detail.h"
#include "net/transport.h"

namespace net {

namespace {

thread_local const std::atomic<bool>* workerStopFlag = nullptr;

// The entry of a thread object is a plain function of the object; each
// running worker is found here by its object to learn its context. The table
// and its lock are never destroyed: a worker that is still starting while the
// process exits must not find them freed by the static destructors.
std::mutex& registryLock = *new std::mutex;
std::vector<std::pair<const core::ThreadObject*, NetContext*>>& registry =
    *new std::vector<std::pair<const core::ThreadObject*, NetContext*>>;

void Register(const core::ThreadObject* thread, NetContext* context) {
  std::lock_guard<std::mutex> lock(registryLock);
  registry.emplace_back(thread, context);
}

void Unregister(const core::ThreadObject* thread) {
  std::lock_guard<std::mutex> lock(registryLock);
  std::erase_if(registry, [&](const auto& entry) { return entry.first == thread; });
}

NetContext* ContextOf(const core::ThreadObject* thread) {
  std::lock_guard<std::mutex> lock(registryLock);
  for (const auto& entry : registry)
    if (entry.first == thread) return entry.second;
  return nullptr;
}

// Under the request lock: wakes the worker unless it is awake already.
void SignalWorker(NetWorkerState& w) {
  if (w.thread && w.thread->IsSignalClear()) w.thread->Signal();
}

void NetWorkerLoop(core::ThreadObject* self) {
  NetContext* context = ContextOf(self);
  if (!context) return;
  SelectNetContext(context);
  core::TraceSetThreadName("net worker");
  NetWorkerState& w = context->worker;
  workerStopFlag = &w.stop;
  self->ClearSignal();
  core::LockMutex(w.requestLock);
  while (!self->StopRequested()) {
    if (w.state == 0) {
      // A request posted between the release and the wait has set the
      // event already, so the wait returns at once.
      self->ClearSignal();
      core::UnlockMutex(w.requestLock);
      self->WaitForSignal();
      core::LockMutex(w.requestLock);
      if (self->StopRequested()) break;
    }
    if (w.state == 1) {
      // The request is copied out so that the front end may post the next
      // one while this join runs.
      int entry = w.entryIndex;
      char host[sizeof w.hostText];
      char port[sizeof w.portText];
      char name[sizeof w.playerName];
      char password[sizeof w.password];
      CopyText(host, sizeof host, w.hostText);
      CopyText(port, sizeof port, w.portText);
      CopyText(name, sizeof name, w.playerName);
      CopyText(password, sizeof password, w.password);
      w.state = 2;
      core::UnlockMutex(w.requestLock);
      if (entry == -1) {
        JoinTypedHost(host, port, name, password);
      } else {
        JoinServerListEntry(entry, name, password);
      }
      core::LockMutex(w.requestLock);
      if (w.state == 2) w.state = 0;
    } else if (w.state == 3) {
      w.state = 4;
      int port = std::atoi(w.browsePortText);
      core::UnlockMutex(w.requestLock);
      BrowseLanRetrying(kNetTypeTcp, port);
      core::LockMutex(w.requestLock);
      if (w.state == 4) w.state = 0;
    } else {
      w.state = 0;
    }
  }
  core::UnlockMutex(w.requestLock);
  workerStopFlag = nullptr;
}

}  // namespace

const std::atomic<bool>* CurrentCancelFlag() { return workerStopFlag; }
bool NetCancelRequested() { return workerStopFlag && workerStopFlag->load(); }

void CreateNetWorkerThread() {
  NetContext& c = Ctx();
  NetWorkerState& w = c.worker;
  if (w.thread) StopNetWorker();
  {
    core::ScopedMutexLock lock(w.requestLock);
    w.state = 0;
  }
  w.stop.store(false);
  auto thread = std::make_unique<core::ThreadObject>();
  thread->SetEntry(NetWorkerLoop);
  Register(thread.get(), &c);
  w.thread = std::move(thread);
  if (!w.thread->Start()) {
    Unregister(w.thread.get());
    w.thread.reset();
  }
}

int StartNetWorker() {
  NetWorkerState& w = Ctx().worker;
  if (!w.requestLock && !core::CreateMutexLock(&w.requestLock)) {
    core::Log(core::Channel::kNet, core::Level::kError, "the network worker's request lock could not be made");
    return 0;
  }
  CreateNetWorkerThread();
  return w.thread ? 1 : 0;
}

void StopNetWorker() {
  NetWorkerState& w = Ctx().worker;
  if (!w.thread) return;
  // The flag ends a blocking connect or browse; the thread object's stop
  // wakes a waiting worker and joins it.
  w.stop.store(true);
  w.thread->Stop();
  Unregister(w.thread.get());
  w.thread.reset();
  w.stop.store(false);
  core::ScopedMutexLock lock(w.requestLock);
  w.state = 0;
}

void RequestJoin(int entryIndex, const char* hostText, const char* portText, const char* playerName,
                 const char* password) {
  if (!hostText || !portText || !playerName) return;
  NetWorkerState& w = Ctx().worker;
  core::ScopedMutexLock lock(w.requestLock);
  w.state = 1;
  w.entryIndex = entryIndex;
  CopyText(w.hostText, sizeof w.hostText, hostText);
  CopyText(w.portText, sizeof w.portText, portText);
  CopyText(w.playerName, sizeof w.playerName, playerName);
  CopyText(w.password, sizeof w.password, password ? password : "");
  SignalWorker(w);
}

void RequestLanBrowse(const char* portText) {
  if (!portText) return;
  NetWorkerState& w = Ctx().worker;
  core::ScopedMutexLock lock(w.requestLock);
  w.state = 3;
  CopyText(w.browsePortText, sizeof w.browsePortText, portText);
  SignalWorker(w);
}

int GetNetWorkerRequestState() {
  NetWorkerState& w = Ctx().worker;
  core::ScopedMutexLock lock(w.requestLock);
  return w.state;
}

}  // namespace net
