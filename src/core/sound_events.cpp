// The event mapping, distance playback and the ambient emitters.
#include "core/sound_events.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/random.h"
#include "core/sound_bank.h"
#include "core/sound_mixer.h"

namespace core {

namespace {

// ---- Event mapping ----

constexpr int kRandomDelayEvents[] = {28, 30, 53, 90, 127, 138, 149, 150, 193, 204,
                                      224, 225, 226, 227, 231, 254, 258, 263};
// These events start a loop of the sample with their own number. The lists below refer to the same
// loops: 102 starts loop 104 flat, and 103 stops it.
constexpr int kLoopStartEvents[] = {104, 113, 116, 119, 153, 157, 168, 172, 175, 185, 213, 252, 262, 267};
constexpr int kFlatLoopStartEvents[] = {102, 111, 114, 117, 151, 170, 173, 211, 260, 265};
constexpr int kStopEvents[] = {103, 112, 115, 118, 152, 171, 174, 212, 261, 266};
// Each of these stops the loop numbered one higher and then plays its own sample: 47 ends loop 48.
constexpr int kStopAndPlayEvents[] = {47, 50, 156, 167, 184, 251};
// Each of these plays its own sample and also raises the event two higher, which starts a loop: 46
// brings in 48, and 47 later ends it.
constexpr int kCompanionEvents[] = {46, 49, 155, 166, 183, 250};
struct Variants {
  // The variants are consecutive samples from id on: {193, 3} picks from 193 to 195.
  int id, count;
};
constexpr Variants kVariants[] = {{193, 3}, {204, 3}, {221, 3}, {239, 3}, {243, 3}, {246, 3},
                                  {236, 2}, {258, 2}, {263, 2}, {254, 4}};
struct OtherSample {
  int event, sample;
};
// The replacement happens before the variant is picked, so event 0 becomes 221 and then plays one
// of 221 to 223.
constexpr OtherSample kOtherSamples[] = {{0, 221}, {23, 236}, {80, 209}, {127, 204}};
constexpr int kRandomDelayUnits = 1200;
constexpr int kLoopStartDelay = 2;
constexpr int kCompoundGainDistance = -150;
constexpr int kCompoundDelay = 6615;

template <size_t N>
bool In(const int (&list)[N], int id) {
  // Linear search; the lists are short and need no order.
  return std::find(std::begin(list), std::end(list), id) != std::end(list);
}

// Gives 0 to k - 1, leaving out the two lowest bits of the random number; k must be at least 1.
int RandomBelow(int k) { return (RandomNext() / 4) % k; }

int Variant(int sample) {
  for (const Variants& v : kVariants) {
    if (v.id == sample) return sample + RandomBelow(v.count);
  }
  return sample;
}

// ---- Distance playback ----

constexpr float kFlatGainFactor = 0.005f;  // -150 plays at 0.75
// Up to this distance the gain is 1; beyond it the gain falls as (60 / d) to the power 1.2.
constexpr float kRefDistance = 60.0f;
constexpr float kDistanceExponent = 1.2f;
constexpr float kNearest = 10.0f;
constexpr uint32_t kEchoGap = 11025;
constexpr uint32_t kEchoStretch = 3;
struct EchoBand {
  // The distance must be greater than this value. Bands run from far to near because the first
  // match is taken.
  int above;
  int echoes;
  float gain1, gain2, priorityFactor;
};
constexpr EchoBand kEchoBands[] = {
    {85, 2, 0.35f, 0.2f, 1.5f},
    {65, 2, 0.3f, 0.15f, 1.5f},
    {32, 1, 0.25f, 0.0f, 2.0f},
};

// ---- Emitters ----

constexpr float kUnitsPerSecond = 44100.0f;  // one-shot intervals and start phases
// Together with the offset this maps a random number from 0 to kRandomMax onto -1 to 1.
constexpr float kOneShotScale = 2.0f / kRandomMax;
constexpr float kOneShotOffset = 1.0f;
constexpr float kRegionBelow = 0.5f;   // the region reaches half its radius below the emitter
constexpr float kRegionAbove = -1.0f;  // and its whole radius above

// Indexed by the emitter's kind. Entries hold the bed variants, the first bed sample, the one-shot
// count, the one-shots and the bed overlap, so water picks bed 802 or 803 and plays 806 every 2 to
// 6 seconds.
constexpr EmitterKind kEmitterKinds[kEmitterKindCount] = {
    {0, 0, 0, {}, 0},
    {2, 800, 0, {}, 2205},                                                  // wind
    {2, 802, 1, {{806, 4.0f, 2.0f}}, 2205},                                 // water
    {1, 804, 2, {{807, 6.0f, 3.0f}, {808, 9.0f, 4.0f}}, 1102},              // machinery
    {0, 0, 3, {{809, 3.0f, 1.5f}, {810, 5.0f, 2.0f}, {811, 7.0f, 3.0f}}, 0},  // birds
    {1, 805, 1, {{812, 2.0f, 1.0f}}, 1102},                                 // fire
    {0, 0, 0, {}, 0}, {0, 0, 0, {}, 0}, {0, 0, 0, {}, 0}, {0, 0, 0, {}, 0},
    {0, 0, 0, {}, 0}, {0, 0, 0, {}, 0}, {0, 0, 0, {}, 0},
};

// Written by the main thread and read on the timer's thread, hence atomic.
std::atomic<int32_t> kindEnabled[kEmitterKindCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
std::atomic<int32_t> emittersSuspended{0};

// Leaves out the music phrases (300 to 749), which PlayFlat and PlayPositional therefore refuse;
// they can only be started through PlayByKind.
bool PlayableId(int id) { return (id >= 0 && id <= 299) || (id >= 750 && id <= 950); }

// A float distance as whole world units; anything not finite or out of
// range is inaudible.
int WholeDistance(float d) {
  // The negated test also catches NaN, for which each comparison is false, before the conversion
  // to int.
  if (!(d >= 0.0f && d < static_cast<float>(kInaudible))) return kInaudible;
  return static_cast<int>(d);
}

}  // namespace

// The branches run from special to general: loop starts and pure stops return early, the others
// may add a stop or a companion and end in one plain play. Only commands are queued here.
void SoundEvent(SoundCommandSink& sink, int id, int distance, int delay) {
  if (id < 0 || id > 299) return;
  if (In(kRandomDelayEvents, id)) delay += RandomBelow(kRandomDelayUnits);
  int sample = id;
  for (const OtherSample& o : kOtherSamples) {
    if (o.event == id) sample = o.sample;
  }
  if (In(kLoopStartEvents, id)) {
    // Loop starts use this fixed delay; the caller's delay is dropped.
    sink.QueuePlay(sample, distance, 1, kLoopStartDelay);
    return;
  }
  if (id == 48 || id == 51) {
    // At 44100 units per second, 64000 is about 1.45 seconds, which holds back loop 48 when event
    // 46 brings it in as its companion.
    sink.QueuePlay(sample, distance, 1, id == 48 ? 64000 : 3000);
    return;
  }
  if (In(kFlatLoopStartEvents, id)) {
    sink.QueuePlay(sample + 2, kFlatDistance, 1, kLoopStartDelay);
    return;
  }
  if (In(kStopEvents, id)) {
    sink.QueueStop(id + 1);
    return;
  }
  if (In(kStopAndPlayEvents, id)) sink.QueueStop(id + 1);
  // The recursion goes one level deep, since each companion is a loop start that returns above.
  if (In(kCompanionEvents, id)) SoundEvent(sink, id + 2, distance, 0);
  switch (id) {
    case 11:
      // Event 11 has no sound of its own: it plays two of samples 221 to 223 at gain 0.75, the
      // second 6615 units (0.15 seconds) later.
      SoundEvent(sink, 0, kCompoundGainDistance, 0);
      sink.QueuePlay(221 + RandomBelow(3), kCompoundGainDistance, 0, kCompoundDelay);
      return;
    case 12:
    case 13:
      SoundEvent(sink, 0, kCompoundGainDistance, 0);
      SoundEvent(sink, 0, kCompoundGainDistance, kCompoundDelay);
      // Unlike event 11, these go on to play their own sample as well.
      break;
    case 53:
      // Plays 54 or 55 at full gain 12000 units later, whatever the distance; only the sample from
      // 56 to 58 depends on the distance and the random delay.
      SoundEvent(sink, 54 + RandomBelow(2), kFullGainDistance, 12000);
      sink.QueuePlay(56 + RandomBelow(3), distance, 0, delay);
      return;
    case 254:
      SoundEvent(sink, 253, kFlatDistance, 0);
      break;
    default:
      break;
  }
  sink.QueuePlay(Variant(sample), distance, 0, delay);
}

// A kind outside the table (from an emitter's data) is one with no sounds.
const EmitterKind& GetEmitterKind(int kind) {
  static constexpr EmitterKind kSilent = {0, 0, 0, {}, 0};
  return kind >= 0 && kind < kEmitterKindCount ? kEmitterKinds[kind] : kSilent;
}

void SuspendEmitters() {
  // Only the flags change here; the emitters keep their slots, and UpdateEmitters goes on
  // advancing their times.
  for (auto& k : kindEnabled) k.store(0);
  emittersSuspended.store(1);
}

void ResumeEmitters() {
  for (auto& k : kindEnabled) k.store(1);
  emittersSuspended.store(0);
}

bool EmittersSuspended() { return emittersSuspended.load() != 0; }
bool EmitterKindEnabled(int kind) { return kind >= 0 && kind < kEmitterKindCount && kindEnabled[kind].load() != 0; }

// ---- Player ----

void SoundPlayer::Reset() {
  // Forgets all emitters without touching voices already scheduled on the mixer.
  slots_.fill(Slot{});
  listener_[0] = listener_[1] = listener_[2] = 0;
  generator_ = 1;
}

void SoundPlayer::PlayFlat(int id, int loop, int delay) {
  if (!PlayableId(id)) return;
  uint32_t start = mixer_.Horizon();
  // The delay counts for loops only; a single sound starts at the horizon.
  if (loop) start += static_cast<uint32_t>(delay);
  PlayByKind(start, id, -1, loop);
}

void SoundPlayer::PlayByKind(uint32_t start, int id, int secondId, int loop) {
  switch (SoundKindOf(id)) {
    case kKindPhrase:
      mixer_.Voices().Schedule(id, start, 0, 1.0f, kDefaultVoicePriority);
      if (secondId >= 0 && mixer_.Bank()) {
        // The second part starts exactly where the first ends, as both the clock and the sample
        // length count sample units.
        mixer_.Voices().Schedule(secondId, start + mixer_.Bank()->SampleLength(id), 0, 1.0f, kDefaultVoicePriority);
      }
      break;
    case kKindFlat:
    case kKindEffect:
      mixer_.Voices().Schedule(id, start, loop, 1.0f, kDefaultVoicePriority);
      break;
    default:
      break;
  }
}

void SoundPlayer::ScheduleNear(uint32_t start, int id, float gain, int priority, int loop) {
  if (SoundKindOf(id) != kKindEffect) return;
  Voice* v = mixer_.Voices().ScheduleAndGet(id, start, loop, gain, priority);
  if (!v) return;
  // Start must not lie before the horizon, or this unsigned difference wraps. Taking the smaller
  // value keeps the voice from moving past the horizon: 100 units ahead moves it by at most 100.
  const uint32_t ahead = start - mixer_.Horizon();
  v->start -= std::min(ahead, static_cast<uint32_t>(mixer_.BlockUnits() / 2));
}

void SoundPlayer::PlayPositional(int id, int loop, int delay, int distance) {
  if (!PlayableId(id)) return;
  // Sample 795 stands for a random choice among 760 to 763.
  if (id == 795) id = 760 + RandomBelow(4);
  float gain;
  int d = distance;
  uint32_t propagation = 0;
  if (d == kFullGainDistance) {
    gain = 1.0f;
  } else if (d < -1) {
    // Negated in 64 bits, since the lowest int has no positive counterpart. The distance then
    // becomes 10, which serves as the priority and is too near for echoes.
    gain = static_cast<float>(-static_cast<int64_t>(d)) * kFlatGainFactor;
    d = static_cast<int>(kNearest);
  } else if (d > kFarthestAudible) {
    return;
  } else {
    // The flat distance -1 also arrives here and is raised to 10, giving full gain and no travel
    // time.
    d = std::max(d, static_cast<int>(kNearest));
    // At distance 120 the gain is 0.5 to the power 1.2, about 0.44, and the travel time is 110 ms,
    // or 4851 units.
    gain = std::min(1.0f, std::pow(kRefDistance / static_cast<float>(d), kDistanceExponent));
    // One unit of distance is one millisecond of travel.
    propagation = static_cast<uint32_t>((d - 10) * 44100 / 1000);
  }
  const uint32_t total = propagation + static_cast<uint32_t>(std::max(delay, 0));
  const uint32_t base = mixer_.Horizon();
  if (loop) {
    ScheduleNear(base + total, id, gain, d, 1);
    return;
  }
  ScheduleNear(base + total, id, gain, d, 0);
  if (SoundKindOf(id) != kKindEffect) return;
  // Echoes come at two and three times the total delay, but at most 11025 units (0.25 seconds)
  // after the direct sound. A total of 4851 puts them at 9702 and 14553.
  const uint32_t e1 = std::min(total + kEchoGap, 2 * total);
  const uint32_t e2 = std::min(total + kEchoGap, total * kEchoStretch);
  for (const EchoBand& band : kEchoBands) {
    if (d <= band.above) continue;
    // At distance 120 the first band applies: echo gains of 0.35 and 0.2 times the direct gain,
    // and a priority of 180.
    const int priority = static_cast<int>(static_cast<float>(d) * band.priorityFactor);
    ScheduleNear(base + e1, id, gain * band.gain1, priority, 0);
    if (band.echoes > 1) ScheduleNear(base + e2, id, gain * band.gain2, priority, 0);
    break;
  }
}

float SoundPlayer::NextFraction() {
  // A linear congruential step that relies on unsigned 32-bit wrap-around.
  generator_ = generator_ * 1664525u + 1013904223u;
  // The top 23 bits become the mantissa of a float in [1, 2), and subtracting 1 gives [0, 1)
  // without a division.
  return std::bit_cast<float>(0x3F800000u | (generator_ >> 9)) - 1.0f;
}

void SoundPlayer::SetListener(float x, float y, float z) {
  listener_[0] = x;
  listener_[1] = y;
  listener_[2] = z;
}

void SoundPlayer::EmitterStart(const void* key, const EmitterInstance& data) {
  // A null key marks a free slot, so it cannot name an emitter; starting a known key again changes
  // nothing. With all slots taken the start is dropped silently.
  if (!key || HasEmitter(key)) return;
  for (Slot& s : slots_) {
    if (s.key) continue;
    s.key = key;
    s.data = data;
    const uint32_t now = mixer_.Now();
    s.bedStart = now;
    const EmitterKind& k = GetEmitterKind(data.kind);
    for (int j = 0; j < kMaxOneShots; ++j) {
      // A random first wait of up to one base interval keeps emitters started together from
      // sounding in step.
      float phase = NextFraction() * k.oneShots[j].baseInterval * kUnitsPerSecond;
      // The clamp keeps the conversion to unsigned within range.
      s.next[j] = now + static_cast<uint32_t>(std::clamp(phase, 0.0f, 1e9f));
    }
    return;
  }
}

void SoundPlayer::EmitterStop(const void* key) {
  for (Slot& s : slots_) {
    // Voices the emitter has already scheduled are left to play out.
    if (s.key == key) s = Slot{};
  }
}

int SoundPlayer::EmitterCount() const {
  return static_cast<int>(std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.key != nullptr; }));
}

