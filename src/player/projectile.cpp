// Plain and ballistic projectiles, shot descriptions and their records.
#include "player/projectile.h"

#include <cmath>
#include <cstring>

#include "core/class_registry.h"
#include "core/log.h"
#include "core/object_ref_registry.h"
#include "core/sound_system.h"
#include "core/stream.h"
#include "game/actor.h"
#include "net/message_bytes.h"
#include "net/object_records.h"
#include "world/bsp_query.h"
#include "player/explosive.h"
#include "player/weapon_set.h"
#include "render/anim_player.h"
#include "render/decal.h"
#include "render/effect_object.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "world/area_effect.h"
#include "world/bsp_tree.h"
#include "world/collidable_object.h"
#include "world/class_ids.h"
#include "world/collision_services.h"
#include "world/damage_info.h"
#include "world/polygon.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace player {

// Turns a shot description into a flying object that moves by casting one ray along its path per
// update. InitFromShot copies the shot into the projectile, LaunchAt then gives it a zone, a look
// and a warning to the actor ahead, and Update flies it. A hit is left in ray_, which Impact reads
// to deal damage and choose the next state, and which the following update reads again to place
// the impact effect. Calls into sound, effects, decals and actors go through a replaceable service
// table. The last part hooks projectiles and explosives into the zone's network services, passing
// other members on to the hooks installed before.
IMPLEMENT_PERSISTENT_CLASS(ShotDesc, core::PersistentObject, kShotDescClassId);
IMPLEMENT_PERSISTENT_CLASS(Projectile, world::PlacedObject, kProjectileClassId);
IMPLEMENT_PERSISTENT_CLASS(BallisticProjectile, Projectile, kBallisticProjectileClassId);

using core::Vec3;

namespace {

// ---- Services ----

void RealPlaySound(int32_t id, const Vec3& at) {
  const float p[3] = {at.x, at.y, at.z};
  core::PlaySoundAt(id, p);
}
void RealSendEffect(world::Zone* zone, float size, const Vec3& at, const char* name) {
  render::SendEffect(zone, size, at, name, 0);
}
void RealSendExplosion(world::Zone* zone, float strength, const Vec3& at, const char* pieces, const char* centre) {
  render::SendExplosion(zone, strength, at, -1, pieces, centre);
}
void RealStandardExplosion(world::Zone* zone, float strength, const Vec3& at) {
  render::SendPlainExplosion(zone, strength, at, -1);
}
void RealMakeDecal(int32_t kind, const Vec3& at, const world::Polygon* polygon) {
  (void)render::Decal::Make(kind, at, polygon);
}
void RealStimulate(world::CollidableObject* actor, float seconds) {
  // The ray can hit collidable objects that are not actors, so the class is checked before the
  // cast.
  if (core::ClassRegistry::IsKindOf(actor, world::kActorClassId)) static_cast<game::Actor*>(actor)->OnStimulus(seconds);
}
void RealAcquire(world::CollidableObject* actor, core::PersistentObject*) {
  if (core::ClassRegistry::IsKindOf(actor, world::kActorClassId)) (void)static_cast<game::Actor*>(actor)->AcquireTarget();
}

ProjectileServices DefaultServices() {
  ProjectileServices s;
  s.playSound = &RealPlaySound;
  s.sendEffect = &RealSendEffect;
  s.sendExplosion = &RealSendExplosion;
  s.sendStandardExplosion = &RealStandardExplosion;
  s.makeDecal = &RealMakeDecal;
  s.addToZone = &world::AddMember;
  s.stimulateActor = &RealStimulate;
  s.acquireTarget = &RealAcquire;
  return s;
}

// Entries may be null: the code below tests an entry before calling it, so a replacement table can
// leave out what it does not need.
ProjectileServices services = DefaultServices();

bool Finite(float v) { return std::isfinite(v); }
bool FiniteVec(const Vec3& v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }
Vec3 Add(const Vec3& a, const Vec3& b) { return Vec3(a.x + b.x, a.y + b.y, a.z + b.z); }
Vec3 Sub(const Vec3& a, const Vec3& b) { return Vec3(a.x - b.x, a.y - b.y, a.z - b.z); }
Vec3 Scale(const Vec3& a, float k) { return Vec3(a.x * k, a.y * k, a.z * k); }
float Distance(const Vec3& a, const Vec3& b) { return Sub(a, b).Length(); }

// Up to eight characters, no terminator when all eight are used (the
// descriptions carry at most seven of them).
void CopyName(char (&out)[8], const char* text) {
  // Clearing first pads short names with zeros. A full eight-character name has no end mark, so
  // the description builders copy it into a nine-byte buffer before using it as text.
  std::memset(out, 0, sizeof out);
  for (size_t i = 0; text && i < sizeof out && text[i]; ++i) out[i] = text[i];
}

void CopyBounded(char* out, size_t size, const char* text) {
  // Clearing the buffer and copying at most size - 1 characters keeps the last byte zero, so
  // longer text is cut but still terminated. Null text gives an empty string.
  std::memset(out, 0, size);
  if (text) std::strncpy(out, text, size - 1);
}

}  // namespace

