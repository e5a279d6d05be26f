// The avatar's side of its network records: what it packs every frame (own,
// status and view records), its description, the player-table entry, the
// full-avatar record of a zone entry, the input of a remote player and the
// upgrade purchase. Layouts: player_records.h and net/object_records.h.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/overlay.h"
#include "net/message_bytes.h"
#include "net/player_slot.h"
#include "net/transport.h"
#include "player/player.h"
#include "player/player_host.h"
#include "render/anim_player.h"
#include "render/sprite_object.h"
#include "world/named_ref.h"

namespace player {

namespace {

using core::Channel;
using core::Level;
using core::Log;

// The weapon set's own part of the full-avatar record starts here.
constexpr int kWeaponPartOffset = 4;

// The one description record every avatar refills (kind 26).
uint8_t gDescription[net::kDescribeCompactSpriteBytes] = {};

}  // namespace

bool MayCheat(int32_t slot) { return core::DebugFlag() || (slot == 0 && IsGameStartedLocally()); }

void Player::PackNetState() {
  const MovementData& d = movement_->Data();
  render::AnimPlayer* anim = Anim();
  AvatarViewFields view;
  view.position = Position();
  view.yaw = YawAngle();
  view.pitchFirst = PitchAngle();
  view.pitchSecond = RollAngle();
  view.sequence = CurrentSequence();
  view.frame = anim ? anim->GetFrame() : 0;
  view.timedItemActive = false;  // the view record carries no flicker
  uint8_t publicView[net::kViewStateBytes];
  if (PackAvatarViewState(view, publicView)) PackViewRecord(static_cast<uint32_t>(netId_), publicView, viewRecord_.data());

  OwnRecordFields own;
  own.stance = d.halfHeight == kStanceHalfHeight;
  own.yaw = d.yaw;
  own.pitch = d.pitch;
  own.swimming = movement_->IsSwimming();
  own.deathState = deathState_;
  own.areaBit = areaBit_;
  own.muzzlePoint = d.aimOrigin;
  own.aimHitPoint = d.aimHitPoint;
  own.respawnStored = respawnStored_ != 0;
  own.variableFlag = variableFlag_ != 0;
  own.health = health_;
  own.healthCap = healthCap_;
  own.displayedWeapon = weapons_.GetDisplayedWeapon();
  own.displayedAmmo = weapons_.GetDisplayedAmmo();
  own.chargeDisplay = weapons_.GetChargeDisplay();
  own.selection = inventory_.Selection();
  own.selectedValue = inventory_.GetSelectedValue();
  // The fired bit is the weapon's: this pack keeps it as it is.
  own.fired = (ownRecord_[kOwnFlagsOffset] & kOwnFiredBit) != 0;
  view.timedItemActive = inventory_.IsTimedItemActive();
  uint8_t ownView[net::kViewStateBytes];
  if (PackAvatarViewState(view, ownView)) std::memcpy(own.view.data(), ownView, sizeof ownView);
  PackOwnRecord(own, ownRecord_.data());

  StatusRecordFields status;
  for (int t = 0; t < kAmmoTypeCount; ++t) status.ammo[static_cast<size_t>(t)] = weapons_.GetAmmo(t);
  for (int w = 0; w < kWeaponCount; ++w) status.weaponLevel[static_cast<size_t>(w)] = weapons_.GetLevel(w);
  for (int i = 0; i < kItemSlotCount; ++i) status.itemCount[static_cast<size_t>(i)] = inventory_.GetCount(i);
  status.itemLevel = inventory_.ItemLevel();
  status.points = weapons_.GetPoints();
  status.flagsA = statusFlagsA_;
  status.flagsB = statusFlagsB_;
  PackStatusRecord(status, statusRecord_.data());
}

uint8_t* Player::GetDuePublicRecord() { return viewTimer_ < 0 ? viewRecord_.data() : nullptr; }

uint8_t* Player::GetDueOwnerRecord() {
  // The host's own player gets its record every frame.
  return viewTimer_ < 0 || net::PeerOfAddress(clientAddress_) == 0 ? ownRecord_.data() : nullptr;
}

uint8_t* Player::GetDueStatusRecord() { return statusTimer_ < 0 ? statusRecord_.data() : nullptr; }

void Player::FillPlayerEntry(net::PlayerSlot* entry) {
  if (!entry) return;
  const MovementData& d = movement_->Data();
  entry->controllerPoint = d.velocity;
  entry->spriteSet = inventory_.IsTimedItemActive() ? 1 : 0;
  entry->controllerValue = d.crouched;
  entry->controllerFlag = movement_->IsOnGround() ? 1 : 0;
  entry->SetCurrentNode(static_cast<const world::NamedRef*>(d.regionObject));
}

uint8_t* Player::BuildNetRecord(uint16_t zoneAddress) {
  render::SpriteObject* prototype = render::FindOrLoadSpritePrototype(kPlayerSpriteSetName);
  if (!prototype) {
    Log(Channel::kPlayer, Level::kWarn, "avatar of slot %d: no sprite prototype %s, not described", playerSlot_,
        kPlayerSpriteSetName);
    return nullptr;
  }
  net::CompactSpriteDescription d;
  d.look.SetName(kPlayerSpriteSetName);
  d.look.heightScale = prototype->Size().z;
  d.look.widthScale = prototype->Size().y;
  d.look.texelScale = prototype->TexelScale();
  d.look.spriteFlags = static_cast<uint32_t>(prototype->ShapeType()) |
                       static_cast<uint32_t>(prototype->ElevationRowIndex()) << render::kSpriteRowShift;
  d.look.avatar = true;
  d.radarMark = 0;
  d.lifetime = net::kForeverLifetime;
  uint8_t view[net::kViewStateBytes];
  std::memcpy(view, viewRecord_.data() + 10, sizeof view);
  // The record takes the view state as the last pack left it.
  if (!net::BuildCompactSpriteDescription(d, static_cast<uint32_t>(netId_), zoneAddress, gDescription)) return nullptr;
  std::memcpy(gDescription + 32, view, sizeof view);
  return gDescription;
}

void Player::WriteFullState(uint8_t* m) const {
  FullAvatarRecord r;
  weapons_.Pack(m + kWeaponPartOffset);
  UnpackWeaponSetRecord(m + kWeaponPartOffset, &r.weapons);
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
  // The weapon set's own bytes stand as it packed them.
  weapons_.Pack(m + kWeaponPartOffset);
}

bool Player::ReadFullState(const uint8_t* m, int length) {
  FullAvatarRecord r;
  if (!ReadFullAvatarRecord(m, length, &r)) return false;
  char who[24];
  std::snprintf(who, sizeof who, "slot %d", playerSlot_);
  FullAvatarLimits limits;
  limits.animChoices = kDeathSequence + 1;
  // The slot is the connection's (the zone set it before): only a player
  // who may cheat keeps the give-all it had.
  limits.mayGiveAll = MayCheat(playerSlot_);
  if (!ValidateFullAvatar(&r, limits, who)) return false;
  if (r.slot < 0 || r.slot >= net::kMaxPlayers) {
    Log(Channel::kPlayer, Level::kWarn, "full avatar from %s refused: player slot %d", who, r.slot);
    return false;
  }
  if (r.areaBit == 0 || (r.areaBit & (r.areaBit - 1)) != 0) {
    Log(Channel::kPlayer, Level::kWarn, "full avatar from %s refused: area bit %#x", who, r.areaBit);
    return false;
  }
  ControllerStateRecord controllerBefore;
  movement_->WriteState(&controllerBefore);
  if (!movement_->ReadState(r.controller)) {
    Log(Channel::kPlayer, Level::kWarn, "full avatar from %s refused: its controller state", who);
    return false;
  }
  // The animation state must fit the avatar's set: a sequence, frame or view
  // past its tables would be read on every frame. A refusal puts the
  // controller's state back, so it changes nothing.
  render::AnimPlayer* anim = Anim();
  if (anim && anim->GetSpriteSet() && !anim->ReadState(r.animPlayer.data())) {
    Log(Channel::kPlayer, Level::kWarn, "full avatar from %s refused: its animation state does not fit the set",
        who);
    movement_->ReadState(controllerBefore);
    return false;
  }
  // The record's slot and client address are taken as written; the zone
  // puts the connection's in their place before the avatar plays.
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
  // The weapon set takes its part as judged above (a dropped give-all
  // stays dropped), not the bytes as they came.
  uint8_t weaponBytes[kWeaponSetRecordBytes];
  PackWeaponSetRecord(r.weapons, weaponBytes);
  weapons_.Unpack(weaponBytes, weaponOwner_.get());
  inventory_.UnpackNet(r.inventory, this);
  movement_->Input() = r.input;
  statusFlagsA_ = r.flagsA;
  statusFlagsB_ = r.flagsB;
  const MovementData& d = movement_->Data();
  ResizeBox(d.centre, 2 * d.halfHeight);
  portalStart_ = d.centre;
  return true;
}

void Player::ApplyRemoteInput(const uint8_t* body, int length) {
  RemoteInput in;
  if (!ReadInputBody(body, length, &in)) return;
  MovementData& d = movement_->MutableData();
  movement_->Input() = in.input;
  d.zoom = in.zoom;
  DirectionFromAngles(in.yaw, in.pitch, &d.aimDirection);
  DirectionFromAngles(in.yaw, 0.0f, &d.flatAimDirection);
}

int32_t Player::BuyUpgrade(int32_t weapon, int32_t level, int32_t price) {
  if (weapon < 0 || weapon > 6 || weapon == 3) {
    Log(Channel::kPlayer, Level::kWarn, "avatar of slot %d: weapon %d is not sold", playerSlot_, weapon);
    return 2;
  }
  return weapons_.BuyUpgrade(weapon, level, price);
}

core::PersistentObject* Player::BuildNetState(void*) { return nullptr; }

}  // namespace player
