// Threads of the program's own. None is ever killed: each is asked to stop,
// checks the request at its waiting points and is joined before what it uses
// is freed. A thread still joinable when its Thread is destroyed aborts the
// process, so a forgotten join shows at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace platform {

class Thread {
 public:
  Thread() = default;
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Runs fn on a new thread with the default stack size. False when the
  // thread is running already or could not be started.
  bool Start(std::function<void()> fn);
  void RequestStop() { stop_.store(true); }
  bool StopRequested() const { return stop_.load(); }
  // Waits for the thread to end; nothing when it was never started. Never
  // call from the thread itself (it returns false then).
  bool Join();
  bool Joinable() const { return thread_.joinable(); }
  // True on the thread this object runs.
  bool IsCurrent() const;

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<std::thread::id> id_{};
};

// A number for the calling thread, for log lines.
uint64_t CurrentThreadNumber();

}  // namespace platform
