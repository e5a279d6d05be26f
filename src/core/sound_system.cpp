// The sound system: start and stop, the sound thread, the command queues,
// the heard list of each client frame and the forwarding of positional
// sounds to the clients.
#include "core/sound_system.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/app_state.h"
#include "core/log.h"
#include "core/music.h"
#include "core/sound_bank.h"
#include "core/sound_mixer.h"
#include "core/trace.h"
#include "platform/audio_output.h"
#include "platform/event.h"
#include "platform/thread.h"

namespace core {

namespace {

constexpr int kMsgKindPositionalSound = 11;
constexpr int32_t kStampLimit = 2000000000;
constexpr int32_t kResetDistance = 1000;

struct EmitterCommand {
  const void* key = nullptr;
  EmitterInstance data;
  int32_t start = 0;
};

// Writes straight into the queues: the event mapping runs while
// EndSoundFrame holds the mixer lock.
class QueueSink final : public SoundCommandSink {
 public:
  void QueueStop(int sampleId) override;
  void QueuePlay(int sampleId, int distance, int loop, int delay) override;
};

struct SoundState {
  std::atomic<int> running{0};
  std::atomic<int> mixerActive{0};
  int32_t periodBase = 0;
  bool threadMade = false;
  bool useThread = true;
  platform::Thread thread;
  platform::ManualResetEvent stop;
  platform::AudioOutput* output = nullptr;

  // The mixer lock guards the queues and the pending music words' copy.
  std::mutex lock;
  bool lockHeld = false;  // main thread only
  EmitterCommand emitterQueue[kEmitterQueueSize];
  int emitterCount = 0;
  // Stops that found the queue full. An emitter's owner may free its record
  // right after asking for the stop, so a stop is never dropped: these run
  // after the queue at the next tick.
  std::vector<const EmitterInstance*> overflowStops;
  int32_t stopQueue[kStopQueueSize] = {};
  int stopCount = 0;
  PlayCommand playQueue[kPlayQueueSize] = {};
  int playCount = 0;

  // Written by the main thread, copied under the lock by the tick.
  std::atomic<int32_t> pendingMusicMode{0};
  std::atomic<int32_t> pendingMusicPiece{0};
  std::atomic<int32_t> musicSwitch{0};
  MusicSequencer music;

  // The listener as the main thread last saw the local player; its own lock,
  // since the timer's thread reads it.
  std::mutex listenerLock;
  float listener[3] = {0, 0, 0};

  // Heard list; main thread only.
  int32_t stamp = 0;
  int32_t heardDistance[kHeardEvents] = {};
  int32_t heardStamp[kHeardEvents];
  int32_t heardIds[kHeardEvents] = {};
  int heardCount = 0;

