// Creature: the actor that nearly every concrete creature and unit derives
// from. It adds a home point and home node with a leash around them, a
// locked target (another actor it has been turned against) with a lock
// timer, wounds that throw debris, a volley behaviour that fires at the last
// known goal point, and its free behaviour: attack what it sees, chase,
// return home when led too far, volley, or patrol. Host only; main thread.
#pragma once

#include <cstdint>

#include "game/actor.h"

namespace game {

// The target lock lasts this long (seconds); a search looks this far for
// another actor and takes one nearer than the second distance.
inline constexpr float kTargetLockSeconds = 60.0f;
inline constexpr float kTargetSearchRadius = 1500.0f;
inline constexpr float kTargetSearchDistance = 10000.0f;
// One piece of wound debris per this much damage.
inline constexpr float kWoundDebrisDamage = 100.0f;
inline constexpr int32_t kWoundDebrisMaterial = 16;

class Creature : public Actor {
 public:
  DECLARE_PERSISTENT_CLASS();
  Creature();
  ~Creature() override;

  void PlaceAt(const ActorPlacement& record) override;
  void Think(float dt) override;
  void Attack(float dt) override;
  // Turns against the nearest other actor; also used by the player's
  // inventory. True when a target was taken or a lock started.
  int AcquireTarget() override;
  const core::Vec3& GetAimPoint() override;
  void EmitWoundDebris(float damage) override;
  virtual int IsBeyondLeash(int force);
  // Lock timer >= 0; otherwise the attack interval goes back to its default
  // and the answer is false.
  virtual int IsTargetLocked();

  // Sets the volley flag; 0 also ends a series (and sets the pause to 1).
  void SetVolley(int32_t on);
  int PlanAttack(float dt);
  void VolleyAtGoal();
  Actor* LockedTarget() const { return lockedTarget_; }
  // The locked target (null: none), kept in the reference registry so that
  // it is cleared when that actor goes away.
  void SetLockedTarget(Actor* target);

  float lockTimer = -7.0f;
  float woundTotal = 0.0f;
  core::Vec3 homePoint{0.0f, 0.0f, 0.0f};
  // A copy of the route node's reference at placement (owned).
  world::OwnedRef homeNode;
  int32_t volleyPending = 0;
  int32_t volleysLeft = -1;
  int32_t volleyPause = 0;
  int32_t homeNodeOwned = 1;

 private:
  // A route order (chase 1, the face-the-way flag) set as the task and a
  // route asked for; true when one was found (AI state 2).
  bool RouteTo(const core::Vec3& point, const world::NamedRef* node, int32_t faceTheWay);
  void GiveUp();

  Actor* lockedTarget_ = nullptr;
};

}  // namespace game
