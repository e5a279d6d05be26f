// The two mission timers: the countdown, a small number that scripts start
// and extend and that runs down in the client frame of the machine that
// started it (at the end that machine asks for its own player's death), and
// the meter, which lives in two game variables so scripts, pick-ups, the
// overlay and the saved game treat it like any variable, and which runs down
// on the host and kills every player when it reaches 0. Main thread.
#pragma once

#include <cstdint>

namespace game {

// Seconds per unit of each timer.
inline constexpr float kCountdownInterval = 1.0f;
inline constexpr float kMeterInterval = 1.0f;
// The meter's game variables (plain integers, so they go into the saved
// game with the other persistent variables).
inline constexpr const char* kMeterActiveVariable = "meter_on";
inline constexpr const char* kMeterValueVariable = "meter_value";
// A start value must lie in 0..kMaxTimerValue; a refill sets the meter to it.
inline constexpr int32_t kMaxTimerValue = 255;
// A missing meter variable is logged at its first use, then once every
// this many uses while it stays missing (the overlay asks every frame).
inline constexpr int32_t kMeterMissingLogEvery = 1000;

// What the timers call when they run out; unset entries do nothing. The
// countdown asks the client's current zone to kill the own avatar (kind
// 49); the meter kills the avatar of every player slot (-1).
struct MissionTimerServices {
  void (*sendKillRequest)() = nullptr;
  void (*killPlayers)(int slot) = nullptr;
};
void SetMissionTimerServices(const MissionTimerServices& services);
const MissionTimerServices& GetMissionTimerServices();

// n outside 0..255 is logged and ignored. The time accumulator is kept, so
// the first interval may be shorter; a start of n runs out after n + 1
// intervals.
void StartCountdown(int32_t n);
void StopCountdown();
// Adds n (any sign, also while stopped) when the sum stays below 256; the
// sum is taken without overflow.
void AddToCountdown(int32_t n);
int32_t IsCountdownActive();
int32_t GetCountdownValue();
// Once per client frame.
void UpdateCountdown(float seconds);

// 1 when the active variable exists and is not 0.
int32_t IsMeterActive();
// The value variable, -1 when it cannot be had.
int32_t GetMeterValue();
// n outside 0..255 is logged and ignored; else active 1, value n. A start of
// 0 goes below 0 at its first interval and so never kills: scripts use it as
// an endless meter.
void StartMeter(int32_t n);
void StopMeter();
void RefillMeter();
// Once per world update on the host, after the zones.
void UpdateMeter(float seconds);

// Start-up: the kill requests and kills go to the client and the session,
// the script commands and the two frames call the timers.
void InstallMissionTimerServices();

// A new game: the countdown stopped and both accumulators cleared (the
// meter's variables go with the game variables).
void ResetMissionTimers();

}  // namespace game