  SoundServices services;
  SampleCache::AllocFn cacheAlloc = &ArenaAlloc;
  SampleCache::FreeFn cacheFree = &ArenaFree;
  SoundBank bank;
  Mixer mixer;
  SoundPlayer player{mixer};
  QueueSink sink;
  SoundState() {
    std::fill(std::begin(heardStamp), std::end(heardStamp), -1);
    // The music's fractions come from the mixer's generator and its counts
    // from its own; all of it runs on the timer's thread.
    MusicSequencer::Hooks hooks;
    hooks.fraction = [this] { return player.NextFraction(); };
    hooks.sampleLength = [this](int id) { return bank.SampleLength(id); };
    hooks.playByKind = [this](uint32_t start, int id, int second, int loop) {
      player.PlayByKind(start, id, second, loop);
    };
    music.SetHooks(std::move(hooks));
  }
};

SoundState& S() {
  static SoundState* s = new SoundState();
  return *s;
}

// Sounds sent to the clients: all but the looped starts and stops, whose
// objects sound again on each client from their own state.
bool NetworkFlag(int id) {
  static const auto table = [] {
    std::array<bool, kNetworkedSounds> t;
    t.fill(true);
    const int local[] = {46, 47, 48, 49, 50, 51, 102, 103, 104, 111, 112, 113, 114, 115, 116, 117, 118, 119,
                         151, 152, 153, 155, 156, 157, 166, 167, 168, 170, 171, 172, 173, 174, 175, 183,
                         184, 185, 211, 212, 213, 250, 251, 252, 260, 261, 262, 265, 266, 267};
    for (int id : local) t[id] = false;
    return t;
  }();
  return id >= 0 && id < kNetworkedSounds && table[id];
}

void QueueSink::QueueStop(int sampleId) {
  SoundState& s = S();
  if (s.stopCount < kStopQueueSize) s.stopQueue[s.stopCount++] = sampleId;
}

void QueueSink::QueuePlay(int sampleId, int distance, int loop, int delay) {
  SoundState& s = S();
  if (s.playCount < kPlayQueueSize) s.playQueue[s.playCount++] = {sampleId, distance, loop, delay};
}

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

int WholeUnits(float d) {
  if (!(d >= 0.0f)) return 0;
  if (d >= 2147483520.0f) return INT32_MAX;
  return static_cast<int>(d);
}

void Hear(int id, int d) {
  SoundState& s = S();
  if (id < 0 || id >= kHeardEvents) return;
  if (s.heardStamp[id] == s.stamp) {
    s.heardDistance[id] = std::min(s.heardDistance[id], d);
    return;
  }
  s.heardDistance[id] = d;
  s.heardStamp[id] = s.stamp;
  if (s.heardCount < kHeardEvents) s.heardIds[s.heardCount++] = id;
}

// Each text ends its line: the error's second line follows it.
void LogBankResult(int result) {
  const char* text = nullptr;
  switch (result) {
    case kBankSecondInstance: text = "sound: a second sound bank was refused\n"; break;
    case kBankCannotOpen: text = "sound: the sound bank cannot be opened\n"; break;
    case kBankBadMagic: text = "sound: the sound bank is not a sound bank\n"; break;
    case kBankBadTable: text = "sound: the sound bank's table is damaged\n"; break;
    case kBankNoOutput: text = "sound: the sound output cannot be opened\n"; break;
    case kBankNoCache: text = "sound: no memory for the sample cache\n"; break;
    default: break;  // a short read of the table is not logged
  }
  if (text) LogError(text);
}

// The single sound system's start and end of its mixer and bank.
struct SoundSystem {
  static int Init(int32_t base, int32_t megabytes, const char* path);
  static void Shutdown();
};

int SoundSystem::Init(int32_t base, int32_t megabytes, const char* path) {
  SoundState& s = S();
  if (s.mixerActive.load()) return kSoundSecondInstance;
  // A base of 0 or less would give empty blocks and a timer of no period.
  if (base > kMaxPeriodBase || base <= 0) {
    Log(Channel::kCore, Level::kError, "sound: period base %d is out of range", base);
    return kSoundBadPeriodBase;
  }
  s.music.Init();
  s.pendingMusicMode.store(0);
  s.pendingMusicPiece.store(0);
  s.mixer.Attach(&s.bank, 2 * base);
  int result = s.bank.Open(path, megabytes, s.mixer.ClockWord(), s.cacheAlloc, s.cacheFree);
  if (result == kBankOpened) {
    s.output = &platform::GetAudioOutput();
    if (!s.output->Open(4 * base)) {
      Log(Channel::kCore, Level::kError, "sound: %s", s.output->LastError().c_str());
      s.bank.Close();
      result = kBankNoOutput;
    }
  }
  if (result != kBankOpened) {
    LogBankResult(result);
    s.mixer.Attach(nullptr, 2 * base);
    return result;
  }
  s.mixer.Attach(&s.bank, 2 * base);
  s.player.Reset();
  s.mixerActive.store(1);
  return kBankOpened;
}

void SoundSystem::Shutdown() {
  SoundState& s = S();
  s.mixerActive.store(0);
  s.bank.Close();
  if (s.output) s.output->Close();
  s.output = nullptr;
  s.mixer.Attach(nullptr, s.mixer.BlockUnits());
}

void SoundThreadMain() {
  SoundState& s = S();
  TraceSetThreadName("sound");
  // The timer fires about three times per block.
  const uint32_t delayMs = static_cast<uint32_t>(std::max(s.periodBase / 65, 1));
  while (!s.stop.WaitFor(delayMs)) SoundTimerTick();
}

void MixTick() {
  SoundState& s = S();
  if (!s.mixerActive.load()) return;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    s.music.BeginTick(s.mixer.Now(), s.mixer.BlockUnits());
    for (int i = 0; i < s.emitterCount; ++i) {
      const EmitterCommand& c = s.emitterQueue[i];
      if (c.start) {
        s.player.EmitterStart(c.key, c.data);
      } else {
        s.player.EmitterStop(c.key);
      }
    }
    for (const EmitterInstance* key : s.overflowStops) s.player.EmitterStop(key);
    s.overflowStops.clear();
    // Newest first: of two plays that compete for a channel, the later wins.
    for (int i = s.stopCount - 1; i >= 0; --i) s.mixer.StopSample(s.stopQueue[i]);
    for (int i = s.playCount - 1; i >= 0; --i) {
      const PlayCommand& p = s.playQueue[i];
      if (p.distance == kFlatDistance) {
        s.player.PlayFlat(p.id, p.loop, p.delay);
      } else {
        s.player.PlayPositional(p.id, p.loop, p.delay, p.distance);
      }
    }
    s.emitterCount = s.stopCount = s.playCount = 0;
  }
  s.player.UpdateEmitters();
  s.mixer.MixStep(*s.output);
  s.music.Step(s.mixer.Now(), s.mixer.BlockUnits());
}

void QueueEmitter(const EmitterInstance* instance, int start) {
  SoundState& s = S();
  if (!s.running.load() || !instance) return;
  std::unique_lock<std::mutex> hold(s.lock, std::defer_lock);
  if (!s.lockHeld) hold.lock();
  if (s.emitterCount < kEmitterQueueSize) {
    s.emitterQueue[s.emitterCount++] = {instance, *instance, start};
    return;
  }
  // A full queue drops the command, except that a stop takes the place of
  // a start of the same emitter that has not run yet: the pair then leaves
  // the emitter stopped, as it would have.
  if (!start) {
    for (int i = s.emitterCount - 1; i >= 0; --i) {
      if (s.emitterQueue[i].key == instance && s.emitterQueue[i].start) {
        s.emitterQueue[i].start = 0;
        return;
      }
    }
    s.overflowStops.push_back(instance);
    return;
  }
  Log(Channel::kCore, Level::kWarn, "sound: emitter queue full, start dropped");
}

}  // namespace

