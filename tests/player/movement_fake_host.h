// A movement host over a handful of bounded planes: floors, walls, ceilings,
// water and trigger surfaces, one movable mesh, a push surface, and records
// of every message, sound, damage and key action the controller asks for.
#pragma once

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "player/movement_host.h"

namespace playertest {

using core::Vec3;

// Implements MovementHost without a game world, so that movement code can be run against planes a
// test lays out. Trace finds the nearest crossing and hands out the Plane's address as the surface
// reference; the friction, damage and mesh queries cast that reference back to read the plane. The
// mesh's yaw and offset are shared by Trace and the two conversions between local and world
// points, which keeps them consistent. Requests from the controller are mostly recorded in public
// members for the test to compare, and the answers it gets come from members the test can set.
struct Plane {
  Vec3 normal{0, 0, 1};
  float offset = 0.0f;  // normal . x = offset on the plane
  // The bounds are compared with the world point of the hit, also for planes on the mesh, so they
  // do not turn or move with it.
  float minX = -1e9f, maxX = 1e9f, minY = -1e9f, maxY = 1e9f, minZ = -1e9f, maxZ = 1e9f;
  int32_t material = 0;
  int32_t classId = 0;
  bool water = false;       // reported only to filter 1, from either side
  bool twoSided = false;    // reported from either side with its own normal
  bool onMesh = false;      // part of the movable mesh
};

class FakeHost : public player::MovementHost {
 public:
  // Surface references and the results of Add point into planes. The reserve keeps them valid for
  // up to 64 planes; a 65th would move the storage and leave them dangling.
  FakeHost() { planes.reserve(64); }
  std::vector<Plane> planes;
  std::map<int32_t, float> friction{{1, 2.0f}, {16, 2.0f}, {2, 0.4f}};
  std::map<int32_t, float> damageRate;
  std::vector<std::pair<const void*, int32_t>> messages;
  std::vector<int32_t> sounds;
  std::vector<std::pair<int32_t, bool>> damage;
  std::vector<std::string> actions;
  std::vector<int32_t> animStates;
  int suspended = 0;
  int resumed = 0;
  int gibbed = 0;
  int32_t jumpDisabled = 0;
  int32_t fireResult = 0;
  // The movable mesh: world = rotate(yaw) local + offset.
  float meshYaw = 0.0f;
  Vec3 meshOffset{0, 0, 0};
  bool meshAlive = true;
  // An address to compare with and nothing more; it points at no object and must not be
  // dereferenced.
  const void* meshOwner = reinterpret_cast<const void*>(0x77);
  std::optional<player::PushSurfaceHit> push;

  Plane& Add(const Plane& p) {
    planes.push_back(p);
    return planes.back();
  }
  static Plane Floor(float z, int32_t material = 0) {
    Plane p;
    p.offset = z;
    p.material = material;
    return p;
  }

