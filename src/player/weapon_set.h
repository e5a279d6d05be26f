// The avatar's weapon set: the weapons it owns, their ammunition and the
// firing state that the movement controller's keys drive.
// Stand-in until its subsystem is built: the least the avatar and its
// controller call, with no weapons, no ammunition and no shots.
#pragma once

#include <cstdint>

#include "core/vec3.h"

namespace core {
class Stream;
}

namespace player {

class Player;

class WeaponSet {
 public:
  void SetOwner(Player* owner) { owner_ = owner; }
  Player* Owner() const { return owner_; }

  // The weapon-select key codes.
  void Select(int32_t weapon);
  void SelectPrevious();
  void SelectNext();
  // The trigger counts as released this frame.
  void ReleaseTriggerThisFrame();
  void SetHoldFlag(int32_t value);
  // 0 nothing fired; 1 a shot that plays fire animation kind 0; 2 kind 1.
  int32_t UpdateFire(float seconds, int32_t fire);
  // Death and revival: no shot stays queued, the trigger is up.
  void ResetFireState();
  // The shot a fire sequence held back goes now.
  void FireQueuedShot();
  void SetGiveAll(int32_t on);
  int32_t GiveAll() const { return giveAll_; }
  // 0 bought, 2 refused.
  int32_t BuyUpgrade(int32_t weapon, int32_t level, int32_t price);
  // Where shots leave the hand; false when the set has no hand point.
  bool HandPoint(core::Vec3* point) const;

  bool Load(core::Stream& stream);
  bool Save(core::Stream& stream);

  // What the avatar's records show and carry (the 44-byte record:
  // player_records.h).
  float GetChargeDisplay() const { return 0.0f; }
  int32_t GetDisplayedWeapon() const { return 0; }
  int32_t GetDisplayedAmmo() const { return 0; }
  // -1 not owned, else 0..2.
  int32_t GetLevel(int32_t weapon) const;
  int32_t GetAmmo(int32_t type) const;
  int32_t GetPoints() const { return 0; }
  void Pack(uint8_t record[44]) const;
  // The record has been judged (ValidateFullAvatar) before.
  void Unpack(const uint8_t record[44], Player* owner);

 private:
  Player* owner_ = nullptr;
  int32_t giveAll_ = 0;
  int32_t holdFlag_ = 0;
};

}  // namespace player