// Share of the step left beyond the hit, measured on the first axis along which the step moves.
// From x = 0 to x = 10 with a hit at x = 4 the answer is (10 - 4) / (10 - 0) = 0.6. Testing the
// axis first avoids a division by zero, and a step of no length answers 0.
float UnflownShare(const Vec3& start, const Vec3& end, const Vec3& hit) {
  if (end.x != start.x) return (end.x - hit.x) / (end.x - start.x);
  if (end.y != start.y) return (end.y - hit.y) / (end.y - start.y);
  if (end.z != start.z) return (end.z - hit.z) / (end.z - start.z);
  return 0.0f;
}

const ProjectileServices& GetProjectileServices() { return services; }
void SetProjectileServices(const ProjectileServices& s) { services = s; }
void ResetProjectileServices() { services = DefaultServices(); }

// ---------------------------------------------------------------- ShotDesc

void ShotDesc::SetMotion(int32_t k, float dmg, float d, float splash, int32_t area, const Vec3& from,
                         const Vec3& to, core::PersistentObject* shooter, float v, float life, int32_t sound) {
  kind = k;
  damage = dmg;
  delay = d;
  areaFlag = area;
  // With the area flag set the caller's splash value is ignored and the fixed radius is used.
  splashRadius = area ? kFlyOnSplashRadius : splash;
  start = from;
  target = to;
  owner = shooter;
  speed = v;
  lifetime = life;
  impactSound = sound;
}

void ShotDesc::SetLook(const char* look, float size, const char* effect, float value, const char* trail,
                       float tSize, float tValue, int32_t tFactor) {
  // The description keeps the pointers, not the text, so the strings must stay valid until the
  // shot has been launched. InitFromShot and SetUpLook make the projectile's own copies.
  lookName = look;
  lookSize = Vec3(size, size, size);
  // Texel scale follows the size: a look of size 32 gets 32 / 64 = 0.5.
  texelScale = size / 64.0f;
  impactEffect = effect;
  impactValue = value;
  trailName = trail;
  trailSize = tSize;
  trailValue = tValue;
  trailFactor = tFactor;
}

// ---------------------------------------------------------------- Projectile

Projectile::Projectile(int32_t detach) : world::PlacedObject(false) {
  if (detach) AttachToList(nullptr);
  net::PutU16(stateRecord_.data() + 2, 0);
}

// Takes the field out of the reference registry, which would otherwise keep the address of owner_
// after the projectile is gone.
Projectile::~Projectile() { SetOwnerRef(nullptr); }

void Projectile::SetOwnerRef(core::PersistentObject* owner) {
  // The registration is made for this field and this object together, so the old pair must be
  // withdrawn before owner_ is overwritten. Change owner_ only through here.
  if (owner_) core::UnregisterObjectRefField(&owner_, owner_);
  owner_ = owner;
  if (owner_) core::RegisterObjectRefField(&owner_, owner_);
}

// The owner may be any persistent object; the ray and its caller need a collidable one, so other
// kinds give null.
world::CollidableObject* Projectile::OwnerObject() const {
  return core::ClassRegistry::IsKindOf(owner_, world::kCollidableObjectClassId)
             ? static_cast<world::CollidableObject*>(owner_)
             : nullptr;
}

Vec3 Projectile::ForwardAxis() const { return Forward() ? Forward()->position : Vec3(0, 1, 0); }

// Must run before LaunchAt, whose TraceAhead relies on the position, direction and speed stored
// here.
void Projectile::InitFromShot(const ShotDesc& shot) {
  SetPosition(shot.start);
  const Vec3 d = Sub(shot.target, shot.start);
  // A shot whose start and target coincide has no direction, so the orientation is left as it was.
  if (d.Length() > 0.0f) AimAlong(d);
  damage_ = shot.damage;
  speed_ = shot.speed;
  lifetime_ = shot.lifetime;
  areaFlag_ = shot.areaFlag;
  splashRadius_ = shot.splashRadius;
  delay_ = shot.delay;
  flags_ = shot.flags;
  impactSound_ = shot.impactSound;
  kind_ = shot.kind;
  state_ = kFlying;
  SetOwnerRef(shot.owner);
  // The shot's name may be up to 63 characters; the copy holds 43.
  if (shot.impactEffect && shot.impactEffect[0]) {
    CopyBounded(impactEffect_, sizeof impactEffect_, shot.impactEffect);
    // The pointer leads into the projectile's own buffer, so the caller's text is no longer
    // needed. A null pointer means there is no impact effect.
    impactEffectPtr_ = impactEffect_;
  } else {
    impactEffectPtr_ = nullptr;
  }
  impactValue_ = shot.impactValue;
}

