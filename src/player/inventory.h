// The avatar's inventory: the items it carries, the selected one and the two
// timed items.
// Stand-in until its subsystem is built: the least the avatar and its
// controller call, with an empty inventory.
#pragma once

#include <cstdint>

namespace core {
class Stream;
}

namespace player {

class Player;

class Inventory {
 public:
  void SetOwner(Player* owner) { owner_ = owner; }
  Player* Owner() const { return owner_; }

  void Update(float seconds, int32_t use);
  void SelectNext();
  void SelectPrevious();
  void FillAll();
  int32_t ItemLevel() const { return itemLevel_; }
  // The timed shield item that keeps ordinary damage off.
  bool IsShieldActive() const { return shieldActive_ != 0; }
  // For the avatar's own tests and for a shield the level grants.
  void SetShieldActive(bool on) { shieldActive_ = on ? 1 : 0; }
  void SetItemLevel(int32_t level) { itemLevel_ = level; }

  bool Load(core::Stream& stream);
  bool Save(core::Stream& stream);

  // What the avatar's records show and carry (the 20-byte record:
  // player_records.h).
  int32_t Selection() const { return 0; }
  int32_t GetSelectedValue() const { return 0; }
  int32_t Count(int32_t) const { return 0; }
  bool IsTimedItemActive() const { return false; }
  void PackNet(uint8_t record[20]) const;
  // The record has been judged (ValidateFullAvatar) before.
  void UnpackNet(const uint8_t record[20], Player* owner);

 private:
  Player* owner_ = nullptr;
  int32_t itemLevel_ = 0;
  int32_t shieldActive_ = 0;
};

}  // namespace player
