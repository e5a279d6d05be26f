// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "player/weapon_set.h"

#include "player/player_records.h"

namespace player {

void WeaponSet::Select(int32_t) {}
void WeaponSet::SelectPrevious() {}
void WeaponSet::SelectNext() {}
void WeaponSet::ReleaseTriggerThisFrame() {}
void WeaponSet::SetHoldFlag(int32_t value) { holdFlag_ = value; }
int32_t WeaponSet::UpdateFire(float, int32_t) { return 0; }
void WeaponSet::ResetFireState() {}
void WeaponSet::FireQueuedShot() {}
void WeaponSet::SetGiveAll(int32_t on) { giveAll_ = on ? 1 : 0; }
int32_t WeaponSet::BuyUpgrade(int32_t, int32_t, int32_t) { return 2; }
bool WeaponSet::HandPoint(core::Vec3*) const { return false; }
// Nothing of the set is stored yet.
bool WeaponSet::Load(core::Stream&) { return true; }
bool WeaponSet::Save(core::Stream&) { return true; }

int32_t WeaponSet::GetLevel(int32_t) const { return -1; }
int32_t WeaponSet::GetAmmo(int32_t) const { return 0; }

void WeaponSet::Pack(uint8_t record[44]) const {
  WeaponSetRecord r;
  r.level.fill(-1);
  r.giveAll = giveAll_ != 0;
  PackWeaponSetRecord(r, record);
}

void WeaponSet::Unpack(const uint8_t record[44], Player* owner) {
  WeaponSetRecord r;
  UnpackWeaponSetRecord(record, &r);
  giveAll_ = r.giveAll ? 1 : 0;
  owner_ = owner;
}

}  // namespace player
