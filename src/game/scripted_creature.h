// The scripted final creature: a heavy creature of the second form with
// seven weapons (one drawn after every attack), timed flights, a summoning
// state in which its match controller sends path units one at a time, and a
// death played over many frames: a new look, a flight to a fixed point, a
// wait, three explosions, a last blast that destroys the other creatures
// nearby, and the game's closing sequence. Host only; main thread.
#pragma once

#include <cstdint>

#include "game/heavy_creature.h"

namespace world {
class NamedRef;
}

namespace game {

// What the final creature asks of the world beyond the heavy creatures'
// weapons: the launches of its own weapons, its summoning through the
// match controller, the camera shake, the end of the game. The real engine
// answers by default (the projectile layer installs the launches at
// start-up); tests install their own.
struct ScriptedRayShot {
  core::Vec3 soundPoint{0.0f, 0.0f, 0.0f};
  int32_t row = 2;
  float damage = 150.0f;
  float splashRadius = 10.0f;
  core::Vec3 start{0.0f, 0.0f, 0.0f};
  core::Vec3 target{0.0f, 0.0f, 0.0f};
  float speed = 200.0f;
  float lifetime = 10.0f;
};
struct ScriptedScatterShot {
  core::Vec3 safePoint{0.0f, 0.0f, 0.0f};
  float delay = 0.0f;  // seconds the shot is late
  float damage = 45.0f;
  core::Vec3 start{0.0f, 0.0f, 0.0f};
  core::Vec3 target{0.0f, 0.0f, 0.0f};
  float speed = 220.0f;
  float lifetime = 10.0f;
  int32_t playSound = 0;  // 1 on the first shot of a burst
};
struct ScriptedSeekingShot {
  core::Vec3 soundPoint{0.0f, 0.0f, 0.0f};
  int32_t row = 2;
  float delay = 0.05f;
  float damage = 150.0f;
  float splashRadius = 0.0f;
  core::Vec3 start{0.0f, 0.0f, 0.0f};
  core::Vec3 aimPoint{0.0f, 0.0f, 0.0f};
  core::Vec3 targetPoint{0.0f, 0.0f, 0.0f};
  core::Vec3 viewVector{0.0f, 0.0f, 0.0f};
  float speed = 200.0f;
  float lifetime = 10.0f;
};

struct ScriptedWorld {
  // Each returns 1 when something was launched.
  int (*ray)(Actor* owner, const ScriptedRayShot& shot) = nullptr;
  int (*scatter)(Actor* owner, const ScriptedScatterShot& shot) = nullptr;
  int (*seeking)(Actor* owner, const ScriptedSeekingShot& shot) = nullptr;
  // One path unit on the named path from the creature's match controller;
  // false when there is none.
  bool (*summon)(Actor* creature, const char* pathName) = nullptr;
  void (*cameraShake)(float strength, const core::Vec3& at, float radius) = nullptr;
  // Remote players hear that the host's game ends.
  void (*announceEnd)(const char* text) = nullptr;
  // The game's closing sequence (starts once).
  void (*startClosing)() = nullptr;
};
const ScriptedWorld& GetScriptedWorld();
void SetScriptedWorld(const ScriptedWorld& world);
// Back to what the engine installed (or the defaults).
void ResetScriptedWorld();
// The engine's own answers, installed by the projectile layer at start-up;
// the current world takes them too.
void InstallScriptedWorld(const ScriptedWorld& real);

// Where the scripted death flies to, and the floor of the final zone below
// it; the creature's own look.
inline constexpr core::Vec3 kFinalDeathPoint{1836.1f, 1766.8f, 1200.8f};
inline constexpr float kFinalFloorZ = 1180.0f;
inline constexpr const char* kFinalCreatureLook = "fboss";

// The five summoning paths, in turn (packed names: at most eight letters).
inline constexpr const char* kSummonPaths[5] = {"fpath1", "fpath2", "fpath3", "fpath4", "fpath5"};
// The two looks of the death (sprite sets and prototypes of these names).
inline constexpr const char* kFinalDeathLookA = "fdying";
inline constexpr const char* kFinalDeathLookB = "fwreck";
inline constexpr const char* kFinalBlastEffect = "fblast";
inline constexpr const char* kFinalChargeLook = "fcharge";
inline constexpr const char* kFinalChargeEffect = "fburst";
// The text remote players get when the host's closing sequence starts.
inline constexpr const char* kFinalEndText = "The host's game is over";

// The summoning counter back to the first path (tests).
void ResetSummonCounterForTests();

class ScriptedCreature : public HeavyCreatureB {
 public:
  DECLARE_PERSISTENT_CLASS();
  ScriptedCreature();

