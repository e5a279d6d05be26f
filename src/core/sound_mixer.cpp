// The mixer: channel assignment, block rendering and the automatic gain.
#include "core/sound_mixer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/sound_bank.h"
#include "platform/audio_output.h"

namespace core {

namespace {

// Channel groups.
constexpr int kPhraseFirst = 0, kPhraseLast = 2;
constexpr int kFlatFirst = 3, kFlatLast = 5;
constexpr int kEffectFirst = 6, kEffectLast = 14;
constexpr int kLoopFirst = 15, kLoopLast = 17;

// Gain of a channel, the automatic gain's prediction of the block's level.
constexpr float kChannelScale = 1.0f;
constexpr float kAudibleGain = 0.01f;  // channels above it count towards the prediction
constexpr float kSumOffset = 0.0f;
constexpr float kK1 = 0.7f;
constexpr float kK2 = 1.0f;
constexpr float kCountFactor[7] = {1.0f, 1.0f, kK1, 0.6f, 0.6f, 0.6f, 0.5f};  // f(0)..f(6 or more)
// A channel quieter than this is not mixed (its position still moves); the
// floor rises as the automatic gain falls, since quiet channels then vanish
// under the loud ones.
constexpr float kSkipGain[3] = {0.002f, 0.004f, 0.008f};  // gain >= 0.5, >= 0.25, below
// Level: decibels below full scale of the block's peak.
constexpr float kK3 = 1.0f / 32768.0f;
constexpr float kK4 = -8.685889638f;  // -20 / ln 10
constexpr float kSilenceBound = 60.0f;
constexpr int kPeakLimit = 32760;
constexpr float kFastCut[2] = {0.7f, 0.8f};  // without, with a loud cue
constexpr float kCutBound1 = 1.0f, kCutFactor1[2] = {0.9f, 0.95f};
constexpr float kCutBound2 = 3.0f, kCutFactor2[2] = {0.97f, 0.98f};
constexpr float kRecoveryBound[3] = {20.0f, 12.0f, 6.0f};
constexpr float kRecoveryFactor[3] = {1.05f, 1.02f, 1.01f};
constexpr float kCueGain = 0.5f;
constexpr int kCueSamples[6] = {760, 761, 762, 763, 764, 765};
constexpr float kSliderScale = 1.0f / kMaxVolumeSlider;
constexpr float kOtherEventVolume = 1.0f;
constexpr float kVoiceEventVolume = 0.9f;

// out[i] += (in[i] x scale) >> 16 with 16-bit wrap-around, for n values of
// little-endian int16 input. On a little-endian machine the bytes are the
// values already; they are copied into a block of their own, which the
// output cannot overlap.
void AddScaled(int16_t* out, const uint8_t* in, int n, int32_t scale) {
  int16_t values[kMaxBlockUnits];
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(values, in, static_cast<size_t>(n) * 2);
  } else {
    for (int i = 0; i < n; ++i) values[i] = static_cast<int16_t>(static_cast<uint16_t>(in[2 * i] | in[2 * i + 1] << 8));
  }
  // Groups of eight of a fixed count, which the compiler turns into vector
  // operations at the default optimisation, then the rest one by one.
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    for (int k = 0; k < 8; ++k) out[i + k] = static_cast<int16_t>(out[i + k] + ((values[i + k] * scale) >> 16));
  }
  for (; i < n; ++i) out[i] = static_cast<int16_t>(out[i] + ((values[i] * scale) >> 16));
}

}  // namespace

float SampleBaseVolume(int id) { return id >= 0 && id <= kLastSampleId ? 1.0f : 0.0f; }

float SampleEventVolume(int id) {
  if (id >= 0 && id <= 299) return 1.0f;
  if (id >= 750 && id <= 849) return kVoiceEventVolume;
  return kOtherEventVolume;
}

bool IsCueSample(int id) { return std::find(std::begin(kCueSamples), std::end(kCueSamples), id) != std::end(kCueSamples); }

Mixer::Mixer() {
  for (auto& v : volume_) v.store(kUnitVolume, std::memory_order_relaxed);
}

void Mixer::Attach(SoundBank* bank, int blockUnits) {
  bank_ = bank;
  blockUnits_ = std::clamp(blockUnits - blockUnits % 2, 2, kMaxBlockUnits);
  clock_ = kFirstSampleClock;
  voices_.Clear();
  voices_.SetBank(bank);
  channels_.fill(Voice{});
  for (auto& v : volume_) v.store(kUnitVolume, std::memory_order_relaxed);
  master_.store(kUnitVolume, std::memory_order_relaxed);
  agc_ = 1.0f;
  loudCue_ = false;
  peak_ = 0;
  rendered_ = false;
  kind3Playing_ = kind3Preloaded_ = false;
}

void VoiceTable::Clear() { voices_.fill(Voice{}); }

