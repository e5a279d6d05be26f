// The software mixer: 50 scheduled voices with start times on the sample
// clock, 18 mixing channels in groups by sound kind, one 16-bit stereo output
// block rendered at a time with a gain per channel, and an automatic gain
// that keeps the sum from overflowing. Runs on the sound timer's thread,
// except the volume words, which the main thread sets and reads as single
// words.
//
// Time is counted in sample units (16-bit values of the interleaved output,
// 44100 per second); volumes are unsigned 16.16 fixed point (65536 = 1.0).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace platform {
class AudioOutput;
}

namespace core {

class SoundBank;

inline constexpr int kVoiceCount = 50;
inline constexpr int kChannelCount = 18;
inline constexpr int kMaxBlockUnits = 16000;  // period base at most 8000
inline constexpr uint32_t kFirstSampleClock = 22050;
inline constexpr int kDefaultVoicePriority = 20;
inline constexpr uint32_t kUnitVolume = 65536;
inline constexpr int kMaxVolumeSlider = 100;

// One scheduled voice or one channel: eight 32-bit words.
struct Voice {
  int32_t active = 0;
  int32_t loop = 0;       // a looped kind-6 sound: restarts at its end, channels 15-17
  uint32_t start = 0;     // sample clock; 0 plays at once
  int32_t id = -1;
  float gain = 1.0f;
  int32_t priority = kDefaultVoicePriority;  // a positional sound's distance, never negative
  uint32_t end = 0;       // sample units
  uint32_t position = 0;  // sample units
};
static_assert(sizeof(Voice) == 32);

// The game's per-sample volume data.
float SampleBaseVolume(int id);
float SampleEventVolume(int id);
bool IsCueSample(int id);

// The 50 voices waiting for their start.
class VoiceTable {
 public:
  void Clear();
  void SetBank(const SoundBank* bank) { bank_ = bank; }
  // The first free voice takes the sample; nothing when none is free, the id
  // is outside the bank or the sample is empty. Returns the voice or null,
  // so that the caller can move its start.
  Voice* ScheduleAndGet(int id, uint32_t start, int loop, float gain, int priority);
  void Schedule(int id, uint32_t start, int loop, float gain, int priority);
  // Deactivates the first looped voice of the sample.
  void StopLooped(int id);
  Voice& At(int i) { return voices_[i]; }
  const Voice& At(int i) const { return voices_[i]; }

 private:
  const SoundBank* bank_ = nullptr;
  std::array<Voice, kVoiceCount> voices_;
};

class Mixer {
 public:
  Mixer();

  // Starts over on a bank with blocks of blockUnits (at most 16000, even):
  // voices and channels empty, the clock at 22050, every volume 1.0.
  void Attach(SoundBank* bank, int blockUnits);
  SoundBank* Bank() const { return bank_; }

  uint32_t Now() const { return clock_; }
  uint32_t Horizon() const { return clock_ + static_cast<uint32_t>(blockUnits_); }
  const uint32_t* ClockWord() const { return &clock_; }
  int BlockUnits() const { return blockUnits_; }

  VoiceTable& Voices() { return voices_; }
  const VoiceTable& Voices() const { return voices_; }
  // Stops a looped channel of the sample, else its looped voice.
  void StopSample(int id);

  // One step: due voices to channels, the block rendered once, finished
  // channels retired, and the block handed to the output when it has a free
  // buffer (the clock then moves on by a block).
  void MixStep(platform::AudioOutput& output);
  void MoveDueVoices();
  void AssignChannel(const Voice& voice);
  void MixBlock();
  void RetireChannels();

  // Volume words; any thread.
  void SetSoundEffectsVolume(int slider);
  void SetMusicVolume(int slider);
  int GetSoundEffectsVolume() const;
  int GetMusicVolume() const;
  void SetMasterVolume(uint32_t volume) { master_.store(volume, std::memory_order_relaxed); }

  // For tests and the benchmark.
  const Voice& ChannelAt(int i) const { return channels_[i]; }
  Voice& MutableChannel(int i) { return channels_[i]; }
  const int16_t* Block() const { return block_.data(); }
  float AutomaticGain() const { return agc_; }
  void SetAutomaticGain(float gain) { agc_ = gain; }
  bool LoudCue() const { return loudCue_; }
  int LastPeak() const { return peak_; }
  bool Kind3Playing() const { return kind3Playing_; }
  bool Kind3Preloaded() const { return kind3Preloaded_; }

 private:
  float ChannelGain(const Voice& c) const;
  void MixChannel(int index, float g);
  void AdjustGain();
  int FirstFree(int first, int last) const;
  static uint32_t SliderToVolume(int slider);
  static int VolumeToSlider(uint32_t volume);

  SoundBank* bank_ = nullptr;
  int blockUnits_ = 12000;
  uint32_t clock_ = kFirstSampleClock;
  VoiceTable voices_;
  std::array<Voice, kChannelCount> channels_;
  std::array<int16_t, kMaxBlockUnits> block_{};
  std::array<uint8_t, 2 * kMaxBlockUnits> scratch_{};
  std::array<std::atomic<uint32_t>, 4> volume_;
  std::atomic<uint32_t> master_{kUnitVolume};
  float agc_ = 1.0f;
  bool loudCue_ = false;
  int peak_ = 0;
  float level_ = 0.0f;
  bool rendered_ = false;
  bool kind3Playing_ = false;
  bool kind3Preloaded_ = false;
};

}  // namespace core
