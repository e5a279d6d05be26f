// What the movement controller asks of its avatar and of the avatar's zone:
// world traces, floor and mesh services, sounds, damage, animation, and the
// weapon set and inventory the keys drive. The avatar implements it over the
// zone it stands in; tests give fakes.
#pragma once

#include <cstdint>

#include "core/vec3.h"

namespace player {

// Opaque handles of the world's polygons, movable meshes, objects and region
// objects: the controller only compares them and hands them back.
using SurfaceRef = const void*;
using MeshRef = const void*;
using ObjectRef = const void*;
using RegionRef = const void*;

struct SurfaceHit {
  core::Vec3 point{0, 0, 0};
  core::Vec3 normal{0, 0, 1};
  SurfaceRef surface = nullptr;
  int32_t material = 0;  // surface-flag bits 1-5
  int32_t classId = 0;
};

struct PushSurfaceHit {
  core::Vec3 point{0, 0, 0};
  core::Vec3 pushVelocity{0, 0, 0};
  float height = 0.0f;
};

// The aim ray's answer: kind 0 nothing, 1 a surface, 2 an object; actor is
// set only for an actor the weapons may aim at.
struct AimHit {
  int32_t kind = 0;
  core::Vec3 point{0, 0, 0};
  ObjectRef actor = nullptr;
  ObjectRef object = nullptr;  // whatever object was met (kind 2)
};

// An object of the auto-aim cone: its position, collision half sizes, and
// whether it is an actor the weapons may aim at (an actor, not of the
// class that is never aimed at).
struct AimCandidate {
  ObjectRef object = nullptr;
  core::Vec3 position{0, 0, 0};
  core::Vec3 halfSize{0, 0, 0};
  bool aimable = false;
};
using AimConeVisit = void (*)(void* context, const AimCandidate& candidate);

class MovementHost {
 public:
  virtual ~MovementHost() = default;

  // World traces on the zone's world BSP. filter 1 also reports non-solid
  // surfaces such as water; dynamic searches the zone's moving objects first.
  virtual bool Trace(const core::Vec3& from, const core::Vec3& to, int32_t filter, bool dynamic,
                     SurfaceHit* hit) = 0;
  // The zone's push-surface tree; false without one or without a hit.
  virtual bool TracePushSurface(const core::Vec3& from, const core::Vec3& to, PushSurfaceHit* hit) = 0;
  virtual float MaterialFriction(SurfaceRef surface) = 0;
  virtual float MaterialDamageRate(SurfaceRef surface) = 0;
  // Floor messages (0 stood on, 1 left) and the use message (2).
  virtual void SendSurfaceMessage(SurfaceRef surface, int32_t message) = 0;

  // The movable mesh a floor belongs to; false for a fixed floor.
  virtual bool FloorMesh(SurfaceRef floor, MeshRef* mesh) = 0;
  // False once the mesh is gone.
  virtual bool MeshLocalToWorld(MeshRef mesh, const core::Vec3& local, core::Vec3* world) = 0;
  virtual bool MeshWorldToLocal(MeshRef mesh, const core::Vec3& world, core::Vec3* local) = 0;
  virtual ObjectRef MeshOwner(MeshRef mesh) = 0;

  // The owner's collision entry.
  virtual int32_t MoveCollide(core::Vec3* displacement, const core::Vec3& centre, core::Vec3* velocity) = 0;
  virtual void SetOwnerPosition(const core::Vec3& centre) = 0;
  virtual void ResizeBox(const core::Vec3& centre, float height) = 0;

  // The zone's region lookup: false without a current zone; a region found
  // is held until ReleaseRegion.
  virtual bool FindRegionAt(const core::Vec3& point, RegionRef* region) = 0;
  virtual void ReleaseRegion(RegionRef region) = 0;

  virtual void PlaySoundAt(int32_t sound, const core::Vec3& at) = 0;
  virtual void SpawnDebris(int32_t kind, int32_t count, const core::Vec3& at, const char* spriteSet) = 0;
  // Only the machine's own avatar muffles the sound emitters.
  virtual void SuspendSoundEmitters() = 0;
  virtual void ResumeSoundEmitters() = 0;
  virtual int32_t GameVariable(const char* name) = 0;

  // The owning avatar.
  virtual void SetAnimState(int32_t state) = 0;
  virtual void SetAirAnimation(int32_t animation) = 0;
  virtual void SetGroundAnimation(int32_t animation, int32_t direction) = 0;
  virtual void SetSwimAnimation(int32_t animation) = 0;
  virtual bool IsPlayingSequence8() = 0;
  virtual void TakeDamage(int32_t amount, bool forced) = 0;
  // A fall out of the world gibbed the controller: the owner takes death
  // state 2 (which comes back to the controller as a life state it has).
  virtual void OwnerGibbed() = 0;
  virtual void PlayFireAnimation(int32_t kind) = 0;

  // The weapon set.
  virtual void SelectWeapon(int32_t index) = 0;
  virtual void SelectPreviousWeapon() = 0;
  virtual void SelectNextWeapon() = 0;
  virtual void ReleaseTriggerThisFrame() = 0;
  virtual void SetWeaponHoldFlag(int32_t value) = 0;
  // 0 nothing, 1 or 2 a shot of that kind plus one.
  virtual int32_t UpdateFire(float seconds, int32_t fire) = 0;
  // False without a weapon set: the ray starts at the centre.
  virtual bool HandPoint(core::Vec3* point) = 0;
  virtual void AimQuery(const core::Vec3& from, const core::Vec3& to, AimHit* hit) = 0;
  // One cone search over the collision world; nothing by default.
  virtual void ForEachInAimCone(float halfAngleDegrees, const core::Vec3& apex, const core::Vec3& axis, float range,
                                void* context, AimConeVisit visit) {
    (void)halfAngleDegrees, (void)apex, (void)axis, (void)range, (void)context, (void)visit;
  }
  // Keeps a reference to an object that the registry clears when the object
  // goes (the aimed actor, the auto-aim target); nothing by default.
  virtual void TrackObject(ObjectRef* field, ObjectRef target) { *field = target; }

  // The inventory.
  virtual void UpdateInventory(float seconds, int32_t use) = 0;
  virtual void SelectNextItem() = 0;
  virtual void SelectPreviousItem() = 0;
};

}  // namespace player
