// The avatar's network records: the own-avatar, status and view records it
// packs every frame, the full-avatar record of a zone entry, the client's
// input and the player-table entry.
// The avatar's own fields, written at the records' offsets; the weapon-set
// and inventory parts of the records are still written as 0 and not read,
// and the avatar describes itself to no client yet (the record packers of
// player_records.cpp are not wired in here).
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "net/message_bytes.h"
#include "net/player_slot.h"
#include "net/object_records.h"
#include "net/transport.h"
#include "player/player.h"
#include "render/anim_player.h"
#include "world/named_ref.h"

namespace player {

namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr float kAngleWordPerRadian = 10432.0f;
constexpr float kAngleBytePerRadian = 40.75f;
// The client sends the zoom as the camera's field of view times 4.25.
constexpr float kHostZoomScale = 1.0f / 4.25f;

float Wrapped(float a) {
  if (!std::isfinite(a)) return 0.0f;
  a = std::fmod(a, kTwoPi);
  if (a < 0.0f) a += kTwoPi;
  return a;
}

uint16_t AngleWord(float radians) {
  return static_cast<uint16_t>(static_cast<uint32_t>(Wrapped(radians) * kAngleWordPerRadian) & 0xFFFF);
}

uint8_t AngleByte(float radians) { return static_cast<uint8_t>(static_cast<int>(Wrapped(radians) * kAngleBytePerRadian) & 0xFF); }

// An angle word back to radians in -pi..pi.
float FromAngleWord(uint16_t word) {
  float a = static_cast<float>(word) / kAngleWordPerRadian;
  if (a > kTwoPi / 2) a -= kTwoPi;
  return a;
}

int AreaIndex(uint32_t bit) {
  int index = 0;
  while (bit > 1) {
    bit >>= 1;
    ++index;
  }
  return index;
}

}  // namespace

void Player::PackNetState() {
  const MovementData& d = movement_->Data();
  render::AnimPlayer* anim = Anim();
  const int32_t sequence = CurrentSequence();
  const int32_t frame = anim ? anim->GetFrame() : 0;
  uint8_t view[11] = {};
  net::PackPosition(Position(), view);
  view[7] = AngleByte(YawAngle());
  if (PitchAngle() == 0.0f) {
    view[8] = 0;
    view[10] |= 0x40;
  } else {
    view[8] = AngleByte(PitchAngle());
  }
  view[9] = static_cast<uint8_t>(sequence & 0x7F);
  view[10] |= static_cast<uint8_t>(frame & 0x3F);
  net::PutI32(viewRecord_.data() + 4, netId_);
  std::memcpy(viewRecord_.data() + 10, view, sizeof view);

  uint8_t* own = ownRecord_.data();
  net::PackPosition(d.aimOrigin, own + 4);
  net::PackPosition(d.aimHitPoint, own + 11);
  net::PutU32(own + 20, static_cast<uint32_t>(AreaIndex(areaBit_) & 31) | (movement_->IsSwimming() ? 0x20u : 0u) |
                            (static_cast<uint32_t>(deathState_ & 3) << 6));
  net::PutU16(own + 24, AngleWord(d.yaw));
  net::PutU16(own + 26, AngleWord(d.pitch));
  const uint32_t health = health_ < 0 ? 0u : static_cast<uint32_t>(health_) & 0x7FF;
  net::PutU32(own + 28, health << 16);
  net::PutU32(own + 32, static_cast<uint32_t>(healthCap_) & 0x7FF);
  own[36] = 0;
  const uint8_t fired = own[kOwnFlagsOffset] & kOwnFiredBit;
  own[kOwnFlagsOffset] = static_cast<uint8_t>((d.halfHeight == kCrouchedHalfHeight ? 1 : 0) | fired |
                                              (respawnStored_ ? 4 : 0) | (variableFlag_ ? 8 : 0));
  std::memcpy(own + 44, view, sizeof view);

  uint8_t* status = statusRecord_.data();
  net::PutU32(status + 20, statusFlagsA_);
  net::PutU32(status + 24, statusFlagsB_);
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
  ControllerStateRecord controller;
  movement_->WriteState(&controller);
  std::memcpy(m + 48, controller.bytes.data(), kControllerStateRecordBytes);
  movement_->Data().input.Pack(m + 304);
  net::PutU16(m + 332, clientAddress_);
  net::PutI32(m + 336, playerSlot_);
  net::PutI32(m + 340, netId_);
  net::PutU32(m + 344, areaBit_);
  net::PutI32(m + 348, health_);
  net::PutI32(m + 352, healthCap_);
  m[356] = static_cast<uint8_t>(animState_);
  m[357] = static_cast<uint8_t>(groundAnim_);
  m[358] = static_cast<uint8_t>(airAnim_);
  m[359] = static_cast<uint8_t>(swimAnim_);
  net::PutU32(m + 360, static_cast<uint32_t>((oneShot_ & 1) | ((groundVariant_ & 1) << 1) | ((deathState_ & 3) << 2)));
  m[364] = static_cast<uint8_t>(carriedValue_);
  net::PutU32(m + 368, statusFlagsA_);
  net::PutU32(m + 372, statusFlagsB_);
  if (render::AnimPlayer* anim = Anim()) anim->WriteState(m + 396);
}

