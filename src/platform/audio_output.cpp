// The null sound output and the choice of the output in use.
#include "platform/audio_output.h"

#include <algorithm>
#include <atomic>

namespace platform {

bool NullAudioOutput::Open(int blockBytes) {
  std::lock_guard<std::mutex> hold(lock_);
  if (failOpen_) return false;
  if (blockBytes <= 0 || blockBytes % 4 != 0) return false;
  open_ = true;
  blockUnits_ = blockBytes / 2;
  // The two buffers of silence that opening queues finish at once when
  // buffers finish by themselves.
  finished_ = autoFinish_ ? kAudioBuffers : 0;
  submitted_ = 0;
  ++opens_;
  last_.clear();
  return true;
}

void NullAudioOutput::Close() {
  std::lock_guard<std::mutex> hold(lock_);
  open_ = false;
}

bool NullAudioOutput::IsOpen() const {
  std::lock_guard<std::mutex> hold(lock_);
  return open_;
}

bool NullAudioOutput::TakeFreeBuffer() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!open_ || finished_ <= 0) return false;
  --finished_;
  return true;
}

void NullAudioOutput::SubmitBlock(const int16_t* samples, int units) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!open_ || !samples || units <= 0) return;
  units = std::min(units, blockUnits_);
  last_.assign(samples, samples + units);
  ++submitted_;
  if (autoFinish_) ++finished_;
}

std::string NullAudioOutput::LastError() const {
  std::lock_guard<std::mutex> hold(lock_);
  return failOpen_ ? "the null sound device was told to fail" : "";
}

void NullAudioOutput::FinishBuffers(int count) {
  std::lock_guard<std::mutex> hold(lock_);
  // Only buffers that are out can finish: two at most.
  if (open_) finished_ = std::min(finished_ + std::max(count, 0), kAudioBuffers);
}

void NullAudioOutput::SetAutoFinish(bool on) {
  std::lock_guard<std::mutex> hold(lock_);
  autoFinish_ = on;
}

void NullAudioOutput::SetFailOpen(bool fail) {
  std::lock_guard<std::mutex> hold(lock_);
  failOpen_ = fail;
}

int NullAudioOutput::SubmittedBlocks() const {
  std::lock_guard<std::mutex> hold(lock_);
  return submitted_;
}

std::vector<int16_t> NullAudioOutput::LastBlock() const {
  std::lock_guard<std::mutex> hold(lock_);
  return last_;
}

int NullAudioOutput::OpenCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return opens_;
}

namespace {
std::atomic<AudioOutput*> currentOutput{nullptr};
// Without a device the game still mixes: its buffers finish as they come.
NullAudioOutput& BuiltinNull() {
  static NullAudioOutput* output = [] {
    auto* o = new NullAudioOutput();
    o->SetAutoFinish(true);
    return o;
  }();
  return *output;
}
}  // namespace

AudioOutput& GetAudioOutput() {
  AudioOutput* o = currentOutput.load(std::memory_order_acquire);
  return o ? *o : BuiltinNull();
}

void SetAudioOutput(AudioOutput* output) { currentOutput.store(output, std::memory_order_release); }

}  // namespace platform
