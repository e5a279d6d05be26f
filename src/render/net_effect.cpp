// The sprite and beam replicas: descriptions, state records, per-frame steps.
#include "render/net_effect.h"

#include <cmath>
#include <cstring>

#include "core/class_registry.h"
#include "core/log.h"
#include "core/random.h"
#include "net/message_bytes.h"
#include "net/net_message.h"
#include "render/anim_player.h"
#include "render/effect_object.h"
#include "render/net_avatar.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "world/mesh.h"
#include "world/world_services.h"

namespace render {

using core::Channel;
using core::Level;
using core::Log;
using core::Vec3;
using net::DecodePackedPosition;
using net::GetF32;
using net::GetI32;

// Builds short-lived sprites and beams from network descriptions and moves them until they expire.
// ReadCreateRecord checks the length, makes the sprite or mesh, and seeds the back state buffer so
// that the first FlipState has something to show. UpdateReplica then reads the current buffer,
// poses the object and may drop trail effects behind it. Each kind asks net::RemoveReplica to end
// it once its age or its time since the last state passes a limit, and leaves the step at once.
IMPLEMENT_PERSISTENT_CLASS(NetEffect, world::PlacedObject, net::kNetEffectClassId);
IMPLEMENT_PERSISTENT_CLASS(NetEffectB, world::PlacedObject, net::kNetEffectBClassId);
IMPLEMENT_PERSISTENT_CLASS(NetEffectC, world::PlacedObject, net::kNetEffectCClassId);
IMPLEMENT_PERSISTENT_CLASS(NetReplica, world::PlacedObject, net::kNetReplicaClassId);
IMPLEMENT_PERSISTENT_CLASS(Beam, world::PlacedObject, net::kBeamClassId);

namespace {

// Beam constants: the lifetime unit of the description byte, the camera
// distance below which a beam is not drawn, the head triangle and the streak.
constexpr int32_t kBeamLifetimeUnitMs = 40;
constexpr float kBeamZeroTime = 0.0f;
// Compared with squared lengths, so it stands for a distance of 0.01.
constexpr float kBeamMinSquared = 1.0e-4f;
constexpr float kBeamHalfWidth = 0.5f;
constexpr float kBeamLength = 8.0f;
constexpr float kBeamStreakWidth = 0.5f;
constexpr float kBeamTexFactor = 0.5f;
constexpr int32_t kNetReplicaSilenceMs = 2000;

// The 8-byte field may be full with no terminator, so the ninth byte supplies one.
void Name8(const uint8_t* p, char out[9]) {
  std::memcpy(out, p, 8);
  out[8] = 0;
}
bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// Returns true for the refusal. The length passed as needed covers the fixed offsets read
// afterwards, so this test must come first.
bool TooShort(const char* what, int length, int needed) {
  if (length >= needed) return false;
  Log(Channel::kNet, Level::kWarn, "%s description of %d bytes refused (needs %d)", what, length, needed);
  return true;
}
// A range of zero or less gives 0 and avoids a modulo by zero.
int32_t RandomBelow(int32_t n) { return n > 0 ? core::RandomNext() % n : 0; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Moves *last toward `to` in steps of `spacing`, spawning at each step.
template <typename Spawn>
void WalkTrail(Vec3* last, const Vec3& to, float spacing, Spawn spawn) {
  // Written as a negated test so that NaN is refused too. With spacing 1 and a target 2.5 away, it
  // spawns at 1 and 2, and the remaining 0.5 carries over to the next call.
  if (!(spacing > 0.0f)) return;
  for (int i = 0; i < kMaxTrailSpawnsPerUpdate; ++i) {
    Vec3 d = Sub(to, *last);
    const float len = d.Length();
    if (!(len >= spacing)) return;
    last->AddScaled(d, spacing / len);
    spawn(*last);
  }
  // Too far behind to catch up: the trail resumes from here.
  *last = to;
}

}  // namespace

// ---------------------------------------------------------------- sprites

SpriteReplica::~SpriteReplica() { delete sprite_; }

world::Mesh* SpriteReplica::GetMesh(int index) { return index == 0 ? sprite_ : nullptr; }

AnimPlayer* SpriteReplica::Player() const {
  core::NamedNode* p = GetAnimPlayer();
  return p && core::ClassRegistry::IsKindOf(p, kAnimPlayerClassId) ? static_cast<AnimPlayer*>(p) : nullptr;
}

// Returns false with the old sprite and player untouched when the set is not found; the replica
// then goes on without a new sprite, which is why the update steps test sprite_. The sprite is
// owned here, while its player is handed to SetAnimPlayer.
bool SpriteReplica::AttachSprite(const char* setName, float height, float width, float texelScale, int32_t shape,
                                 int32_t row) {
  SpriteSet* set = setName[0] ? FindOrLoadSpriteSet(setName, 0) : nullptr;
  if (!set) return false;
  delete sprite_;
  sprite_ = nullptr;
  auto player = std::make_unique<AnimPlayer>(false);
  AnimPlayer* p = player.get();
  SetAnimPlayer(std::move(player));
  sprite_ = new SpriteObject(false);
  sprite_->SetOwner(this);
  sprite_->SetSize(Vec3(width, width, height));
  sprite_->SetShape(shape);
  sprite_->SetElevationRow(row);
  sprite_->SetTexelScale(texelScale);
  sprite_->ResetQuad();
  sprite_->SetPlayer(p);
  p->SetSpriteSet(set);
  return true;
}

// ---------------------------------------------------------------- NetEffect

bool NetEffect::ReadCreateRecord(const uint8_t* m, int length) {
  if (TooShort("effect", length, 52)) return false;
  replicaId_ = GetI32(m + 4);
  char name[9];
  Name8(m + 10, name);
  // Sizes are in sixteenths, so a byte of 24 gives 1.5. Byte 21 packs two values: 0x45 is shape 5
  // with elevation row 1.
  AttachSprite(name, m[18] / 16.0f, m[19] / 16.0f, m[20] / 255.0f, m[21] & 63, m[21] >> 6);
  lifetime_ = m[51] * 1000;
  Name8(m + 25, trailName_);
  start_ = DecodePackedPosition(m + 37);
  velocity_ = DecodePackedPosition(m + 44);
  SetPosition(start_);
  trailSpacing_ = m[34] / 16.0f;
  // A trail needs a spacing to step by: a spacing byte of 0 means no trail.
  if (trailName_[0] && trailSpacing_ > 0.0f) {
    trail_ = 1;
    trailSize_ = m[33] / 16.0f;
    trailPlay_ = m[35] + m[36] / 255.0f;
    lastTrail_ = start_;
    SpawnNamedEffectObject(trailPlay_, trailSize_, lastTrail_, nullptr, trailName_, 0);
  }
  // Zeroes the flight time held at byte 1 of the state, so the first step after the flip draws the
  // effect at its start.
  std::memset(state_[1 - current_], 0, 5);
  fresh_ = 1;
  stateReceived_ = 1;
  return true;
}

void NetEffect::FlipState() {
  if (fresh_) current_ = 1 - current_, fresh_ = 0;
}

void NetEffect::UpdateReplica(int32_t ms) {
  Show();
  age_ += ms;
  // A lifetime of 0 means no expiry by age.
  if (lifetime_ > 0 && age_ > lifetime_) {
    net::RemoveReplica(replicaId_);
    return;
  }
  // A received state supplies the flight time for one step; other steps, and a time that is not
  // finite, use the local age. The place is worked out from the start each time, so step errors do
  // not add up.
  float t = stateReceived_ ? GetF32(state_[current_] + 1) : static_cast<float>(age_) / 1000.0f;
  if (!std::isfinite(t)) t = static_cast<float>(age_) / 1000.0f;
  stateReceived_ = 0;
  Vec3 at = start_;
  at.AddScaled(velocity_, t);
  // Only the sprite moves; the replica's own position stays at the start.
  if (sprite_) sprite_->world::MovableMesh::SetPosition(at);
  if (trail_) {
    WalkTrail(&lastTrail_, at, trailSpacing_, [this](const Vec3& p) {
      SpawnNamedEffectObject(trailPlay_, trailSize_, p, nullptr, trailName_, 0);
    });
  }
}

// ---------------------------------------------------------------- NetEffectB

bool NetEffectB::ReadCreateRecord(const uint8_t* m, int length) {
  if (TooShort("effect B", length, 84)) return false;
  const float h = GetF32(m + 20), w = GetF32(m + 24), s = GetF32(m + 28);
  // Refused before anything is attached, so bad sizes cannot reach the sprite.
  if (!std::isfinite(h) || !std::isfinite(w) || !std::isfinite(s)) return false;
  replicaId_ = GetI32(m + 4);
  char name[9];
  Name8(m + 12, name);
  const int32_t flags = GetI32(m + 36);
  AttachSprite(name, h, w, s, flags & 31, (flags >> 5) & 3);
  std::memcpy(state_[1 - current_], m + 40, 44);
  sinceState_ = 0;
  fresh_ = 1;
  return true;
}

void NetEffectB::FlipState() {
  if (fresh_) current_ = 1 - current_, fresh_ = 0;
}

void NetEffectB::UpdateReplica(int32_t ms) {
  sinceState_ += ms;
  if (sinceState_ > 1000) {
    net::RemoveReplica(replicaId_);
    return;
  }
  const uint8_t* r = state_[current_];
  const Vec3 p(GetF32(r), GetF32(r + 4), GetF32(r + 8));
  const Vec3 f(GetF32(r + 12), GetF32(r + 16), GetF32(r + 20));
  const Vec3 u(GetF32(r + 24), GetF32(r + 28), GetF32(r + 32));
  // One vector that is not finite keeps the whole previous pose; the frame below is still
  // selected.
  if (sprite_ && Finite(p) && Finite(f) && Finite(u)) {
    sprite_->world::MovableMesh::SetPosition(p);
    sprite_->SetOrientation(f, &u);
  }
  if (AnimPlayer* player = Player()) {
    player->Select(r[36], r[37]);
    shade_ = GetI32(r + 40) & 1;
  }
}

// ---------------------------------------------------------------- view states

void ViewStateReplica::FlipState() {
  if (fresh_) current_ = 1 - current_, fresh_ = 0;
}

bool NetEffectC::ReadCreateRecord(const uint8_t* m, int length) {
  if (TooShort("effect C", length, 43)) return false;
  replicaId_ = GetI32(m + 4);
  char name[9];
  Name8(m + 10, name);
  const int32_t flags = GetI32(m + 21);
  AttachSprite(name, m[18] / 16.0f, m[19] / 16.0f, m[20] / 255.0f, flags & 63, (flags >> 6) & 3);
  radarMark_ = GetI32(m + 25);
  lifetime_ = m[31] * 1000;
  // The bytes count sixteenths of a second: 16 gives 1000 ms.
  shown_ = static_cast<int32_t>(m[29] * 62.5f);
  hidden_ = static_cast<int32_t>(m[30] * 62.5f);
  if (shown_ > 0) {
    // Starts at a random point of the blink. A phase of 0 or more is shown and a negative one
    // hidden: with 1000 shown and 500 hidden it falls between -500 and 999.
    phase_ = RandomBelow(shown_ + hidden_) - hidden_;
  } else {
    hidden_ = 0;
    phase_ = 0;
  }
  pitchSecond_ = (flags >> 9) & 1;
  std::memcpy(state_[1 - current_], m + 32, 11);
  sinceState_ = 0;
  fresh_ = 1;
  return true;
}

void NetEffectC::UpdateReplica(int32_t ms) {
  age_ += ms;
  sinceState_ += ms;
  if (sinceState_ > 10000 || (lifetime_ > 1 && age_ > lifetime_)) {
    net::RemoveReplica(replicaId_);
    return;
  }
  const uint8_t* r = state_[current_];
  if (sprite_) {
    SetPosition(DecodePackedPosition(r));
    sprite_->world::MovableMesh::SetPosition(Position());
    const float yaw = r[7] * kViewAngleUnit, second = r[8] * kViewAngleUnit;
    if (pitchSecond_) {
      sprite_->SetAngles(yaw, second, 0.0f);
    } else {
      sprite_->SetAngles(yaw, 0.0f, second);
    }
  }
  if (AnimPlayer* player = Player()) {
    // After a flip the record's frame is selected once. Later steps let the player run on if bit 7
    // of byte 10 is set, since selecting again would put it back to the record's frame.
    if (current_ != lastApplied_ || fresh_) {
      player->Select(r[9] & 0x7F, r[10] & 0x3F);
      lastApplied_ = current_;
    } else if (r[10] & 0x80) {
      player->Update(ms, 0.0f);
    }
  }
  if (shown_ > 0) {
    if (phase_ >= 0) {
      Show();
      phase_ -= ms;
      // The next hidden spell is random, up to twice the described time: 500 gives -1 to -1000.
      // Even a hidden time of 0 yields -1, so at least one step is hidden.
      if (phase_ < 0) phase_ = -1 - RandomBelow(2 * hidden_);
    } else {
      Hide();
      phase_ += ms;
      if (phase_ >= 0) phase_ = RandomBelow(2 * shown_) + 1;
    }
  }
  if (r[9] & 0x80) {
    // While the bit stays set, the count runs 4, 3, 2, 1 shown and then 0 hidden, and starts over:
    // four steps in five are visible. Running after the blink, it overrides that result.
    flashCount_ = flash_ ? flashCount_ - 1 : 4;
    if (flashCount_ > 0) {
      flash_ = 1;
      Show();
    } else {
      flash_ = 0;
      Hide();
    }
  } else {
    flash_ = 0;
  }
}

bool NetReplica::ReadCreateRecord(const uint8_t* m, int length) {
  if (TooShort("flying object", length, 54)) return false;
  replicaId_ = GetI32(m + 4);
  char name[9];
  Name8(m + 10, name);
  const int32_t flags = GetI32(m + 21);
  AttachSprite(name, m[19] / 16.0f, m[18] / 16.0f, m[20] / 255.0f, flags & 63, (flags >> 6) & 3);
  lifetime_ = m[42] * 1000;
  Name8(m + 25, trailName_);
  std::memcpy(state_[1 - current_], m + 43, 11);
  trailSpacing_ = m[34] / 16.0f;
  if (trailName_[0] && trailSpacing_ > 0.0f) {
    trailSize_ = m[33] / 16.0f;
    trailVelocity_ = DecodePackedPosition(m + 35);
    // The trail begins at the position in the state just copied, so the copy must come first.
    lastTrail_ = DecodePackedPosition(state_[1 - current_]);
    trail_ = 1;
    SpawnTrail();
  } else {
    trail_ = 0;
  }
  sinceState_ = 0;
  fresh_ = 1;
  return true;
}

void NetReplica::SpawnTrail() { SpawnNamedEffectObject(0.0f, trailSize_, lastTrail_, &trailVelocity_, trailName_, 0); }

void NetReplica::UpdateReplica(int32_t ms) {
  age_ += ms;
  sinceState_ += ms;
  // Unlike NetEffect, a lifetime of 0 is not endless: the first step with a positive time removes
  // the object.
  if (age_ > lifetime_ || sinceState_ > kNetReplicaSilenceMs) {
    net::RemoveReplica(replicaId_);
    return;
  }
  const uint8_t* r = state_[current_];
  const Vec3 at = DecodePackedPosition(r);
  if (sprite_) {
    sprite_->world::MovableMesh::SetPosition(at);
    sprite_->SetAngles(r[7] * kViewAngleUnit, r[8] * kViewAngleUnit, 0.0f);
  }
  if (AnimPlayer* player = Player()) player->Select(r[9] & 0x7F, r[10] & 0x3F);
  // The callback ignores its point because WalkTrail has already moved lastTrail_ there, and
  // SpawnTrail reads that field.
  if (trail_) WalkTrail(&lastTrail_, at, trailSpacing_, [this](const Vec3&) { SpawnTrail(); });
}

// ---------------------------------------------------------------- Beam

namespace {
Texture* weaponBeamTexture = nullptr;
// The textures of colour kinds 0 and 1, found once; they live in the
// texture lists, so they are forgotten when those go.
Texture* beamTextures[2] = {};
bool beamTextureLooked[2] = {};
}  // namespace

// Drops the pointers without touching the textures, so it also works after they are gone; the next
// beam looks them up again.
void ResetBeamTextures() {
  for (int k = 0; k < 2; ++k) {
    beamTextures[k] = nullptr;
    beamTextureLooked[k] = false;
  }
}

void SetWeaponBeamTexture(Texture* texture) { weaponBeamTexture = texture; }
Texture* GetWeaponBeamTexture() { return weaponBeamTexture; }

Beam::~Beam() { delete mesh_; }

void Beam::SetColourKind(int kind) {
  if (!mesh_ || mesh_->PolygonCount() < 1) return;
  // Kinds past the three known ones name no texture: they look like kind 0;
  // kind 2 draws with the weapons' beam texture.
  if (kind < 0 || kind > 2) kind = 0;
  // The named textures are looked up once and keep a reference of the beams'.
  if (kind < 2 && !beamTextureLooked[kind]) {
    // Set before the lookup, so a texture that is not found is not searched for again on every
    // beam; the solid colour below stands in.
    beamTextureLooked[kind] = true;
    beamTextures[kind] = FindOrLoadTexture(kBeamTextureNames[kind]);
    if (beamTextures[kind]) beamTextures[kind]->AddRef();
  }
  Texture* t = kind < 2 ? beamTextures[kind] : weaponBeamTexture;
  if (!t) {
    t = kind == 0   ? FindSolidColorTexture(255, 0, 0)
        : kind == 1 ? FindSolidColorTexture(0, 255, 255)
                    : FindSolidColorTexture(200, 200, 200);
  }
  world::Polygon* p = mesh_->GetPolygon(0);
  p->GetSurface().SetTexture(t);
  // Coordinates are in texels: a 64 by 32 texture gives (0, 0), (32, 32) and (64, 0).
  const float w = t ? static_cast<float>(t->Width()) : 1.0f, h = t ? static_cast<float>(t->Height()) : 1.0f;
  *p->UVPtr(0) = {0, 0};
  *p->UVPtr(1) = {w * kBeamTexFactor, h};
  *p->UVPtr(2) = {w, 0};
}

bool Beam::ReadCreateRecord(const uint8_t* m, int length) {
  if (TooShort("beam", length, 26)) return false;
  delete mesh_;
  mesh_ = new world::Mesh(false);
  mesh_->SetOwner(this);
  mesh_->AllocVertices(3);
  mesh_->AllocPolygons(1);
  mesh_->AllocPolygonVertices(0, 3);
  // The triangle must exist before SetColourKind, which does nothing on a mesh with no polygon.
  mesh_->SetTriangle(0, 0, 1, 2);
  replicaId_ = GetI32(m + 4);
  trailing_ = m[10] & 1;
  // Bit 0 picks the beam's form and the next four its colour: 5 means trailing, kind 2.
  SetColourKind((m[10] >> 1) & 15);
  start_ = DecodePackedPosition(m + 11);
  velocity_ = DecodePackedPosition(m + 18);
  lifetime_ = m[25] * kBeamLifetimeUnitMs;
  SetPosition(start_);
  std::memset(state_[1 - current_], 0, 5);
  fresh_ = 1;
  stateReceived_ = 1;
  return true;
}

void Beam::FlipState() {
  if (fresh_) current_ = 1 - current_, fresh_ = 0;
}

void Beam::UpdateReplica(int32_t ms) {
  age_ += ms;
  if (age_ > lifetime_) {
    net::RemoveReplica(replicaId_);
    return;
  }
  // Saved before SetPosition overwrites it; the direction and the streak's tail both need the last
  // place.
  previous_ = Position();
  const float ageSeconds = static_cast<float>(age_) / 1000.0f;
  Vec3 head = start_;
  if (stateReceived_) {
    const float t = GetF32(state_[current_] + 1);
    // A received time of exactly 0 keeps the head at the start. Otherwise the beam ends if its age
    // has passed that time: at age 0.6 s, a time of 0.5 removes it.
    if (t != kBeamZeroTime) {
      if (!std::isfinite(t) || ageSeconds > t) {
        net::RemoveReplica(replicaId_);
        return;
      }
      head.AddScaled(velocity_, t);
    }
  } else {
    head.AddScaled(velocity_, ageSeconds);
  }
  stateReceived_ = 0;
  SetPosition(head);
  Vec3 d = Sub(head, previous_);
  d.Normalize();
  if (Forward()) Forward()->position = d;
  Vec3 camera;
  world::GetCameraPosition(&camera);
  const Vec3 v = Sub(camera, head);
  // Gives the part of v at right angles to d, so the triangle turns about the beam to face the
  // camera. With d (1, 0, 0) and v (3, 4, 0) the result is (0, 4, 0).
  Vec3 n = Cross(Cross(d, v), d);
  // The second test catches a camera looking almost along the beam, where no facing direction can
  // be derived.
  if (v.Dot(v) < kBeamMinSquared || n.Dot(n) < kBeamMinSquared || !mesh_) {
    Hide();
    return;
  }
  Show();
  n.Normalize();
  const Vec3 s = Cross(d, n);
  auto at = [](Vec3 base, const Vec3& dir, float k) {
    base.AddScaled(dir, k);
    return base;
  };
  // The trailing form is an arrow one unit wide at the head and 8 long behind it. The other is a
  // streak from the last place to the head, so its length follows the step.
  if (trailing_) {
    mesh_->SetVertexPosition(0, at(head, s, -kBeamHalfWidth));
    mesh_->SetVertexPosition(1, at(head, d, -kBeamLength));
    mesh_->SetVertexPosition(2, at(head, s, kBeamHalfWidth));
  } else {
    mesh_->SetVertexPosition(0, previous_);
    mesh_->SetVertexPosition(1, head);
    mesh_->SetVertexPosition(2, at(head, s, -kBeamStreakWidth));
  }
  world::Polygon* p = mesh_->GetPolygon(0);
  // The normal goes in first, then the distance is taken from vertex 0, so both must follow the
  // vertex moves above.
  p->SetPlane(n, 0.0f);
  p->UpdatePlaneD(mesh_->GetVertex(0)->position);
}

// Ties each description message to the class that can read it, so it has to run before such
// messages are handled. The own avatar has a separate factory because it is not made from a
// description.
void InstallReplicaKinds() {
  net::SetReplicaFactory(net::kMsgDescribeNetEffectB, []() -> net::Replica* { return new NetEffectB(); });
  net::SetReplicaFactory(net::kMsgDescribeNetEffectC, []() -> net::Replica* { return new NetEffectC(); });
  net::SetReplicaFactory(net::kMsgDescribeNetEffect, []() -> net::Replica* { return new NetEffect(); });
  net::SetReplicaFactory(net::kMsgDescribeBeam, []() -> net::Replica* { return new Beam(); });
  net::SetReplicaFactory(net::kMsgDescribeNetReplica, []() -> net::Replica* { return new NetReplica(); });
  net::SetEffectReceiver(&ReceiveEffectMessage);
  net::SetOwnAvatarFactory([]() -> net::Replica* { return new NetAvatar(); });
}

}  // namespace render
