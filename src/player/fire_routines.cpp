// The ten fire routines of the weapon set, the muzzle and aim points every
// projectile shot starts from, and the hand point.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/log.h"
#include "core/object_ref_registry.h"
#include "player/launchers.h"
#include "player/player_movement.h"
#include "player/projectile.h"
#include "player/weapon_set.h"
#include "world/area_effect.h"
#include "world/bsp_query.h"
#include "world/bsp_tree.h"
#include "world/collidable_object.h"
#include "world/collision_query.h"
#include "world/collision_services.h"
#include "world/collision_tree.h"
#include "world/damage_info.h"
#include "world/polygon.h"
#include "world/ray_query.h"

namespace player {

using core::Vec3;

namespace {

// Weapon 0: the world trace's length, the steepness past which a view
// direction is flattened, the flat part's scale, the effect and the
// notification around the avatar.
constexpr float kStrikeTraceLength = 40.0f;
// A unit view direction passes this at about 44 degrees above or below the horizon.
constexpr float kStrikeSteepZ = 0.7f;
constexpr float kStrikeFlatScale = 0.866f;
constexpr float kStrikeEffectScale = 3.0f;
constexpr const char* kStrikeEffect = "hit_a";
constexpr float kStrikeNotifyRadius = 30.0f;
// Weapon 2: the fan's degrees-to-radians constant, the delay step and the
// shortening of the aim.
constexpr float kFanConstant = 0.017453292f;
constexpr float kFanDelayStep = 0.05f;
constexpr float kFanAimShorten = 0.5f;
// Weapons 5 and 6: the reach of the spread points along the aim.
constexpr float kGuidedAimScale = 20.0f;
// Weapons 7 to 9.
constexpr float kThrowLowering7 = 0.2f;
constexpr float kThrowLowering9 = 0.1f;
constexpr float kThrowSpeed7 = 50.0f;
constexpr float kThrowSpeed9 = 500.0f;
constexpr float kPlaceReach = 10.0f;
constexpr float kPlaceReachSwimming = 6.0f;
constexpr float kPlaceFraction = 0.9f;
constexpr float kExplosiveRateFactor = 4.0f;
constexpr float kExplosiveZeroRate = -4.0f;
constexpr int32_t kPlaceSound = 4;

// The offset tables of weapons 5 and 6 (the avatar's own axes).
constexpr Vec3 kMuzzlePatternSwimming[kPatternEntries] = {{-1, 0, 0},      {1, 0, 0},      {-1, -0.375f, 0},
                                                          {1, -0.375f, 0}, {-1, -0.75f, 0}, {1, -0.75f, 0}};
// Three left and right pairs, each pair 0.375 lower than the one before. The swimming table holds
// the same numbers with the drop on y instead of z. patternIndex picks the entry, so this table
// and the launch tables must keep kPatternEntries rows in the same order.
constexpr Vec3 kMuzzlePattern[kPatternEntries] = {{-1, 0, 0},      {1, 0, 0},      {-1, 0, -0.375f},
                                                  {1, 0, -0.375f}, {-1, 0, -0.75f}, {1, 0, -0.75f}};
constexpr Vec3 kLaunchPatternSwimming[kPatternEntries] = {{-1, 5, 2}, {1, 5, 2}, {-1, 5, 2},
                                                          {1, 5, 2},  {-1, 5, 2}, {1, 5, 2}};
constexpr Vec3 kLaunchPattern[kPatternEntries] = {{-4, 2, 1}, {4, 2, 1}, {-4, 2, 0}, {4, 2, 0}, {-4, 2, -1}, {4, 2, -1}};
constexpr int kSpreadPoints = 10;
constexpr Vec3 kSpreadPoint[kSpreadPoints] = {{0, 0, 0},        {-0.75f, 0, 0}, {0.75f, 0, 0}, {-0.75f, 0, -0.433f},
                                              {0, 0, 0.866f},   {0.75f, 0, -0.433f}, {-0.75f, 0, 0},
                                              {0, 0, -0.75f},   {0.75f, 0, 0},  {0, 0, 0.75f}};
// The first spread entry for k projectiles: one in the middle, two side by
// side, three in a triangle, four in a diamond.
constexpr int kSpreadStart[5] = {0, 0, 1, 3, 6};
// Four projectiles use the last run of the table, entries 6 to 9, so 6 + 4 = 10 just fits. A new
// entry or a changed start has to keep that run inside.
static_assert(kSpreadStart[4] + 4 <= kSpreadPoints, "the spread entries stay inside their table");

Vec3 Add(const Vec3& a, const Vec3& b) { return Vec3(a.x + b.x, a.y + b.y, a.z + b.z); }
Vec3 Sub(const Vec3& a, const Vec3& b) { return Vec3(a.x - b.x, a.y - b.y, a.z - b.z); }
Vec3 Scale(const Vec3& a, float k) { return Vec3(a.x * k, a.y * k, a.z * k); }

// Every object whose box overlaps the box lo..hi, each once.
std::vector<world::CollidableObject*> CollectInBox(const Vec3& lo, const Vec3& hi) {
  std::vector<world::CollidableObject*> found;
  world::VisitEntriesInRegion(world::CollisionTree::GetRoot(), lo, hi, [&](world::CollisionEntry* e) {
    // Each path returns true, so a skipped entry does not end the visit. The box test below uses
    // strict comparisons, which makes boxes that merely touch count as overlapping.
    if (!e || !e->active || !e->owner) return true;
    const Vec3 a = e->Min(), b = e->Max();
    if (a.x > hi.x || b.x < lo.x || a.y > hi.y || b.y < lo.y || a.z > hi.z || b.z < lo.z) return true;
    // One object may own several entries. Without this search it would be struck once for each of
    // them.
    if (std::find(found.begin(), found.end(), e->owner) == found.end()) found.push_back(e->owner);
    return true;
  });
  return found;
}

// The strikes of one weapon-0 shot: the weapon set, its damage record and
// the charge display the impact sounds are chosen by. Each shot has its own.
struct Strike {
  WeaponSet* set = nullptr;
  world::DamageInfo info;
  float display = 0.0f;
};
// Points at a Strike on FireWeapon0's stack and is set only while that routine strikes its
// collected objects. StrikeObject does nothing when it is null.
Strike* currentStrike = nullptr;

int32_t RowFor(float value) {
  // Both comparisons are strict: a value equal to a threshold stays in the lower row.
  return value > kUpperRowThreshold ? 2 : value > kLowerRowThreshold ? 1 : 0;
}

}  // namespace

Stance WeaponSet::CurrentStance() const {
  const MovementData& m = owner_->Movement();
  // Crouching is tested first, so a crouched owner in swimming mode gets the crouched offsets.
  // Code that must know about the water itself reads m.mode instead.
  if (m.crouched) return Stance::kCrouched;
  if (m.mode == kModeSwimming) return Stance::kSwimming;
  return Stance::kStanding;
}

namespace {

// A snapshot of the owner at the moment of firing. The routines that launch several projectiles
// take it once, so the whole volley shares one eye point, target and zoom.
Shooter ShooterOf(WeaponOwner* owner) {
  Shooter s;
  s.object = owner->Shooter();
  s.eye = owner->EyePoint();
  s.zoom = owner->Movement().zoom;
  s.swimming = owner->Movement().mode == kModeSwimming;
  s.aimed = owner->AimConeTarget();
  s.defaultTarget = owner->DefaultTarget();
  return s;
}

// The query stays filled in after the call: callers that get true go on to read its result, hit
// point and hit polygon or object.
bool RayHits(world::CollidableObject* body, const Vec3& from, const Vec3& to, world::RayQuery* q) {
  q->Set(from, to, body, 1);
  q->Run(world::CollisionZoneWorldBsp(body->GetZone()));
  return q->result != world::RayQuery::kNothing;
}

Vec3 ViewDirection(const MovementData& m) {
  Vec3 d = m.look;
  // A look vector too short to normalize has no usable direction, so the flat forward direction
  // stands in for it.
  if (d.Normalize() < core::kNormalizeThreshold) d = m.flatForward;
  return d;
}

}  // namespace

// ---------------------------------------------------------------- points

void WeaponSet::GetMuzzlePoint(int32_t weapon, float yawOffset, const Vec3* extraOffset) {
  // Results go to muzzlePoint and aimPoint, which the fire routines read right after the call.
  // Without an owner or a body both keep their previous values.
  if (!owner_ || !owner_->Shooter()) return;
  world::CollidableObject* body = owner_->Shooter();
  const MovementData& m = owner_->Movement();
  Vec3 offset = MuzzleOffset(CurrentStance(), weapon);
  if (extraOffset) offset = Add(offset, *extraOffset);
  Vec3 muzzle;
  body->TransformPoint(offset, &muzzle);
  Vec3 dir = ViewDirection(m);
  // Auto-aim replaces the view with the line from this muzzle to the target point, so the shot
  // converges on it from the side. If the two points coincide, the view direction stays.
  if (m.autoAimTarget) {
    Vec3 toTarget = Sub(m.autoAimPoint, muzzle);
    if (toTarget.Normalize() >= core::kNormalizeThreshold) dir = toTarget;
  }
  if (yawOffset != 0.0f) {
    // The horizontal perpendicular of the direction: (0, 1, 0) gives (1, 0, 0). A direction
    // straight up or down has none, hence the fixed x axis as a fallback.
    Vec3 side(dir.y, -dir.x, 0.0f);
    if (side.Normalize() < core::kNormalizeThreshold) side = Vec3(1, 0, 0);
    // The alternate mode swaps in the vector at right angles to both, so a fan of shots opens in
    // the plane perpendicular to the usual one.
    if (alternateMode) {
      Vec3 across;
      dir.Cross(side, &across);
      across.Normalize();
      side = across;
    }
    Vec3 turned;
    dir.Rotate(side, yawOffset, &turned, 1);
    dir = turned;
  }
  // Taken before the muzzle may be moved, so the aim stays one unit ahead of the original muzzle.
  // After a move to the centre, aim minus muzzle is in general no longer of unit length.
  const Vec3 aim = Add(muzzle, dir);
  // A shot never starts inside a wall: a blocked muzzle moves to the centre.
  world::RayQuery q;
  // The first ray covers the unit ahead of the muzzle. The second covers the stretch from the
  // body's centre to the muzzle and catches a thin wall the muzzle has already passed through,
  // which the first ray would miss.
  if (RayHits(body, muzzle, aim, &q) || RayHits(body, m.centre, muzzle, &q)) muzzle = m.centre;
  muzzlePoint = muzzle;
  aimPoint = aim;
}

Vec3 WeaponSet::GetHandPoint() {
  if (!owner_ || !owner_->Shooter()) return handPoint;
  const MovementData& m = owner_->Movement();
  int32_t w = currentWeapon;
  // While zoomed, weapon 1's offset is used whatever weapon is held. Otherwise weapons 0, 5 and 6
  // have no hand offset and use the centre.
  if (m.zoom != 0.0f) {
    w = 1;
  } else if (w == 0 || w == 5 || w == 6) {
    handPoint = m.centre;
    return handPoint;
  }
  Vec3 offset = MuzzleOffset(CurrentStance(), w);
  // y is the body's forward axis. Dropping it keeps the hand beside the body instead of out at the
  // muzzle.
  offset.y = 0.0f;
  owner_->Shooter()->TransformPoint(offset, &handPoint);
  return handPoint;
}

// ---------------------------------------------------------------- weapon 0

int32_t WeaponSet::StrikeObject(world::CollidableObject* object) {
  Strike* strike = currentStrike;
  if (!strike || !object || !owner_) return 1;
  world::CollidableObject* body = owner_->Shooter();
  // The shooter can be among the collected objects and is dropped here, as is an object that has
  // left its zone since the search.
  if (!body || object == body || !object->GetZone()) return 1;
  const WeaponTables& t = GetWeaponTables();
  Vec3 from = body->Position();
  Vec3 target = object->Position();
  world::RayQuery q;
  Vec3 at = target;
  // This trace decides only where the sound and the effect appear: at the first other thing in the
  // way, or else at the object's position. The damage message below is sent in either case.
  if (RayHits(body, from, target, &q) && !(q.result == world::RayQuery::kObject && q.hitObject == object)) {
    at = q.hitPoint;
  }
  const ProjectileServices& s = GetProjectileServices();
  const int32_t sound = t.strike[static_cast<size_t>(RowFor(strike->display))].impactSound;
  if (sound >= 0 && s.playSound) s.playSound(sound, at);
  if (s.sendEffect) s.sendEffect(object->GetZone(), kStrikeEffectScale, at, kStrikeEffect);
  world::NotifyObjectsNear(body->GetZone(), body, from, kStrikeNotifyRadius);
  // A fresh copy for each object, so a handler that changes its record cannot alter the damage of
  // the next one.
  world::DamageInfo info = strike->info;
  (void)object->HandleMessage(world::kMessageDamage, body, &info);
  return 1;
}

void WeaponSet::FireWeapon0() {
  if (!owner_ || !owner_->Shooter()) return;
  world::CollidableObject* body = owner_->Shooter();
  const MovementData& m = owner_->Movement();
  const WeaponTables& t = GetWeaponTables();
  const int32_t r = ChargeRow();
  const float b = GetPhaseTime();
  const float display = GetChargeDisplay();
  const StrikeRow& row = t.strike[static_cast<size_t>(r)];
  Strike strike;
  strike.set = this;
  strike.display = display;
  // The row gives the base and the phase time adds to it: a base of 10 and a rate of 20 at b = 0.5
  // make 20.
  strike.info.damage = row.damageBase + row.damageRate * b;
  strike.info.direction = ViewDirection(m);
  const ProjectileServices& s = GetProjectileServices();
  if (row.firingSound >= 0 && s.playSound) s.playSound(row.firingSound, m.centre);
  const Stance stance = CurrentStance();
  const Vec3& shape = MuzzleOffset(stance, 0);  // angle, reach, height
  const Vec3 attack(m.centre.x, m.centre.y, m.centre.z + shape.z);
  const Vec3 view = ViewDirection(m);
  // The search is not re-entrant and a struck object may die or start a
  // search of its own: collect first, then strike, each object held by a
  // registered reference so that one removed meanwhile is skipped.
  std::vector<world::CollidableObject*> found;
  // A swimmer can face any way, so the search is a cone along the view. On land it is an upright
  // box around the attack point without a facing test: a reach of 5 gives 10 by 10 units, 2 high.
  if (stance == Stance::kSwimming) {
    world::ForEachInCone(shape.x, attack, view, shape.y, [&](world::CollidableObject* o) {
      if (std::find(found.begin(), found.end(), o) == found.end()) found.push_back(o);
      return 1;
    });
  } else {
    found = CollectInBox(Vec3(attack.x - shape.y, attack.y - shape.y, attack.z - 1.0f),
                         Vec3(attack.x + shape.y, attack.y + shape.y, attack.z + 1.0f));
  }
  // The registry keeps the address of each vector element, so the vector must not grow, shrink or
  // be reordered until the references are unregistered below.
  for (auto& o : found) core::RegisterObjectRefField(&o, o);
  // A strike may cause another weapon-0 shot before this one ends. Saving and restoring the outer
  // pointer lets the outer shot carry on with its own record.
  Strike* outer = currentStrike;
  currentStrike = &strike;
  for (auto& o : found) {
    if (o) StrikeObject(o);
  }
  currentStrike = outer;
  // This has to happen before the vector is destroyed, or the registry would keep addresses of
  // freed memory. Elements cleared meanwhile need no unregistering.
  for (auto& o : found) {
    if (o) core::UnregisterObjectRefField(&o, o);
  }
  // The world trace along the view.
  Vec3 dir = view;
  // A steep view is levelled to a 30 degree slope: (0, 0.6, -0.8) becomes (0, 0.866, -0.5).
  // Swimmers keep their true direction.
  if (stance != Stance::kSwimming && std::fabs(dir.z) > kStrikeSteepZ) {
    Vec3 flat(dir.x, dir.y, 0.0f);
    if (flat.Normalize() < core::kNormalizeThreshold) flat = m.flatForward;
    dir = Vec3(flat.x * kStrikeFlatScale, flat.y * kStrikeFlatScale, dir.z < 0.0f ? -0.5f : 0.5f);
  }
  world::BspOwner* tree = world::CollisionZoneWorldBsp(body->GetZone());
  Vec3 hit;
  world::Polygon* polygon = nullptr;
  // This trace runs through the world's tree alone and is separate from the object strikes, so one
  // shot can damage both objects and a polygon.
  if (tree && tree->Root() &&
      world::TraceBsp(tree->Root(), 1, attack, Add(attack, Scale(dir, kStrikeTraceLength)), &hit, &polygon, 1) &&
      polygon) {
    world::DamageInfo info = strike.info;
    (void)polygon->HandleMessage(world::kMessageDamage, body, &info);
    if (s.sendEffect) s.sendEffect(body->GetZone(), kStrikeEffectScale, hit, kStrikeEffect);
    world::NotifyObjectsNear(body->GetZone(), body, hit, kStrikeNotifyRadius);
    // The phase time chooses the row here, while StrikeObject chooses it by the charge display.
    const int32_t sound = t.strike[static_cast<size_t>(RowFor(b))].impactSound;
    if (sound >= 0 && s.playSound) s.playSound(sound, hit);
  }
  // The cooldown goes in negated: a base of 0.5 and a rate of 1 at b = 0.5 pass -1.
  SetCooldown(-(row.cooldownBase + row.cooldownRate * b), display);
}

// ---------------------------------------------------------------- weapons 1 to 6

void WeaponSet::FireWeapon1() {
  if (!owner_ || !owner_->Shooter()) return;
  const RayGroup& g = GetWeaponTables().second;
  const int32_t r = ChargeRow();
  const float b = GetPhaseTime();
  const float display = GetChargeDisplay();
  const RayRow& row = g.rows[static_cast<size_t>(r)];
  GetMuzzlePoint(1, 0.0f, nullptr);
  (void)LaunchBackedRayProjectile(ShooterOf(owner_), r, row.damageBase + row.damageRate * b, row.splashRadius,
                                  muzzlePoint, aimPoint, row.speedBase + row.speedRate * b, g.lifetime);
  // Zoomed shots take the full rate, as if the phase time were 1, and shift the sum by a constant,
  // so their cooldown does not depend on b.
  if (Zoomed()) SetCooldown(kZoomedCooldownConstant - row.cooldownBase - row.cooldownRate, display);
  else SetCooldown(-(row.cooldownBase + row.cooldownRate * b), display);
  Consume(0, 1);
  StepDownIfEmpty(0);
}

void WeaponSet::FireWeapon2() {
  if (!owner_ || !owner_->Shooter()) return;
  const MovementData& m = owner_->Movement();
  const RayGroup& g = GetWeaponTables().seeking;
  const int32_t r = ChargeRow();
  const float b = GetPhaseTime();
  const float display = GetChargeDisplay();
  const RayRow& row = g.rows[static_cast<size_t>(r)];
  // Rows 0, 1 and 2 fire 3, 5 and 7 projectiles. As n is at least 3, the division by n - 1 below
  // is sound.
  const int32_t n = 2 * r + 3;
  float damage = row.damageBase + row.damageRate * b;
  // Short ammunition weakens the fan instead of thinning it: with 2 rounds left and n = 5, five
  // projectiles still leave, each at 40 percent damage.
  if (!giveAll && ammo[0] < n) damage *= static_cast<float>(std::max(0, ammo[0])) / static_cast<float>(n);
  const float span = g.fanAngle * kFanConstant;
  const Shooter shooter = ShooterOf(owner_);
  // Every weapon's speed grows with the phase time; this one's speed rate is
  // 0 in the defaults.
  const float speed = row.speedBase + row.speedRate * b;
  for (int32_t i = 0; i < n; ++i) {
    // Spreads the shots evenly from minus half to plus half the span. With n = 3 they lie at
    // -span/2, 0 and span/2.
    const float angle = -0.5f * span + span * static_cast<float>(i) / static_cast<float>(n - 1);
    GetMuzzlePoint(2, angle, nullptr);
    const Vec3 shortAim = Add(muzzlePoint, Scale(Sub(aimPoint, muzzlePoint), kFanAimShorten));
    LaunchSeekingProjectile(shooter, m.centre, r, kFanDelayStep * static_cast<float>(i), damage, row.splashRadius,
                            muzzlePoint, shortAim, aimPoint, m.look, speed, g.lifetime);
  }
  SetCooldown(-(row.cooldownBase + row.cooldownRate * b), display);
  Consume(0, n);
  StepDownIfEmpty(0);
}

void WeaponSet::FireWeapon3(float dt) {
  if (!owner_ || !owner_->Shooter() || currentWeapon != 3) return;
  if (!giveAll && ammo[1] < 1) return;
  const MovementData& m = owner_->Movement();
  const ScatterGroup& g = GetWeaponTables().scatter;
  // Passed to the launcher and cleared after the first projectile, so one call asks for the sound
  // at most once, and then only when the timer has run out.
  int32_t sound = 0;
  if (soundTimer <= 0.0f) {
    soundTimer = kSoundInterval;
    sound = 1;
  } else {
    soundTimer -= dt;
  }
  GetMuzzlePoint(3, 0.0f, nullptr);
  const Shooter shooter = ShooterOf(owner_);
  // The time into this step at which the next shot is due, carried over from the previous call.
  // This keeps the rate of fire independent of the frame length.
  float t = continuousTime;
  // The table refuses an interval that is not above 0; the count bounds the
  // loop whatever a stored set carries.
  const float interval = g.interval > 0.0f ? g.interval : dt + 1.0f;
  // With dt = 0.1, an interval of 0.04 and t = 0, shots leave at 0, 0.04 and 0.08. t ends at 0.12,
  // and 0.02 is carried into the next call. Ammunition is checked again before each shot because
  // the loop consumes it.
  for (int shots = 0; t < dt && (giveAll || ammo[1] >= 1) && shots < 1000; ++shots) {
    (void)LaunchScatterProjectile(shooter, m.centre, t, g.damage, muzzlePoint, aimPoint, g.speed, g.lifetime, sound);
    sound = 0;
    t += interval;
    Consume(1, 1);
  }
  // When the loop stops early for lack of ammunition, t can still be below dt. The remainder is
  // then 0, not negative.
  continuousTime = t - dt > 0.0f ? t - dt : 0.0f;
  StepDownIfEmpty(1);
}

void WeaponSet::FireWeapon4() {
  if (!owner_ || !owner_->Shooter()) return;
  const MovementData& m = owner_->Movement();
  const ScaledGroup& g = GetWeaponTables().scaled;
  const int32_t r = ChargeRow();
  const float b = GetPhaseTime();
  const float display = GetChargeDisplay();
  const ScaledRow& row = g.rows[static_cast<size_t>(r)];
  GetMuzzlePoint(4, 0.0f, nullptr);
  (void)LaunchScaledProjectile(ShooterOf(owner_), m.centre, r, row.damageBase + row.damageRate * b, muzzlePoint,
                               aimPoint, row.speedBase + row.speedRate * b, g.lifetime);
  SetCooldown(-(row.cooldownBase + row.cooldownRate * b), display);
  owner_->MarkFired();
  Consume(2, 1);
  StepDownIfEmpty(2);
}

void WeaponSet::FireGuided(int32_t weapon, int32_t lookSet, int32_t ammoType) {
  if (!owner_ || !owner_->Shooter()) return;
  world::CollidableObject* body = owner_->Shooter();
  const MovementData& m = owner_->Movement();
  const GuidedGroup& g = GetWeaponTables().guided[lookSet];
  const int32_t r = ChargeRow();
  const float display = GetChargeDisplay();
  // Rows 0, 1 and 2 give 1, 2 and 4 projectiles. The ammunition limit can turn 4 into 3, which is
  // why the spread table has a triangle, and 0 leaves the loop without a pass.
  int32_t k = 1 << r;
  if (!giveAll) k = std::min(k, ammo[static_cast<size_t>(ammoType)]);
  const bool swimming = m.mode == kModeSwimming;
  const Stance stance = CurrentStance();
  // The offset direction, once: backward, or up while swimming.
  Vec3 offset;
  const Vec3 local = swimming ? Vec3(0, 0, 1) : Vec3(0, -1, 0);
  body->Matrix().TransformDirectionVec(local, &offset);
  const Shooter shooter = ShooterOf(owner_);
  const int first = kSpreadStart[std::clamp(k, 0, 4)];
  for (int32_t j = 0; j < k; ++j) {
    // The index lives in the weapon set, so the pattern continues across shots: one volley of two
    // uses entries 0 and 1, the next 2 and 3.
    const size_t p = static_cast<size_t>(patternIndex);
    const Vec3 extra = swimming ? kMuzzlePatternSwimming[p] : kMuzzlePattern[p];
    GetMuzzlePoint(weapon, 0.0f, &extra);
    const Vec3 launchLocal = Add(swimming ? kLaunchPatternSwimming[p] : kLaunchPattern[p], MuzzleOffset(stance, weapon));
    Vec3 launchPoint;
    body->TransformPoint(launchLocal, &launchPoint);
    const Vec3 toAim = Sub(aimPoint, muzzlePoint);
    Vec3 spread;
    // The spread entry is placed around the body's position and then carried along the aim by 20
    // times its length. The projectiles of a volley thus keep their formation at the far end when
    // their aims are parallel.
    body->TransformPoint(kSpreadPoint[std::min(first + j, kSpreadPoints - 1)], &spread);
    spread = Add(spread, Scale(toAim, kGuidedAimScale));
    LaunchGuidedFromView(shooter, g.damage, g.splashRadius, muzzlePoint, &launchPoint, offset, spread, toAim,
                         g.speed, g.lifetime, lookSet);
    patternIndex = (patternIndex + 1) % kPatternEntries;
  }
  SetCooldown(-g.cooldown, display);
  Consume(ammoType, k);
  StepDownIfEmpty(ammoType);
}

// The arguments are the weapon for the muzzle offset, the guided table and look set, and the
// ammunition slot.
void WeaponSet::FireWeapon5() { FireGuided(5, 0, 3); }
void WeaponSet::FireWeapon6() { FireGuided(6, 1, 4); }

// ---------------------------------------------------------------- explosives

void WeaponSet::FireExplosive(int32_t kind) {
  if (!owner_ || !owner_->Shooter()) return;
  world::CollidableObject* body = owner_->Shooter();
  const MovementData& m = owner_->Movement();
  const WeaponTables& t = GetWeaponTables();
  // Ammunition slots by kind: 0 uses 7, 1 uses 6 and 2 uses 5. The kind indexes this table
  // unchecked, so it must be 0 to 2.
  static constexpr int32_t kTypes[3] = {7, 6, 5};
  const int32_t type = kTypes[kind];
  if (!giveAll && ammo[static_cast<size_t>(type)] < 1) return;
  ExplosiveRequest request;
  request.kind = kind;
  request.owner = body;
  request.zone = body->GetZone();
  if (kind == 1) {
    const Vec3 hand = GetHandPoint();
    const Vec3 dir = ViewDirection(m);
    const Vec3 end = Add(hand, Scale(dir, m.mode == kModeSwimming ? kPlaceReachSwimming : kPlaceReach));
    world::RayQuery q;
    // With nothing in reach the charge is set at the end of the ray, in the open.
    request.at = end;
    if (RayHits(body, hand, end, &q)) {
      // Stopping at nine tenths of the way keeps the charge in front of the surface: a hit 5 units
      // off places it at 4.5.
      request.at = Add(hand, Scale(Sub(q.hitPoint, hand), kPlaceFraction));
      // A charge sits on the wall it met, unless placed crouched.
      if (q.result == world::RayQuery::kPolygon && q.hitPolygon && !m.crouched) {
        request.hasSurface = true;
        request.surfaceNormal = q.hitPolygon->Normal();
        request.surfaceD = q.hitPolygon->PlaneD();
      }
    }
    request.values = &t.placed;
    request.number = ++explosiveCounter;
    const ProjectileServices& s = GetProjectileServices();
    if (s.playSound) s.playSound(kPlaceSound, m.centre);
  } else {
    Vec3 dir = ViewDirection(m);
    // Lowers the throw a little below the view and then restores unit length, so the speed stays
    // as given. A level view for kind 0 ends up about 11 degrees downward.
    dir.z -= kind == 0 ? kThrowLowering7 : kThrowLowering9;
    dir.Normalize();
    request.at = m.centre;
    request.direction = dir;
    request.speed = kind == 0 ? kThrowSpeed7 : kThrowSpeed9;
    // These are pointers into the weapon tables, not copies. Kind 2 also passes the whole cluster
    // group, whose main part describes the thrown object itself.
    request.values = kind == 0 ? &t.thrown : &t.cluster.main;
    if (kind == 2) request.cluster = &t.cluster;
    request.number = ++explosiveCounter;
  }
  SpawnExplosive(request);
  const float display = GetChargeDisplay();
  fireTimer = kExplosiveCooldown;
  // The timer and rate are set directly here, without SetCooldown. A display of 0.5 gives a rate
  // of 2, and a display of 0 gives the fixed -4.
  chargeRate = display != 0.0f ? display * kExplosiveRateFactor : kExplosiveZeroRate;
  Consume(type, 1);
  StepDownIfEmpty(type);
}

void WeaponSet::FireWeapon7() { FireExplosive(0); }
void WeaponSet::FireWeapon8() { FireExplosive(1); }
void WeaponSet::FireWeapon9() { FireExplosive(2); }

}  // namespace player
