// Explosives: collidable objects with their own simple physics (a speed along
// a direction, optional gravity, drag and spin, a sub-stepped sweep with
// damped bounces) that detonate by fuse, proximity, contact, a remote
// trigger or their owner's detonate button: an explosion effect to the
// zone's peers, area damage, a camera shake to the players near, and for
// kinds 2 and 4 fragments that are explosives themselves. Six kinds:
// 0 thrown, 1 placed, 2 cluster, 3 cluster fragment, 4 delayed burst,
// 5 burst fragment. Host only; main thread. Clients see a sprite replica
// from the kind-26 description and the kind-6 state record; a mesh look (a
// two-sided square, look name "+name") is sent nothing.
#pragma once

#include <array>
#include <cstdint>

#include "core/vec3.h"
#include "world/collidable_object.h"

namespace render {
class SpriteObject;
}
namespace world {
class Zone;
}

namespace player {

struct ExplosiveRequest;
class WeaponSet;

inline constexpr int32_t kExplosiveClassId = 115;
// Beyond this on any axis an explosive leaves without exploding.
inline constexpr float kExplosiveWorldLimit = 8192.0f;
inline constexpr float kExplosiveGravity = 32.0f;
inline constexpr float kBounceSpeedLoss = 5.0f;
inline constexpr float kProximityShare = 0.6666f;
inline constexpr float kRemoteArmAge = 0.15f;
inline constexpr float kMeshLookCollisionSize = 0.01f;
// Fragments a detonation makes at most.
inline constexpr int32_t kMaxFragments = 64;
// The blocker search of one collision step repeats at most this often.
inline constexpr int kMaxBlockerPasses = 4;
// The ammunition a placed charge gives back when its owner picks it up.
inline constexpr int32_t kPlacedAmmoType = 6;
// The mesh look's texture-name suffixes (front and back).
inline constexpr const char* kMeshLookFront = "_f";
inline constexpr const char* kMeshLookBack = "_b";
inline constexpr int kExplosiveNameBytes = 64;
inline constexpr int kExplosiveStateBytes = 21;
inline constexpr int kExplosiveDescriptionBytes = 43;

// Behaviour flags.
inline constexpr int32_t kProximityWaitsForArming = 1;
inline constexpr int32_t kFuse = 2;
inline constexpr int32_t kContact = 4;
inline constexpr int32_t kProximity = 8;
inline constexpr int32_t kPreFuse = 16;

// What a detonation does to the world; the defaults are the real services
// (tests install fakes).
struct ExplosiveServices {
  void (*shake)(float strength, const core::Vec3& at, float radius) = nullptr;
  // The explosion to the zone's peers: a named effect, a burst of pieces
  // around a centre, or the standard explosion (cue -1: no sound).
  void (*effect)(world::Zone* zone, float strength, const core::Vec3& at, int32_t cue, const char* name) = nullptr;
  void (*burst)(world::Zone* zone, float strength, const core::Vec3& at, int32_t cue, const char* pieces,
                const char* centre) = nullptr;
  void (*standard)(world::Zone* zone, float strength, const core::Vec3& at, int32_t cue) = nullptr;
  void (*areaEffect)(world::Zone* zone, core::PersistentObject* instigator, const core::Vec3& at, float damage,
                     float radius) = nullptr;
  void (*areaDamage)(world::Zone* zone, core::PersistentObject* instigator, const core::Vec3& at, float damage,
                     float radius) = nullptr;
};
const ExplosiveServices& GetExplosiveServices();
void SetExplosiveServices(const ExplosiveServices& services);
void ResetExplosiveServices();

class Explosive : public world::CollidableObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  Explosive();
  // A look name starting with "+" followed by a name makes a mesh look; a
  // bare "+", a missing sprite set or a look that cannot be built leaves the
  // object out of the world (Alive() false) and out of the zone.
  Explosive(int32_t number, int32_t kind, const core::Vec3& position, const core::Vec3* direction, float speed,
            float damage, float blastRadius, const char* lookName, float size, const char* effectName,
            float strength, int32_t soundCue, core::PersistentObject* owner, world::Zone* zone);
  ~Explosive() override;

  int IsFinished() const override { return finished_; }
  void SetNetId(int32_t id) override { netId_ = id; }
  int32_t GetNetId() const override { return netId_; }
  core::ObjectList* DefaultList() override { return nullptr; }
  void Update(int32_t ms, float seconds) override;
  void OnHitObject(world::CollidableObject* mover) override;
  // The collidable form of an impulse: direction x amount added.
  void AddImpulse(const core::Vec3& direction, float amount) override;

  void SetDetonation(int32_t count, float damage, float blastRadius, const char* lookName, float size,
                     const char* effectName, float strength, int32_t soundCue);
  void AddVelocity(const core::Vec3& impulse);
  // The sweep of dt seconds; the fraction of the step made.
  float AdvanceBy(float dt);
  void Detonate();

  // The description (null for a mesh look or a refused record) and the
  // state record with the send flag.
  const uint8_t* BuildDescription(uint16_t zoneAddress, int* length);
  uint8_t* StateRecord() { return stateRecord_.data(); }

