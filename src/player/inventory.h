// The avatar's inventory: seven item slots with their counts, the selected
// slot, two timed items that run for 20 seconds once used (item 2, and the
// shield, item 3, which keeps unforced damage off), a heal item (4), an item
// used on the creature in front of the player (5), a counter that each newly
// found key lowers (6), the item level (slot 1's display value) and the key
// bits. Host only; main thread.
//
// Stored form (ints unless marked): selection, item-2 active, f32 item-2
// time, item-3 active, f32 item-3 time, 0, item level, counts of items 2, 3,
// 4, 5, (streams before version 89: one more int, ignored; before 68:
// another), count of item 6, u32 key bits. Load refuses a selection outside
// 0..6, an active flag other than 0 or 1, a time that is not finite or lies
// outside 0..20, a level outside 0..31, a count outside 0..its cap (item 6:
// 0..255) and key bits past key 9.
#pragma once

#include <array>
#include <cstdint>

#include "core/vec3.h"

namespace core {
class Stream;
}
namespace world {
class CollidableObject;
}

namespace player {

class Player;
struct InventoryRecord;

inline constexpr int kInventorySlots = 7;
inline constexpr float kTimedItemSeconds = 20.0f;
inline constexpr int32_t kTimedItemSound = 186;
inline constexpr int32_t kShieldSound = 268;
inline constexpr int32_t kHealAmount = 100;
inline constexpr int32_t kMaxItemLevel = 31;
inline constexpr int32_t kMaxKey = 9;
// Caps of items 1 to 5 (0 is none; 6 is the key counter of one byte).
inline constexpr std::array<int32_t, kInventorySlots> kItemCaps{0, 1, 99, 99, 10, 99, 255};
// Timed items tick their warning sound in their last seconds.
inline constexpr float kItemWarningSeconds = 5.0f;
inline constexpr float kItemTickScale = 1.0f;
inline constexpr float kItemDisplayScale = 1.0f;
// The cone of item 5: 10 degrees, scores up to 16000 squared.
inline constexpr float kItemConeDegrees = 10.0f;
inline constexpr float kItemConeRange = 16000.0f * 16000.0f;

// The fixed item names of the pickups. The event links hand a pickup to the
// inventory only when its text starts with 's', and pass the text on from
// that letter, so every name here starts with it.
inline constexpr const char* kItemLevelName = "supply_level";
inline constexpr const char* kKeyItemName = "supply_key";
inline constexpr const char* kItemNames[kInventorySlots] = {
    nullptr, nullptr, "supply_timer", "supply_shield", "supply_heal", "supply_tracker", nullptr};
inline constexpr const char* kRefusedItemName = "supply_none";
inline constexpr const char* kMeterRefillName = "supply_refill";

// What the inventory asks of the world; the defaults are the real services
// (tests install fakes). Item 5's search calls visit for every object in
// the cone; its ray answers true when the way is clear (no surface, no
// other object).
struct InventoryServices {
  void (*playSound)(int32_t id, const core::Vec3& at) = nullptr;
  void (*forEachInCone)(float halfAngle, const core::Vec3& apex, const core::Vec3& axis, float range,
                        void* context, int32_t (*visit)(void* context, world::CollidableObject* object)) = nullptr;
  bool (*clearRay)(Player* owner, const core::Vec3& from, const core::Vec3& to, world::CollidableObject* target) =
      nullptr;
  // Actor::AcquireTarget of the creature with the avatar; non-zero taken.
  int32_t (*acquireTarget)(world::CollidableObject* creature, Player* owner) = nullptr;
  bool (*isMeterActive)() = nullptr;
  void (*refillMeter)(int32_t amount) = nullptr;
  bool (*freezeTimedItems)() = nullptr;
};
const InventoryServices& GetInventoryServices();
void SetInventoryServices(const InventoryServices& services);
void ResetInventoryServices();

class Inventory {
 public:
  void SetOwner(Player* owner) { owner_ = owner; }
  Player* Owner() const { return owner_; }

  void Update(float seconds, int32_t use);
  void SelectNext();
  void SelectPrevious();
  // 0 taken, 2 refused.
  int32_t PickUp(Player* avatar, const char* name, int32_t amount);
  // Whether a pickup name is one of the inventory's.
  static bool IsItemName(const char* name);
  void FillAll();

  int32_t GetLevel() const { return itemLevel_; }
  int32_t ItemLevel() const { return itemLevel_; }
  int32_t GetCount(int slot) const;
  int32_t GetItemValue(int slot) const;
  int32_t GetSelectedValue() const { return GetItemValue(selection_); }
  int32_t Selection() const { return selection_; }
  uint32_t KeyBits() const { return keyBits_; }
  float TimeLeft(int slot) const { return slot == 2 ? item2Time_ : slot == 3 ? item3Time_ : 0.0f; }
  bool IsShieldActive() const { return item3Active_ != 0; }
  bool IsTimedItemActive() const { return item2Active_ != 0; }
  // For the avatar's own tests and for a shield the level grants.
  void SetShieldActive(bool on) { item3Active_ = on ? 1 : 0; }
  void SetItemLevel(int32_t level) { itemLevel_ = level < 0 ? 0 : level > kMaxItemLevel ? kMaxItemLevel : level; }
  void SetSelection(int32_t slot) { selection_ = slot >= 0 && slot < kInventorySlots ? slot : 0; }
  void SetCount(int slot, int32_t count);

  void PackNet(InventoryRecord* out) const;
  // The record as judged by the full-avatar checks.
  void UnpackNet(const InventoryRecord& in, Player* owner);
  bool Load(core::Stream& stream);
  bool Save(core::Stream& stream);

 private:
  void Sound(int32_t id);
  void Text(int32_t style, const char* text);
  void UseItem5();
  void Select(int direction);

  Player* owner_ = nullptr;
  int32_t selection_ = 0;
  std::array<int32_t, kInventorySlots> counts_{};
  float item2Time_ = 0;
  float item3Time_ = 0;
  int32_t itemLevel_ = 0;
  uint32_t keyBits_ = 0;
  int32_t item2Active_ = 0;
  int32_t item3Active_ = 0;
};

}  // namespace player
