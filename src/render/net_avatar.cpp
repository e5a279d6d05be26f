// The own-avatar display: its records, its per-frame step and its model.
#include "render/net_avatar.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "core/class_registry.h"
#include "net/client.h"
#include "net/message_bytes.h"
#include "render/anim_player.h"
#include "render/palette.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "world/bsp_query.h"
#include "world/polygon.h"

namespace render {

using core::Vec3;

// Turns the newest 52-byte record about the local player into an animated model and the position
// and angles others read. GetBackState hands out the buffer not in use, MarkStateReceived flags
// it, FlipState makes it current, and UpdateReplica applies it to tint, visibility, place and
// frame. The getters decode the current record on demand, so they can change at the flip, before
// Position() does in UpdateReplica.
IMPLEMENT_PERSISTENT_CLASS(NetAvatar, world::PlacedObject, net::kNetAvatarClassId);

namespace {
int32_t gCycleCounter = 0;
constexpr float kPi = 3.14159265358979f;
}  // namespace

int32_t NetAvatar::CycleCounter() { return gCycleCounter; }

NetAvatar::NetAvatar() {
  uint8_t* r = records_[0];
  // Record 0 is current until the first flip, so with this bit GetEyePoint uses the 0.6 drop
  // before a state arrives.
  r[36] |= 1;
  r[16] &= 0x1F;
  r[24] &= static_cast<uint8_t>(~0x10);
  r[49] &= 0x7F;
  SetModel(kDefaultAvatarModel, kDefaultAvatarModel);
}

NetAvatar::~NetAvatar() { delete model_; }

world::Mesh* NetAvatar::GetMesh(int index) { return index == 0 ? model_ : nullptr; }

AnimPlayer* NetAvatar::Player() const {
  core::NamedNode* p = GetAnimPlayer();
  return p && core::ClassRegistry::IsKindOf(p, kAnimPlayerClassId) ? static_cast<AnimPlayer*>(p) : nullptr;
}

// Both lookups come before the delete, so a missing model or set keeps the present look. The clone
// belongs to this object and is freed by the destructor.
void NetAvatar::SetModel(const char* modelName, const char* setName) {
  SpriteObject* prototype = FindOrLoadSpritePrototype(modelName);
  SpriteSet* set = setName && setName[0] ? FindOrLoadSpriteSet(setName, 0) : nullptr;
  if (!prototype || !set) return;
  delete model_;
  auto player = std::make_unique<AnimPlayer>(false);
  AnimPlayer* p = player.get();
  SetAnimPlayer(std::move(player));
  model_ = SpriteObject::CloneFrom(*prototype);
  model_->SetOwner(this);
  p->SetSpriteSet(set);
  model_->SetPlayer(p);
}

void NetAvatar::FlipState() {
  if (fresh_) current_ = 1 - current_, fresh_ = 0;
}

Vec3 NetAvatar::GetPosition() const { return net::DecodePackedPosition(records_[current_]); }

Vec3 NetAvatar::GetEyePoint() const {
  Vec3 eye = Position();
  eye.z -= records_[current_][36] & 1 ? kLowStanceEyeDrop : kStandingEyeDrop;
  return eye;
}

float NetAvatar::GetYaw() const { return net::GetU16(records_[current_] + 20) * kAngleWordScale; }

float NetAvatar::GetPitch() const {
  // The word holds the pitch wrapped into one turn: above a half turn it is
  // a pitch downward.
  float pitch = net::GetU16(records_[current_] + 22) * kAngleWordScale;
  // A word of 60000 gives about 5.75 radians, which becomes about -0.53.
  if (pitch > kPi) pitch -= 2.0f * kPi;
  return pitch;
}

void NetAvatar::UpdateReplica(int32_t ms) {
  (void)ms;
  if (noStateYet_) return;
  const uint8_t* r = records_[current_];
  switch (r[16] >> 6) {
    case 2: StartSteadyTint(), Hide(); break;
    case 1: StartSteadyTint(), Show(); break;
    case 0: StopTint(), Show(); break;
    default: break;
  }
  const uint32_t word = net::GetU32(r + 24);
  const int32_t damage = static_cast<int32_t>((word >> 16) & 0x7FF);
  // A fall counts as a hit: from 100 to 75 flashes and raises the threat level by 25. Starting
  // from 0, the first record cannot flash.
  if (damage < lastDamage_) {
    AddDamageFlash(lastDamage_ - damage);
    net::AddThreatLevel(lastDamage_ - damage);
  }
  lastDamage_ = damage;
  if (r[36] & 2) StartPulseFlash();
  // The camera, the input sender and zone travel read the display's
  // position, so it follows the record even when no look could be loaded.
  SetPosition(net::DecodePackedPosition(r + 40));
  if (model_) {
    model_->world::MovableMesh::SetPosition(Position());
    // The ViewState's angle bytes: radians x 40.75.
    model_->SetAngles(r[47] / 40.75f, r[48] / 40.75f, 0.0f);
  }
  if (AnimPlayer* p = Player()) p->Select(r[49] & 0x7F, r[50] & 0x3F);
  look_ = (word >> 4) & 1;
  if (r[49] & 0x80) {
    // The counter restarts when the bit turns on and advances in the same step, so it reads 1, 2,
    // 3, 4, 0, 1 while the bit stays set.
    if (!cycleFlag_) gCycleCounter = 0;
    cycleFlag_ = 1;
    gCycleCounter = gCycleCounter >= 4 ? 0 : gCycleCounter + 1;
  } else {
    cycleFlag_ = 0;
  }
  const net::ClientServices& client = net::GetClientServices();
  // Comes last so that a zoomed camera hides the model whatever the display mode chose.
  if (client.cameraZoom && client.cameraZoom() > 0.0f) Hide();
}

void NetAvatar::UpdatePaletteCycle() {
  if (!Player()) return;
  const int sequence = records_[current_][49] & 0x7F;
  if (sequence != kSwimmingSequenceA && sequence != kSwimmingSequenceB) {
    StopPaletteCycle();
    return;
  }
  Vec3 below = Position();
  below.z -= kLowStanceEyeDrop;
  Vec3 hit;
  world::Polygon* polygon = nullptr;
  // While swimming, the cycle stops only if the trace 0.6 straight down meets a polygon with the
  // water bits; meeting nothing starts it.
  if (world::TraceWorldPolygons(Position(), below, &hit, &polygon, 1) && polygon &&
      (polygon->GetSurface().Flags() & 0x3E) == kWaterMaterialBits) {
    StopPaletteCycle();
  } else {
    StartPaletteCycle();
  }
}

NetAvatar* OwnAvatar() {
  net::Replica* r = net::GetOwnAvatar();
  return r && core::ClassRegistry::IsExactly(r, net::kNetAvatarClassId) ? static_cast<NetAvatar*>(r) : nullptr;
}

}  // namespace render
