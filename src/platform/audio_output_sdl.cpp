// The SDL2 back end of the sound output. SDL pulls sound through a callback
// on its own thread; the two buffers are handed to it in the order they were
// written, and each one it has played through is counted as finished, the
// way a wave device reports a finished buffer. When no buffer is waiting the
// callback plays silence.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/audio_output.h"

namespace platform {

namespace {

class SdlAudioOutput final : public AudioOutput {
 public:
  ~SdlAudioOutput() override { Close(); }

  bool Open(int blockBytes) override {
    if (device_) return true;
    if (blockBytes <= 0 || blockBytes % 4 != 0) {
      SetError("bad block size");
      return false;
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      SetError(SDL_GetError());
      return false;
    }
    audioInit_ = true;
    SDL_AudioSpec want{};
    want.freq = kAudioRate;
    want.format = AUDIO_S16LSB;
    want.channels = kAudioChannels;
    want.samples = 1024;
    want.callback = &SdlAudioOutput::Callback;
    want.userdata = this;
    for (Buffer& b : buffers_) {
      b.data.assign(blockBytes / 2, 0);
      b.read = 0;
      b.queued = false;
    }
    blockUnits_ = blockBytes / 2;
    finished_ = 0;
    next_ = 0;
    order_ = {0, 1};
    orderCount_ = 0;
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device_) {
      SetError(SDL_GetError());
      Close();
      return false;
    }
    // Both buffers go out with silence, as the mixer expects.
    Queue(0);
    Queue(1);
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  void Close() override {
    // Closing the device waits for a running callback, so the buffers are
    // never freed under it.
    if (device_) SDL_CloseAudioDevice(device_);
    device_ = 0;
    if (audioInit_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audioInit_ = false;
  }

  bool IsOpen() const override { return device_ != 0; }

  bool TakeFreeBuffer() override {
    if (!device_) return false;
    SDL_LockAudioDevice(device_);
    bool taken = finished_ > 0;
    if (taken) --finished_;
    SDL_UnlockAudioDevice(device_);
    return taken;
  }

  void SubmitBlock(const int16_t* samples, int units) override {
    if (!device_ || !samples || units <= 0) return;
    SDL_LockAudioDevice(device_);
    Buffer& b = buffers_[next_];
    if (!b.queued) {
      units = std::min(units, blockUnits_);
      std::copy(samples, samples + units, b.data.begin());
      std::fill(b.data.begin() + units, b.data.end(), 0);
      Queue(next_);
      next_ = 1 - next_;
    }
    SDL_UnlockAudioDevice(device_);
  }

  std::string LastError() const override { return error_; }

 private:
  struct Buffer {
    std::vector<int16_t> data;
    size_t read = 0;
    bool queued = false;
  };

  void SetError(const char* text) { error_ = text ? text : ""; }

  // Under the device lock (or before the device runs).
  void Queue(int index) {
    buffers_[index].read = 0;
    buffers_[index].queued = true;
    order_[orderCount_++] = index;
  }

  static void Callback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<SdlAudioOutput*>(user);
    self->Fill(reinterpret_cast<int16_t*>(stream), len / 2);
  }

  void Fill(int16_t* out, int units) {
    while (units > 0) {
      if (orderCount_ == 0) {
        std::memset(out, 0, static_cast<size_t>(units) * 2);
        return;
      }
      Buffer& b = buffers_[order_[0]];
      size_t n = std::min(static_cast<size_t>(units), b.data.size() - b.read);
      std::memcpy(out, b.data.data() + b.read, n * 2);
      b.read += n;
      out += n;
      units -= static_cast<int>(n);
      if (b.read >= b.data.size()) {
        b.queued = false;
        order_[0] = order_[1];
        --orderCount_;
        ++finished_;
      }
    }
  }

  SDL_AudioDeviceID device_ = 0;
  bool audioInit_ = false;
  std::array<Buffer, kAudioBuffers> buffers_;
  std::array<int, kAudioBuffers> order_{};
  int orderCount_ = 0;
  int next_ = 0;
  int blockUnits_ = 0;
  int finished_ = 0;
  std::string error_;
};

}  // namespace

std::unique_ptr<AudioOutput> CreateSdlAudioOutput() { return std::make_unique<SdlAudioOutput>(); }

}  // namespace platform