  bool Trace(const Vec3& from, const Vec3& to, int32_t filter, bool, player::SurfaceHit* hit) override {
    // Above any possible t, which is at most 1, so the final test fails when nothing was hit. On a
    // miss, hit is left as the caller passed it.
    float best = 2.0f;
    for (const Plane& p : planes) {
      if (p.water && filter != 1) continue;
      Vec3 n = p.normal;
      float off = p.offset;
      if (p.onMesh) {
        n = Rotate(n);
        // Rotation about the origin keeps a plane's offset, and the translation adds its part
        // along the normal: a floor at 0 with meshOffset z of 3 lies at 3.
        off = off + n.Dot(meshOffset);
      }
      const float d0 = n.Dot(from) - off;
      const float d1 = n.Dot(to) - off;
      Vec3 reported = n;
      // The plain case, from the front side to the back, keeps the plane's own normal. Ending on
      // the plane counts as a hit but starting on it does not, so a point resting exactly on a
      // floor does not hit it again.
      if (d0 > 0 && d1 <= 0) {
      } else if ((p.water || p.twoSided) && d0 < 0 && d1 >= 0) {
        if (p.water) reported = Vec3(-n.x, -n.y, -n.z);
      } else {
        continue;
      }
      // The two distances differ in sign, or d1 is 0, so the divisor is never 0. With d0 = 3 and
      // d1 = -1, t is 3 / 4 = 0.75 of the way.
      const float t = d0 / (d0 - d1);
      const Vec3 at(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, from.z + (to.z - from.z) * t);
      const float e = 1e-4f;
      if (at.x < p.minX - e || at.x > p.maxX + e || at.y < p.minY - e || at.y > p.maxY + e ||
          at.z < p.minZ - e || at.z > p.maxZ + e) {
        continue;
      }
      // On a tie the plane added first wins.
      if (t >= best) continue;
      best = t;
      hit->point = at;
      hit->normal = reported;
      hit->surface = &p;
      // Water reports 17 whatever its plane holds, while the friction and damage lookups use the
      // plane's own material.
      hit->material = p.water ? 17 : p.material;
      hit->classId = p.classId;
    }
    return best <= 1.0f;
  }
  bool TracePushSurface(const Vec3& from, const Vec3&, player::PushSurfaceHit* hit) override {
    if (!push) return false;
    *hit = *push;
    // The hit is placed at the start's x and y, keeping only the height of the configured push
    // surface; the end of the trace is not looked at.
    hit->point = Vec3(from.x, from.y, push->point.z);
    return true;
  }
  float MaterialFriction(player::SurfaceRef s) override {
    auto it = friction.find(static_cast<const Plane*>(s)->material);
    return it == friction.end() ? 4.0f : it->second;
  }
  float MaterialDamageRate(player::SurfaceRef s) override {
    auto it = damageRate.find(static_cast<const Plane*>(s)->material);
    return it == damageRate.end() ? 0.0f : it->second;
  }
  void SendSurfaceMessage(player::SurfaceRef s, int32_t m) override { messages.emplace_back(s, m); }
  // There is a single mesh, so the host itself serves as its reference and the conversions ignore
  // the one they are given.
  bool FloorMesh(player::SurfaceRef floor, player::MeshRef* mesh) override {
    if (!static_cast<const Plane*>(floor)->onMesh) return false;
    *mesh = this;
    return true;
  }
  // Turns about the z axis by meshYaw in radians; a quarter turn takes (1, 0, 0) to (0, 1, 0).
  Vec3 Rotate(const Vec3& v) const {
    const float c = std::cos(meshYaw), s = std::sin(meshYaw);
    return Vec3(c * v.x - s * v.y, s * v.x + c * v.y, v.z);
  }
  bool MeshLocalToWorld(player::MeshRef, const Vec3& local, Vec3* world) override {
    if (!meshAlive) return false;
    const Vec3 r = Rotate(local);
    *world = Vec3(r.x + meshOffset.x, r.y + meshOffset.y, r.z + meshOffset.z);
    return true;
  }
  // Undoes MeshLocalToWorld in reverse order, first the offset, then the turn. With a quarter turn
  // and offset (5, 0, 0), local (1, 0, 0) becomes world (5, 1, 0), and this brings it back. Once
  // meshAlive is false both conversions fail and leave their output alone.
  bool MeshWorldToLocal(player::MeshRef, const Vec3& world, Vec3* local) override {
    if (!meshAlive) return false;
    const Vec3 d(world.x - meshOffset.x, world.y - meshOffset.y, world.z - meshOffset.z);
    const float c = std::cos(-meshYaw), s = std::sin(-meshYaw);
    *local = Vec3(c * d.x - s * d.y, s * d.x + c * d.y, d.z);
    return true;
  }
  player::ObjectRef MeshOwner(player::MeshRef) override { return meshOwner; }
  int32_t MoveCollide(Vec3*, const Vec3&, Vec3*) override { return 0; }
  void SetOwnerPosition(const Vec3&) override {}
  void ResizeBox(const Vec3&, float height) override { boxHeight = height; }
  bool FindRegionAt(const Vec3&, player::RegionRef*) override { return false; }
  void ReleaseRegion(player::RegionRef) override {}
  void PlaySoundAt(int32_t sound, const Vec3&) override { sounds.push_back(sound); }
  void SpawnDebris(int32_t kind, int32_t count, const Vec3&, const char*) override {
    actions.push_back("debris " + std::to_string(kind) + " " + std::to_string(count));
  }
  void SuspendSoundEmitters() override { ++suspended; }
  void ResumeSoundEmitters() override { ++resumed; }
  // The name is ignored, so any variable the controller reads has the value of jumpDisabled.
  int32_t GameVariable(const char*) override { return jumpDisabled; }
  void SetAnimState(int32_t s) override { animStates.push_back(s); }
  void SetAirAnimation(int32_t a) override { airAnimation = a; }
  void SetGroundAnimation(int32_t a, int32_t d) override {
    groundAnimation = a;
    groundDirection = d;
  }
  void SetSwimAnimation(int32_t a) override { swimAnimation = a; }
  bool IsPlayingSequence8() override { return false; }
  void TakeDamage(int32_t amount, bool forced) override { damage.emplace_back(amount, forced); }
  void OwnerGibbed() override { ++gibbed; }
  void PlayFireAnimation(int32_t kind) override { actions.push_back("fire anim " + std::to_string(kind)); }
  void SelectWeapon(int32_t i) override { actions.push_back("select " + std::to_string(i)); }
  void SelectPreviousWeapon() override { actions.push_back("previous"); }
  void SelectNextWeapon() override { actions.push_back("next"); }
  void ReleaseTriggerThisFrame() override {}
  void SetWeaponHoldFlag(int32_t) override {}
  int32_t UpdateFire(float, int32_t) override { return fireResult; }
  bool HandPoint(Vec3*) override { return false; }
  void AimQuery(const Vec3&, const Vec3&, player::AimHit* hit) override { hit->kind = 0; }
  void UpdateInventory(float, int32_t) override {}
  void SelectNextItem() override { actions.push_back("next item"); }
  void SelectPreviousItem() override { actions.push_back("previous item"); }

  float boxHeight = 6.5f;
  int32_t airAnimation = -1;
  int32_t groundAnimation = -1;
  int32_t groundDirection = -1;
  int32_t swimAnimation = -1;
};

}  // namespace playertest