  bool Alive() const { return alive_; }
  int32_t Kind() const { return kind_; }
  int32_t Number() const { return number_; }
  float Speed() const { return speed_; }
  const core::Vec3& Direction() const { return direction_; }
  bool Detonated() const { return detonated_ != 0; }
  bool RemoteArmed() const { return remoteArmed_ != 0; }
  int32_t BehaviourFlags() const { return flags_; }
  float ArmingTime() const { return arming_; }
  float FuseTime() const { return fuse_; }
  float Age() const { return age_; }
  float ProximityRadius() const { return proximityRadius_; }
  float BlinkOn() const { return blinkOn_; }
  float BlinkOff() const { return blinkOff_; }
  float Drag() const { return drag_; }
  bool Gravity() const { return gravity_ != 0; }
  bool MeshLook() const { return meshLook_ != 0; }
  bool IgnoresOwner() const { return ignoresOwner_ != 0; }
  core::PersistentObject* Owner() const { return owner_; }
  int32_t FragmentCount() const { return fragmentCount_; }
  void SetPreFuseDelay(float seconds) { preFuse_ = seconds; }
  void SetProximityTimer(float t) { proximityTimer_ = t; }
  float PreFuseDelay() const { return preFuse_; }
  float Damage() const { return damage_; }
  float BlastRadius() const { return blastRadius_; }
  float Size() const { return size_; }
  const char* LookName() const { return lookName_; }
  const char* EffectName() const { return effectName_; }
  float TexelScale() const { return texelScale_; }
  // The hold flag of the zone's sending pass: set while nothing is shown
  // (a mesh look, or a detonated explosive waiting to go).
  int HoldFlag() const { return meshLook_ || detonated_ ? 1 : 0; }

 private:
  bool BuildLook();
  bool BuildSpriteLook();
  bool BuildMeshLook();
  void PlaceMeshSquare();
  void SetUpKind();
  float CollisionStep(const core::Vec3& displacement);
  bool OwnerIsPlayer() const;
  WeaponSet* OwnerWeapons() const;
  void CheckDetonation(float dt);
  bool ProximityCheck();
  void SendEffect();
  void SpawnFragments();
  void WriteState();
  void SetOwnerRef(core::PersistentObject* owner);

  render::SpriteObject* look_ = nullptr;
  int32_t kind_ = 0;
  core::Vec3 direction_{0, 0, 1};
  float speed_ = 0;
  int32_t detonated_ = 0;
  int32_t finished_ = 1;
  float preFuse_ = 0;
  float spinYaw_ = 0, spinPitch_ = 0, spinRoll_ = 0;
  float arming_ = 0;
  float fuse_ = 0;
  float damage_ = 0;
  float blastRadius_ = 0;
  float proximityRadius_ = 0;
  char lookName_[kExplosiveNameBytes] = {};
  float size_ = 0;
  char effectName_[kExplosiveNameBytes] = {};
  float strength_ = 0;
  int32_t soundCue_ = 0;
  int32_t fragmentCount_ = 0;
  float fragmentDamage_ = 0, fragmentBlastRadius_ = 0;
  char fragmentLook_[kExplosiveNameBytes] = {};
  float fragmentSize_ = 0;
  char fragmentEffect_[kExplosiveNameBytes] = {};
  float fragmentStrength_ = 0;
  int32_t fragmentSoundCue_ = 0;
  float age_ = 0;
  int32_t remoteArmed_ = 0;
  int32_t flags_ = 0;
  int32_t contactGrace_ = 0;
  int32_t meshLook_ = 0;
  int32_t spinChanged_ = 1;
  int32_t gravity_ = 0;
  float drag_ = 0;
  float proximityTimer_ = 0;
  float proximityInterval_ = 1.0f;
  float blinkOff_ = 0, blinkOn_ = 0;
  int32_t number_ = 0;
  core::PersistentObject* owner_ = nullptr;
  int32_t ownerIsPlayer_ = 0;
  int32_t ignoresOwner_ = 0;
  int32_t netId_ = -1;
  std::array<uint8_t, kExplosiveStateBytes> stateRecord_{};
  float texelScale_ = 0;
  bool alive_ = false;
  bool advancing_ = false;
};

Explosive* SpawnExplosiveKind0(int32_t number, const core::Vec3& position, const core::Vec3& direction, float speed,
                               float damage, float blastRadius, const char* lookName, float size,
                               const char* effectName, float strength, int32_t soundCue,
                               core::PersistentObject* owner, world::Zone* zone);
Explosive* SpawnExplosiveKind1(int32_t number, const core::Vec3& position, const core::Vec3* direction,
                               float damage, float blastRadius, const char* lookName, float size,
                               const char* effectName, float strength, int32_t soundCue,
                               core::PersistentObject* owner, world::Zone* zone);
Explosive* SpawnExplosiveKind2(int32_t number, const core::Vec3& position, const core::Vec3& direction, float speed,
                               float damage, float blastRadius, const char* lookName, float size,
                               const char* effectName, float strength, int32_t soundCue,
                               core::PersistentObject* owner, world::Zone* zone);
Explosive* SpawnExplosiveKind4(int32_t number, const core::Vec3& position, const core::Vec3& direction, float speed,
                               float damage, float blastRadius, const char* lookName, float size,
                               const char* effectName, float strength, int32_t soundCue,
                               core::PersistentObject* owner, world::Zone* zone);

// The weapon set's requests (weapons 7 to 9) made into explosives.
void SpawnRequestedExplosive(const ExplosiveRequest& request);
// Installs the weapon set's spawner and (with the projectiles') the
// explosives' descriptions and state records in the zones' replication.
void InstallExplosives();

}  // namespace player
