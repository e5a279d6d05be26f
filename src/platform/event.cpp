// Manual-reset event over a mutex and a condition variable.
#include "platform/event.h"

#include <chrono>

namespace platform {

void ManualResetEvent::Set() {
  {
    std::lock_guard<std::mutex> hold(m_);
    set_ = true;
  }
  // Wakes every waiter, since one Set releases them all; notifying after the unlock spares them
  // blocking on m_.
  cv_.notify_all();
}

void ManualResetEvent::Reset() {
  std::lock_guard<std::mutex> hold(m_);
  set_ = false;
}

bool ManualResetEvent::IsSet() const {
  std::lock_guard<std::mutex> hold(m_);
  return set_;
}

void ManualResetEvent::Wait() {
  std::unique_lock<std::mutex> hold(m_);
  // The predicate is checked under m_, so an earlier Set returns at once and a spurious wakeup
  // waits again.
  cv_.wait(hold, [this] { return set_; });
}

bool ManualResetEvent::WaitFor(uint32_t ms) {
  std::unique_lock<std::mutex> hold(m_);
  return cv_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return set_; });
}

}  // namespace platform