// Each cast overwrites ray_. Impact and SpawnImpactEffect read the hit from there, so no other
// cast may come between a hit and its handling.
int32_t Projectile::Cast(const Vec3& from, const Vec3& to) {
  ray_.Set(from, to, OwnerObject(), 1);
  ray_.Run(world::CollisionZoneWorldBsp(GetZone()));
  return ray_.result;
}

int32_t Projectile::TraceAhead() {
  const Vec3 from = Position();
  const int32_t result = Cast(from, Add(from, Scale(ForwardAxis(), kCastLength)));
  if (result == world::RayQuery::kObject && ray_.hitObject &&
      core::ClassRegistry::IsKindOf(ray_.hitObject, world::kActorClassId) && speed_ > 0.0f &&
      services.stimulateActor) {
    // The actor is told how many seconds it has: an actor 30 units ahead of a shot with speed 60
    // gets 0.5. The speed test above keeps the division valid.
    services.stimulateActor(ray_.hitObject, Distance(from, ray_.hitPoint) / speed_);
  }
  return result;
}

bool Projectile::SetUpLook(const ShotDesc& shot, bool withTrail) {
  // The sprite set is looked up before anything is changed, so a missing look leaves the
  // projectile's names and meshes as they were.
  render::SpriteSet* set = render::FindOrLoadSpriteSet(shot.lookName, 0);
  if (!set) {
    core::Log(core::Channel::kPlayer, core::Level::kWarn, "projectile: look %.63s is missing", shot.lookName);
    return false;
  }
  CopyBounded(lookName_, sizeof lookName_, shot.lookName);
  if (withTrail) {
    std::memset(trailName_, 0, sizeof trailName_);
    if (shot.trailName) {
      // A trail name of its own comes with an absolute size. An empty name or one starting with
      // '+' borrows the look's name, and the trail size becomes a multiple of the look's height:
      // height 2 with trail size 0.5 gives 1.
      if (shot.trailName[0] && shot.trailName[0] != '+') {
        CopyName(trailName_, shot.trailName);
        trailSizeA_ = shot.trailSize;
      } else {
        CopyName(trailName_, shot.lookName);
        trailSizeA_ = shot.lookSize.z * shot.trailSize;
      }
      // The second size is the first times the factor: size 1 with factor 3 gives 3.
      trailSizeB_ = static_cast<float>(shot.trailFactor) * trailSizeA_;
      trailValue_ = shot.trailValue;
    }
  }
  // Mesh 0 is replaced by the sprite below, so there has to be one.
  if (GetMeshCount() < 1) (void)AddMeshes(1, nullptr);
  auto player = std::make_unique<render::AnimPlayer>(true);
  // Ownership moves to the projectile in the next step; this plain pointer is kept to set up the
  // player and to give it to the sprite.
  render::AnimPlayer* p = player.get();
  SetAnimPlayer(std::move(player));
  p->SetSpriteSet(set);
  p->Select(0, 0);
  auto* sprite = new render::SpriteObject(false);
  sprite->SetSize(shot.lookSize);
  sprite->SetShape(render::ShapeForSpriteSet(set));
  sprite->SetTexelScale(shot.texelScale);
  sprite->ResetQuad();
  sprite->SetPlayer(p);
  world::Mesh* old = GetMesh(0);
  ReplacePart(old, sprite);
  // look_ only refers to the sprite that now stands as mesh 0. Load finds it again by that
  // position.
  look_ = sprite;
  const Vec3 forward = ForwardAxis();
  sprite->SetOrientation(forward, nullptr);
  return true;
}