bool SoundPlayer::HasEmitter(const void* key) const {
  // A null key would match a free slot, so callers must pass a real one.
  return std::any_of(slots_.begin(), slots_.end(), [key](const Slot& s) { return s.key == key; });
}

uint32_t SoundPlayer::BedStartOf(const void* key) const {
  for (const Slot& s : slots_) {
    if (key && s.key == key) return s.bedStart;
  }
  return 0;
}

// Finds two distances: one to the centre for the bed, and one to a random point for the one-shots.
// Either stays kInaudible when nothing is heard.
void SoundPlayer::ComputeAudibility(const Slot& s, Audibility* a) {
  a->computed = true;
  a->centre = a->randomPoint = kInaudible;
  const EmitterInstance& q = s.data;
  const float r1 = q.areaRadius, r2 = q.nearDistance, r3 = q.reach;
  const float* l = listener_;
  // The box is the overlap of the emitter's region and the listener's reach. For an emitter at z 0
  // with radius 100, the region runs from -50 to 100 in height.
  float low[3] = {std::max(q.x - r1, l[0] - r3), std::max(q.y - r1, l[1] - r3),
                  std::max(q.z - r1 * kRegionBelow, l[2] - r3)};
  float high[3] = {std::min(q.x + r1, l[0] + r3), std::min(q.y + r1, l[1] + r3),
                   std::min(q.z - r1 * kRegionAbove, l[2] + r3)};
  for (int i = 0; i < 3; ++i) {
    if (!(low[i] < high[i])) return;
  }
  const float dx = q.x - l[0], dy = q.y - l[1], dz = q.z - l[2];
  const float c = std::sqrt(dx * dx + dy * dy + dz * dz);
  // The bed is heard only inside the area radius, and never as nearer than nearDistance.
  if (c < r1) a->centre = WholeDistance(std::max(c, r2));
  // Points are drawn from the box until one lies within both spheres. After 15 misses the
  // one-shots due in this update stay silent.
  for (int t = 0; t < 15; ++t) {
    float p[3];
    for (int i = 0; i < 3; ++i) p[i] = low[i] + NextFraction() * (high[i] - low[i]);
    const float lx = p[0] - l[0], ly = p[1] - l[1], lz = p[2] - l[2];
    const float qx = p[0] - q.x, qy = p[1] - q.y, qz = p[2] - q.z;
    const float toListener = lx * lx + ly * ly + lz * lz;
    if (toListener <= r3 * r3 && qx * qx + qy * qy + qz * qz <= r1 * r1) {
      a->randomPoint = WholeDistance(std::max(std::sqrt(toListener), r2));
      return;
    }
  }
}

