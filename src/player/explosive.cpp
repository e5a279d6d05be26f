// Explosives: construction and looks, motion and the collision sweep, the
// detonation checks, the detonation itself, the records sent to clients and
// the spawners of the weapon set and the creatures.
#include "player/explosive.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/class_registry.h"
#include "core/loader.h"
#include "core/log.h"
#include "core/object_ref_registry.h"
#include "core/plane.h"
#include "core/random.h"
#include "net/message_bytes.h"
#include "net/object_records.h"
#include "player/camera.h"
#include "player/projectile.h"
#include "player/weapon_set.h"
#include "player/weapon_table.h"
#include "render/anim_player.h"
#include "render/effect_object.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "world/area_effect.h"
#include "world/collision_query.h"
#include "world/collision_tree.h"
#include "world/mesh.h"
#include "world/polygon.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace player {

// Carries an explosive from its making to its removal. The constructor places it, builds its look,
// loads the values of its kind and hands it to its zone; after that each Update moves it, runs its
// timers, tests whether it goes off and writes its state record. Going off sets detonated_, which
// stops a second blast and makes the next Update take the object out of the world. Effects, damage
// and camera shake pass through one replaceable table of services shared by all explosives.
// Fragment values must be set after construction and before the burst, since the constructor
// clears the count.
IMPLEMENT_PERSISTENT_CLASS(Explosive, world::CollidableObject, kExplosiveClassId);

static_assert(kExplosiveStateBytes == net::kViewStateRecordBytes, "the kind-6 record");
static_assert(kExplosiveDescriptionBytes == net::kDescribeCompactSpriteBytes, "the kind-26 description");
static_assert(kExplosiveClassId == world::kExplosiveClassId, "the zones' sending pass tests this id");

using core::Vec3;