bool Projectile::LaunchAt(const ShotDesc& shot, world::Zone* zone) {
  // Without a zone the state is left alone, while the later failures set kRemove so that an update
  // takes the projectile out of the world.
  if (!zone) return false;
  const Vec3 d0 = Sub(shot.target, shot.start);
  // The length and speed tests that follow are written as "not greater than zero", which also
  // refuses a value that is not a number.
  const float length = d0.Length();
  // A shot that starts at its target or has no speed has no direction and
  // would divide by zero: it is not launched.
  if (!(length > 0.0f) || !(shot.speed > 0.0f) || !FiniteVec(shot.start) || !FiniteVec(shot.target) ||
      !Finite(shot.speed)) {
    core::Log(core::Channel::kPlayer, core::Level::kWarn, "projectile: a shot without direction or speed");
    state_ = kRemove;
    return false;
  }
  const Vec3 d = Scale(d0, 1.0f / length);
  SetZone(zone);
  {
    // Step 1: warn the actor in the line of fire.
    ray_.Set(shot.start, Add(shot.start, Scale(d, kCastLength)), OwnerObject(), 1);
    ray_.Run(world::CollisionZoneWorldBsp(zone));
    if (ray_.result == world::RayQuery::kObject && ray_.hitObject &&
        core::ClassRegistry::IsKindOf(ray_.hitObject, world::kActorClassId) && services.stimulateActor) {
      services.stimulateActor(ray_.hitObject, Distance(shot.start, ray_.hitPoint) / shot.speed);
    }
  }
  if (shot.lookName) {
    // Homing projectiles skip the trail fields, so SetUpLook leaves theirs untouched.
    const bool trail = !core::ClassRegistry::IsKindOf(this, kHomingProjectileClassId);
    if (!SetUpLook(shot, trail)) {
      state_ = kRemove;
      return false;
    }
  }
  launchPoint_ = shot.start;
  // Direction times speed, kept with the launch point for the network description: direction (0,
  // 1, 0) at speed 40 gives (0, 40, 0).
  launchVelocity_ = Scale(d, shot.speed);
  (void)TraceAhead();
  if (shot.addToZone) {
    // Look() sends these three values. They are stored before the projectile joins the zone, so a
    // description built from then on has them.
    lookWidth_ = shot.lookSize.y;
    lookHeight_ = shot.lookSize.z;
    texelScale_ = shot.texelScale;
    if (services.addToZone) services.addToZone(zone, this);
  }
  return true;
}

void Projectile::PlayImpactSound() {
  // -2 picks the default sound; any other negative number means silence.
  const int32_t id = impactSound_ == -2 ? kDefaultImpactSound : impactSound_;
  if (id >= 0 && services.playSound) services.playSound(id, Position());
}

void Projectile::SpawnImpactEffect() {
  if (!impactEffectPtr_ || !impactEffectPtr_[0]) return;
  // On a polygon the effect starts from the projectile's resting place, moved half a unit out
  // along the surface normal. Otherwise it starts at the hit point itself.
  const Vec3 at = ray_.result == world::RayQuery::kPolygon ? Add(Position(), Scale(ray_.hitNormal, 0.5f))
                                                           : ray_.hitPoint;
  world::Zone* zone = GetZone();
  // The first character chooses the kind: "+" alone is the standard explosion sized by the splash
  // radius, "+abc" is an explosion with pieces "abc", and "abc" is a plain named effect.
  if (impactEffectPtr_[0] == '+') {
    if (impactEffectPtr_[1] == 0) {
      if (services.sendStandardExplosion) services.sendStandardExplosion(zone, splashRadius_, at);
    } else if (services.sendExplosion) {
      services.sendExplosion(zone, impactValue_, at, impactEffectPtr_ + 1, kDefaultBurstCentre);
    }
  } else if (services.sendEffect) {
    services.sendEffect(zone, impactValue_, at, impactEffectPtr_);
  }
}

