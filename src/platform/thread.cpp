// Thread start, stop request and join over std::thread.
#include "platform/thread.h"

#include <exception>
#include <functional>
#include <system_error>

namespace platform {

Thread::~Thread() {
  if (thread_.joinable()) std::terminate();
}

bool Thread::Start(std::function<void()> fn) {
  if (thread_.joinable() || !fn) return false;
  stop_.store(false);
  try {
    // The thread notes its own id first, so IsCurrent holds from its first step.
    thread_ = std::thread([this, body = std::move(fn)] {
      id_.store(std::this_thread::get_id());
      body();
    });
  } catch (const std::system_error&) {
    return false;
  }
  id_.store(thread_.get_id());
  return true;
}

bool Thread::Join() {
  if (!thread_.joinable()) return true;
  if (thread_.get_id() == std::this_thread::get_id()) return false;
  thread_.join();
  id_.store(std::thread::id{});
  return true;
}

bool Thread::IsCurrent() const { return id_.load() == std::this_thread::get_id(); }

uint64_t CurrentThreadNumber() {
  return static_cast<uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

}  // namespace platform
