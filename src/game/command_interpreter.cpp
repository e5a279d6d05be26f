// The command word table and the commands' effects.
#include "game/command_interpreter.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "core/app_state.h"
#include "core/class_registry.h"
#include "core/log.h"
#include "game/game_variable.h"
#include "world/collidable_object.h"

namespace game {

// No word is a prefix of a later row's word, so the order only matters for
// texts that carry more than one word.
const CommandWord kCommandWords[kCommandRowCount] = {
    {"spawns_on", 0, 0},
    {"table ", 6, 6},
    {"index ", 6, 6},
    {"tellvar ", 8, 8},
    {"playunit ", 9, 9},
    {"meterstart ", 11, 11},
    {"meter_refill_n ", 15, 15},
    {"meter_stop_all ", 15, 15},
    {"countstart ", 11, 11},
    {"countdown_plus ", 15, 15},
    {"healthon", 8, 8},
    {"setspot", 7, 7},
    {"killspot", 8, 8},
    {"finishgame", 10, 10},
    {"conditional_item", 16, 16},
    {"collect_the_item", 16, 17},
};

// The word decides which key variable gates an item, but the whole argument, word included, stays
// the item's variable name: "redkey_3" needs key_red to be nonzero and then takes the variable
// "redkey_3".
const ConditionWord kConditionWords[4] = {
    {"redkey", "key_red"},
    {"grnkey", "key_green"},
    {"blukey", "key_blue"},
    {"yelkey", "key_yellow"},
};

namespace {

// Shared by the commands below. Entries start out null, so a command tests its entry before the
// call and does nothing when it is missing.
CommandServices services;

constexpr int kStyle = 1;

bool IsPlayer(core::PersistentObject* o) { return o && core::ClassRegistry::IsKindOf(o, world::kPlayerAvatarClassId); }
// The strict form of the test, used for the respawn-point rows. As in IsPlayer, a null object is
// no player.
bool IsExactlyPlayer(core::PersistentObject* o) {
  return o && core::ClassRegistry::IsExactly(o, world::kPlayerAvatarClassId);
}

void Show(core::PersistentObject* player, const char* text) {
  if (services.showMessage) services.showMessage(player, text, kStyle);
}

// The argument from character `at`, clamped to the end of the text.
const char* ArgumentOf(const char* text, int at) {
  // The clamp matters for the last row, which compares 16 characters but starts its argument at
  // 17: the bare word "collect_the_item" would otherwise point past its terminator. It gives an
  // empty argument instead.
  const size_t length = std::strlen(text);
  return text + (static_cast<size_t>(at) < length ? static_cast<size_t>(at) : length);
}

void TellValue(const char* name, core::PersistentObject* player) {
  GameVariable* variable = GetGameVariable(name);
  if (!variable) return;
  char line[160];
  const int32_t value = variable->GetValue();
  if (value > 0) {
    // The name is cut at 100 characters, so with the text and a number of up to ten digits the
    // line fits the 160 bytes. Zero and negative values both read as not set.
    std::snprintf(line, sizeof line, "%.100s is %d", name, static_cast<int>(value));
  } else {
    std::snprintf(line, sizeof line, "%.100s is not set", name);
  }
  Show(player, line);
}

// Takes the item when it is set; true always (the count is then reported).
void TakeItem(GameVariable* counter, GameVariable* item) {
  if (item->GetValue() == 0) return;
  // Setting the item to 0 is what keeps a repeated command from lowering the counter twice. The
  // subtraction is done unsigned so that the lowest int32 value cannot cause signed overflow.
  counter->SetValue(static_cast<int32_t>(static_cast<uint32_t>(counter->GetValue()) - 1u));
  item->SetValue(0);
}

void CountConditionalItem(const char* argument, core::PersistentObject* player) {
  GameVariable* counter = GetGameVariable(kConditionalItemCounter);
  if (!counter) return;
  for (const auto& c : kConditionWords) {
    // An argument that starts with none of the four words leaves the loop without a condition and
    // is counted freely.
    if (std::strncmp(argument, c.word, kConditionWordLength) != 0) continue;
    GameVariable* condition = GetGameVariable(c.variable);
    if (!condition || !core::ClassRegistry::IsKindOf(condition, kCounterConditionClassId)) {
      core::Log(core::Channel::kGame, core::Level::kError, "item condition %s is missing or of the wrong kind",
                c.variable);
      return;
    }
    // Without the key the item keeps its value and the counter is untouched, so the command can
    // succeed later.
    if (condition->GetValue() == 0) return;
    break;
  }
  GameVariable* item = GetGameVariable(argument);
  if (!item) return;
  TakeItem(counter, item);
  // Read after the taking, so an item that was already taken still gets the current count
  // reported.
  const int32_t left = counter->GetValue();
  if (left > 0) {
    char line[96];
    std::snprintf(line, sizeof line, "%d still to find", static_cast<int>(left));
    Show(player, line);
  } else {
    Show(player, "You found them all");
  }
}

void CountItem(const char* argument, core::PersistentObject* player) {
  GameVariable* counter = GetGameVariable(kItemCounter);
  if (!counter) return;
  GameVariable* item = GetGameVariable(argument);
  if (!item) return;
  TakeItem(counter, item);
  const int32_t left = counter->GetValue();
  if (left > 0) {
    char line[96];
    std::snprintf(line, sizeof line, "%d %s left to collect", static_cast<int>(left), left == 1 ? "piece" : "pieces");
    Show(player, line);
  } else {
    Show(player, "Every piece collected");
  }
}

}  // namespace

const CommandServices& GetCommandServices() { return services; }
// Replaces the whole table. A layer that adds one entry has to start from a copy of the current
// table, or it wipes the entries of the others.
void SetCommandServices(const CommandServices& s) { services = s; }
void ResetCommandServices() { services = CommandServices{}; }

void InstallCommandServices() { services.startClosingSequence = &core::StartClosingSequence; }

int32_t ParseCommandNumber(const char* text) {
  if (!text) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  // The negative side reaches one further, 2147483648 against 2147483647, so the lowest int32
  // value can be parsed.
  const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                 : std::numeric_limits<int32_t>::max();
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // Clamping after each digit keeps the next multiplication far inside int64, however many
    // digits follow. "-3000000000" is clamped at its tenth digit and gives -2147483648.
    if (value > limit) value = limit;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

void ExecuteCommand(const char* text, int32_t, core::PersistentObject* sender) {
  if (!text) return;
  int row = -1;
  for (int i = 0; i < kCommandRowCount && row < 0; ++i) {
    const CommandWord& w = kCommandWords[i];
    // A compare length of 0 demands the exact text. Otherwise trailing text is ignored, and a
    // blank inside the compared length is required: "index" alone does not match "index ".
    const bool match = w.compare == 0 ? std::strcmp(text, w.word) == 0
                                      : std::strncmp(text, w.word, static_cast<size_t>(w.compare)) == 0;
    if (match) row = i;
  }
  if (row < 0) return;
  const char* arg = ArgumentOf(text, kCommandWords[row].argumentAt);
  const CommandServices& s = services;
  // The case numbers are the row indexes of kCommandWords. Inserting or moving a row means
  // renumbering the cases here, and kStoreRespawnRow in the header as well.
  switch (row) {
    case 0:
      if (s.enableConditionalSpawns) s.enableConditionalSpawns();
      break;
    case 1:
      if (sender && core::ClassRegistry::IsExactly(sender, kSpawnTableActorClassId) && s.sendRunSpawnTable) {
        s.sendRunSpawnTable(sender, arg);
      }
      break;
    case 2:
      if (s.sendRunSpawnTableByIndex) s.sendRunSpawnTableByIndex(arg);
      break;
    case 3:
      if (IsPlayer(sender)) TellValue(arg, sender);
      break;
    case 4:
      if (s.spawnPlayerUnit) s.spawnPlayerUnit(arg);
      break;
    case 5:
      if (s.startMeter) s.startMeter(ParseCommandNumber(arg));
      break;
    case 6:
      if (s.refillMeter) s.refillMeter();
      break;
    case 7:
      if (s.stopMeter) s.stopMeter();
      break;
    case 8:
      if (s.startCountdown) s.startCountdown(ParseCommandNumber(arg));
      break;
    case 9:
      if (s.addToCountdown) s.addToCountdown(ParseCommandNumber(arg));
      break;
    case 10:
      if (s.enableHealthReadout) s.enableHealthReadout();
      break;
    case 11:
      if (IsExactlyPlayer(sender) && s.storeRespawnPoint) s.storeRespawnPoint(sender);
      break;
    case 12:
      if (IsExactlyPlayer(sender) && s.clearRespawnPoint) s.clearRespawnPoint(sender);
      break;
    case 13:
      if (s.startClosingSequence) s.startClosingSequence();
      break;
    case 14:
      if (IsPlayer(sender)) CountConditionalItem(arg, sender);
      break;
    default:
      // Row 15, the last one, since unknown texts have returned above.
      if (IsPlayer(sender)) CountItem(arg, sender);
      break;
  }
}

}  // namespace game