// Deals the damage for the hit held in ray_ and leaves one of three states: kFlying when the
// target lets the shot through, kFlyingOn when an area shot has damage left, and kStopping
// otherwise. Update looks at the state to decide where the step ends.
void Projectile::Impact() {
  const int32_t result = ray_.result;
  core::PersistentObject* owner = owner_;
  world::DamageInfo info;
  info.direction = ForwardAxis();
  info.flag = flags_ & 1;
  float direct = damage_;
  // An area shot splits its damage: the direct part goes to whatever was struck and damage_ is cut
  // to the part spread by ApplyAreaEffect. Without a splash radius there is no split and direct
  // stays equal to damage_.
  if (areaFlag_ && splashRadius_ > 0.0f) {
    direct = kDirectShare * damage_;
    damage_ = kAreaShare * damage_;
  }
  bool blocked = false;
  int32_t answer = 0;
  world::Zone* zone = nullptr;
  world::CollidableObject* object = result == world::RayQuery::kObject ? ray_.hitObject : nullptr;
  // A reduction never leaves the direct damage below 0, so a shot that flies
  // on never heals what it hits next.
  const auto reduce = [&](const world::DamageInfo& i) { direct = std::max(0.0f, direct - i.damageDone); };
  const auto flagEffects = [&] {
    if (!object) return;
    // The disarm test is reached only when the first condition fails, so with both bits set an
    // actor is made to acquire a target and is not disarmed.
    if ((flags_ & 2) && core::ClassRegistry::IsKindOf(object, world::kActorClassId)) {
      if (services.acquireTarget) services.acquireTarget(object, owner);
    } else if ((flags_ & 4) && core::ClassRegistry::IsKindOf(object, world::kPlayerAvatarClassId)) {
      if (WeaponSet* set = WeaponSetOf(object)) set->DisarmFor(kDisarmSeconds);
    }
  };
  if (result == world::RayQuery::kPolygon) {
    if (ray_.hitPolygon) {
      info.damage = direct;
      info.damageDone = 0;
      // For an area shot, answer 0 means the polygon took damageDone out of the shot, and any
      // other answer means it blocks the shot for good. For a shot without the flag the answer is
      // not used and the shot stops.
      const int32_t r = ray_.hitPolygon->HandleMessage(world::kMessageDamage, owner, &info);
      if (areaFlag_) {
        if (r == 0) reduce(info);
        else blocked = true;
      }
    }
    zone = world::CollisionCurrentZone();
    if (!zone) zone = GetZone();
  } else if (object) {
    zone = object->GetZone();
  }
  if (splashRadius_ > 0.0f) {
    // The struck object first gets a message with zero damage. Direct damage follows only for an
    // area shot; for other splash shots this function leaves the damage to the area effect.
    if (object) {
      info.damage = 0;
      info.damageDone = 0;
      (void)object->HandleMessage(world::kMessageDamage, owner, &info);
      if (areaFlag_) {
        info.damage = direct;
        info.damageDone = 0;
        if (object->HandleMessage(world::kMessageDamage, owner, &info) == 0) reduce(info);
        flagEffects();
      }
    }
    world::ApplyAreaEffect(zone, (flags_ & 8) ? owner : nullptr, ray_.hitPoint, flags_ & 1, damage_, splashRadius_,
                           areaFlag_ ? impactEffectPtr_ : nullptr, areaFlag_ ? kDirectShare * splashRadius_ : 0.0f,
                           1);
    // A shot with a splash radius never counts as passed through, whatever the object answered.
    answer = 0;
  } else if (object) {
    info.damage = damage_;
    info.damageDone = 0;
    answer = object->HandleMessage(world::kMessageDamage, owner, &info);
    if (areaFlag_ && answer == 0) reduce(info);
    flagEffects();
  }
  world::NotifyObjectsNear(zone, owner, ray_.hitPoint, kImpactNotifyRadius);
  // An area shot flies on while direct damage is left: 40 against a target that absorbs 25 leaves
  // 15, which it carries to the next hit. If the target absorbs 40 or more, direct is 0 and the
  // shot stops.
  if (!blocked && (answer == kAnswerPassThrough || (areaFlag_ && direct > 0.0f))) {
    // damage_ may hold the area share by now, so it is set back to what is left of the direct
    // damage. The next hit splits that amount again.
    damage_ = direct;
    if (splashRadius_ > 0.0f) splashRadius_ = kFlyOnSplashRadius;
    if (answer == kAnswerPassThrough) {
      // Passing through makes no sound and, as the state is not kFlyingOn, no impact effect
      // either.
      state_ = kFlying;
      return;
    }
    PlayImpactSound();
    state_ = kFlyingOn;
    return;
  }
  PlayImpactSound();
  state_ = kStopping;
}

