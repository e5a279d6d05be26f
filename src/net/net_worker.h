// The network worker: one thread of the program's own that carries out the
// blocking steps of joining (host look-up, connect) and the LAN browse on
// request, so the front end never blocks. Requests pass under one lock; the
// thread sleeps on an event while there is nothing to do and is stopped
// cooperatively (a blocking connect or browse ends soon after the stop).
#pragma once

namespace net {

// Start-up: returns 1 when the thread started. Shut-down: stops and joins it.
int StartNetWorker();
void CreateNetWorkerThread();
void StopNetWorker();

// Front end (main thread). Missing texts make the call do nothing; a new
// request replaces one the worker has not yet taken. entryIndex -1: the host
// is given as text.
void RequestJoin(int entryIndex, const char* hostText, const char* portText, const char* playerName,
                 const char* password);
void RequestLanBrowse(const char* portText);

// 0 idle, 1 join requested, 2 joining, 3 browse requested, 4 browsing.
int GetNetWorkerRequestState();

}  // namespace net
