// The per-thread trace stack: the chain of named scopes a thread is in, dumped
// into the log by the fault handlers to show where a fault happened.
#pragma once

namespace core {

inline constexpr int kTraceInitialCapacity = 100;
inline constexpr int kTraceGrowth = 50;

// Scope names are static texts; only the pointer is kept. Each leave matches
// its enter, also for a scope that could not be stored (no record, or a
// record that could not grow).
void TraceEnter(const char* scopeName);
void TraceLeave();
// Names this thread, or marks progress through a long operation.
void TraceSetThreadName(const char* label);
// Writes this thread's label and every entry up to the most recent push.
void TraceDump();
// Allocates the thread-local slot; call once at start-up before other threads.
void InitTrace();
// Frees every thread's record; at the very end of the process.
void FreeTraceStacks();

// Read-only view of this thread's record, for tests; false when there is none.
struct TraceSnapshot {
  int capacity = 0;
  int depth = 0;
  int lastPush = -1;
};
bool GetTraceSnapshot(TraceSnapshot* out);
// Makes every record's growth fail, as when memory runs out (tests).
void SetTraceGrowthFailsForTests(bool fails);

// Enters a scope for the lifetime of the object; leaving by exception leaves
// the scope too.
class TraceScope {
 public:
  explicit TraceScope(const char* name) { TraceEnter(name); }
  ~TraceScope() { TraceLeave(); }
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;
};

}  // namespace core