namespace {

Vec3 Add(const Vec3& a, const Vec3& b) { return Vec3(a.x + b.x, a.y + b.y, a.z + b.z); }
Vec3 Sub(const Vec3& a, const Vec3& b) { return Vec3(a.x - b.x, a.y - b.y, a.z - b.z); }
Vec3 Scale(const Vec3& a, float k) { return Vec3(a.x * k, a.y * k, a.z * k); }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
bool FiniteVec(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

world::CollidableObject* AsCollidable(core::PersistentObject* o) {
  return core::ClassRegistry::IsKindOf(o, world::kCollidableObjectClassId) ? static_cast<world::CollidableObject*>(o)
                                                                           : nullptr;
}

float RandomFraction() { return static_cast<float>(core::RandomNext()) / static_cast<float>(core::kRandomMax + 1); }
// Stretches the fraction to both sides of zero: 0 gives -1, 0.5 gives 0 and 0.75 gives 0.5.
float RandomSigned() { return RandomFraction() * 2.0f - 1.0f; }

// Clearing the whole buffer and copying at most size - 1 characters keeps the text terminated. A
// longer name is cut, and a null one leaves an empty string.
void CopyBounded(char* out, size_t size, const char* text) {
  std::memset(out, 0, size);
  if (text) std::strncpy(out, text, size - 1);
}

// ---- Services ----

void RealShake(float strength, const Vec3& at, float radius) { SendCameraShake(strength, at, radius); }
void RealAreaEffect(world::Zone* zone, core::PersistentObject* instigator, const Vec3& at, float damage,
                    float radius) {
  world::ApplyAreaEffect(zone, instigator, at, 1, damage, radius, nullptr, 0.0f, 1);
}
void RealAreaDamage(world::Zone* zone, core::PersistentObject* instigator, const Vec3& at, float damage,
                    float radius) {
  world::ApplyAreaDamage(zone, instigator, at, damage, radius, 1);
}
void RealEffect(world::Zone* zone, float strength, const Vec3& at, int32_t cue, const char* name) {
  render::SendEffectWithCue(zone, strength, at, cue, name, 0);
}
void RealBurst(world::Zone* zone, float strength, const Vec3& at, int32_t cue, const char* pieces,
               const char* centre) {
  render::SendExplosion(zone, strength, at, cue, pieces, centre);
}
void RealStandard(world::Zone* zone, float strength, const Vec3& at, int32_t cue) {
  render::SendPlainExplosion(zone, strength, at, cue);
}

ExplosiveServices DefaultServices() {
  ExplosiveServices s;
  s.shake = &RealShake;
  s.effect = &RealEffect;
  s.burst = &RealBurst;
  s.standard = &RealStandard;
  s.areaEffect = &RealAreaEffect;
  s.areaDamage = &RealAreaDamage;
  return s;
}

// Shared by every explosive and replaced as a whole. An entry may be null: the callers test each
// pointer and leave that part of the detonation out.
ExplosiveServices services = DefaultServices();

// The collision group of fragments without an owner.
const char kFragmentGroup = 0;

// The camera shake of each kind's detonation.
constexpr float kShakeStrength[6] = {0.375f, 0.45f, 0.15f, 0.15f, 0.45f, 0.375f};

}  // namespace

const ExplosiveServices& GetExplosiveServices() { return services; }
void SetExplosiveServices(const ExplosiveServices& s) { services = s; }
void ResetExplosiveServices() { services = DefaultServices(); }

// ---------------------------------------------------------------- construction

Explosive::Explosive() : world::CollidableObject(false) {}

// A constructor cannot return failure, so one that gives up calls RemoveFromWorld and returns
// before alive_ is set. The spawners read Alive() afterwards and hand out null in that case.
Explosive::Explosive(int32_t number, int32_t kind, const Vec3& position, const Vec3* direction, float speed,
                     float damage, float blastRadius, const char* lookName, float size, const char* effectName,
                     float strength, int32_t soundCue, core::PersistentObject* owner, world::Zone* zone)
    : world::CollidableObject(false) {
  // The look is built by replacing part 0, so one part has to exist first.
  if (GetMeshCount() < 1) (void)AddMeshes(1, nullptr);
  SetOwnerRef(owner);
  number_ = number;
  // kind_ indexes the six rows of kKinds and of kShakeStrength without a further test, so it is
  // forced into 0 to 5 here; a kind of 9 becomes 5.
  kind_ = std::clamp(kind, 0, 5);
  ownerIsPlayer_ = core::ClassRegistry::IsKindOf(owner, world::kPlayerAvatarClassId) ? 1 : 0;
  // A position that is not finite would compare inside every box test; it
  // is taken as outside the world.
  const bool placeable = FiniteVec(position);
  if (placeable) SetPosition(position);
  damage_ = damage;
  blastRadius_ = blastRadius;
  proximityRadius_ = kProximityShare * blastRadius;
  PlacedObject::SetZone(zone);
  CopyBounded(lookName_, sizeof lookName_, lookName);
  size_ = size;
  CopyBounded(effectName_, sizeof effectName_, effectName);
  strength_ = strength;
  soundCue_ = soundCue;
  proximityInterval_ = 1.0f;
  // A random starting point spreads the proximity searches of explosives made in the same moment
  // over different updates. With an interval of 1 second and a fraction of 0.25, the first search
  // is due after 0.75 seconds.
  proximityTimer_ = RandomFraction() * proximityInterval_;
  fragmentCount_ = 0;
  if (!placeable) {
    core::Log(core::Channel::kPlayer, core::Level::kWarn, "explosive: a position that is not finite; removed");
    RemoveFromWorld();
    return;
  }
  // No name, or a bare "+", names no look at all.
  if (!lookName || !lookName[0] || (lookName[0] == '+' && lookName[1] == 0)) {
    core::Log(core::Channel::kPlayer, core::Level::kWarn, "explosive: no look (%.63s); removed",
              lookName ? lookName : "none");
    RemoveFromWorld();
    return;
  }
  // A direction that is null, not finite or of zero length cannot be normalised. Such an explosive
  // points straight up and starts at rest, whatever speed was asked.
  if (direction && FiniteVec(*direction) && direction->Length() > 0.0f) {
    direction_ = *direction;
    direction_.Normalize();
    speed_ = std::isfinite(speed) ? speed : 0.0f;
  } else {
    direction_ = Vec3(0, 0, 1);
    speed_ = 0.0f;
  }
  // Turned before the look is built, because PlaceMeshSquare runs the corners of a mesh look
  // through the object's transform.
  AimAlong(direction_);
  if (!BuildLook()) {
    RemoveFromWorld();
    return;
  }
  // Has to follow BuildLook, which decides meshLook_ and with it the collision size, and the
  // default proximityRadius_ above, which kind 5 overrides.
  SetUpKind();
  // Kind 1 falls only when placed without a surface to sit on.
  if (kind_ == 1) gravity_ = direction ? 0 : 1;
  detonated_ = 0;
  net::PutU16(stateRecord_.data() + 2, 0);
  // Fills the record before the zone is given the object, so the first state that can be read
  // already holds its position and angles.
  WriteState();
  alive_ = true;
  const ProjectileServices& ps = GetProjectileServices();
  if (zone && ps.addToZone) ps.addToZone(zone, this);
}

// Takes the address of owner_ out of the registry, which would otherwise keep pointing into freed
// memory.
Explosive::~Explosive() { SetOwnerRef(nullptr); }

// The registry holds the address of the field itself, so owner_ must be changed through here: the
// old entry is removed while owner_ still has the value it was registered with, then the new one
// is added. Null is accepted and just drops the registration.
void Explosive::SetOwnerRef(core::PersistentObject* owner) {
  if (owner_) core::UnregisterObjectRefField(&owner_, owner_);
  owner_ = owner;
  if (owner_) core::RegisterObjectRefField(&owner_, owner_);
}

// A leading '+' asks for a flat textured square, and the rest of the name is the base of its two
// textures; any other name is a sprite set.
bool Explosive::BuildLook() { return lookName_[0] == '+' ? BuildMeshLook() : BuildSpriteLook(); }

bool Explosive::BuildSpriteLook() {
  render::SpriteSet* set = render::FindOrLoadSpriteSet(lookName_, 0);
  if (!set) {
    core::Log(core::Channel::kPlayer, core::Level::kWarn, "explosive: sprite set %.63s is missing", lookName_);
    return false;
  }
  auto player = std::make_unique<render::AnimPlayer>(true);
  // The raw pointer is taken before the move, which leaves the unique_ptr empty; the calls below
  // still need the player.
  render::AnimPlayer* p = player.get();
  SetAnimPlayer(std::move(player));
  p->SetSpriteSet(set);
  p->Play(0, 0, 1);
  auto* sprite = new render::SpriteObject(false);
  sprite->SetSize(Vec3(size_, size_, size_));
  sprite->SetShape(render::ShapeForSpriteSet(set));
  sprite->SetPlayer(p);
  (void)sprite->FitToSpriteSet(size_);
  // Read after the sprite has been fitted to its set, and kept because BuildDescription sends it.
  texelScale_ = sprite->TexelScale();
  sprite->ResetQuad();
  world::Mesh* old = GetMesh(0);
  // The part is taken only when the old one is found.
  if (ReplacePart(old, sprite) != sprite) {
    core::Log(core::Channel::kPlayer, core::Level::kWarn, "explosive: the look of %.63s cannot be attached",
              lookName_);
    delete sprite;
    return false;
  }
  look_ = sprite;
  sprite->SetOrientation(direction_, nullptr);
  // Fragments of one burst are made together, so each starts in a random sequence and up to 199 ms
  // into it; otherwise they would animate in step. A draw of 150 passes 150 and 0.15 to Update.
  if (kind_ == 3) {
    const int32_t count = set->GetSequenceCount();
    if (count > 0) p->Play(core::RandomNext() % count, 0, 1);
    const int32_t ms = core::RandomNext() % 200;
    p->Update(ms, static_cast<float>(ms) / 1000.0f);
  }
  return true;
}

bool Explosive::BuildMeshLook() {
  const char* name = lookName_ + 1;
  char front[kExplosiveNameBytes + 4] = {};
  char back[kExplosiveNameBytes + 4] = {};
  std::snprintf(front, sizeof front, "%s%s", name, kMeshLookFront);
  std::snprintf(back, sizeof back, "%s%s", name, kMeshLookBack);
  // The texture names become file names.
  if (!core::IsSafeLoadName(front) || !core::IsSafeLoadName(back)) {
    core::Log(core::Channel::kPlayer, core::Level::kWarn, "explosive: mesh look %.63s is not a usable name",
              lookName_);
    return false;
  }
  meshLook_ = 1;
  // While the entry is inactive, CollisionStep leaves out its search for blocking objects; the
  // trace against polygons still runs.
  if (world::CollisionEntry* e = GetCollisionEntry()) e->Deactivate();
  auto* square = new world::Mesh(false);
  square->AllocVertices(4);
  square->AllocPolygons(2);
  square->AllocPolygonVertices(0, 4);
  // Both faces use the same four vertices. The second lists them in reverse, which turns its
  // normal round, so the front texture shows on one side and the back texture on the other.
  square->SetQuad(0, 0, 1, 2, 3);
  square->AllocPolygonVertices(1, 4);
  square->SetQuad(1, 3, 2, 1, 0);
  square->GetPolygon(0)->GetSurface().SetTexture(render::FindOrLoadTexture(front));
  square->GetPolygon(1)->GetSurface().SetTexture(render::FindOrLoadTexture(back));
  world::Mesh* old = GetMesh(0);
  if (ReplacePart(old, square) != square) {
    delete square;
    return false;
  }
  PlaceMeshSquare();
  return true;
}

// Sets the corners of an upright square in the object's own x-z plane and stores them in world
// coordinates, so they have to be worked out again after a turn. A size of 0.5 puts the corners
// 0.25 from the centre on each axis. The planes are computed last because they derive from the new
// corners.
void Explosive::PlaceMeshSquare() {
  world::Mesh* square = GetMeshCount() > 0 ? GetMesh(0) : nullptr;
  if (!square || square->VertexCount() < 4) return;
  const float h = size_ * 0.5f;
  const Vec3 local[4] = {Vec3(-h, 0, -h), Vec3(h, 0, -h), Vec3(h, 0, h), Vec3(-h, 0, h)};
  for (int i = 0; i < 4; ++i) {
    Vec3 w;
    TransformPoint(local[i], &w);
    square->SetVertexPosition(i, w);
  }
  for (int i = 0; i < 2; ++i) square->GetPolygon(i)->ComputePlane();
}

void Explosive::SetUpKind() {
  struct KindValues {
    int32_t flags;
    float arming, fuse;
    int32_t gravity;
    float drag;
    int32_t grace;
    float yaw, pitch, roll;
    float blinkOff, blinkOn;
  };
  // Rows are indexed by kind_ and filled by position, so a field added to or moved within
  // KindValues must be changed in every row as well.
  static constexpr KindValues kKinds[6] = {
      {15, 1.0f, 60.0f, 1, 0.0f, 1, 10.2f, 2.3f, 23.0f, 0.0f, 0.0f},
      {0, 0.0f, 0.0f, 0, 0.0f, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
      {11, 0.0f, 0.25f, 1, 0.0f, 1, 10.2f, 2.3f, 23.0f, 0.0f, 0.0f},
      {11, 0.0f, 30.0f, 0, 30.0f, 0, 0.0f, 0.0f, 0.0f, 0.9f, 0.1f},
      {23, 1.0f, 60.0f, 1, 0.0f, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
      {15, 0.0f, 60.0f, 1, 0.0f, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
  };
  const KindValues& k = kKinds[kind_];
  flags_ = k.flags;
  arming_ = k.arming;
  fuse_ = k.fuse;
  gravity_ = k.gravity;
  drag_ = k.drag;
  contactGrace_ = k.grace;
  spinYaw_ = k.yaw;
  spinPitch_ = k.pitch;
  spinRoll_ = k.roll;
  blinkOff_ = k.blinkOff;
  blinkOn_ = k.blinkOn;
  finished_ = 1;
  if (kind_ == 3) {
    // Replaces the fuse from the table with one that differs per fragment. A fraction of 0.5 gives
    // r = 0.7 and a fuse of 30.49 seconds; squaring crowds the results towards 30, and they stay
    // below about 31.96.
    const float r = RandomFraction() * 1.4f;
    fuse_ = 30.0f + r * r;
  }
  // A fixed radius in place of the share of the blast radius that the constructor stored.
  if (kind_ == 5) proximityRadius_ = 1.0f;
  ignoresOwner_ = kind_ == 3 || kind_ == 5 ? 1 : 0;
  // Fragments are made on top of each other: those of one owner share a
  // collision group and never block each other.
  if (ignoresOwner_) SetCollisionGroup(owner_ ? static_cast<world::CollisionGroup>(owner_) : &kFragmentGroup);
  // A mesh look gets a fixed collision size whatever its drawn size; a sprite collides at the size
  // it is drawn.
  const float s = meshLook_ ? kMeshLookCollisionSize : size_;
  SetSize(s, s, s);
}

void Explosive::SetDetonation(int32_t count, float damage, float blastRadius, const char* lookName, float size,
                              const char* effectName, float strength, int32_t soundCue) {
  // Only stores what SpawnFragments reads when kind 2 or 4 goes off; other kinds ignore it. A
  // negative count becomes 0, and one above kMaxFragments is cut and logged.
  fragmentCount_ = std::clamp(count, 0, kMaxFragments);
  if (count > kMaxFragments) {
    core::Log(core::Channel::kPlayer, core::Level::kWarn, "explosive: %d fragments asked, %d made", count,
              kMaxFragments);
  }
  fragmentDamage_ = damage;
  fragmentBlastRadius_ = blastRadius;
  CopyBounded(fragmentLook_, sizeof fragmentLook_, lookName);
  fragmentSize_ = size;
  CopyBounded(fragmentEffect_, sizeof fragmentEffect_, effectName);
  fragmentStrength_ = strength;
  fragmentSoundCue_ = soundCue;
}

// ---------------------------------------------------------------- owner

bool Explosive::OwnerIsPlayer() const {
  // Looks at the present owner on each call, while ownerIsPlayer_ keeps what the constructor
  // found. Once owner_ is null the answer is false.
  return owner_ && core::ClassRegistry::IsKindOf(owner_, world::kPlayerAvatarClassId);
}

// Null for a creature's explosive or one without an owner, so callers test the result before using
// it.
WeaponSet* Explosive::OwnerWeapons() const { return OwnerIsPlayer() ? WeaponSetOf(owner_) : nullptr; }

// ---------------------------------------------------------------- motion

void Explosive::AddVelocity(const Vec3& impulse) {
  // One value that is not finite would spread into direction_ and speed_ and from there into the
  // position, so such an impulse is dropped.
  if (!FiniteVec(impulse)) return;
  // Motion is kept as a unit direction and a speed, so the two are joined, changed and split
  // again. Direction (1, 0, 0) at speed 3 with an impulse of (0, 4, 0) gives speed 5 along (0.6,
  // 0.8, 0). If the sum is zero the old direction stays, which avoids a division by zero.
  const Vec3 v = Add(Scale(direction_, speed_), impulse);
  speed_ = v.Length();
  if (speed_ > 0.0f) direction_ = Scale(v, 1.0f / speed_);
}

void Explosive::AddImpulse(const Vec3& direction, float amount) { AddVelocity(Scale(direction, amount)); }

void Explosive::Update(int32_t, float dt) {
  // Removed already (or never placed): nothing moves, nothing is removed twice.
  if (!alive_) return;
  const Vec3 p = Position();
  // Written as a negated "inside" test so that a coordinate that is not a number, for which every
  // comparison is false, counts as outside.
  const bool outside = !(std::fabs(p.x) <= kExplosiveWorldLimit && std::fabs(p.y) <= kExplosiveWorldLimit &&
                         std::fabs(p.z) <= kExplosiveWorldLimit);
  // One that has gone off is removed here, an update later, and not inside Detonate, which can run
  // in the middle of a collision search or a move.
  if (outside || detonated_) {
    alive_ = false;
    RemoveFromWorld();
    return;
  }
  // With 0.02 seconds left and a dt of 0.05, preFuse_ falls to -0.03, dt shrinks to 0.02 and
  // preFuse_ is set to 0, so the next update detonates. An explosive with this flag and no delay
  // goes off on its first update. Contact and the other checks stay in force during the wait.
  if (flags_ & kPreFuse) {
    if (preFuse_ <= 0.0f) {
      Detonate();
      return;
    }
    preFuse_ -= dt;
    if (preFuse_ < 0.0f) {
      // Moves only for what was left and goes off on the next update.
      dt += preFuse_;
      preFuse_ = 0.0f;
    }
  }
  if (speed_ != 0.0f || gravity_) {
    if (speed_ != 0.0f) {
      spinChanged_ = 1;
      Yaw(dt * spinYaw_);
      Pitch(dt * spinPitch_);
      Roll(dt * spinRoll_);
    }
    if (gravity_) {
      // Gravity acts on the joined velocity, so it bends the direction as well as changing the
      // speed, and it can start an explosive at rest moving.
      const Vec3 v = Sub(Scale(direction_, speed_), Vec3(0, 0, kExplosiveGravity * dt));
      speed_ = v.Length();
      if (speed_ > 0.0f) direction_ = Scale(v, 1.0f / speed_);
    }
    // Drag works on the speed alone and stops at zero. At kind 3's drag of 30, a fragment thrown
    // at 30 comes to rest in about a second.
    speed_ = std::max(0.0f, speed_ - drag_ * dt);
    if (speed_ != 0.0f) (void)AdvanceBy(dt);
  }
  // The timers run after the move, so a contact during this update's move is judged by arming_ as
  // the previous update left it.
  arming_ -= dt;
  fuse_ -= dt;
  age_ += dt;
  if (meshLook_ && spinChanged_) {
    PlaceMeshSquare();
    spinChanged_ = 0;
  }
  // The move above may already have set it off.
  if (!detonated_) CheckDetonation(dt);
  WriteState();
}

// Makes one update's move in pieces, going on in the new direction after each bounce, and returns
// the share of the move that was made. The advancing_ flag turns away a call made while a move is
// under way.
float Explosive::AdvanceBy(float dt) {
  if (advancing_) return 0.0f;
  advancing_ = true;
  float made = 0.0f;
  float tolerance = 1.0f / 128.0f;
  float limit = 1.0f;
  Vec3 d = Scale(direction_, speed_ * dt);
  for (;;) {
    // Each step returns a share of what was left, not of the whole: 0.5 and then 0.5 again gives
    // 0.75.
    made += CollisionStep(d) * (1.0f - made);
    if (detonated_) break;
    // With contactGrace_ set, the first bounce is let through and clears it below; a later one
    // detonates if the contact flag is set and arming_ has run out.
    const bool contact = (flags_ & kContact) && arming_ <= 0.0f && !contactGrace_;
    if (made >= 1.0f || contact) {
      if (made < 1.0f) {
        Detonate();
        break;
      }
    } else {
      d = Scale(direction_, speed_ * (1.0f - made) * dt);
      contactGrace_ = 0;
    }
    // The accepted shortfall grows with each pass: the limit goes 0.984, 0.953, 0.891, 0.766,
    // 0.516, 0.016 and then below zero. The loop therefore ends after seven passes at most, even
    // when the explosive is wedged and makes no headway.
    tolerance *= 2.0f;
    limit -= tolerance;
    if (made >= limit) break;
  }
  advancing_ = false;
  return made;
}

float Explosive::CollisionStep(const Vec3& d) {
  const Vec3 position = Position();
  Vec3 target = Add(position, d);
  float fraction = 1.0f;
  bool bounce = false;
  Vec3 normal(0, 0, 1);
  Vec3 hit;
  world::Polygon* polygon = nullptr;
  // The trace reaches a thousand times further than the step, because the box touches a wall
  // before its centre gets there; a wall just past the end of the step still matters.
  if (TraceSegment(nullptr, 1, position, Add(position, Scale(d, 1000.0f)), &hit, &polygon, 1) && polygon) {
    const Vec3 n = polygon->Normal();
    const world::CollisionEntry* e = GetCollisionEntry();
    const Vec3 half = e ? e->halfSize : Vec3(size_ * 0.5f, size_ * 0.5f, size_ * 0.5f);
    // k is how far the box reaches towards the plane, and g is how directly the flight meets it.
    // Their quotient q is how far short of the hit the centre must stop. With half sizes of 0.5,
    // falling straight onto a floor gives k = 0.5, g = 1 and q = 0.5.
    const float k = std::fabs(n.x) * half.x + std::fabs(n.y) * half.y + std::fabs(n.z) * half.z;
    const float g = -Dot(n, direction_);
    // Zero means flight parallel to the plane, where q would be a division by zero.
    if (g != 0.0f) {
      const float q = k / g;
      const float delta = Sub(hit, position).Length();
      Vec3 contact;
      float f = 1.0f;
      if (q >= delta) {
        // The box already reaches the plane. The centre lies delta * g from it, so it is pushed
        // out along the normal by the missing clearance: 0.2 when k is 0.5 and the distance 0.3.
        // No part of the step counts as made.
        contact = Add(position, Scale(n, k - delta * g));
        f = 0.0f;
      } else {
        contact = Sub(hit, Scale(direction_, q));
        const Vec3 c = Sub(contact, position);
        // The share is taken on the axis with the largest displacement, which avoids dividing by a
        // tiny or zero component. A contact 1.5 below the start in a step of 3 gives 0.5.
        const float ax = std::fabs(c.x), ay = std::fabs(c.y), az = std::fabs(c.z);
        float num = c.x, den = d.x;
        if (ay > ax && ay >= az) {
          num = c.y;
          den = d.y;
        } else if (az > ax && az > ay) {
          num = c.z;
          den = d.z;
        }
        f = den != 0.0f ? num / den : 1.0f;
      }
      // Above 1 the contact lies beyond this step, so the move goes ahead without a bounce.
      if (f <= 1.0f && std::isfinite(f)) {
        target = contact;
        fraction = f;
        bounce = true;
        normal = n;
      }
    }
  }
  // Objects in the way: the entry sweeps to the target; a blocker met on
  // the way shortens the move to where it was met (a bounded number of
  // times: each pass can only shorten it).
  if (world::CollisionEntry* e = GetCollisionEntry(); e && e->active) {
    for (int pass = 0; pass < kMaxBlockerPasses; ++pass) {
      e->MoveFromTo(position, target);
      Vec3 reached;
      world::CollidableObject* blocker = nullptr;
      int axis = 0;
      float f = 1.0f;
      FindBlocker(&reached, &blocker, &axis, &f, 0, AsCollidable(owner_));
      if (detonated_) break;
      if (!blocker) break;
      // Blocked before moving at all: it stays where it was and loses its speed.
      if (f <= 0.0f) {
        target = position;
        speed_ = 0.0f;
        bounce = false;
        break;
      }
      target = reached;
    }
  }
  if (bounce) {
    AimAlong(normal);
    Vec3 reflected;
    core::ReflectVector(normal, direction_, &reflected);
    if (reflected.Length() > 0.0f) {
      reflected.Normalize();
      direction_ = reflected;
    }
    speed_ -= kBounceSpeedLoss;
    // After the fixed loss, the root draws the speed towards 8: 32 becomes 16, 8 stays 8 and 2
    // becomes 4. A bounce brings it to rest only when the loss takes all of the speed.
    speed_ = speed_ < 0.0f ? 0.0f : std::sqrt(speed_ * 0.125f) * 8.0f;
  } else {
    // Without a bounce the step counts as complete, even if an object cut it short, so AdvanceBy
    // does not spend the rest of the move pushing against it.
    fraction = 1.0f;
  }
  world::CollidableObject::Translate(Sub(target, position));
  return std::max(0.0f, fraction);
}

// ---------------------------------------------------------------- detonation checks

void Explosive::CheckDetonation(float dt) {
  WeaponSet* weapons = OwnerWeapons();
  // A player's explosive that the weapon set names by number comes under remote control once it is
  // old enough. An armedExplosive of 0 names none. Clearing the flags stops the fuse and contact
  // from setting it off in the meantime.
  if (kind_ != 1 && OwnerIsPlayer() && age_ >= kRemoteArmAge && weapons && weapons->armedExplosive != 0 &&
      weapons->armedExplosive == number_) {
    remoteArmed_ = 1;
    flags_ &= ~(kProximityWaitsForArming | kFuse | kContact);
  }
  // Kind 1 waits for its player's detonate button, and goes off at once when its owner is not a
  // player.
  if (kind_ == 1 && owner_) {
    if (!OwnerIsPlayer()) Detonate();
    else if (weapons && weapons->GetDetonateButton()) Detonate();
    return;
  }
  if (remoteArmed_) {
    // The signal is the weapon set no longer naming this number; losing the owner or the weapon
    // set has the same effect.
    if (!owner_ || !weapons || weapons->armedExplosive != number_) Detonate();
    return;
  }
  if (fuse_ <= 0.0f && !detonated_ && (flags_ & kFuse)) {
    Detonate();
    return;
  }
  // The timer runs only once arming permits, and the search is made once per interval instead of
  // on each update.
  if ((flags_ & kProximity) && (arming_ < 0.0f || !(flags_ & kProximityWaitsForArming))) {
    proximityTimer_ += dt;
    if (proximityTimer_ >= proximityInterval_) {
      proximityTimer_ = 0.0f;
      if (ProximityCheck()) Detonate();
    }
  }
}

bool Explosive::ProximityCheck() {
  if (arming_ > 0.0f) return false;
  bool found = false;
  // The visit only looks: detonating makes fragments and changes the
  // collision world, so that waits until the search has ended.
  world::ForEachInSphere(nullptr, Position(), proximityRadius_, [&](world::CollidableObject* o) -> int32_t {
    // Returning 1 goes on with the search and 0 ends it, so the first object that counts is
    // enough.
    if (!o || o == this) return 1;
    if (core::ClassRegistry::IsKindOf(o, kExplosiveClassId)) {
      const auto* other = static_cast<const Explosive*>(o);
      // One that went off is gone on its next update.
      if (other->detonated_) return 1;
      // Fragments that let the same object through leave each other alone.
      if (ignoresOwner_ && other->ignoresOwner_ && other->owner_ == owner_) return 1;
    }
    // A creature does not trigger its own explosive by standing near it, but a player does.
    if (o == owner_ && !OwnerIsPlayer()) return 1;
    found = true;
    return 0;
  });
  return found;
}

// ---------------------------------------------------------------- detonation

void Explosive::Detonate() {
  // detonated_ is set before any damage is dealt, so a blast that leads back to this object ends
  // here instead of repeating.
  if (detonated_) return;
  if (world::CollisionEntry* e = GetCollisionEntry()) e->Deactivate();
  detonated_ = 1;
  SendEffect();
  world::Zone* zone = GetZone();
  const Vec3 at = Position();
  switch (kind_) {
    case 0:
      // The owner is passed along only when it is not a player; kinds 1 to 3 pass none, and kinds
      // 4 and 5 pass it in either case.
      if (services.areaEffect) services.areaEffect(zone, OwnerIsPlayer() ? nullptr : owner_, at, damage_, blastRadius_);
      break;
    case 1:
      if (services.areaEffect) services.areaEffect(zone, nullptr, at, damage_, blastRadius_);
      break;
    case 2:
    case 3:
      if (services.areaDamage) services.areaDamage(zone, nullptr, at, damage_, blastRadius_);
      break;
    default:
      if (services.areaDamage) services.areaDamage(zone, owner_, at, damage_, blastRadius_);
      break;
  }
  // Made after this explosive's own blast, so the fragments are not yet in the world when its
  // damage is dealt.
  SpawnFragments();
  if (services.shake) services.shake(kShakeStrength[kind_], at, 1.0f);
}

void Explosive::SendEffect() {
  // The name picks the effect: empty shows nothing, a plain name is sent as that effect, a bare
  // "+" gives the standard explosion scaled by the blast radius, and "+" with a name gives a burst
  // of those pieces.
  if (!effectName_[0]) return;
  world::Zone* zone = GetZone();
  const Vec3 at = Position();
  if (effectName_[0] != '+') {
    if (services.effect) services.effect(zone, strength_, at, soundCue_, effectName_);
  } else if (effectName_[1] == 0) {
    // Kinds above 1 send -1 in place of their cue.
    if (services.standard) services.standard(zone, blastRadius_, at, kind_ <= 1 ? soundCue_ : -1);
  } else if (services.burst) {
    services.burst(zone, strength_, at, soundCue_, effectName_ + 1, kDefaultBurstCentre);
  }
}

void Explosive::SpawnFragments() {
  // Fragments take the next kind, 3 or 5, and neither passes this test, so a burst cannot set off
  // a chain of further fragments.
  if (kind_ != 2 && kind_ != 4) return;
  const int32_t count = std::min(fragmentCount_, kMaxFragments);
  const Vec3 at = Position();
  for (int32_t i = 0; i < count; ++i) {
    const float r = RandomFraction();
    Vec3 random(RandomSigned(), RandomSigned(), RandomSigned());
    Vec3 direction;
    float speed = 0.0f;
    if (kind_ == 2) {
      // Lies between 20 and 30 and leans to the fast end: r = 0.5 gives 27.5.
      speed = (1.0f - r * r) * 10.0f + 20.0f;
      direction = random.Length() > 0.0f ? random : Vec3(0, 0, 1);
      direction.Normalize();
    } else {
      const float s = (1.0f - r * r) * 5.0f + 15.0f;
      // The scatter is added to the motion the explosive had when it went off, so the cloud
      // carries on along its path. The random vector is not normalised, so its length varies the
      // speed as well.
      const Vec3 v = Add(Scale(direction_, speed_), Scale(random, s));
      speed = v.Length();
      direction = speed > 0.0f ? Scale(v, 1.0f / speed) : Vec3(0, 0, 1);
    }
    // The zone keeps them; a fragment whose look fails sits in the removed
    // list until the world frees it.
    (void)new Explosive(-1, kind_ + 1, at, &direction, speed, fragmentDamage_, fragmentBlastRadius_, fragmentLook_,
                        fragmentSize_, fragmentEffect_, fragmentStrength_, fragmentSoundCue_, owner_, GetZone());
  }
}

void Explosive::OnHitObject(world::CollidableObject* mover) {
  // The owner touching its own kind 1 picks it up: one round goes back to the weapon set. Setting
  // detonated_ directly, without Detonate, has the next Update remove it with no blast, effect or
  // fragments.
  if (kind_ == 1 && mover && mover == owner_) {
    if (WeaponSet* weapons = OwnerWeapons()) (void)weapons->AddAmmo(kPlacedAmmoType, 1);
    if (world::CollisionEntry* e = GetCollisionEntry()) e->Deactivate();
    detonated_ = 1;
    return;
  }
  // Contact with an object does not consult contactGrace_, which covers bounces off polygons only.
  if (kind_ != 1 && (flags_ & kContact) && arming_ <= 0.0f) Detonate();
}

// ---------------------------------------------------------------- records

void Explosive::WriteState() {
  // Stay 0 for a look without an animation player, such as the mesh square.
  int32_t sequence = 0, frame = 0;
  if (core::NamedNode* n = GetAnimPlayer(); n && core::ClassRegistry::IsKindOf(n, render::kAnimPlayerClassId)) {
    auto* p = static_cast<render::AnimPlayer*>(n);
    sequence = p->GetSequence();
    frame = p->GetFrame();
  }
  const net::ViewStateFields view = net::ViewStateB(Position(), YawAngle(), PitchAngle(), sequence, frame, true);
  if (!net::WriteViewStateRecord(stateRecord_.data(), static_cast<uint32_t>(netId_), view)) {
    net::LogRefusedRecord("explosive state");
  }
}

const uint8_t* Explosive::BuildDescription(uint16_t zoneAddress, int* length) {
  // One buffer serves all explosives, so the returned pointer is good only until the next call; a
  // caller must use or copy the record before then. When null is returned, *length is left
  // untouched.
  static uint8_t record[net::kDescribeCompactSpriteBytes];
  if (meshLook_) return nullptr;
  if (!look_ || !lookName_[0]) {
    core::Log(core::Channel::kPlayer, core::Level::kWarn, "explosive %d: no sprite look to describe", netId_);
    return nullptr;
  }
  net::CompactSpriteDescription d;
  d.look.SetName(lookName_);
  d.look.heightScale = size_;
  d.look.widthScale = size_;
  d.look.texelScale = texelScale_;
  // The elevation row sits above the five low bits that hold the shape type: type 2 with row 3
  // gives 2 + 96 = 98.
  d.look.spriteFlags = static_cast<uint32_t>(look_->ShapeType() | (look_->ElevationRowIndex() << 5));
  d.radarMark = 0;
  d.blinkOnSeconds = blinkOn_;
  d.blinkOffSeconds = blinkOff_;
  d.lifetime = net::kForeverLifetime;
  int32_t sequence = 0, frame = 0;
  if (core::NamedNode* n = GetAnimPlayer(); n && core::ClassRegistry::IsKindOf(n, render::kAnimPlayerClassId)) {
    auto* p = static_cast<render::AnimPlayer*>(n);
    sequence = p->GetSequence();
    frame = p->GetFrame();
  }
  d.view = net::ViewStateB(Position(), YawAngle(), PitchAngle(), sequence, frame, true);
  if (!net::BuildCompactSpriteDescription(d, static_cast<uint32_t>(netId_), zoneAddress, record)) {
    core::Log(core::Channel::kPlayer, core::Level::kWarn, "explosive %d: description refused", netId_);
    return nullptr;
  }
  *length = net::kDescribeCompactSpriteBytes;
  return record;
}

// ---------------------------------------------------------------- spawners

namespace {
// A failed explosive has already been passed to RemoveFromWorld by its constructor, so it is not
// deleted here; the caller just gets null.
Explosive* Made(Explosive* e) { return e && e->Alive() ? e : nullptr; }
}  // namespace

Explosive* SpawnExplosiveKind0(int32_t number, const Vec3& position, const Vec3& direction, float speed, float damage,
                               float blastRadius, const char* lookName, float size, const char* effectName,
                               float strength, int32_t soundCue, core::PersistentObject* owner, world::Zone* zone) {
  return Made(new Explosive(number, 0, position, &direction, speed, damage, blastRadius, lookName, size, effectName,
                            strength, soundCue, owner, zone));
}

// The direction is a pointer because it may be missing: with one the explosive stays where it was
// put, with null it falls. It starts at speed 0 in both cases.
Explosive* SpawnExplosiveKind1(int32_t number, const Vec3& position, const Vec3* direction, float damage,
                               float blastRadius, const char* lookName, float size, const char* effectName,
                               float strength, int32_t soundCue, core::PersistentObject* owner, world::Zone* zone) {
  return Made(new Explosive(number, 1, position, direction, 0.0f, damage, blastRadius, lookName, size, effectName,
                            strength, soundCue, owner, zone));
}

Explosive* SpawnExplosiveKind2(int32_t number, const Vec3& position, const Vec3& direction, float speed, float damage,
                               float blastRadius, const char* lookName, float size, const char* effectName,
                               float strength, int32_t soundCue, core::PersistentObject* owner, world::Zone* zone) {
  return Made(new Explosive(number, 2, position, &direction, speed, damage, blastRadius, lookName, size, effectName,
                            strength, soundCue, owner, zone));
}

Explosive* SpawnExplosiveKind4(int32_t number, const Vec3& position, const Vec3& direction, float speed, float damage,
                               float blastRadius, const char* lookName, float size, const char* effectName,
                               float strength, int32_t soundCue, core::PersistentObject* owner, world::Zone* zone) {
  return Made(new Explosive(number, 4, position, &direction, speed, damage, blastRadius, lookName, size, effectName,
                            strength, soundCue, owner, zone));
}

void SpawnRequestedExplosive(const ExplosiveRequest& r) {
  if (!r.values || !r.zone) return;
  const ExplosiveValues& v = *r.values;
  switch (r.kind) {
    case 0:
      (void)SpawnExplosiveKind0(r.number, r.at, r.direction, r.speed, v.damage, v.blastRadius, v.lookName.data(),
                                v.size, v.effectName.data(), v.strength, v.soundCue, r.owner, r.zone);
      break;
    case 1:
      (void)SpawnExplosiveKind1(r.number, r.at, r.hasSurface ? &r.surfaceNormal : nullptr, v.damage, v.blastRadius,
                                v.lookName.data(), v.size, v.effectName.data(), v.strength, v.soundCue, r.owner,
                                r.zone);
      break;
    case 2:
      // The fragment values go in only if the explosive was made. Without a cluster its count
      // stays 0 and it bursts with no fragments.
      if (Explosive* e = SpawnExplosiveKind2(r.number, r.at, r.direction, r.speed, v.damage, v.blastRadius,
                                             v.lookName.data(), v.size, v.effectName.data(), v.strength, v.soundCue,
                                             r.owner, r.zone);
          e && r.cluster) {
        const ExplosiveValues& f = r.cluster->fragment;
        e->SetDetonation(r.cluster->fragmentCount, f.damage, f.blastRadius, f.lookName.data(), f.size,
                         f.effectName.data(), f.strength, f.soundCue);
      }
      break;
    default:
      // Kinds 3 and 5 arise only as fragments, and kind 4 has its own spawner, so a request for
      // any of them ends here.
      core::Log(core::Channel::kPlayer, core::Level::kWarn, "explosive: request of kind %d refused", r.kind);
      break;
  }
}

// ---------------------------------------------------------------- installation

void InstallExplosives() {
  SetExplosiveSpawner(&SpawnRequestedExplosive);
  // The descriptions and state records go with the projectiles' (one hook
  // chain for the player's objects).
  InstallProjectileNet();
}

}  // namespace player
