// The typed projectile: its launch, its flight and hit, and its records.
#include "player/projectile_c.h"

#include <cmath>

#include "core/class_registry.h"
#include "core/log.h"
#include "net/message_bytes.h"
#include "net/object_records.h"
#include "world/class_ids.h"
#include "world/mesh.h"
#include "world/polygon.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace player {

IMPLEMENT_PERSISTENT_CLASS(ProjectileC, Projectile, kTypedProjectileClassId);

// The same id is declared in two headers, so changing only one of them stops the build here.
static_assert(kTypedProjectileClassId == world::kTypedProjectileClassId, "the zones' sending pass tests this id");

using core::Vec3;

namespace {
Vec3 Add(const Vec3& a, const Vec3& b) { return Vec3(a.x + b.x, a.y + b.y, a.z + b.z); }
Vec3 Sub(const Vec3& a, const Vec3& b) { return Vec3(a.x - b.x, a.y - b.y, a.z - b.z); }
Vec3 Scale(const Vec3& a, float k) { return Vec3(a.x * k, a.y * k, a.z * k); }
bool FiniteVec(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
}  // namespace

// The kind code travels in four bits.
ProjectileC::ProjectileC(int32_t kindCode) : kindCode_(kindCode & kKindCodeMask) {}

// Keeps the start and velocity for BuildDescription(), which reads them later; the flight itself
// follows ForwardAxis() and speed_ in Update().
bool ProjectileC::LaunchAt(const ShotDesc& shot, world::Zone* zone) {
  const Vec3 d0 = Sub(shot.target, shot.start);
  const float length = d0.Length();
  // Without a zone, a direction or a speed there is nothing to fly.
  if (!zone || !(length > 0.0f) || !std::isfinite(length) || !(shot.speed > 0.0f) || !std::isfinite(shot.speed) ||
      !FiniteVec(shot.start)) {
    core::Log(core::Channel::kPlayer, core::Level::kWarn, "typed projectile: a shot without direction or speed");
    // A refused shot that still gets an Update() is taken out of the world there, before any cast.
    state_ = kRemove;
    return false;
  }
  SetZone(zone);
  (void)TraceAhead();
  launchPoint_ = shot.start;
  // Dividing by the length makes the offset a direction: an offset of (30, 0, 40) has length 50,
  // so speed 100 scales it by 2 to (60, 0, 80).
  launchVelocity_ = Scale(d0, shot.speed / length);
  flightTime_ = 0.0f;
  distance_ = 0.0f;
  sendFlag_ = 0;
  net::PutU32(stateRecord_.data() + 4, static_cast<uint32_t>(netId_));
  if (shot.addToZone && GetProjectileServices().addToZone) GetProjectileServices().addToZone(zone, this);
  return true;
}

// A hit spans two ticks: the tick of the cast calls Impact(), places the decal and fills the state
// record, and the next one shows the effect and removes the object.
void ProjectileC::Update(int32_t, float dt) {
  flightTime_ += dt;
  if (state_ == kStopping) {
    if (impactEffectPtr_ && impactEffectPtr_[0]) {
      // After a polygon hit Position() is the hit point set last tick, shifted here against the
      // normal; other hits use the cast's point unshifted.
      const Vec3 at = ray_.result == world::RayQuery::kPolygon
                          ? Sub(Position(), Scale(ray_.hitNormal, kTypedEffectInset))
                          : ray_.hitPoint;
      const ProjectileServices& s = GetProjectileServices();
      if (impactEffectPtr_[0] == '+') {
        // A bare "+" is a burst without pieces, not the standard explosion.
        if (s.sendExplosion) s.sendExplosion(GetZone(), impactValue_, at, impactEffectPtr_ + 1, kDefaultBurstCentre);
      } else if (s.sendEffect) {
        s.sendEffect(GetZone(), impactValue_, at, impactEffectPtr_);
      }
    }
    state_ = kRemove;
  }
  if (state_ == kRemove) {
    sendFlag_ = 0;
    RemoveFromWorld();
    return;
  }
  distance_ += dt * speed_;
  const Vec3 start = Position();
  Vec3 end = Add(start, Scale(ForwardAxis(), speed_ * dt));
  const Vec3 fullEnd = end;
  const bool hit = Cast(start, end) != world::RayQuery::kNothing;
  if (hit) {
    // Takes back the part of the tick after the impact. With dt 0.1, a step from x 0 to 10 and a
    // hit at 4, the share is 0.6, so only 0.04 s of this tick counts.
    flightTime_ -= dt * UnflownShare(start, fullEnd, ray_.hitPoint);
    // Copied before Impact(), so the decal test rests on this cast whatever that call does to
    // ray_.
    const int32_t result = ray_.result;
    const world::Polygon* polygon = ray_.hitPolygon;
    Impact();
    // In any other state the shot was not stopped, so end stays the full step and the flight goes
    // on.
    if (state_ == kStopping) {
      end = ray_.hitPoint;
      if (result == world::RayQuery::kPolygon && polygon) {
        const world::Mesh* mesh = polygon->Owner();
        // A polygon without an owner mesh counts as fixed and gets a decal.
        const bool movable = mesh && core::ClassRegistry::IsKindOf(mesh, world::kMovableMeshClassId);
        if (!movable && GetProjectileServices().makeDecal) GetProjectileServices().makeDecal(kind_, end, polygon);
      }
    }
  }
  // No parts to move: the position is set directly.
  SetPosition(end);
  lifetime_ -= dt;
  if (lifetime_ <= 0.0f) {
    // Gone on the tick it ends: nothing is sent for it.
    sendFlag_ = 0;
    RemoveFromWorld();
    return;
  }
  if (hit) {
    // Raised for this tick only; the next Update() lowers it unless the shot flew on and hit
    // again.
    sendFlag_ = 1;
    net::WriteShortStateRecord(stateRecord_.data(), static_cast<uint32_t>(netId_), flightTime_);
  } else {
    sendFlag_ = 0;
    net::PutU32(stateRecord_.data() + 4, static_cast<uint32_t>(netId_));
  }
}

const uint8_t* ProjectileC::BuildDescription(uint16_t zoneAddress, int* length) {
  // One buffer serves every call, so the bytes must be used or copied before the next description
  // is built.
  static uint8_t record[net::kDescribeBeamBytes];
  net::BeamDescription d;
  d.flag = flag_ != 0;
  d.kindCode = kindCode_ & kKindCodeMask;
  d.launchPoint = launchPoint_;
  d.launchVelocity = launchVelocity_;
  d.lifetimeSeconds = lifetime_;
  net::PutU32(stateRecord_.data() + 4, static_cast<uint32_t>(netId_));
  if (!net::BuildBeamDescription(d, static_cast<uint32_t>(netId_), zoneAddress, record)) return nullptr;
  *length = net::kDescribeBeamBytes;
  return record;
}

}  // namespace player
