// The launchers and the pickup by item name.
#include "player/launchers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/random.h"
#include "player/projectile.h"
#include "player/weapon_set.h"
#include "player/weapon_table.h"
#include "world/collidable_object.h"
#include "world/collision_services.h"
#include "world/ray_query.h"

namespace player {

using core::Vec3;

namespace {

// Filled only while no spawner is set; entries stay until they are cleared or newer ones push them
// out.
std::vector<HomingLaunch> homingRecord;
std::vector<TypedLaunch> typedRecord;
HomingSpawner homingSpawner = nullptr;
TypedSpawner typedSpawner = nullptr;

Vec3 Add(const Vec3& a, const Vec3& b) { return Vec3(a.x + b.x, a.y + b.y, a.z + b.z); }
Vec3 Sub(const Vec3& a, const Vec3& b) { return Vec3(a.x - b.x, a.y - b.y, a.z - b.z); }
Vec3 Scale(const Vec3& a, float k) { return Vec3(a.x * k, a.y * k, a.z * k); }

// Brings any row a caller passes into the tables, so the indexing that follows stays in bounds.
int32_t Row(int32_t row) { return std::clamp(row, 0, kChargeRows - 1); }
// A table name as a shot text: an empty buffer is no name.
const char* NameOrNull(const TableName& name) { return name[0] ? name.data() : nullptr; }

void PlayAt(int32_t sound, const Vec3& at) {
  const ProjectileServices& s = GetProjectileServices();
  if (sound >= 0 && s.playSound) s.playSound(sound, at);
}

// A ray of the shooter's zone, the shooter left out; true when it hit.
bool RayHits(const Shooter& shooter, const Vec3& from, const Vec3& to, Vec3* hit) {
  world::RayQuery q;
  q.Set(from, to, shooter.object, 1);
  q.Run(world::CollisionZoneWorldBsp(shooter.object ? shooter.object->GetZone() : nullptr));
  // Set from the query even when nothing was hit, so callers may use the point only when the
  // result is true.
  if (hit) *hit = q.hitPoint;
  return q.result != world::RayQuery::kNothing;
}

// The common launch: the projectile into the shooter's zone, or deleted
// when nothing was launched.
template <typename T>
Projectile* Launch(const Shooter& shooter, ShotDesc& shot) {
  world::Zone* zone = shooter.object ? shooter.object->GetZone() : nullptr;
  if (!zone) return nullptr;
  // The zone and the shot are set up before LaunchAt. A failed launch deletes the projectile here,
  // so callers get either a launched one or null.
  auto* p = new T(0);
  p->SetZone(zone);
  p->InitFromShot(shot);
  if (!p->LaunchAt(shot, zone)) {
    delete p;
    return nullptr;
  }
  return p;
}

}  // namespace

// The table row gives the look and the sound, the caller the motion. The sound is played before
// the launch is tried, so it is heard even when the result is null.
Projectile* LaunchRayProjectile(const Shooter& shooter, const Vec3& soundPoint, int32_t row, float damage,
                                float splashRadius, const Vec3& start, const Vec3& target, float speed,
                                float lifetime) {
  const RayGroup& g = GetWeaponTables().second;
  const RayRow& r = g.rows[static_cast<size_t>(Row(row))];
  ShotDesc shot;
  shot.SetLook(NameOrNull(r.lookName), g.lookSize, NameOrNull(g.impactEffect), g.impactValue,
               NameOrNull(g.trailName), g.trailSize,
               static_cast<float>(Row(row)) * kRayTrailFactor - kRayTrailOffset, 1);
  PlayAt(r.firingSound, soundPoint);
  shot.SetMotion(4, damage, 0.0f, splashRadius, 0, start, target, shooter.object, speed, lifetime, r.firingSound);
  shot.SetFlags(splashRadius > 0.0f ? 9 : 0);
  return Launch<Projectile>(shooter, shot);
}

// Without zoom this is the plain ray launch. Zoomed, a ray runs backwards from start, and the shot
// begins behind whatever that ray hits and flies along the same direction; with nothing behind
// within kBackedReach, no projectile is made.
Projectile* LaunchBackedRayProjectile(const Shooter& shooter, int32_t row, float damage, float splashRadius,
                                      const Vec3& start, const Vec3& target, float speed, float lifetime) {
  if (!(shooter.zoom > 0.0f)) {
    return LaunchRayProjectile(shooter, shooter.eye, row, damage, splashRadius, start, target, speed, lifetime);
  }
  Vec3 d = Sub(target, start);
  // Equal points give no direction to normalise, so nothing is launched and no sound is played.
  if (!(d.Length() > 0.0f)) return nullptr;
  d.Normalize();
  Vec3 hit;
  if (!RayHits(shooter, start, Sub(start, Scale(d, kBackedReach)), &hit)) {
    // A zoomed shot at nothing: only its sound.
    PlayAt(GetWeaponTables().second.rows[static_cast<size_t>(Row(row))].firingSound, shooter.eye);
    return nullptr;
  }
  // d points forward, so subtracting it steps back past the hit point. With d along +x, a hit at x
  // = -50 and a step of s, the shot starts at -50 - s. The target one unit ahead keeps the
  // direction.
  const Vec3 newStart = Sub(hit, Scale(d, kBackedStepBack));
  const Vec3 newTarget = Add(newStart, d);
  // The loss never turns the damage negative: a shot weaker than kBackedDamageLoss goes out with
  // 0.
  return LaunchRayProjectile(shooter, shooter.eye, row, std::max(0.0f, damage - kBackedDamageLoss), splashRadius,
                             newStart, newTarget, speed, lifetime);
}

Projectile* LaunchScaledProjectile(const Shooter& shooter, const Vec3& soundPoint, int32_t row, float damage,
                                   const Vec3& start, const Vec3& target, float speed, float lifetime) {
  const ScaledGroup& g = GetWeaponTables().scaled;
  const int32_t k = Row(row);
  const ScaledRow& r = g.rows[static_cast<size_t>(k)];
  // One factor per row scales look, impact and trail size together. The row also has its own
  // impact sound, where the ray launch passes its firing sound for both.
  const float scale = kScaledLookScale[k];
  ShotDesc shot;
  shot.SetLook(NameOrNull(r.lookName), g.lookSize * scale, NameOrNull(g.impactEffect), g.impactValue * scale,
               NameOrNull(g.trailName), g.trailSize * scale, kScaledTrailValue[k], 1);
  PlayAt(r.firingSound, soundPoint);
  shot.SetMotion(4, damage, 0.0f, 0.0f, 1, start, target, shooter.object, speed, lifetime, r.impactSound);
  shot.SetFlags(9);
  return Launch<Projectile>(shooter, shot);
}

// ---------------------------------------------------------------- recorded launches

void SetHomingSpawner(HomingSpawner spawner) { homingSpawner = spawner; }
// Setting null goes back to recording. Launches recorded earlier are not handed to a new spawner.
void SetTypedSpawner(TypedSpawner spawner) { typedSpawner = spawner; }
const std::vector<HomingLaunch>& RecordedHomingLaunches() { return homingRecord; }
const std::vector<TypedLaunch>& RecordedTypedLaunches() { return typedRecord; }
void ClearRecordedLaunches() {
  homingRecord.clear();
  typedRecord.clear();
}

namespace {
// The record is bounded: a long run without a spawner keeps the latest.
constexpr size_t kMaxRecorded = 256;
template <typename T>
void Record(std::vector<T>* list, const T& item) {
  // The oldest entry makes room: with 256 held, the next launch drops the first.
  if (list->size() >= kMaxRecorded) list->erase(list->begin());
  list->push_back(item);
}
void Hand(const HomingLaunch& l) {
  if (homingSpawner) homingSpawner(l);
  else Record(&homingRecord, l);
}
}  // namespace

// Fills in a description and hands it on instead of making the projectile itself. Without a
// shooter in a zone it returns before the sound, unlike the ray launch, which plays it first.
void LaunchSeekingProjectile(const Shooter& shooter, const Vec3& soundPoint, int32_t row, float delay, float damage,
                             float splashRadius, const Vec3& start, const Vec3& aimPoint, const Vec3& targetPoint,
                             const Vec3& viewVector, float speed, float lifetime) {
  if (!shooter.object || !shooter.object->GetZone()) return;
  const RayGroup& g = GetWeaponTables().seeking;
  const RayRow& r = g.rows[static_cast<size_t>(Row(row))];
  HomingLaunch l;
  l.kind = HomingLaunch::kSeeking;
  l.shooter = shooter.object;
  l.row = Row(row);
  l.delay = delay;
  l.damage = damage;
  l.splashRadius = splashRadius;
  l.start = start;
  l.target = targetPoint;
  l.aimPoint = aimPoint;
  l.viewVector = viewVector;
  // The seeking shot flies against its given speed.
  l.speed = -speed;
  l.lifetime = lifetime;
  l.lookName = NameOrNull(r.lookName);
  // A trail name of just "+" stands for the row's look name, with the spacing multiplied by the
  // look size: 2 at look size 1.5 gives 3. An empty name leaves the trail fields at their
  // defaults.
  if (g.trailName[0] == '+' && g.trailName[1] == 0) {
    l.trailName = l.lookName;
    l.trailSpacing = g.trailSize * g.lookSize;
  } else if (g.trailName[0]) {
    l.trailName = g.trailName.data();
    l.trailSpacing = g.trailSize;
  }
  l.impactSound = r.firingSound;
  l.flags = splashRadius > 0.0f ? 9 : 0;
  l.targetMode = 1;
  PlayAt(r.firingSound, soundPoint);
  Hand(l);
}

// True means that the shot was handed to the spawner or recorded, not that a projectile exists.
bool LaunchScatterProjectile(const Shooter& shooter, const Vec3& safePoint, float delay, float damage,
                             const Vec3& start, const Vec3& target, float speed, float lifetime,
                             int32_t playSound) {
  if (!shooter.object || !shooter.object->GetZone()) return false;
  const ScatterGroup& g = GetWeaponTables().scatter;
  const auto jitter = [] {
    const float fraction = static_cast<float>(core::RandomNext()) / static_cast<float>(core::kRandomMax);
    return (fraction - kScatterJitterCentre) * kScatterJitterSpread;
  };
  Vec3 t = target;
  // The shift is a distance at the target, not an angle, so near targets scatter the shot more: 10
  // units sideways turn it by about 5.7 degrees at distance 100 and by about 0.57 at 1000. Each
  // axis draws its own random number, in the order x, y, z.
  t.x += jitter();
  t.y += jitter();
  t.z += jitter();
  Vec3 from = start;
  // A start inside a wall moves back to the shooter's eye.
  if (RayHits(shooter, safePoint, start, nullptr)) from = safePoint;
  if (playSound) PlayAt(g.firingSound, safePoint);
  TypedLaunch l;
  l.shooter = shooter.object;
  l.delay = delay;
  l.damage = damage;
  l.start = from;
  l.target = t;
  l.speed = speed;
  l.lifetime = lifetime;
  l.playSound = playSound;
  if (typedSpawner) typedSpawner(l);
  else Record(&typedRecord, l);
  return true;
}

void LaunchGuidedProjectile(int32_t swimmingVariant, const Shooter& shooter, const Vec3& soundPoint,
                            core::PersistentObject* defaultTarget, core::PersistentObject* aimedTarget,
                            int32_t targetMode, float damage, float splashRadius, const Vec3& origin,
                            const Vec3* firstWaypoint, const Vec3& offset, const Vec3& secondWaypoint,
                            const Vec3& endDirection, float speed, float lifetime, int32_t lookSet) {
  if (!shooter.object || !shooter.object->GetZone()) return;
  const int32_t set = lookSet ? 1 : 0;
  const GuidedLook& look = GetWeaponTables().guidedLook[set];
  HomingLaunch l;
  l.kind = HomingLaunch::kGuided;
  l.shooter = shooter.object;
  l.lookSet = set;
  l.damage = damage;
  l.splashRadius = splashRadius;
  // Start and target lie on one line from the origin, so the way between them runs along the
  // offset: origin (10, 0, 0) and offset (0, 0, 5) give start (10, 0, 5) and target (10, 0, 10).
  l.start = Add(origin, offset);
  l.target = Add(origin, Scale(offset, 2.0f));
  l.offset = offset;
  l.speed = speed;
  l.lifetime = lifetime;
  l.lookName = NameOrNull(look.lookName);
  l.trailName = NameOrNull(look.trailName);
  l.trailSpacing = look.trailSpacing;
  // Variant 0 is the swimming case, as LaunchGuidedFromView passes it; the trail gets a velocity
  // only then.
  l.trailVelocity = swimmingVariant == 0 ? Vec3(1.25f, 1.0f, 0.25f) : Vec3(0, 0, 0);
  l.impactSound = look.impactSound;
  l.flags = 1;
  // Only look set 1 carries a target object and mode; for set 0 these arguments are dropped. The
  // aimed object goes before the default one.
  if (set == 1) {
    l.targetObject = aimedTarget ? aimedTarget : defaultTarget;
    l.targetMode = targetMode;
  }
  // The first waypoint may be null, and hasFirstWaypoint tells the receiver whether the field was
  // filled.
  if (firstWaypoint) {
    l.firstWaypoint = *firstWaypoint;
    l.hasFirstWaypoint = true;
  }
  l.secondWaypoint = secondWaypoint;
  l.endDirection = endDirection;
  PlayAt(look.firingSound, soundPoint);
  Hand(l);
}

void LaunchGuidedFromView(const Shooter& shooter, float damage, float splashRadius, const Vec3& origin,
                          const Vec3* firstWaypoint, const Vec3& offset, const Vec3& secondWaypoint,
                          const Vec3& endDirection, float speed, float lifetime, int32_t lookSet) {
  LaunchGuidedProjectile(shooter.swimming ? 0 : 1, shooter, shooter.eye, shooter.defaultTarget, shooter.aimed, 1,
                         damage, splashRadius, origin, firstWaypoint, offset, secondWaypoint, endDirection, speed,
                         lifetime, lookSet);
}

// ---------------------------------------------------------------- pickups

namespace {

void Tell(WeaponSet* set, int32_t style, const char* text) {
  if (set->Owner()) set->Owner()->ShowText(style, text);
}

constexpr const char* kRefusedText = "You cannot carry any more.";

int32_t Refuse(WeaponSet* set) {
  Tell(set, 0, kRefusedText);
  return 2;
}

// Adds to a count, held within 0..cap; true when it changed.
bool AddClamped(WeaponSet* set, int32_t type, int32_t n) {
  const int32_t before = set->ammo[static_cast<size_t>(type)];
  // Summed in 64 bits so that a large count cannot overflow before the clamp. A negative n lowers
  // the count, at most to 0.
  const int64_t sum = static_cast<int64_t>(before) + n;
  set->ammo[static_cast<size_t>(type)] = static_cast<int32_t>(std::clamp<int64_t>(sum, 0, AmmoCap(type)));
  return set->ammo[static_cast<size_t>(type)] != before;
}

}  // namespace

// Tries the name against weapons, then points, then ammunition. It answers 0 for taken and 2 for
// refused; an unknown name gives 2 without a text.
int32_t PickUpWeaponItem(WeaponSet* set, const char* item, int32_t count) {
  if (!set || !item) return 2;
  char text[96];
  // A pickup's level is its count - 1, within the three levels there are.
  const int32_t level = std::clamp(count - 1, 0, 2);
  for (int w = 0; w < 7; ++w) {
    if (std::strcmp(item, kWeaponItemNames[w]) != 0) continue;
    int32_t& current = set->levels[static_cast<size_t>(w)];
    // Weapon 0 has no ammunition. Both ways out of this branch return, so its type of -1 never
    // reaches AddClamped as an index.
    if (w == 0) {
      if (current >= level) return Refuse(set);
      current = level;
      // currentLevel repeats the level of the weapon in hand, so it must be renewed after a raise,
      // which may have touched that very weapon.
      set->currentLevel = set->levels[static_cast<size_t>(set->currentWeapon)];
      std::snprintf(text, sizeof text, "Weapon 0 at level %d.", level + 1);
      Tell(set, 0, text);
      return 0;
    }
    // Weapons 1 and 2 share ammunition type 0, so a pickup for one also feeds the other.
    static constexpr int32_t kTypes[7] = {-1, 0, 0, 1, 2, 3, 4};
    static constexpr int32_t kAmounts[7] = {0, 20, 20, 50, 5, 5, 5};
    const int32_t type = kTypes[w];
    // A raise is taken even when the ammunition is full, so the result of adding rounds is
    // dropped. With weapon 3 at level 0, a count of 2 means level 1 and raises it with up to 50
    // rounds; a second such pickup gives only rounds, or is refused at the cap.
    if (current < level) {
      current = level;
      set->currentLevel = set->levels[static_cast<size_t>(set->currentWeapon)];
      (void)AddClamped(set, type, kAmounts[w]);
      std::snprintf(text, sizeof text, "Weapon %d at level %d.", w, level + 1);
      Tell(set, 0, text);
      return 0;
    }
    if (!AddClamped(set, type, kAmounts[w])) return Refuse(set);
    std::snprintf(text, sizeof text, "Ammunition for weapon %d.", w);
    Tell(set, 0, text);
    return 0;
  }
  if (std::strcmp(item, kPointsItemName) == 0) {
    // The points go out in a 16-bit field.
    set->points = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(set->points) + count, 0, 65535));
    // Shows the count offered, not the gain after the clamp: at 65530 points, 10 more give 65535
    // and the text still says 10. Points are taken even when full.
    std::snprintf(text, sizeof text, "%d %s.", count, count == 1 ? "point" : "points");
    Tell(set, 0, text);
    return 0;
  }
  for (int type = 0; type < kAmmoTypeCount; ++type) {
    if (std::strcmp(item, kAmmoItemNames[type]) != 0) continue;
    // Types 0 to 2 are added here and the others by the weapon set, whose answer of 0 counts as
    // taken.
    const bool changed = type <= 2 ? AddClamped(set, type, count) : set->AddAmmo(type, count) == 0;
    if (!changed) return Refuse(set);
    std::snprintf(text, sizeof text, "%d rounds.", count);
    Tell(set, 0, text);
    return 0;
  }
  return 2;
}

}  // namespace player