// A hit is handled over two updates: the first deals damage and moves the projectile, the next
// shows the effect and then either marks it for removal or lets it fly on. A stopped projectile
// leaves the world one update later still.
void Projectile::Update(int32_t, float dt) {
  if (state_ == kStopping || state_ == kFlyingOn) {
    SpawnImpactEffect();
    if (state_ == kStopping) {
      state_ = kRemove;
      return;
    }
    state_ = kFlying;
  } else if (state_ == kRemove) {
    RemoveFromWorld();
    return;
  }
  if (state_ != kFlying) return;
  // Launch delay, during which the projectile is hidden and its lifetime does not run. With a
  // delay of 0.5 and steps of 0.2 it waits two updates (0.3, then 0.1 left), and the third flies
  // for the remaining 0.1.
  if (delay_ > dt) {
    delay_ -= dt;
    Hide();
    return;
  }
  if (delay_ > 0.0f) {
    dt -= delay_;
    delay_ = 0.0f;
    Show();
  }
  flightTime_ += dt;
  const Vec3 start = Position();
  const Vec3 forward = ForwardAxis();
  Vec3 end = Add(start, Scale(forward, speed_ * dt));
  const Vec3 fullEnd = end;
  const bool hit = Cast(start, end) != world::RayQuery::kNothing;
  if (hit) {
    // The whole step was added above, so the part after the hit is taken back: a step of 0.1 with
    // 0.6 of it unflown loses 0.06. The state record carries this time.
    flightTime_ -= dt * UnflownShare(start, fullEnd, ray_.hitPoint);
    const int32_t result = ray_.result;
    const world::Polygon* polygon = ray_.hitPolygon;
    Impact();
    if (state_ == kStopping) {
      end = ray_.hitPoint;
      if (result == world::RayQuery::kPolygon && polygon) {
        const world::Mesh* mesh = polygon->Owner();
        // Polygons of movable meshes get no mark.
        const bool movable = mesh && core::ClassRegistry::IsKindOf(mesh, world::kMovableMeshClassId);
        if (!movable && services.makeDecal) services.makeDecal(kind_, ray_.hitPoint, polygon);
      }
      // Resting 0.1 short of the hit keeps the projectile on the near side of the surface: flying
      // along +y into a wall at y = 10, it stops at 9.9.
      end = Sub(end, Scale(forward, 0.1f));
    }
  }
  Translate(Sub(end, Position()));
  if (hit) {
    // The flag reaches the zone through MemberStateWord. It is set only for an update with a hit,
    // when the record holds the flight time; otherwise just the id is refreshed.
    sendFlag_ = 1;
    net::WriteShortStateRecord(stateRecord_.data(), static_cast<uint32_t>(netId_), flightTime_);
  } else {
    sendFlag_ = 0;
    net::PutU32(stateRecord_.data() + 4, static_cast<uint32_t>(netId_));
  }
  lifetime_ -= dt;
  // Removal comes last, and no member is touched after it.
  if (lifetime_ <= 0.0f) RemoveFromWorld();
}

int32_t Projectile::HandleMessage(int32_t message, core::PersistentObject* sender, void* data) {
  (void)sender;
  (void)data;
  if (message == kMessageAnimationDone) {
    if (state_ == kWaitingAnimation) {
      state_ = kRemove;
      return 0;
    }
    return 2;
  }
  return core::kMessageNotHandled;
}

net::SpriteLook Projectile::Look() const {
  net::SpriteLook look;
  look.SetName(lookName_);
  look.heightScale = lookHeight_;
  look.widthScale = lookWidth_;
  look.texelScale = texelScale_;
  // Shape type in the low bits, elevation row from bit 5 up: shape 2 with row 3 gives 2 | 96 = 98.
  // Without a sprite the word is 1.
  look.spriteFlags = look_ ? static_cast<uint32_t>(look_->ShapeType() | (look_->ElevationRowIndex() << 5)) : 1u;
  return look;
}

bool Projectile::Describable(const char* what) const {
  if (GetAnimPlayer() && lookName_[0]) return true;
  core::Log(core::Channel::kPlayer, core::Level::kWarn, "%s %d: no %s to describe", what, netId_,
            GetAnimPlayer() ? "sprite set" : "animation player");
  return false;
}

const uint8_t* Projectile::BuildDescription(uint16_t zoneAddress, int* length) {
  // One record for the class: the zone sends it before it asks again.
  static uint8_t record[net::kDescribeEffectBytes];
  // On failure null is returned and *length keeps its old value, so callers must test the pointer
  // first.
  if (!Describable("projectile")) return nullptr;
  net::EffectDescription d;
  d.look = Look();
  if (trailName_[0]) {
    char name[9] = {};
    std::memcpy(name, trailName_, 8);
    d.SetTrailName(name);
    d.trailSizeA = trailSizeA_;
    d.trailSizeB = trailSizeB_;
    d.trailValue = trailValue_;
  }
  d.launchPoint = launchPoint_;
  d.launchVelocity = launchVelocity_;
  // Update counts both times down, so a description built in mid-flight carries what is left, not
  // the values at launch.
  d.lifetimeSeconds = lifetime_;
  d.launchDelaySeconds = delay_;
  if (!net::BuildEffectDescription(d, static_cast<uint32_t>(netId_), zoneAddress, record)) return nullptr;
  *length = net::kDescribeEffectBytes;
  return record;
}

// Load reads these fields in the same order and without tags, so a change here needs the same
// change there. The owner is not written.
bool Projectile::Save(core::Stream& s) {
  if (!world::PlacedObject::Save(s)) return false;
  s.WriteFloat(speed_);
  s.WriteFloat(lifetime_);
  s.WriteInt(state_);
  s.WriteVector(ray_.hitNormal);
  s.WriteInt(ray_.result);
  s.WriteFloat(damage_);
  s.WriteFloat(splashRadius_);
  s.WriteInt(areaFlag_);
  return s.WriteFloat(delay_);
}

