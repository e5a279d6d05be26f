// What the avatar's movement controller asks of the world, answered for one
// avatar over the zone it stands in: traces on the zone's world tree and
// push-surface tree, the floor's material and messages, movable meshes,
// the collision entry, the region lookup, sounds and debris, and the
// avatar's own animation, damage, weapons and items.
//
// Floors and platforms belong to meshes whose owners may go at any time (a
// mover deleted, a zone unloaded): the host keeps a registered reference to
// the owner of the floor's mesh, and the avatar drops the floor and the
// platform, without a message, once that owner is gone.
#pragma once

#include "player/movement_host.h"
#include "player/weapon_set.h"

namespace world {
class BspOwner;
}

namespace core {
class PersistentObject;
}

namespace player {

class Player;

class PlayerWorldHost final : public MovementHost {
 public:
  explicit PlayerWorldHost(Player* player);
  ~PlayerWorldHost() override;
  PlayerWorldHost(const PlayerWorldHost&) = delete;
  PlayerWorldHost& operator=(const PlayerWorldHost&) = delete;

  // The zone's world tree (null: none, every trace misses). One reference
  // is held while it is set.
  void SetWorldBsp(world::BspOwner* bsp);
  world::BspOwner* WorldBsp() const { return bsp_; }
  // Follows the controller's floor: takes a reference to the owner of its
  // mesh when the floor changed; true when the floor of the last check
  // lost its owner since (the caller forgets the floor).
  bool FloorOwnerGone();
  void TrackFloor(SurfaceRef floor);
  void ForgetFloorOwner();

  bool Trace(const core::Vec3& from, const core::Vec3& to, int32_t filter, bool dynamic, SurfaceHit* hit) override;
  bool TracePushSurface(const core::Vec3& from, const core::Vec3& to, PushSurfaceHit* hit) override;
  float MaterialFriction(SurfaceRef surface) override;
  float MaterialDamageRate(SurfaceRef surface) override;
  void SendSurfaceMessage(SurfaceRef surface, int32_t message) override;
  bool FloorMesh(SurfaceRef floor, MeshRef* mesh) override;
  bool MeshLocalToWorld(MeshRef mesh, const core::Vec3& local, core::Vec3* world) override;
  bool MeshWorldToLocal(MeshRef mesh, const core::Vec3& world, core::Vec3* local) override;
  ObjectRef MeshOwner(MeshRef mesh) override;
  int32_t MoveCollide(core::Vec3* displacement, const core::Vec3& centre, core::Vec3* velocity) override;
  void SetOwnerPosition(const core::Vec3& centre) override;
  void ResizeBox(const core::Vec3& centre, float height) override;
  bool FindRegionAt(const core::Vec3& point, RegionRef* region) override;
  void ReleaseRegion(RegionRef region) override;
  void PlaySoundAt(int32_t sound, const core::Vec3& at) override;
  void SpawnDebris(int32_t kind, int32_t count, const core::Vec3& at, const char* spriteSet) override;
  void SuspendSoundEmitters() override;
  void ResumeSoundEmitters() override;
  int32_t GameVariable(const char* name) override;
  void SetAnimState(int32_t state) override;
  void SetAirAnimation(int32_t animation) override;
  void SetGroundAnimation(int32_t animation, int32_t direction) override;
  void SetSwimAnimation(int32_t animation) override;
  bool IsPlayingSequence8() override;
  void TakeDamage(int32_t amount, bool forced) override;
  void OwnerGibbed() override;
  void PlayFireAnimation(int32_t kind) override;
  void SelectWeapon(int32_t index) override;
  void SelectPreviousWeapon() override;
  void SelectNextWeapon() override;
  void ReleaseTriggerThisFrame() override;
  void SetWeaponHoldFlag(int32_t value) override;
  int32_t UpdateFire(float seconds, int32_t fire) override;
  bool HandPoint(core::Vec3* point) override;
  void AimQuery(const core::Vec3& from, const core::Vec3& to, AimHit* hit) override;
  void ForEachInAimCone(float halfAngleDegrees, const core::Vec3& apex, const core::Vec3& axis, float range,
                        void* context, AimConeVisit visit) override;
  void TrackObject(ObjectRef* field, ObjectRef target) override;
  void UpdateInventory(float seconds, int32_t use) override;
  void SelectNextItem() override;
  void SelectPreviousItem() override;

  // Whether this avatar's diving may muffle the machine's sounds: only the
  // avatar of the machine's own player does.
  bool MufflesThisMachine() const;
  int32_t SuspendCount() const { return suspended_; }

 private:
  Player* p_;
  world::BspOwner* bsp_ = nullptr;
  SurfaceRef trackedFloor_ = nullptr;
  // The owner of the tracked floor's mesh, registered with the reference
  // registry (cleared when the owner goes).
  core::PersistentObject* floorOwner_ = nullptr;
  bool floorHadOwner_ = false;
  // Suspensions this host made and has not resumed.
  int32_t suspended_ = 0;
};

// What the weapon set asks of the avatar that carries it.
class PlayerWeaponOwner final : public WeaponOwner {
 public:
  explicit PlayerWeaponOwner(Player* player) : p_(player) {}
  world::CollidableObject* Shooter() override;
  const MovementData& Movement() const override;
  core::Vec3 EyePoint() const override;
  core::PersistentObject* AimConeTarget() override;
  core::PersistentObject* DefaultTarget() override;
  void ShowText(int32_t style, const char* text) override;
  void SendChatText(int32_t colour, const char* text) override;
  void MarkFired() override;

 private:
  Player* p_;
};

}  // namespace player
