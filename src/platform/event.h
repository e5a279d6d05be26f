// Manual-reset events: once set, every wait returns until the event is reset.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class ManualResetEvent {
 public:
  explicit ManualResetEvent(bool initiallySet = false) : set_(initiallySet) {}
  void Set();
  void Reset();
  bool IsSet() const;
  // Returns once the event is set.
  void Wait();
  // True when the event was set within the time; 0 ms only looks.
  bool WaitFor(uint32_t ms);

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool set_;
};

}  // namespace platform