  // The actor cycle with the summoning state (29) added; a fault is logged
  // with the class and task names and the creature starts dying blown
  // apart.
  void Update(int32_t ms, float dt) override;
  // The actor's think (not the creature's), then the flight timer.
  void Think(float dt) override;
  // The heavy creature's task step; a finished task starts the summoning
  // state once the summon cooldown has run out.
  void RunTask(int32_t ms, float* dt) override;
  void ReloadBurst() override { shotsLeft = kScatterBurstShots; }
  int CanAttack(const core::Vec3& point, float* budget) override;
  int FireCycle(int32_t ms) override;
  int EndAttack() override;
  void SetAttackInterval(float s) override { attackInterval = s >= 0.0f ? s : 1.75f; }
  // One step of the scripted death per call (the die task calls it every
  // frame until the creature has left the world).
  void Die(int32_t ms) override;
  int32_t GetRunAnimation() override { return airborne ? 4 : 1; }
  int32_t GetAttackAnimation() override { return airborne ? 5 : 2; }
  int32_t GetIdleAnimation() override { return airborne ? 3 : 0; }
  void FireLaunchers(int32_t unused) override;
  float GetBodyWidth() override { return 8.0f; }
  float GetBodyHeight() override { return 15.0f; }

  // rand() % 14 in pairs onto weapons 1..7; unless summoning the variant
  // flag changes as after the second form's attacks.
  void DrawWeapon();
  static int32_t WeaponForDraw(int32_t r) { return r / 2 + 1; }

  static constexpr int32_t kScatterBurstShots = 100;
  static constexpr int32_t kSummonState = 29;
  static constexpr float kSummonSeconds = 30.0f;
  static constexpr float kFlightSeconds = 25.0f;
  // Ground time after which the next attack starts with a rise.
  static constexpr float kFlightThreshold = 20.0f;
  // The fan of weapon 7: first angle, step between shots (negative: the
  // fan opens from -10 to +10 degrees) and the pull toward the muzzle.
  static constexpr float kFanFirstAngle = -0.17453292f;
  static constexpr float kFanStep = -0.05817764f;
  static constexpr float kFanPull = 0.5f;
  // The lobbed charge of weapon 5.
  static constexpr float kLobTimePerUnit = 1.0f / 50.0f;
  static constexpr float kLobSpeed = 50.0f;
  static constexpr float kLobHalfGravity = 16.0f;
  // The death: ms to seconds of the flight and the wait, the arrival
  // tolerance, the explosions' spacing, lowering and the third's x offset,
  // the last blast's reach.
  static constexpr float kDeathMsFactor = 0.001f;
  static constexpr float kArrivalTolerance = 1.0f;
  static constexpr int32_t kExplosionSpacingMs = 300;
  static constexpr float kExplosionLowering = 5.0f;
  static constexpr float kThirdExplosionOffset = 20.0f;
  static constexpr float kLastBlastRadius = 300.0f;

  // Fields (constructor values).
  float flightTimer = 0.0f;  // ground time up; in the air the flight left
  core::Vec3 spreadPoint{0.0f, 0.0f, 0.0f};
  core::Vec3 spreadDirection{0.0f, 0.0f, 0.0f};
  float summonCooldown = kSummonSeconds;
  float summonTime = kSummonSeconds;
  int32_t summoning = 0;
  int32_t summonStarted = 0;
  int32_t cooldownRunning = 0;
  core::Vec3 deathPoint = kFinalDeathPoint;
  float deathWait = 10.0f;
  // The death's progress, per creature: a second fight after a reload (a
  // new creature) plays its whole ending again.
  int32_t deathLookTaken = 0;
  int32_t deathArrived = 0;
  int32_t deathWaitedMs = 0;
  int32_t explosions = 0;  // 0..3 made
  int32_t explosionCountdown = 0;

 private:
  void UpdateBody(int32_t ms, float dt);
  void RunSummoning(float dt);
  void SummonUnit();
  // The current weapon's shot of one frame; true when the attack ends.
  int FireScatterBurst(int32_t ms);
  void FireFan();
  // The look of that name becomes the creature's mesh and the zone hears
  // of it again; false (logged) without its sprite set or prototype.
  bool TakeLook(const char* name);
  void Explode(float xOffset);
  void LastBlast();
  // Starts the death through the die task (or at once without one).
  void StartDying(int32_t ms);
};

}  // namespace game
