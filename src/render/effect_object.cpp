// Effect objects, the spawn limiter and the effect-message receivers.
#include "render/effect_object.h"

#include <cmath>
#include <cstring>

#include "core/class_registry.h"
#include "core/log.h"
#include "core/object_list.h"
#include "render/anim_player.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"

namespace render {

using core::Channel;
using core::Level;
using core::Log;
using core::Vec3;

IMPLEMENT_PERSISTENT_CLASS(EffectObject, world::PlacedObject, kEffectObjectClassId);

namespace {

int32_t gLoad = 0;
int32_t gLoadMs = 0;

uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
float F32(const uint8_t* p) {
  const uint32_t u = U32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
bool Finite(std::initializer_list<float> values) {
  for (float v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}
Vec3 V3(const uint8_t* p) { return Vec3(F32(p), F32(p + 4), F32(p + 8)); }
// An 8-byte name, terminated or not.
void Name8(const uint8_t* p, char out[9]) {
  std::memcpy(out, p, 8);
  out[8] = 0;
}

SpriteSet* SetOrDefault(const char* name, const char* fallback) {
  return FindOrLoadSpriteSet(name[0] ? name : fallback, 0);
}

core::ObjectList* ClientObjects() { return core::DefaultObjectList(core::kListClientObjects); }

}  // namespace

EffectObject::EffectObject() : world::PlacedObject(false) {}

AnimPlayer* EffectObject::Player() const {
  core::NamedNode* p = GetAnimPlayer();
  return p && core::ClassRegistry::IsKindOf(p, kAnimPlayerClassId) ? static_cast<AnimPlayer*>(p) : nullptr;
}

void EffectObject::SetVelocity(const Vec3& velocity) {
  speed_ = velocity.Length();
  if (speed_ > 0.0f) direction_ = Vec3(velocity.x / speed_, velocity.y / speed_, velocity.z / speed_);
}

int EffectObject::HandleMessage(int message, core::PersistentObject* sender, void* data) {
  (void)sender;
  (void)data;
  if (message == kMsgAnimationPassEnded && removeAtEnd_) {
    RemoveFromWorld();
    return 1;
  }
  return 3;
}

int EffectObject::AttachSprite(SpriteSet* set, int32_t sequence, float size) {
  auto added = AddMeshes(1, nullptr);
  if (added.empty()) {
    RemoveFromWorld();
    return 0;
  }
  auto player = std::make_unique<AnimPlayer>(true);
  player->SetSpriteSet(set);
  player->Play(sequence, 0, 1);
  auto* sprite = new SpriteObject(false);
  sprite->SetSize(Vec3(size, size, size));
  sprite->SetShape(1);
  sprite->SetPlayer(player.get());
  SetAnimPlayer(std::move(player));
  const int32_t h = set->GetFrameHeight();
  sprite->SetTexelScale(h != 0 ? size / static_cast<float>(h) : kDefaultTexelScale);
  sprite->ResetQuad();
  ReplacePart(added[0].get(), sprite);
  sprite->world::MovableMesh::SetPosition(Position());
  return 1;
}

void EffectObject::MoveWithCollision(const Vec3& delta) { Translate(delta); }

void EffectObject::Update(int32_t ms, float seconds) {
  (void)ms;
  if (state_ == 0) {
    RemoveFromWorld();
    return;
  }
  float dt = seconds;
  if (startDelay_ > kEffectDelayFloor) {
    startDelay_ -= dt;
    if (startDelay_ > kEffectDelayFloor) return;
    AttachToList(ClientObjects());
    dt = -startDelay_;
    startDelay_ = 0.0f;
  }
  startCue_ = -1;
  const Vec3& p = Position();
  for (float c : {p.x, p.y, p.z}) {
    if (!(c <= kEffectWorldBound && c >= -kEffectWorldBound)) {
      RemoveFromWorld();
      return;
    }
  }
  if (state_ != 1) return;
  if (speed_ >= kEffectMinimumSpeed) {
    MoveWithCollision(Vec3(direction_.x * speed_ * dt, direction_.y * speed_ * dt, direction_.z * speed_ * dt));
    if (world::Mesh* m = GetMesh(0)) m->MoveTo(Position());
  }
}

bool EffectSpawnAllowed() {
  const int32_t n = ++gLoad;
  if (n < 40) return true;
  if (n < 80) return n % 2 == 0;
  if (n < 160) return n % 4 == 0;
  --gLoad;
  return false;
}

void DecayEffectSpawnLoad(int32_t ms) {
  gLoadMs += ms;
  if (gLoadMs >= 50) {
    gLoadMs -= 50;
    gLoad = gLoad > 5 ? gLoad - 5 : 0;
  }
}
int32_t EffectSpawnLoad() { return gLoad; }
void ResetEffectSpawnLoad() { gLoad = gLoadMs = 0; }

namespace {
EffectObject* Spawn(float playTime, float size, const Vec3& position, const Vec3* velocity, SpriteSet* set,
                    int32_t sequence, bool muted) {
  if (!set) return nullptr;
  auto* e = new EffectObject();
  e->SetSize(size);
  e->SetPosition(position);
  if (velocity) e->SetVelocity(*velocity);
  if (!e->AttachSprite(set, sequence, size)) {
    delete e;
    return nullptr;
  }
  e->SetState(1);
  AnimPlayer* p = e->Player();
  if (p) {
    if (muted) p->SetMuted(1);
    p->SetPlayDuration(playTime);
  }
  e->AttachToList(ClientObjects());
  return e;
}
}  // namespace

EffectObject* SpawnEffectObject(float playTime, float size, const Vec3& position, const Vec3* velocity, SpriteSet* set,
                                int32_t sequence) {
  if (!EffectSpawnAllowed()) return nullptr;
  return Spawn(playTime, size, position, velocity, set, sequence, false);
}

EffectObject* SpawnEffectObjectUnlimited(float playTime, float size, const Vec3& position, SpriteSet* set,
                                         int32_t sequence) {
  return Spawn(playTime, size, position, nullptr, set, sequence, true);
}

EffectObject* SpawnNamedEffectObject(float playTime, float size, const Vec3& position, const Vec3* velocity,
                                     const char* setName, int32_t sequence) {
  SpriteSet* set = FindOrLoadSpriteSet(setName && setName[0] ? setName : kDefaultMovingEffectSet, 0);
  if (!set) return nullptr;
  return SpawnEffectObject(playTime, size, position, velocity, set, sequence);
}

void ReceiveEffectMessage(const uint8_t* m, int length) {
  if (!m || length < 8) return;
  const int32_t sub = static_cast<int32_t>(U32(m + 4));
  static const int kSizes[5] = {52, 40, 40, 44, 28};
  if (sub < 0 || sub > 4) return;
  if (length < kSizes[sub]) {
    Log(Channel::kRender, Level::kWarn, "effect message %d of %d bytes refused", sub, length);
    return;
  }
  const float size = F32(m + 8);
  const Vec3 at = V3(m + 12);
  if (!Finite({size, at.x, at.y, at.z})) {
    Log(Channel::kRender, Level::kWarn, "effect message %d with a non-finite value refused", sub);
    return;
  }
  char name[9];
  switch (sub) {
    case 0: {
      const Vec3 v = V3(m + 24);
      const float play = F32(m + 48);
      if (!Finite({v.x, v.y, v.z, play})) return;
      Name8(m + 36, name);
      SpawnNamedEffectObject(play, size, at, &v, name, static_cast<int32_t>(U32(m + 44)));
      return;
    }
    case 1: {
      Name8(m + 28, name);
      EffectObject* e =
          SpawnEffectObjectUnlimited(0.0f, size, at, SetOrDefault(name, kDefaultPieceSet), static_cast<int32_t>(U32(m + 36)));
      if (e) e->SetStartCue(static_cast<int32_t>(U32(m + 24)));
      return;
    }
    case 2: {
      const float play = F32(m + 36);
      if (!Finite({play})) return;
      Name8(m + 24, name);
      SpawnEffectObjectUnlimited(play, size, at, SetOrDefault(name, kDefaultPieceSet), static_cast<int32_t>(U32(m + 32)));
      return;
    }
    default:
      // Explosions: one burst of pieces around the point.
      Name8(sub == 3 ? m + 28 : m + 0, name);
      if (sub == 4) name[0] = 0;
      if (SpriteSet* pieces = SetOrDefault(name, kDefaultPieceSet)) {
        SpawnEffectObjectUnlimited(0.0f, size, at, pieces, 0);
      }
      return;
  }
}

void UpdateEffectObjects(int32_t ms, float seconds) {
  core::ObjectList* list = core::DefaultObjectList(core::kListEffects);
  if (!list) return;
  for (core::NamedNode* n = list->FirstMember(); n;) {
    core::NamedNode* next = list->MemberAfter(n);
    if (core::ClassRegistry::IsKindOf(n, kEffectObjectClassId)) static_cast<EffectObject*>(n)->Update(ms, seconds);
    n = next;
  }
}

void UpdateClientEffects(int32_t ms, float seconds) {
  core::ObjectList* list = ClientObjects();
  if (!list) return;
  for (core::NamedNode* n = list->FirstMember(); n;) {
    core::NamedNode* next = list->MemberAfter(n);
    if (core::ClassRegistry::IsExactly(n, kEffectObjectClassId)) static_cast<EffectObject*>(n)->Update(ms, seconds);
    n = next;
  }
}

}  // namespace render
