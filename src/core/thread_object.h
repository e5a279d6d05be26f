// The worker-thread object (the network worker runs on one): a thread with a
// manual-reset request event. Stop is cooperative: it raises the stop request,
// sets the event so a waiting entry wakes, and joins; the entry function must
// return once StopRequested() is true.
#pragma once

#include <memory>

#include "platform/event.h"
#include "platform/thread.h"

namespace core {

class ThreadObject;
using ThreadEntry = void (*)(ThreadObject* self);

class ThreadObject {
 public:
  ThreadObject() = default;  // no entry, no thread, no event
  ~ThreadObject();           // stops a running thread
  ThreadObject(const ThreadObject&) = delete;
  ThreadObject& operator=(const ThreadObject&) = delete;

  void SetEntry(ThreadEntry entry) { entry_ = entry; }
  // 1 when the thread runs. 0 without an entry, when started already, or
  // when the thread could not be started.
  int Start();
  // Asks the thread to stop, wakes it and joins it; then there is no thread
  // and no event. Must not be called from the thread itself.
  void Stop();
  bool StopRequested() const { return thread_ && thread_->StopRequested(); }
  bool IsRunning() const { return thread_ != nullptr; }

  // On the event; nothing (or 0) while no thread runs.
  void Signal();
  void ClearSignal();
  // Returns once the event is set or a stop is requested.
  void WaitForSignal();
  // 1 when the event is not set.
  int IsSignalClear() const;

 private:
  ThreadEntry entry_ = nullptr;
  std::unique_ptr<platform::ManualResetEvent> event_;
  std::unique_ptr<platform::Thread> thread_;
};

}  // namespace core
