// Trace records: created on a thread's first traced call, kept in a
// thread-local slot and on a global list that is freed at exit.
#include "core/trace.h"

#include <atomic>
#include <cstring>
#include <new>

#include "core/log.h"
#include "platform/tls_slot.h"

namespace core {

namespace {

struct TraceRecord {
  const char* label = nullptr;
  int capacity = 0;
  int depth = 0;
  int lastPush = -1;
  const char** entries = nullptr;
  TraceRecord* next = nullptr;
};

std::atomic<int> traceSlot{-1};
std::atomic<TraceRecord*> recordList{nullptr};
// Bumped by FreeTraceStacks: a thread whose record was made in an earlier
// generation holds a freed pointer in its slot and must not touch it.
std::atomic<unsigned> generation{1};
thread_local unsigned recordGeneration = 0;
// Scopes this thread entered while it had no record.
thread_local int unrecordedScopes = 0;
std::atomic<bool> growthFails{false};

TraceRecord* CurrentRecord() {
  int slot = traceSlot.load(std::memory_order_relaxed);
  if (recordGeneration != generation.load(std::memory_order_relaxed)) {
    if (recordGeneration != 0) platform::TlsSet(slot, nullptr);
    return nullptr;
  }
  return static_cast<TraceRecord*>(platform::TlsGet(slot));
}

TraceRecord* GetOrCreateRecord() {
  TraceRecord* rec = CurrentRecord();
  if (rec) return rec;
  int slot = traceSlot.load(std::memory_order_relaxed);
  if (slot < 0) return nullptr;
  rec = new (std::nothrow) TraceRecord;
  if (!rec) return nullptr;
  rec->entries = new (std::nothrow) const char*[kTraceInitialCapacity];
  if (!rec->entries) {
    delete rec;
    return nullptr;
  }
  rec->capacity = kTraceInitialCapacity;
  // The one shared step: push onto the global list without a lock.
  TraceRecord* head = recordList.load(std::memory_order_relaxed);
  do {
    rec->next = head;
  } while (!recordList.compare_exchange_weak(head, rec, std::memory_order_release,
                                             std::memory_order_relaxed));
  platform::TlsSet(slot, rec);
  recordGeneration = generation.load(std::memory_order_relaxed);
  return rec;
}

}  // namespace

void InitTrace() {
  if (traceSlot.load() < 0) traceSlot.store(platform::TlsAlloc());
}

void TraceEnter(const char* scopeName) {
  TraceRecord* rec = GetOrCreateRecord();
  if (!rec) {
    // No record to push on: count the scope so its leave pops nothing.
    unrecordedScopes++;
    return;
  }
  if (rec->depth >= rec->capacity && !growthFails.load(std::memory_order_relaxed)) {
    const char** grown = new (std::nothrow) const char*[rec->capacity + kTraceGrowth];
    if (grown) {
      std::memcpy(grown, rec->entries, sizeof(const char*) * static_cast<size_t>(rec->capacity));
      delete[] rec->entries;
      rec->entries = grown;
      rec->capacity += kTraceGrowth;
    }
  }
  // The depth counts every scope entered, stored or not, so each leave
  // matches its enter; a scope past a record that could not grow is only
  // counted.
  if (rec->depth < rec->capacity) {
    rec->entries[rec->depth] = scopeName;
    rec->lastPush = rec->depth;
  }
  rec->depth++;
}

void TraceLeave() {
  TraceRecord* rec = CurrentRecord();
  if (rec && rec->depth >= 1) {
    rec->depth--;
  } else if (unrecordedScopes > 0) {
    unrecordedScopes--;
  }
}

void SetTraceGrowthFailsForTests(bool fails) { growthFails.store(fails); }

void TraceSetThreadName(const char* label) {
  TraceRecord* rec = GetOrCreateRecord();
  if (rec) rec->label = label;
}

void TraceDump() {
  TraceRecord* rec = CurrentRecord();
  if (!rec) {
    LogPrintf("trace: this thread has no trace\n");
    return;
  }
  if (rec->label) {
    LogPrintf("trace of thread '%s'\n", rec->label);
  } else {
    LogPrintf("trace of an unnamed thread\n");
  }
  LogPrintf("scopes, outermost first:\n");
  for (int i = 0; i <= rec->lastPush && i < rec->capacity; ++i) {
    LogPrintf("  %s\n", rec->entries[i] ? rec->entries[i] : "(null)");
  }
}

bool GetTraceSnapshot(TraceSnapshot* out) {
  TraceRecord* rec = CurrentRecord();
  if (!rec || !out) return false;
  out->capacity = rec->capacity;
  out->depth = rec->depth;
  out->lastPush = rec->lastPush;
  return true;
}

void FreeTraceStacks() {
  generation.fetch_add(1);
  TraceRecord* rec = recordList.exchange(nullptr);
  while (rec) {
    TraceRecord* next = rec->next;
    delete[] rec->entries;
    delete rec;
    rec = next;
  }
  // Records are gone: no thread may keep a pointer to its own.
  int slot = traceSlot.load();
  if (slot >= 0) platform::TlsSet(slot, nullptr);
}

}  // namespace core