void SetSoundServices(SoundServices services) { S().services = std::move(services); }

int StartSound(int32_t periodBase, int32_t cacheMegabytes, const char* bankPath, const char*) {
  SoundState& s = S();
  s.periodBase = periodBase;
  if (s.threadMade) return 1;
  s.stop.Reset();
  if (SoundSystem::Init(periodBase, cacheMegabytes, bankPath) != 0) {
    s.running.store(0);
    return 0;
  }
  s.threadMade = true;
  if (s.useThread && !s.thread.Start(SoundThreadMain)) {
    Log(Channel::kCore, Level::kError, "sound: the sound thread cannot be started");
    SoundSystem::Shutdown();
    s.running.store(0);
    return 0;
  }
  s.running.store(1);
  return 1;
}

void StopSound() {
  SoundState& s = S();
  if (!s.running.load()) return;
  s.running.store(0);
  // The thread is joined before the bank and the output go, so no tick can
  // run on what is freed.
  s.stop.Set();
  s.thread.RequestStop();
  s.thread.Join();
  SoundSystem::Shutdown();
}

bool IsSoundRunning() { return S().running.load() != 0; }

void StopAllSounds(int) {
  SoundState& s = S();
  if (!s.running.load()) return;
  s.pendingMusicPiece.store(-1);
  s.musicSwitch.store(0);
  s.music.SetMusicPiece(-1);
  s.music.SetMusicSwitch(0);
  s.music.ResetMusic();
}