bool Projectile::Load(core::Stream& s) {
  SetOwnerRef(nullptr);
  if (!world::PlacedObject::Load(s)) return false;
  float speed = 0, lifetime = 0, damage = 0, splash = 0, delay = 0;
  int32_t state = 0, result = 0, area = 0;
  Vec3 normal;
  // Everything is read into locals and checked before it is stored, so a short or refused record
  // leaves these members alone. By then the owner has been dropped and the base class has loaded
  // its part.
  if (!s.ReadFloat(&speed) || !s.ReadFloat(&lifetime) || !s.ReadInt(&state) || !s.ReadVector(&normal) ||
      !s.ReadInt(&result) || !s.ReadFloat(&damage) || !s.ReadFloat(&splash) || !s.ReadInt(&area) ||
      !s.ReadFloat(&delay)) {
    core::Log(core::Channel::kPlayer, core::Level::kWarn, "projectile: stored record cut short");
    return false;
  }
  if (state < kFlying || state > kFlyingOn || result < 0 || result > 2 || !Finite(speed) || !Finite(lifetime) ||
      !FiniteVec(normal) || !Finite(damage) || !Finite(splash) || !Finite(delay)) {
    core::Log(core::Channel::kPlayer, core::Level::kWarn, "projectile: stored state %d refused", state);
    return false;
  }
  speed_ = speed;
  lifetime_ = lifetime;
  state_ = state;
  ray_.hitNormal = normal;
  ray_.result = result;
  // The result and normal are restored, but the objects behind the hit are not in the record, so
  // both pointers are cleared.
  ray_.hitPolygon = nullptr;
  ray_.hitObject = nullptr;
  damage_ = damage;
  splashRadius_ = splash;
  areaFlag_ = area != 0;
  delay_ = delay;
  look_ = GetMeshCount() > 0 && core::ClassRegistry::IsKindOf(GetMesh(0), render::kSpriteObjectClassId)
              ? static_cast<render::SpriteObject*>(GetMesh(0))
              : nullptr;
  return true;
}

// ---------------------------------------------------------------- ballistic

BallisticProjectile::BallisticProjectile(int32_t detach) : Projectile(detach) {}

net::ViewStateFields BallisticProjectile::View() const {
  int32_t sequence = 0, frame = 0;
  if (core::NamedNode* n = GetAnimPlayer(); n && core::ClassRegistry::IsKindOf(n, render::kAnimPlayerClassId)) {
    auto* p = static_cast<render::AnimPlayer*>(n);
    sequence = p->GetSequence();
    frame = p->GetFrame();
  }
  return net::ViewStateB(Position(), YawAngle(), PitchAngle(), sequence, frame, false);
}

// Moves along the aim at constant speed and adds a separate vertical speed for gravity. Unlike the
// plain projectile it has no launch delay, and its record holds the full view state for each
// update it survives.
void BallisticProjectile::Update(int32_t, float dt) {
  if (state_ == kStopping) {
    if (services.sendEffect) services.sendEffect(GetZone(), 4.0f, Position(), impactEffectPtr_);
    state_ = kRemove;
    return;
  }
  if (state_ == kWaitingAnimation) return;
  if (state_ == kRemove) {
    RemoveFromWorld();
    return;
  }
  const Vec3 start = Position();
  const Vec3 forward = ForwardAxis();
  Vec3 end = Add(start, Scale(forward, speed_ * dt));
  if (Cast(start, end) != world::RayQuery::kNothing) {
    // A polygon facing upward enough is ground, not a hit: the step ends there without damage and
    // the probe below sets the projectile on it. Steeper polygons and objects go through Impact.
    if (ray_.result == world::RayQuery::kPolygon && ray_.hitPolygon &&
        ray_.hitPolygon->Normal().z >= kBallisticFloorNormalZ) {
      end = ray_.hitPoint;
    } else {
      const int32_t result = ray_.result;
      const world::Polygon* polygon = ray_.hitPolygon;
      Impact();
      if (state_ == kStopping) {
        end = ray_.hitPoint;
        if (result == world::RayQuery::kPolygon && polygon && services.makeDecal) {
          services.makeDecal(4, ray_.hitPoint, polygon);
        }
      }
    }
  }
  // The speed is lowered first and the new value used for this step's fall. It carries over to the
  // next update, so the fall gets faster until ground is found.
  verticalSpeed_ -= dt * kBallisticGravity;
  Vec3 move = Sub(end, start);
  move.z += dt * (verticalSpeed_ - dt * kBallisticHalfStep);
  // The ground below the end point holds the projectile up.
  const Vec3 probeTo(end.x, end.y, end.z - kBallisticGroundDistance);
  Vec3 ground;
  world::Polygon* floor = nullptr;
  world::BspOwner* tree = world::CollisionZoneWorldBsp(GetZone());
  if (tree && tree->Root() && world::TraceBsp(tree->Root(), 1, end, probeTo, &ground, &floor, 1)) {
    // The projectile is set exactly the holding distance above the ground found, replacing the
    // whole move. Nothing has moved it since start was read, so the offset from start is right.
    // Clearing the vertical speed makes a later fall begin from rest.
    Translate(Sub(Vec3(ground.x, ground.y, ground.z + kBallisticGroundDistance), start));
    verticalSpeed_ = 0.0f;
  } else {
    Translate(move);
  }
  lifetime_ -= dt;
  if (lifetime_ > 0.0f) {
    (void)net::WriteViewStateRecord(stateRecord_.data(), static_cast<uint32_t>(netId_), View());
  } else {
    RemoveFromWorld();
  }
}

