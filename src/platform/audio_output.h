// The sound output: 22050 Hz, 16-bit stereo, fed one block at a time through
// two buffers that play in turn. Opening starts both buffers playing silence;
// each buffer that finishes is counted, and the mixer refills one for every
// finished buffer it takes. Two back ends: SDL2 audio, and a null device (no
// sound; the caller finishes buffers) for tests and machines without audio.
// The mixer's thread opens, feeds and closes the output; the count of
// finished buffers is kept under a lock of the output's own, because the
// device finishes buffers on a thread of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

inline constexpr int kAudioRate = 22050;
inline constexpr int kAudioChannels = 2;
inline constexpr int kAudioBuffers = 2;

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // Opens the device with two buffers of blockBytes each (a multiple of 4),
  // both queued with silence. False when it cannot; LastError says why.
  virtual bool Open(int blockBytes) = 0;
  // Stops playing and releases the device; the device's thread no longer
  // runs once this returns. Nothing when not open.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // True when a buffer has finished playing (it is counted as taken).
  virtual bool TakeFreeBuffer() = 0;
  // Plays one block (interleaved left, right) in the next buffer; at most
  // the block size given to Open is taken.
  virtual void SubmitBlock(const int16_t* samples, int units) = 0;
  virtual std::string LastError() const = 0;
};

// No device: submitted blocks are kept for the caller to look at. Buffers
// finish when FinishBuffers is called, or at once on submission when
// auto-finish is set (a machine without audio then mixes as fast as the
// timer asks). Open fails on request, for tests of a missing device.
class NullAudioOutput final : public AudioOutput {
 public:
  bool Open(int blockBytes) override;
  void Close() override;
  bool IsOpen() const override;
  bool TakeFreeBuffer() override;
  void SubmitBlock(const int16_t* samples, int units) override;
  std::string LastError() const override;

  void FinishBuffers(int count);
  void SetAutoFinish(bool on);
  void SetFailOpen(bool fail);
  int SubmittedBlocks() const;
  // A copy of the last block submitted (empty before the first).
  std::vector<int16_t> LastBlock() const;
  int OpenCount() const;

 private:
  mutable std::mutex lock_;
  bool open_ = false;
  bool failOpen_ = false;
  bool autoFinish_ = false;
  int blockUnits_ = 0;
  int finished_ = 0;
  int submitted_ = 0;
  int opens_ = 0;
  std::vector<int16_t> last_;
};

// The SDL2 audio device; defined in audio_output_sdl.cpp.
std::unique_ptr<AudioOutput> CreateSdlAudioOutput();

// The output the sound system opens: a process-wide null device until
// SetAudioOutput installs another (not owned; null restores the null one).
AudioOutput& GetAudioOutput();
void SetAudioOutput(AudioOutput* output);

}  // namespace platform
