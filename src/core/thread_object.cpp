// Worker thread start, cooperative stop and the request event.
#include "core/thread_object.h"

#include "core/log.h"

namespace core {

ThreadObject::~ThreadObject() { Stop(); }

int ThreadObject::Start() {
  if (!entry_ || event_ || thread_) return 0;
  event_ = std::make_unique<platform::ManualResetEvent>(false);
  thread_ = std::make_unique<platform::Thread>();
  ThreadEntry entry = entry_;
  if (!thread_->Start([this, entry] { entry(this); })) {
    Log(Channel::kCore, Level::kError, "could not start a worker thread");
    thread_.reset();
    event_.reset();
    return 0;
  }
  return 1;
}

void ThreadObject::Stop() {
  if (!thread_) return;
  thread_->RequestStop();
  event_->Set();
  if (!thread_->Join()) {
    Log(Channel::kCore, Level::kError, "a worker thread cannot stop itself");
    return;
  }
  thread_.reset();
  event_.reset();
}

void ThreadObject::Signal() {
  if (thread_) event_->Set();
}

void ThreadObject::ClearSignal() {
  // A stop's wake-up must not be cleared away.
  if (thread_ && !thread_->StopRequested()) event_->Reset();
}

void ThreadObject::WaitForSignal() {
  // Stop raises the request before it sets the event, so either the check
  // sees the request or the wait sees the event.
  if (!thread_ || thread_->StopRequested()) return;
  event_->Wait();
}

int ThreadObject::IsSignalClear() const {
  if (!thread_) return 0;
  return event_->IsSet() ? 0 : 1;
}

}  // namespace core