const uint8_t* BallisticProjectile::BuildDescription(uint16_t zoneAddress, int* length) {
  static uint8_t record[net::kDescribeReplicaBytes];
  if (!Describable("ballistic projectile")) return nullptr;
  net::ReplicaDescription d;
  d.look = Look();
  if (trailName_[0]) {
    char name[9] = {};
    std::memcpy(name, trailName_, 8);
    d.SetTrailName(name);
  }
  // The replica gets no end time of its own; the view carries the current position, angles and
  // animation frame.
  d.lifetime = net::kForeverLifetime;
  d.view = View();
  if (!net::BuildReplicaDescription(d, static_cast<uint32_t>(netId_), zoneAddress, record)) return nullptr;
  *length = net::kDescribeReplicaBytes;
  return record;
}

// ---------------------------------------------------------------- replication

namespace {

// The services in place before installation. Each hook falls back to them for members it does not
// handle, and to a fixed answer when the entry is null.
world::ZoneNetServices previousNet;

// Every projectile class (plain, ballistic, homing, typed) answers through
// its own description and record.
Projectile* AsProjectile(world::PlacedObject* o) {
  return core::ClassRegistry::IsKindOf(o, kProjectileClassId) ? static_cast<Projectile*>(o) : nullptr;
}

Explosive* AsExplosive(world::PlacedObject* o) {
  return core::ClassRegistry::IsKindOf(o, kExplosiveClassId) ? static_cast<Explosive*>(o) : nullptr;
}

uint8_t* DescribeMember(world::PlacedObject* o, net::NetAddress zoneAddress, int* length) {
  if (Projectile* p = AsProjectile(o)) return const_cast<uint8_t*>(p->BuildDescription(zoneAddress, length));
  if (Explosive* e = AsExplosive(o)) return const_cast<uint8_t*>(e->BuildDescription(zoneAddress, length));
  return previousNet.describe ? previousNet.describe(o, zoneAddress, length) : nullptr;
}
uint8_t* MemberRecord(world::PlacedObject* o) {
  if (Projectile* p = AsProjectile(o)) return p->StateRecord();
  if (Explosive* e = AsExplosive(o)) return e->StateRecord();
  return previousNet.updateRecord ? previousNet.updateRecord(o) : nullptr;
}
int MemberHoldFlag(world::PlacedObject* o) {
  // Only explosives answer here; projectiles go to the earlier hook like other members.
  if (Explosive* e = AsExplosive(o)) return e->HoldFlag();
  return previousNet.holdFlag ? previousNet.holdFlag(o) : 0;
}
int32_t MemberStateWord(world::PlacedObject* o) {
  if (Projectile* p = AsProjectile(o)) return p->SendFlag();
  return previousNet.stateWord ? previousNet.stateWord(o) : 0;
}
// The typed projectile's record goes whenever its send flag is set: its
// timer always equals the pass's reference value 0.
int32_t MemberNetTimer(world::PlacedObject* o) {
  if (AsProjectile(o)) return 0;
  return previousNet.netTimer ? previousNet.netTimer(o) : 1;
}

}  // namespace

void InstallProjectileNet() {
  world::ZoneNetServices s = world::GetZoneNetServices();
  // A second installation would store these hooks as their own predecessors, and the fallback
  // would then call itself without end.
  if (s.describe == &DescribeMember) return;
  // Starting from a copy keeps the entries that are not replaced. previousNet must be filled
  // before the new table is set, because the hooks use it at once.
  previousNet = s;
  s.describe = &DescribeMember;
  s.updateRecord = &MemberRecord;
  s.stateWord = &MemberStateWord;
  s.netTimer = &MemberNetTimer;
  s.holdFlag = &MemberHoldFlag;
  world::SetZoneNetServices(s);
}

}  // namespace player
