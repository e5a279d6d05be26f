// Sound events and positional playback: the mapping of the game's event ids
// (0..299) to bank samples, variants, companions and looped starts and
// stops; the turning of a distance into gain, delay and echoes; and the
// ambient emitters, looped beds and random one-shots around a point, heard
// when the listener is near.
//
// The event mapping runs on the main thread under the mixer lock and only
// writes commands; the playing and the emitters run on the sound timer's
// thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace core {

class Mixer;

// Distances of play commands: -1 plays flat; below -1 carries a gain of
// |distance| x a fixed factor; -1000000 is full gain; 0 and above is a
// distance in world units.
inline constexpr int kFlatDistance = -1;
inline constexpr int kFullGainDistance = -1000000;
inline constexpr int kFarthestAudible = 5000;
inline constexpr int kEmitterKindCount = 13;
inline constexpr int kEmitterSlotCount = 50;
inline constexpr int kMaxOneShots = 4;
// A distance that the emitters' audibility keeps while nothing is heard.
inline constexpr int kInaudible = 1000000;

// Where the event mapping puts its commands (the sound system's queues).
class SoundCommandSink {
 public:
  virtual ~SoundCommandSink() = default;
  virtual void QueueStop(int sampleId) = 0;
  virtual void QueuePlay(int sampleId, int distance, int loop, int delay) = 0;
};

// One event heard at a distance, with a delay in sample units.
void SoundEvent(SoundCommandSink& sink, int eventId, int distance, int delay);

// An ambient emitter's data, as the emitter objects hold it.
struct EmitterInstance {
  int32_t kind = 0;
  float x = 0, y = 0, z = 0;
  float areaRadius = 100.0f;   // the region the sound fills
  float nearDistance = 50.0f;  // nearer than this sounds as this near
  float reach = 75.0f;         // how far from the listener a one-shot may be
};

struct OneShotSound {
  int32_t sampleId;
  float baseInterval;  // seconds
  float spread;        // seconds either way
};
struct EmitterKind {
  int32_t bedVariants;
  int32_t firstBed;
  int32_t oneShotCount;
  OneShotSound oneShots[kMaxOneShots];
  int32_t bedOverlap;  // sample units
};
const EmitterKind& GetEmitterKind(int kind);

// Plays commands on a mixer and runs the emitters; sound timer's thread.
class SoundPlayer {
 public:
  explicit SoundPlayer(Mixer& mixer) : mixer_(mixer) {}
  void Reset();

  void PlayFlat(int sampleId, int loop, int delay);
  void PlayByKind(uint32_t start, int sampleId, int secondId, int loop);
  void PlayPositional(int sampleId, int loop, int delay, int distance);
  // Kind-6 samples only: schedules the voice and moves its start earlier by
  // up to half a block, so that a delayed sound never starts late.
  void ScheduleNear(uint32_t start, int sampleId, float gain, int priority, int loop);

  // Emitters are known by the address of their instance (never read) and
  // play from the copy of its data taken when the start was queued.
  void EmitterStart(const void* key, const EmitterInstance& data);
  void EmitterStop(const void* key);
  void UpdateEmitters();
  int EmitterCount() const;
  bool HasEmitter(const void* key) const;
  // The next start of an emitter's bed (0 when it has no slot).
  uint32_t BedStartOf(const void* key) const;

  void SetListener(float x, float y, float z);

  // The mixer's own generator as a fraction in [0, 1).
  float NextFraction();
  void SeedGenerator(uint32_t seed) { generator_ = seed; }

 private:
  struct Slot {
    const void* key = nullptr;
    EmitterInstance data;
    uint32_t bedStart = 0;
    uint32_t next[kMaxOneShots] = {};
  };
  struct Audibility {
    bool computed = false;
    int centre = kInaudible;
    int randomPoint = kInaudible;
  };
  void ComputeAudibility(const Slot& s, Audibility* a);

  Mixer& mixer_;
  std::array<Slot, kEmitterSlotCount> slots_;
  float listener_[3] = {0, 0, 0};
  uint32_t generator_ = 1;
};

// Suspending the emitters silences every kind (their times still move on);
// resuming lets them sound again. Main thread; read on the timer's thread.
void SuspendEmitters();
void ResumeEmitters();
bool EmittersSuspended();
bool EmitterKindEnabled(int kind);

}  // namespace core
