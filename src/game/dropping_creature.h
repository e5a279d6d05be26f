// The dropping creature: it hangs upside down under a ceiling until it sees
// a player, then drops to the ground in a timed fall while turning upright,
// and from then on fights as a creature with short bursts of plain shots.
// While it hangs it runs its own lean perception pass over the zone's player
// slots instead of the actor's think. Host only; main thread.
#pragma once

#include <cstdint>

#include "game/creature.h"

namespace game {

class DroppingCreature : public Creature {
 public:
  DECLARE_PERSISTENT_CLASS();
  DroppingCreature();

  // Its own cycle: the perception pass, then the drop until it has landed,
  // the actor's state dispatch afterwards. A fault is logged with the class
  // name and the creature dies.
  void Update(int32_t ms, float dt) override;
  // Hangs from the record's point: lowered by its half height, turned
  // upside down.
  void PlaceAt(const ActorPlacement& record) override;
  // The drop while hanging or falling, the creature's free behaviour once
  // landed.
  void Attack(float dt) override;
  void ReloadBurst() override { shotsLeft = 2; }
  // Two shots 80 ms apart; true when the burst is over.
  int FireCycle(int32_t ms) override;
  int EndAttack() override;
  void SetAttackInterval(float seconds) override;
  void Die(int32_t ms) override;
  // The unit record holds the point placement hangs the creature from, so
  // that a saved creature comes back where it was instead of one body lower
  // each time (a landed one comes back standing there, upside down, and
  // lands at once when it sees a player).
  void WriteState(core::Stream& stream) override;
  int32_t GetAttackAnimation() override { return 3; }
  // Sight mode 1 is never seen; otherwise a player within range and a clear
  // line from the eye (to the body or the point itself). The route
  // reference is copied.
  int CanSee(const core::Vec3& point, const world::NamedRef* ref, int32_t mode, int32_t hiding) override;
  void Fire(int32_t ms) override;
  float GetBodyWidth() override { return kSize; }
  float GetBodyHeight() override { return kSize; }

  static constexpr float kSize = 4.0f;
  // Seconds between two perception passes; players beyond the range are
  // not seen.
  static constexpr float kPerceptionPeriod = 1.0f;
  static constexpr float kSightRange = 400.0f;
  // The first sight line ends this far below the player's point (its body).
  static constexpr float kEyeLineLowering = 2.0f;
  // Hurt down to this the creature counts as landed wherever it is.
  static constexpr float kLandedHitPoints = 100.0f;
  static constexpr float kSizeFactor = 0.5f;
  // How far below the drop looks for ground.
  static constexpr float kTraceDepth = 2000.0f;
  // The fall lowers the creature by elapsed^2 x kGravity; its duration is
  // sqrt(distance x kFallFactor), so it ends on the ground.
  static constexpr float kGravity = 50.0f;
  static constexpr float kFallFactor = 1.0f / kGravity;
  static constexpr float kHalfTurn = 3.14159265f;
  // Intervals below this bound store 3 s.
  static constexpr float kAttackIntervalBound = 1.0f;
  static constexpr int32_t kDeathSound = 197;
  static constexpr int32_t kDebrisMaterial = 3;
  static constexpr int32_t kDebrisCount = 7;
  static constexpr float kShotDamage = 75.0f;

  float fallDistance = -1.0f;  // -1: not measured yet
  float fallElapsed = 0.0f;    // seconds since the drop began
  float fallTurnRate = 0.0f;   // radians per second of roll while falling
  float fallDuration = 0.0f;   // seconds
  core::Vec3 dropStart{0.0f, 0.0f, 0.0f};
  int32_t landed = 0;    // 1: the drop is over (or skipped)
  int32_t dropping = 0;  // 1: the drop has started

 private:
  void UpdateBody(int32_t ms, float dt);
  // The first player it can see becomes its target; false when a slot had
  // no record.
  bool PerceptionPass();
  // Measures the fall; false when there is nothing to fall (no ground: the
  // creature died; no height: it landed at once).
  bool StartDrop();
  void Land();
};

// The names of its own look and of its shot's looks.
inline constexpr const char* kDroppingCreatureLook = "dropper";
inline constexpr const char* kDroppingShotLook = "dropshot";
inline constexpr const char* kDroppingShotImpact = "dropspk";

}  // namespace game