void SetSoundMode(int mode) {
  SoundState& s = S();
  if (!s.running.load() || mode < 0 || mode > 2) return;
  s.pendingMusicMode.store(mode);
  s.music.SetMusicMode(mode);
}

void SuspendSoundEmitters() { SuspendEmitters(); }
void ResumeSoundEmitters() { ResumeEmitters(); }

void QueueLoopStart(const EmitterInstance* instance) { QueueEmitter(instance, 1); }
void QueueLoopStop(const EmitterInstance* instance) { QueueEmitter(instance, 0); }

void BeginSoundFrame() {
  SoundState& s = S();
  if (!s.running.load()) return;
  s.heardCount = 0;
  if (++s.stamp > kStampLimit) {
    for (int i = 0; i < kHeardEvents; ++i) {
      s.heardDistance[i] = kResetDistance;
      s.heardStamp[i] = -1;
    }
    s.stamp = 0;
  }
}

void EndSoundFrame() {
  SoundState& s = S();
  TraceEnter("EndSoundFrame");
  if (s.running.load()) {
    float p[3] = {0, 0, 0};
    if (s.services.localPlayerPosition) s.services.localPlayerPosition(p);
    {
      std::lock_guard<std::mutex> hold(s.listenerLock);
      std::copy(p, p + 3, s.listener);
    }
    std::lock_guard<std::mutex> hold(s.lock);
    s.lockHeld = true;
    for (int i = 0; i < s.heardCount; ++i) {
      const int id = s.heardIds[i];
      SoundEvent(s.sink, id, s.heardDistance[id], 0);
    }
    s.lockHeld = false;
  }
  TraceLeave();
}

int NoteSoundDistance(int id, const float position[3]) {
  SoundState& s = S();
  float camera[3] = {0, 0, 0};
  if (s.services.cameraPosition) s.services.cameraPosition(camera);
  const float dx = camera[0] - position[0], dy = camera[1] - position[1], dz = camera[2] - position[2];
  const int d = WholeUnits(std::sqrt(dx * dx + dy * dy + dz * dz));
  if (!s.running.load()) return 0;
  Hear(id, d);
  return d;
}

void NoteSoundLevel(int id, float distance) {
  if (!S().running.load()) return;
  // A finite distance as given; anything else counts as the nearest.
  int d = std::isfinite(distance) ? static_cast<int>(std::clamp(distance, -2147483520.0f, 2147483520.0f)) : 0;
  Hear(id, d);
}

void PlaySoundAt(int id, const float position[3]) { SendPositionalSound(id, position); }

bool IsNetworkedSound(int id) { return NetworkFlag(id); }

void SendPositionalSound(int id, const float position[3]) {
  SoundState& s = S();
  NoteSoundDistance(id, position);
  if (!NetworkFlag(id) || !s.services.playerSlotAddress || !s.services.sendUnreliable) return;
  // Slot 0 is the host's own player, who heard it above.
  for (int slot = 1; slot < kSoundPlayerSlots; ++slot) {
    uint16_t address = 0;
    if (!s.services.playerSlotAddress(slot, &address)) continue;
    uint8_t message[kPositionalSoundBytes];
    WritePositionalSoundMessage(message, address, id, position);
    s.services.sendUnreliable(message);
  }
}

void SetSoundEffectsVolume(int slider) { S().mixer.SetSoundEffectsVolume(slider); }
void SetMusicVolume(int slider) { S().mixer.SetMusicVolume(slider); }
int GetSoundEffectsVolume() { return S().mixer.GetSoundEffectsVolume(); }
int GetMusicVolume() { return S().mixer.GetMusicVolume(); }

void SoundTimerTick() {
  SoundState& s = S();
  if (!s.running.load()) return;
  MixTick();
  float p[3];
  {
    std::lock_guard<std::mutex> hold(s.listenerLock);
    std::copy(s.listener, s.listener + 3, p);
  }
  s.player.SetListener(p[0], p[1], p[2]);
}