Voice* VoiceTable::ScheduleAndGet(int id, uint32_t start, int loop, float gain, int priority) {
  if (id < 0 || id > kLastSampleId || !bank_) return nullptr;
  for (Voice& v : voices_) {
    if (v.active) continue;
    uint32_t length = bank_->SampleLength(id);
    if (length == 0) return nullptr;
    v.loop = loop;
    v.start = start;
    v.id = id;
    v.gain = gain;
    v.priority = std::max(priority, 0);
    v.position = bank_->SampleStart(id);
    v.end = v.position + length;
    v.active = 1;
    return &v;
  }
  return nullptr;
}

void VoiceTable::Schedule(int id, uint32_t start, int loop, float gain, int priority) {
  ScheduleAndGet(id, start, loop, gain, priority);
}

void VoiceTable::StopLooped(int id) {
  for (Voice& v : voices_) {
    if (v.active && v.id == id && v.loop) {
      v.active = 0;
      return;
    }
  }
}

void Mixer::StopSample(int id) {
  for (int i = kLoopFirst; i <= kLoopLast; ++i) {
    if (channels_[i].active && channels_[i].id == id) {
      channels_[i].active = 0;
      return;
    }
  }
  voices_.StopLooped(id);
}

void Mixer::MoveDueVoices() {
  const uint32_t horizon = Horizon();
  for (int i = 0; i < kVoiceCount; ++i) {
    Voice& v = voices_.At(i);
    if (!v.active || v.start > horizon) continue;
    if (SoundKindOf(v.id) == kKindPreloadedPhrase) kind3Playing_ = true;
    AssignChannel(v);
    v.active = 0;
  }
  if (!kind3Playing_ && !kind3Preloaded_ && bank_) {
    for (int i = 0; i < kVoiceCount; ++i) {
      const Voice& v = voices_.At(i);
      if (v.active && SoundKindOf(v.id) == kKindPreloadedPhrase) {
        bank_->Cache().Prefetch(v.id, 2 * v.position);
        kind3Preloaded_ = true;
        break;
      }
    }
  }
}

int Mixer::FirstFree(int first, int last) const {
  for (int i = first; i <= last; ++i) {
    if (!channels_[i].active) return i;
  }
  return -1;
}

void Mixer::AssignChannel(const Voice& voice) {
  const int kind = SoundKindOf(voice.id);
  int c = -1;
  if (kind == kKindPhrase || kind == kKindPreloadedPhrase) {
    c = FirstFree(kPhraseFirst, kPhraseLast);
  } else if (kind == kKindFlat) {
    c = FirstFree(kFlatFirst, kFlatLast);
  } else if (kind == kKindEffect && voice.loop) {
    for (int i = kLoopFirst; i <= kLoopLast; ++i) {
      if (channels_[i].active && channels_[i].id == voice.id) return;
    }
    c = FirstFree(kLoopFirst, kLoopLast);
    if (c < 0) c = kLoopFirst;
  } else if (kind == kKindEffect) {
    // Looped sounds that play take effect channels away from the last three.
    int busyLoops = 0;
    for (int i = kLoopFirst; i <= kLoopLast; ++i) busyLoops += channels_[i].active ? 1 : 0;
    c = FirstFree(kEffectFirst, 11);
    if (c < 0 && !channels_[12].active && busyLoops <= 2) c = 12;
    if (c < 0 && !channels_[13].active && busyLoops <= 1) c = 13;
    if (c < 0 && !channels_[14].active && busyLoops == 0) c = 14;
    if (c < 0) {
      int far = -1;
      for (int i = kEffectFirst; i <= kEffectLast; ++i) {
        if (channels_[i].active && channels_[i].priority > 0 &&
            (far < 0 || channels_[i].priority > channels_[far].priority)) {
          far = i;
        }
      }
      if (far >= 0 && voice.priority <= channels_[far].priority) c = far;
    }
  }
  if (c >= 0) channels_[c] = voice;
}

float Mixer::ChannelGain(const Voice& c) const {
  const int kind = SoundKindOf(c.id);
  const uint32_t vol = volume_[kind == kKindEffect ? 1 : 3].load(std::memory_order_relaxed);
  return SampleBaseVolume(c.id) * SampleEventVolume(c.id) * (static_cast<float>(vol) / kUnitVolume) *
         (static_cast<float>(master_.load(std::memory_order_relaxed)) / kUnitVolume) * c.gain * agc_ * kChannelScale;
}

