// The system mutex behind the engine's locks: recursive for its owning thread,
// as the object lists rely on.
#pragma once

#include <mutex>

namespace platform {

class RecursiveMutex {
 public:
  void Lock() { m_.lock(); }
  bool TryLock() { return m_.try_lock(); }
  void Unlock() { m_.unlock(); }
  // For std::lock_guard and condition variables.
  void lock() { m_.lock(); }
  bool try_lock() { return m_.try_lock(); }
  void unlock() { m_.unlock(); }

 private:
  std::recursive_mutex m_;
};

}  // namespace platform