void SoundPlayer::UpdateEmitters() {
  const uint32_t now = mixer_.Now();
  const uint32_t horizon = mixer_.Horizon();
  const uint32_t block = static_cast<uint32_t>(mixer_.BlockUnits());
  for (Slot& s : slots_) {
    if (!s.key) continue;
    Audibility a;
    const EmitterKind& k = GetEmitterKind(s.data.kind);
    const bool enabled = EmitterKindEnabled(s.data.kind);
    for (int j = 0; j < std::min(k.oneShotCount, kMaxOneShots); ++j) {
      if (s.next[j] > horizon) continue;
      // Worked out only when something is due, and then shared by this emitter's one-shots and its
      // bed.
      if (!a.computed) ComputeAudibility(s, &a);
      if (enabled && a.randomPoint < kInaudible) PlayPositional(k.oneShots[j].sampleId, 0, 0, a.randomPoint);
      const float r = static_cast<float>(RandomNext()) * kOneShotScale - kOneShotOffset;
      const float wait = (k.oneShots[j].baseInterval + k.oneShots[j].spread * r) * kUnitsPerSecond;
      // The next time is set even when nothing was played, so a silent or suspended emitter does
      // not build up overdue sounds. A base of 4 and a spread of 2 wait 2 to 6 seconds.
      s.next[j] = now + static_cast<uint32_t>(std::clamp(wait, 0.0f, 1e9f));
    }
    if (k.bedVariants > 0 && s.bedStart <= horizon) {
      if (!a.computed) ComputeAudibility(s, &a);
      const int sample = k.firstBed + RandomBelow(k.bedVariants);
      // The signed difference is negative for a start already past, which the call below turns
      // into no delay.
      const int lead = static_cast<int>(s.bedStart - now);
      if (enabled && a.centre < kInaudible) PlayPositional(sample, 0, std::max(lead, 0), a.centre);
      const uint32_t length = mixer_.Bank() ? mixer_.Bank()->SampleLength(sample) : 0;
      const uint32_t overlap = static_cast<uint32_t>(k.bedOverlap);
      // A bed shorter than its overlap (or missing) still moves on, by a
      // block, so that it cannot fall due again at once.
      s.bedStart += length > overlap ? length - overlap : block;
    }
  }
}

}  // namespace core