int WritePositionalSoundMessage(uint8_t out[kPositionalSoundBytes], uint16_t address, int id,
                                const float position[3]) {
  PutU16(out, address);
  PutU16(out + 2, static_cast<uint16_t>(kPositionalSoundBytes | kMsgKindPositionalSound << 9 | 0x8000));
  PutU32(out + 4, static_cast<uint32_t>(id));
  for (int i = 0; i < 3; ++i) PutU32(out + 8 + 4 * i, std::bit_cast<uint32_t>(position[i]));
  return kPositionalSoundBytes;
}

bool ReadPositionalSoundMessage(const uint8_t* data, int length, int* id, float position[3]) {
  if (!data || length != kPositionalSoundBytes) return false;
  const uint16_t word1 = static_cast<uint16_t>(data[2] | data[3] << 8);
  if ((word1 & 0x1FF) != kPositionalSoundBytes || ((word1 >> 9) & 0x3F) != kMsgKindPositionalSound) return false;
  const int32_t sound = static_cast<int32_t>(GetU32(data + 4));
  if (sound < 0 || sound >= kNetworkedSounds) return false;
  float p[3];
  for (int i = 0; i < 3; ++i) {
    p[i] = std::bit_cast<float>(GetU32(data + 8 + 4 * i));
    if (!std::isfinite(p[i])) return false;
  }
  *id = sound;
  std::copy(p, p + 3, position);
  return true;
}

void HandlePositionalSoundMessage(const uint8_t* data, int length) {
  int id = 0;
  float p[3];
  if (!ReadPositionalSoundMessage(data, length, &id, p)) {
    Log(Channel::kCore, Level::kWarn, "sound: positional sound message of %d bytes refused", length);
    return;
  }
  NoteSoundDistance(id, p);
}

void SetSoundThreadEnabledForTests(bool enabled) { S().useThread = enabled; }

void SetSoundCacheMemoryForTests(void* (*alloc)(size_t), void (*free)(void*)) {
  S().cacheAlloc = alloc ? alloc : &ArenaAlloc;
  S().cacheFree = free ? free : &ArenaFree;
}

std::vector<PlayCommand> PendingPlaysForTests() {
  SoundState& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return std::vector<PlayCommand>(s.playQueue, s.playQueue + s.playCount);
}

std::vector<int32_t> PendingStopsForTests() {
  SoundState& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return std::vector<int32_t>(s.stopQueue, s.stopQueue + s.stopCount);
}

int PendingEmitterCommandsForTests() {
  SoundState& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.emitterCount + static_cast<int>(s.overflowStops.size());
}

int HeardCountForTests() { return S().heardCount; }
void SetSoundFrameStampForTests(int32_t stamp) { S().stamp = stamp; }
Mixer& SoundMixerForTests() { return S().mixer; }
SoundPlayer& SoundPlayerForTests() { return S().player; }
int PendingMusicModeForTests() { return S().pendingMusicMode.load(); }
int PendingMusicPieceForTests() { return S().pendingMusicPiece.load(); }

void ResetSoundSystemForTests() {
  SoundState& s = S();
  if (s.running.load()) {
    StopSound();
  } else if (s.mixerActive.load()) {
    SoundSystem::Shutdown();
  }
  s.threadMade = false;
  s.useThread = true;
  s.emitterCount = s.stopCount = s.playCount = 0;
  s.overflowStops.clear();
  s.stamp = 0;
  s.heardCount = 0;
  std::fill(std::begin(s.heardStamp), std::end(s.heardStamp), -1);
  s.services = SoundServices{};
  s.cacheAlloc = &ArenaAlloc;
  s.cacheFree = &ArenaFree;
  {
    std::lock_guard<std::mutex> hold(s.listenerLock);
    std::fill(s.listener, s.listener + 3, 0.0f);
  }
  ResumeEmitters();
}

}  // namespace core