bool Player::ReadFullState(const uint8_t* m, int length) {
  const auto refuse = [&](const char* what, int value) {
    core::Log(core::Channel::kPlayer, core::Level::kWarn, "full avatar record refused: %s %d", what, value);
    return false;
  };
  if (!m || length < kFullAvatarRecordBytes) return refuse("length", length);
  const int32_t slot = net::GetI32(m + 336);
  if (slot < 0 || slot >= net::kMaxPlayers) return refuse("player slot", slot);
  const uint32_t area = net::GetU32(m + 344);
  if (area == 0 || (area & (area - 1)) != 0) return refuse("area bit", static_cast<int>(area));
  if (m[356] > kAnimDead) return refuse("animation state", m[356]);
  for (int i = 357; i <= 359; ++i) {
    if (m[i] > kDeathSequence) return refuse("animation choice", m[i]);
  }
  const uint32_t bits = net::GetU32(m + 360);
  const int32_t death = static_cast<int32_t>((bits >> 2) & 3);
  if (death > kPlayerGibbed) return refuse("death state", death);
  ControllerStateRecord controller;
  std::memcpy(controller.bytes.data(), m + 48, kControllerStateRecordBytes);
  if (!movement_->ReadState(controller)) return refuse("controller state", 0);
  playerSlot_ = slot;
  clientAddress_ = net::GetU16(m + 332);
  netId_ = net::GetI32(m + 340);
  areaBit_ = area;
  animState_ = m[356];
  groundAnim_ = m[357];
  airAnim_ = m[358];
  swimAnim_ = m[359];
  oneShot_ = static_cast<int32_t>(bits & 1);
  groundVariant_ = static_cast<int32_t>((bits >> 1) & 1);
  deathState_ = death;
  carriedValue_ = m[364];
  health_ = net::GetI32(m + 348);
  healthCap_ = net::GetI32(m + 352);
  if (render::AnimPlayer* anim = Anim()) anim->ReadState(m + 396);
  movement_->Input() = core::PlayerInput::Unpack(m + 304);
  statusFlagsA_ = net::GetU32(m + 368);
  statusFlagsB_ = net::GetU32(m + 372);
  const MovementData& d = movement_->Data();
  ResizeBox(d.centre, 2 * d.halfHeight);
  portalStart_ = d.centre;
  return true;
}

void Player::ApplyRemoteInput(const uint8_t* r, int length) {
  // The record from byte 8 of the input message: the packed input, then the
  // view yaw and pitch words.
  if (!r || length < core::kPackedInputBytes + 4) return;
  core::PlayerInput& in = movement_->Input();
  in = core::PlayerInput::Unpack(r);
  MovementData& d = movement_->MutableData();
  d.zoom = static_cast<float>(r[5]) * kHostZoomScale;
  const float yaw = FromAngleWord(net::GetU16(r + 22));
  const float pitch = FromAngleWord(net::GetU16(r + 24));
  DirectionFromAngles(yaw, pitch, &d.aimDirection);
  DirectionFromAngles(yaw, 0.0f, &d.flatAimDirection);
}

core::PersistentObject* Player::BuildNetState(void*) { return nullptr; }

int32_t Player::BuyUpgrade(int32_t weapon, int32_t level, int32_t price) {
  return weapons_.BuyUpgrade(weapon, level, price);
}

}  // namespace player
