// The avatar's network records, filled from the avatar through the record
// packers (their layouts: player_records.h): the own-avatar, status and view
// records it packs every frame, the full-avatar record of a zone entry, the
// client's input and the player-table entry. The avatar describes itself to
// no client yet.
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "core/overlay.h"
#include "net/message_bytes.h"
#include "net/object_records.h"
#include "net/player_slot.h"
#include "player/player.h"
#include "player/player_host.h"
#include "player/player_records.h"
#include "render/anim_player.h"
#include "world/named_ref.h"

namespace player {

static_assert(kOwnRecordLength == kOwnRecordBytes && kStatusRecordLength == kStatusRecordBytes &&
              kViewRecordLength == kViewRecordBytes && kFullAvatarRecordBytes == kFullAvatarBytes &&
              kTextMessageBytes == kTextRecordBytes && kMaxShownText == kTextMaxChars);

namespace {

// The weapon set's part of the full-avatar record.
constexpr int kWeaponPartOffset = 4;

}  // namespace

void Player::PackNetState() {
  const MovementData& d = movement_->Data();
  render::AnimPlayer* anim = Anim();
  AvatarViewFields v;
  v.position = Position();
  v.yaw = YawAngle();
  v.pitchFirst = PitchAngle();
  v.pitchSecond = PitchAngle();
  v.sequence = CurrentSequence();
  v.frame = anim ? anim->GetFrame() : 0;
  uint8_t view[net::kViewStateBytes] = {};
  PackAvatarViewState(v, view);
  PackViewRecord(static_cast<uint32_t>(netId_), view, viewRecord_.data());

  OwnRecordFields o;
  o.muzzlePoint = d.aimOrigin;
  o.aimHitPoint = d.aimHitPoint;
  o.areaBit = areaBit_;
  o.swimming = movement_->IsSwimming();
  o.deathState = deathState_;
  o.yaw = d.yaw;
  o.pitch = d.pitch;
  o.displayedWeapon = weapons_.GetDisplayedWeapon();
  o.selection = 0;
  o.selectedValue = 0;
  o.health = health_;
  o.healthCap = healthCap_;
  o.displayedAmmo = weapons_.GetDisplayedAmmo();
  o.chargeDisplay = weapons_.GetChargeDisplay();
  o.stance = d.halfHeight == kCrouchedHalfHeight;
  o.fired = (ownRecord_[kOwnFlagsOffset] & kOwnFiredBit) != 0;
  o.respawnStored = respawnStored_ != 0;
  o.variableFlag = variableFlag_ != 0;
  std::memcpy(o.view.data(), view, sizeof view);
  PackOwnRecord(o, ownRecord_.data());

  StatusRecordFields s;
  for (int t = 0; t < kAmmoTypeCount; ++t) s.ammo[t] = weapons_.GetAmmo(t);
  for (int w = 0; w < kWeaponCount; ++w) s.weaponLevel[w] = weapons_.GetLevel(w);
  s.itemLevel = inventory_.ItemLevel();
  s.points = weapons_.GetPoints();
  s.flagsA = statusFlagsA_;
  s.flagsB = statusFlagsB_;
  PackStatusRecord(s, statusRecord_.data());
}

uint8_t* Player::GetDuePublicRecord() { return viewTimer_ < 0 ? viewRecord_.data() : nullptr; }

uint8_t* Player::GetDueOwnerRecord() {
  return viewTimer_ < 0 || net::PeerOfAddress(clientAddress_) == 0 ? ownRecord_.data() : nullptr;
}

uint8_t* Player::GetDueStatusRecord() { return statusTimer_ < 0 ? statusRecord_.data() : nullptr; }

void Player::FillPlayerEntry(net::PlayerSlot* entry) {
  if (!entry) return;
  const MovementData& d = movement_->Data();
  entry->controllerPoint = d.velocity;
  entry->spriteSet = 0;
  entry->controllerValue = d.crouched;
  entry->controllerFlag = movement_->IsOnGround() ? 1 : 0;
  entry->SetCurrentNode(static_cast<const world::NamedRef*>(d.regionObject));
}

void Player::WriteFullState(uint8_t* m) const {
  FullAvatarRecord r;
  movement_->WriteState(&r.controller);
  r.input = movement_->Data().input;
  r.clientAddress = clientAddress_;
  r.slot = playerSlot_;
  r.netId = static_cast<uint32_t>(netId_);
  r.areaBit = areaBit_;
  r.health = health_;
  r.healthCap = healthCap_;
  r.animState = static_cast<uint8_t>(animState_);
  r.groundAnim = static_cast<uint8_t>(groundAnim_);
  r.airAnim = static_cast<uint8_t>(airAnim_);
  r.swimAnim = static_cast<uint8_t>(swimAnim_);
  r.oneShot = oneShot_ != 0;
  r.groundVariant = groundVariant_ != 0;
  r.deathState = deathState_;
  r.carried = static_cast<uint8_t>(carriedValue_);
  r.flagsA = statusFlagsA_;
  r.flagsB = statusFlagsB_;
  inventory_.PackNet(&r.inventory);
  if (render::AnimPlayer* anim = Anim()) anim->WriteState(r.animPlayer.data());
  WriteFullAvatarRecord(r, m);
  weapons_.Pack(m + kWeaponPartOffset);
}

bool Player::ReadFullState(const uint8_t* m, int length) {
  FullAvatarRecord r;
  if (!ReadFullAvatarRecord(m, length, &r)) return false;
  FullAvatarLimits limits;
  // Every weapon at once only where the cheats are open.
  limits.mayGiveAll = core::DebugFlag();
  if (!ValidateFullAvatar(r, limits, "a client") || r.slot < 0 || r.slot >= net::kMaxPlayers) return false;
  // The area value is one bit of the zone's areas.
  if (r.areaBit == 0 || (r.areaBit & (r.areaBit - 1)) != 0) {
    core::Log(core::Channel::kPlayer, core::Level::kWarn, "full avatar record refused: area bits %08x", r.areaBit);
    return false;
  }
  if (!movement_->ReadState(r.controller)) {
    core::Log(core::Channel::kPlayer, core::Level::kWarn, "full avatar record refused: controller state");
    return false;
  }
  playerSlot_ = r.slot;
  clientAddress_ = r.clientAddress;
  netId_ = static_cast<int32_t>(r.netId);
  areaBit_ = r.areaBit;
  animState_ = r.animState;
  groundAnim_ = r.groundAnim;
  airAnim_ = r.airAnim;
  swimAnim_ = r.swimAnim;
  oneShot_ = r.oneShot ? 1 : 0;
  groundVariant_ = r.groundVariant ? 1 : 0;
  deathState_ = r.deathState;
  carriedValue_ = r.carried;
  health_ = r.health;
  healthCap_ = r.healthCap;
  if (render::AnimPlayer* anim = Anim()) anim->ReadState(r.animPlayer.data());
  weapons_.Unpack(m + kWeaponPartOffset, weaponOwner_.get());
  inventory_.UnpackNet(r.inventory, this);
  movement_->Input() = r.input;
  statusFlagsA_ = r.flagsA;
  statusFlagsB_ = r.flagsB;
  const MovementData& d = movement_->Data();
  ResizeBox(d.centre, 2 * d.halfHeight);
  portalStart_ = d.centre;
  return true;
}

void Player::ApplyRemoteInput(const uint8_t* r, int length) {
  // The record from byte 8 of the input message; the reader takes the whole
  // message, so the header's place is rebuilt in front of it.
  if (!r || length < kInputRecordBytes - 8) return;
  uint8_t message[kInputRecordBytes] = {};
  std::memcpy(message + 8, r, kInputRecordBytes - 8);
  RemoteInput in;
  if (!ReadInputRecord(message, kInputRecordBytes, &in)) return;
  movement_->Input() = in.input;
  MovementData& d = movement_->MutableData();
  d.zoom = in.zoom;
  DirectionFromAngles(in.yaw, in.pitch, &d.aimDirection);
  DirectionFromAngles(in.yaw, 0.0f, &d.flatAimDirection);
}

core::PersistentObject* Player::BuildNetState(void*) { return nullptr; }

int32_t Player::BuyUpgrade(int32_t weapon, int32_t level, int32_t price) {
  return weapons_.BuyUpgrade(weapon, level, price);
}

}  // namespace player
