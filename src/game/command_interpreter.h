// The text commands of level scripts: a fixed command word and its argument,
// tested word after word in a fixed order by a prefix of fixed length, the
// first match runs. Commands switch rules on, drive the countdown and the
// meter, spawn units, keep respawn points, count collected items and tell
// the causing player a variable's value. Main thread (host).
#pragma once

#include <cstdint>

namespace core {
class PersistentObject;
}

namespace game {

inline constexpr int kCommandRowCount = 16;
// The actor class whose commands may run a spawn table by name.
inline constexpr int kSpawnTableActorClassId = 85;

// One row of the word table: the word, how many leading characters are
// compared (0: the whole text) and where the argument starts.
struct CommandWord {
  const char* word;
  int compare;
  int argumentAt;
};
// In the order they are tested.
extern const CommandWord kCommandWords[kCommandRowCount];
// The row whose word keeps the sender's respawn point (the console runs it
// for the local player).
inline constexpr int kStoreRespawnRow = 11;

// The condition words of the conditional item count and the variables they
// name (class kCounterConditionClassId required).
inline constexpr int kConditionWordLength = 6;
struct ConditionWord {
  const char* word;
  const char* variable;
};
extern const ConditionWord kConditionWords[4];
// The counters of items still to find.
inline constexpr const char* kConditionalItemCounter = "items_left_a";
inline constexpr const char* kItemCounter = "items_left_b";

// What the commands call in the rest of the game; an entry left null does
// nothing. `player` is the sending avatar.
struct CommandServices {
  void (*enableConditionalSpawns)() = nullptr;
  void (*sendRunSpawnTable)(core::PersistentObject* sender, const char* tableName) = nullptr;
  void (*sendRunSpawnTableByIndex)(const char* argument) = nullptr;
  void (*spawnPlayerUnit)(const char* argument) = nullptr;
  void (*startMeter)(int32_t value) = nullptr;
  void (*refillMeter)() = nullptr;
  void (*stopMeter)() = nullptr;
  void (*startCountdown)(int32_t seconds) = nullptr;
  void (*addToCountdown)(int32_t seconds) = nullptr;
  void (*enableHealthReadout)() = nullptr;
  void (*storeRespawnPoint)(core::PersistentObject* player) = nullptr;
  void (*clearRespawnPoint)(core::PersistentObject* player) = nullptr;
  void (*startClosingSequence)() = nullptr;
  // A text shown to the player in a style (the text is never a format).
  void (*showMessage)(core::PersistentObject* player, const char* text, int32_t style) = nullptr;
};
const CommandServices& GetCommandServices();
void SetCommandServices(const CommandServices& services);
void ResetCommandServices();
// Start-up: the entries whose callees exist (the closing sequence); the
// others stay null until their layers install them.
void InstallCommandServices();

// A decimal integer: leading blanks, one sign, digits up to the first other
// character, saturating at the int32 range; 0 without digits.
int32_t ParseCommandNumber(const char* text);

// Runs one command; `value` is not used; `sender` may be null.
void ExecuteCommand(const char* text, int32_t value, core::PersistentObject* sender);

}  // namespace game