void Mixer::MixChannel(int index, float g) {
  Voice& c = channels_[index];
  const int units = blockUnits_;
  const float skip = agc_ >= 0.5f ? kSkipGain[0] : (agc_ >= 0.25f ? kSkipGain[1] : kSkipGain[2]);
  // Full gain is the loudest a channel plays: above it the 16.16 product
  // of a sample value would no longer fit 32 bits.
  const int32_t scale = g > skip ? static_cast<int32_t>(std::min(g, 1.0f) * 65536.0f) : 0;
  // A looped channel that ends inside the block starts again in it, so one
  // block may mix the channel more than once; a loop shorter than a block
  // still moves on by at least one unit each time.
  for (int pass = 0; pass <= units && c.active; ++pass) {
    int offset = 0;
    if (c.start != 0) {
      const uint32_t ahead = c.start - clock_;
      if (static_cast<int32_t>(ahead) < 0) {
        c.position += 0u - ahead;  // started that many units before the block
      } else {
        offset = static_cast<int>(ahead);
      }
      c.start = 0;
    }
    // Counted after a late start has moved the position, so the channel
    // never reads past its own sample.
    int remaining = c.end > c.position ? static_cast<int>(std::min<uint32_t>(c.end - c.position, units)) : 0;
    int n = std::max(0, std::min(remaining, units - offset));
    if (n > 0 && scale > 0) {
      const uint8_t* in = bank_->Cache().View(scratch_.data(), 2 * c.position, 2 * static_cast<uint32_t>(n), c.id);
      if (!in) {
        // A sample that cannot be read is given up alone; the channels
        // after it are still mixed.
        c.active = 0;
        return;
      }
      AddScaled(block_.data() + offset, in, n, scale);
    }
    c.position += static_cast<uint32_t>(n);
    if (!c.loop || c.position < c.end) return;
    const int restartAt = offset + n;
    Voice again = c;
    again.position = bank_->SampleStart(c.id);
    again.end = again.position + bank_->SampleLength(c.id);
    again.start = clock_ + static_cast<uint32_t>(restartAt);
    c = again;
    if (restartAt >= units || again.end == again.position) return;
  }
}

void Mixer::MixBlock() {
  const int units = blockUnits_;
  std::fill(block_.begin(), block_.begin() + units, int16_t{0});
  loudCue_ = false;
  if (!bank_) return;
  bank_->Cache().BeginStep();
  float g[kChannelCount] = {};
  int audible = 0;
  float sum = kSumOffset;
  for (int i = 0; i < kChannelCount; ++i) {
    const Voice& c = channels_[i];
    if (!c.active) continue;
    g[i] = ChannelGain(c);
    if (IsCueSample(c.id) && c.gain > kCueGain) loudCue_ = true;
    if (g[i] > kAudibleGain) {
      ++audible;
      sum += g[i];
    }
  }
  const float predicted = sum * kK1 * kCountFactor[std::min(audible, 6)];
  if (predicted > 1.0f) agc_ *= kK2 / predicted;
  for (int i = 0; i < kChannelCount; ++i) {
    if (channels_[i].active) MixChannel(i, g[i]);
  }
  AdjustGain();
  bank_->Cache().EndStep();
}

void Mixer::AdjustGain() {
  const int units = blockUnits_;
  int peak = 0;
  for (int i = 0; i < units; i += 9) peak = std::max(peak, std::abs(static_cast<int>(block_[i])));
  peak_ = peak;
  level_ = std::log(static_cast<float>(peak) * kK3) * kK4;
  if (!(level_ <= kSilenceBound)) return;
  const int cue = loudCue_ ? 1 : 0;
  if (peak >= kPeakLimit) {
    agc_ *= kFastCut[cue];
  } else if (level_ < kCutBound1) {
    agc_ *= kCutFactor1[cue];
  } else if (level_ < kCutBound2) {
    agc_ *= kCutFactor2[cue];
  } else if (agc_ < 1.0f && !loudCue_) {
    for (int b = 0; b < 3; ++b) {
      if (level_ > kRecoveryBound[b]) {
        agc_ *= kRecoveryFactor[b];
        break;
      }
    }
  }
  agc_ = std::min(agc_, 1.0f);
}

void Mixer::RetireChannels() {
  for (Voice& c : channels_) {
    if (!c.active || c.end > c.position) continue;
    c.active = 0;
    if (SoundKindOf(c.id) == kKindPreloadedPhrase) kind3Playing_ = kind3Preloaded_ = false;
  }
}

void Mixer::MixStep(platform::AudioOutput& output) {
  MoveDueVoices();
  if (!rendered_) {
    MixBlock();
    rendered_ = true;
  }
  RetireChannels();
  if (output.TakeFreeBuffer()) {
    output.SubmitBlock(block_.data(), blockUnits_);
    clock_ += static_cast<uint32_t>(blockUnits_);
    rendered_ = false;
  }
}

uint32_t Mixer::SliderToVolume(int slider) {
  slider = std::clamp(slider, 0, kMaxVolumeSlider);
  return static_cast<uint32_t>(std::lround(static_cast<float>(slider) * kSliderScale * kUnitVolume));
}

int Mixer::VolumeToSlider(uint32_t volume) {
  return static_cast<int>(std::lround(static_cast<float>(volume) / kUnitVolume / kSliderScale));
}

void Mixer::SetSoundEffectsVolume(int slider) {
  const uint32_t v = SliderToVolume(slider);
  for (int i = 0; i < 3; ++i) volume_[i].store(v, std::memory_order_relaxed);
}

void Mixer::SetMusicVolume(int slider) { volume_[3].store(SliderToVolume(slider), std::memory_order_relaxed); }
int Mixer::GetSoundEffectsVolume() const { return VolumeToSlider(volume_[0].load(std::memory_order_relaxed)); }
int Mixer::GetMusicVolume() const { return VolumeToSlider(volume_[3].load(std::memory_order_relaxed)); }

}  // namespace core
