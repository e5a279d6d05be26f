// The program-wide state of the counted creatures and the escort: the live
// count of counted creatures (kept in a game variable), the escort's health
// readout shown in the overlay line, the arrival flag, and what the escort
// asks of the rest of the game (named parts, texts to every player, killing
// every player, text commands). Main thread.
#pragma once

#include <cstdint>

#include "game/class_ids.h"

namespace core {
class PersistentObject;
}

namespace game {

// Game variables of the mission.
inline constexpr const char* kLiveCountVariable = "counted_alive";
inline constexpr const char* kEscortAwakeVariable = "escort_awake";
inline constexpr const char* kEscortClearedVariable = "escort_cleared";
inline constexpr const char* kEscortGoVariable = "escort_go";
// The variable the player avatar's flag reads: 1 once the escort arrived.
inline constexpr const char* kEscortArrivalVariable = "plrflag";
// The part the escort opens when it wakes, and the one it opens on arrival.
inline constexpr const char* kEscortWakeZone = "works";
inline constexpr const char* kEscortWakePart = "escgate";
inline constexpr const char* kEscortArrivalZone = "arena";
inline constexpr const char* kEscortArrivalPart = "escdoor";
// The reinforcement paths called at the three points of the escort's path.
inline constexpr int32_t kReinforcementPoints[3] = {3, 35, 72};
inline constexpr const char* kReinforcementPaths[3] = {"reinf1", "reinf2", "reinf3"};
inline constexpr const char* kEscortAwakeText = "The convoy is moving out.";
inline constexpr const char* kEscortLostText = "The convoy is lost.";
// Run when the escort dies: the mission's meter stops.
inline constexpr const char* kEscortDeathCommand = "meter_stop_all ";
// The quarry of hunting counted creatures.
inline constexpr int kCountedQuarryClassId = kZoneSpawnerCreatureClassId;

// The live count: raised by every counted creature's constructor, lowered
// by its destructor (never below 0). The variable is written on every change
// and whenever the count is read, so a value a saved game brought back never
// stands: the creatures that exist are the count.
void ChangeLiveCount(int32_t delta);
int32_t LiveCount();

// The health readout of the overlay line.
void EnableHealthReadout();
int32_t IsHealthReadoutEnabled();
int32_t GetHealthReadout();
void SetHealthReadout(int32_t enabled, int32_t value);

// Set once an escort has opened the arrival part; a new game or a load
// clears it (an arrival of an earlier game must not keep the mission from
// ending).
int32_t EscortArrived();
void ResetEscortRunState();

// The counted creature that searched for a target last (compared, never
// dereferenced): the escort rouses every counted creature but that one.
const void* LastHuntSearcher();
void SetLastHuntSearcher(const void* creature);

// What the escort calls outside the game objects; the real engine answers
// by default, tests install their own (null entries restore the real ones).
struct EscortServices {
  // The part object of that name in the zone of that name, never loading
  // the zone; null when either is missing.
  core::PersistentObject* (*findPart)(const char* zone, const char* part) = nullptr;
  void (*textToAll)(const char* text) = nullptr;
  void (*killPlayers)() = nullptr;
  void (*runCommand)(const char* text) = nullptr;
};
const EscortServices& GetEscortServices();
void SetEscortServices(const EscortServices& services);
void ResetEscortServices();
// Start-up: the console command and the overlay line reach the readout.
void InstallEscortServices();

}  // namespace game
