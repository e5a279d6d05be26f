// The countdown and the meter.
#include "game/mission_timers.h"

#include <cstdint>

#include "core/log.h"
#include "game/command_interpreter.h"
#include "game/game_variable.h"
#include "net/client.h"
#include "net/player_slot.h"
#include "world/world_update.h"

namespace game {

namespace {

using core::Channel;
using core::Level;
using core::Log;

// Both run-out paths test their pointer before the call, so a null entry just ends the timer
// quietly. SetMissionTimerServices replaces the whole table, so a caller that wants to change one
// entry has to start from a copy of the current one.
MissionTimerServices gServices;

// The accumulator holds the time since the last completed interval and moves only while active is
// set. The value can be negative while the countdown is stopped, because AddToCountdown also works
// then.
struct Countdown {
  int32_t active = 0;
  int32_t value = 0;
  float accumulator = 0.0f;
} gCountdown;

float gMeterAccumulator = 0.0f;

// How many uses in a row found a meter variable missing, per variable; a
// line is written at the first and then every kMeterMissingLogEvery-th.
int32_t gMissing[2] = {0, 0};

// The variable is looked up again at each use and no pointer is kept between calls. A successful
// lookup sets the run of misses back to 0, so the next miss is logged at once.
GameVariable* MeterVariable(int which, const char* use) {
  const char* name = which == 0 ? kMeterActiveVariable : kMeterValueVariable;
  GameVariable* v = GetGameVariable(name);
  if (v) {
    gMissing[which] = 0;
    return v;
  }
  // The test sees the count before this use and the message prints it after: lines appear at uses
  // 1, 1001, 2001 and so on.
  if (gMissing[which]++ % kMeterMissingLogEvery == 0) {
    Log(Channel::kGame, Level::kError, "meter: no variable %s to %s (use %d without it)", name, use, gMissing[which]);
  }
  return nullptr;
}

}  // namespace

void SetMissionTimerServices(const MissionTimerServices& services) { gServices = services; }
const MissionTimerServices& GetMissionTimerServices() { return gServices; }

// ---------------------------------------------------------------- countdown

void StartCountdown(int32_t n) {
  if (n < 0 || n > kMaxTimerValue) {
    Log(Channel::kGame, Level::kError, "countdown: start value %d outside 0..%d", n, kMaxTimerValue);
    return;
  }
  gCountdown.active = 1;
  gCountdown.value = n;
}

void StopCountdown() {
  gCountdown.active = 0;
  gCountdown.value = 0;
}

// A sum above the limit is dropped whole, not clamped: at 250, adding 5 gives 255, while adding 6
// changes nothing. Only the low end is clamped.
void AddToCountdown(int32_t n) {
  const int64_t sum = int64_t{gCountdown.value} + n;
  if (sum < kMaxTimerValue + 1) gCountdown.value = static_cast<int32_t>(sum < INT32_MIN ? INT32_MIN : sum);
}

int32_t IsCountdownActive() { return gCountdown.active; }
int32_t GetCountdownValue() { return gCountdown.value; }

void UpdateCountdown(float seconds) {
  if (!gCountdown.active) return;
  gCountdown.accumulator += seconds;
  if (gCountdown.accumulator < kCountdownInterval) return;
  // The surplus is thrown away, so one call takes off at most one unit: a frame of 2.5 seconds
  // lowers the value by 1.
  gCountdown.accumulator = 0.0f;
  gCountdown.value -= 1;
  // The countdown stops before the request goes out, so the request is sent once and the value
  // reads 0 by then. A start of 2 passes through 1 and 0 and ends here at -1.
  if (gCountdown.value < 0) {
    StopCountdown();
    Log(Channel::kGame, Level::kInfo, "countdown ran out");
    if (gServices.sendKillRequest) gServices.sendKillRequest();
  }
}

// -------------------------------------------------------------------- meter

int32_t IsMeterActive() {
  GameVariable* v = MeterVariable(0, "read");
  return v && v->GetValue() != 0 ? 1 : 0;
}

int32_t GetMeterValue() {
  GameVariable* v = MeterVariable(1, "read");
  return v ? v->GetValue() : -1;
}

void StartMeter(int32_t n) {
  if (n < 0 || n > kMaxTimerValue) {
    Log(Channel::kGame, Level::kError, "meter: start value %d outside 0..%d", n, kMaxTimerValue);
    return;
  }
  // The two lookups are independent: when one variable is missing, the other is still set.
  if (GameVariable* v = MeterVariable(0, "start")) v->SetValue(1);
  if (GameVariable* v = MeterVariable(1, "start")) v->SetValue(n);
}

void StopMeter() {
  // Without its active variable there is no meter to stop.
  GameVariable* active = GetGameVariable(kMeterActiveVariable);
  // The direct lookup bypasses MeterVariable, so stopping a meter that does not exist neither logs
  // nor counts as a miss.
  if (!active) return;
  active->SetValue(0);
  if (GameVariable* v = MeterVariable(1, "stop")) v->SetValue(0);
}

// The active variable is left alone, so refilling a stopped meter does not start it.
void RefillMeter() {
  if (GameVariable* v = MeterVariable(1, "refill")) v->SetValue(kMaxTimerValue);
}

void UpdateMeter(float seconds) {
  if (!IsMeterActive()) return;
  gMeterAccumulator += seconds;
  if (gMeterAccumulator < kMeterInterval) return;
  gMeterAccumulator = 0.0f;
  GameVariable* value = MeterVariable(1, "count down");
  if (!value) return;
  // A meter started at 0 goes below 0 here and runs on: only exactly 0 kills.
  const int32_t v = value->GetValue();
  // INT32_MIN is held where it is, since subtracting 1 from it would overflow a signed integer.
  value->SetValue(v == INT32_MIN ? v : v - 1);
  if (GetMeterValue() == 0) {
    StopMeter();
    Log(Channel::kGame, Level::kInfo, "meter ran out: every player is killed");
    if (gServices.killPlayers) gServices.killPlayers(-1);
  }
}

// The command, client and world tables are each read, changed and written back, which keeps the
// entries that other modules have installed.
void InstallMissionTimerServices() {
  gServices.sendKillRequest = &net::SendKillRequest;
  gServices.killPlayers = &net::KillPlayers;
  CommandServices c = GetCommandServices();
  c.startMeter = &StartMeter;
  c.refillMeter = &RefillMeter;
  c.stopMeter = &StopMeter;
  c.startCountdown = &StartCountdown;
  c.addToCountdown = &AddToCountdown;
  SetCommandServices(c);
  net::ClientServices client = net::GetClientServices();
  client.updateCountdown = &UpdateCountdown;
  net::SetClientServices(client);
  world::WorldUpdateServices w = world::GetWorldUpdateServices();
  w.updateMeter = &UpdateMeter;
  world::SetWorldUpdateServices(w);
}

void ResetMissionTimers() {
  StopCountdown();
  gCountdown.accumulator = 0.0f;
  gMeterAccumulator = 0.0f;
  gMissing[0] = gMissing[1] = 0;
}

}  // namespace game
