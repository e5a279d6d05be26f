// The network worker thread: the request block, the loop that takes requests
// and runs the blocking join and browse calls, and the cooperative stop.
#include "net/net_worker.h"

#include <cstdlib>

#include "core/log.h"
#include "core/trace.h"
#include "net/control.h"
#include "net/detail/net_context.h"
#include "net/detail/net_worker_detail.h"
#include "net/transport.h"

namespace net {

namespace {

thread_local const std::atomic<bool>* workerStopFlag = nullptr;

void SetEventLocked(NetWorkerState& w) {
  if (!w.eventSet) {
    w.eventSet = true;
    w.event.notify_all();
  }
}

void NetWorkerLoop(NetContext* context) {
  SelectNetContext(context);
  core::TraceSetThreadName("net worker");
  NetWorkerState& w = context->worker;
  workerStopFlag = &w.stop;
  std::unique_lock<std::mutex> lock(w.requestLock);
  w.eventSet = false;
  while (!w.stop.load()) {
    if (w.state == 0) {
      w.eventSet = false;
      w.event.wait(lock, [&] { return w.eventSet || w.stop.load(); });
      if (w.stop.load()) break;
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
      lock.unlock();
      if (entry == -1) {
        JoinTypedHost(host, port, name, password);
      } else {
        JoinServerListEntry(entry, name, password);
      }
      lock.lock();
      if (w.state == 2) w.state = 0;
    } else if (w.state == 3) {
      w.state = 4;
      int port = std::atoi(w.browsePortText);
      lock.unlock();
      BrowseLanRetrying(kNetTypeTcp, port);
      lock.lock();
      if (w.state == 4) w.state = 0;
    } else {
      w.state = 0;
    }
  }
  workerStopFlag = nullptr;
}

}  // namespace

const std::atomic<bool>* CurrentCancelFlag() { return workerStopFlag; }
bool NetCancelRequested() { return workerStopFlag && workerStopFlag->load(); }

void CreateNetWorkerThread() {
  NetContext& c = Ctx();
  NetWorkerState& w = c.worker;
  if (w.running) StopNetWorker();
  w.stop.store(false);
  {
    std::lock_guard<std::mutex> lock(w.requestLock);
    w.state = 0;
    w.eventSet = false;
  }
  w.thread = std::thread(NetWorkerLoop, &c);
  w.running = true;
}

int StartNetWorker() {
  CreateNetWorkerThread();
  return Ctx().worker.running ? 1 : 0;
}

void StopNetWorker() {
  NetWorkerState& w = Ctx().worker;
  if (!w.running) return;
  {
    std::lock_guard<std::mutex> lock(w.requestLock);
    w.stop.store(true);
    w.event.notify_all();
  }
  if (w.thread.joinable()) w.thread.join();
  w.running = false;
  w.stop.store(false);
  std::lock_guard<std::mutex> lock(w.requestLock);
  w.state = 0;
}

void RequestJoin(int entryIndex, const char* hostText, const char* portText, const char* playerName,
                 const char* password) {
  if (!hostText || !portText || !playerName) return;
  NetWorkerState& w = Ctx().worker;
  std::lock_guard<std::mutex> lock(w.requestLock);
  w.state = 1;
  w.entryIndex = entryIndex;
  CopyText(w.hostText, sizeof w.hostText, hostText);
  CopyText(w.portText, sizeof w.portText, portText);
  CopyText(w.playerName, sizeof w.playerName, playerName);
  CopyText(w.password, sizeof w.password, password ? password : "");
  SetEventLocked(w);
}

void RequestLanBrowse(const char* portText) {
  if (!portText) return;
  NetWorkerState& w = Ctx().worker;
  std::lock_guard<std::mutex> lock(w.requestLock);
  w.state = 3;
  CopyText(w.browsePortText, sizeof w.browsePortText, portText);
  SetEventLocked(w);
}

int GetNetWorkerRequestState() {
  NetWorkerState& w = Ctx().worker;
  std::lock_guard<std::mutex> lock(w.requestLock);
  return w.state;
}

}  // namespace net
