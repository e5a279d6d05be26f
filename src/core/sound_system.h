// The sound system, the one entry to sound for the rest of the game. Game
// code on the main thread reports sounds as event ids with a world position
// or a distance; each client frame keeps the nearest occurrence of each event
// and at its end turns them into mixer commands. The host forwards
// positional sounds to its clients. A sound thread ticks about three times a
// block: each tick drains the command queues under the mixer lock, runs the
// emitters and one mixer step, and the mixer hands finished blocks to the
// sound output.
//
// Positional sound message (kind 11), 20 bytes, little-endian:
//   0   2  receiver: the client's avatar address
//   2   2  header word 1: length 20, kind 11, unreliable
//   4   4  sound id, int32 (0..270)
//   8   4  position x, float
//   12  4  position y, float
//   16  4  position z, float
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/sound_events.h"

namespace core {

class Mixer;

// What the sound system needs from layers above it, installed by the
// application at start-up; each is called on the main thread. Unset, the
// listener and the camera stand at the origin and nothing is sent.
struct SoundServices {
  std::function<void(float out[3])> cameraPosition;
  std::function<void(float out[3])> localPlayerPosition;
  // The avatar address of a player slot's client; false for an empty slot.
  std::function<bool(int slot, uint16_t* address)> playerSlotAddress;
  // Sends one game message unreliably; 1 when it went out.
  std::function<int(std::span<const uint8_t>)> sendUnreliable;
};
void SetSoundServices(SoundServices services);

inline constexpr int kMaxPeriodBase = 8000;
inline constexpr int kEmitterQueueSize = 50;
inline constexpr int kStopQueueSize = 10;
inline constexpr int kPlayQueueSize = 20;
inline constexpr int kHeardEvents = 300;
inline constexpr int kNetworkedSounds = 271;
inline constexpr int kPositionalSoundBytes = 20;
inline constexpr int kSoundPlayerSlots = 16;

// Start-up results of the sound system's own checks.
inline constexpr int kSoundSecondInstance = 1;
inline constexpr int kSoundBadPeriodBase = 2;

// Main thread. 1 running, 0 failed (the game then runs silent). Only the
// first bank path is used. The sound thread is made once in the program's
// life: a later call returns 1 and starts nothing.
int StartSound(int32_t periodBase, int32_t cacheMegabytes, const char* bankPath, const char* bankPath2);
// Stops the thread, then closes the bank and the output.
void StopSound();
bool IsSoundRunning();

void StopAllSounds(int zoneSoundNumber);
// Music modes 0, 1 and 2 are taken; others ignored.
void SetSoundMode(int mode);
void SuspendSoundEmitters();
void ResumeSoundEmitters();

// The emitter objects start and stop their sounds; the instance's data is
// copied when the start is queued, and its address only names it.
void QueueLoopStart(const EmitterInstance* instance);
void QueueLoopStop(const EmitterInstance* instance);

void BeginSoundFrame();
void EndSoundFrame();
// Records an event heard at a world position; returns the distance from the
// camera in whole units (0 while not running).
int NoteSoundDistance(int id, const float position[3]);
// Records an event heard at a given distance.
void NoteSoundLevel(int id, float distance);
// The call through which game code makes a sound.
void PlaySoundAt(int id, const float position[3]);
void SendPositionalSound(int id, const float position[3]);
bool IsNetworkedSound(int id);

// Volume sliders 0..100; any thread.
void SetSoundEffectsVolume(int slider);
void SetMusicVolume(int slider);
int GetSoundEffectsVolume();
int GetMusicVolume();

// One timer tick: the queued commands, the emitters, one mixer step, then
// the listener taken from what the main thread last gave.
void SoundTimerTick();

// The positional sound message. Write returns the length; Read refuses a
// wrong length or kind, an id outside 0..270 and positions that are not
// finite.
int WritePositionalSoundMessage(uint8_t out[kPositionalSoundBytes], uint16_t address, int id,
                                const float position[3]);
bool ReadPositionalSoundMessage(const uint8_t* data, int length, int* id, float position[3]);
// A client's answer to the message: the sound is heard where it was made.
void HandlePositionalSoundMessage(const uint8_t* data, int length);

// ---- For tests ----
struct PlayCommand {
  int32_t id, distance, loop, delay;
};
// Without the thread, StartSound leaves the ticks to the test.
void SetSoundThreadEnabledForTests(bool enabled);
// Where the sample cache takes its memory (the arena unless set).
void SetSoundCacheMemoryForTests(void* (*alloc)(size_t), void (*free)(void*));
std::vector<PlayCommand> PendingPlaysForTests();
std::vector<int32_t> PendingStopsForTests();
int PendingEmitterCommandsForTests();
int HeardCountForTests();
void SetSoundFrameStampForTests(int32_t stamp);
Mixer& SoundMixerForTests();
SoundPlayer& SoundPlayerForTests();
int PendingMusicModeForTests();
int PendingMusicPieceForTests();
// Stops everything and forgets that the thread was ever made.
void ResetSoundSystemForTests();

}  // namespace core
