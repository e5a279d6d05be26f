// What an actor asks of the world around it: collision probes and traces,
// the free distance of a navigation node, the object queries, the zone's
// player slots and the slot groups, sounds, effects, debris and the shot it
// fires. The real world answers by default; tests install a fake so that the
// movement, perception and death rules run on a small made-up world. Main
// thread (the host's zone update).
#pragma once

#include <cstdint>

#include "core/vec3.h"
#include "world/collision_query.h"

namespace core {
class PersistentObject;
}
namespace net {
class SlotGroup;
}
namespace world {
class CollidableObject;
class NamedRef;
class Zone;
class ZoneNode;
}  // namespace world

namespace game {

class Actor;

// One occupied player slot as an actor sees it: where the player is, how it
// moves, the navigation node under it (the slot's own, not owned here), its
// sight mode and whether it hides. Position and velocity come from the
// player's client and are not to be trusted.
struct PlayerSighting {
  core::Vec3 position{0.0f, 0.0f, 0.0f};
  core::Vec3 velocity{0.0f, 0.0f, 0.0f};
  const world::NamedRef* node = nullptr;
  int32_t mode = 0;
  int32_t hiding = 0;
  // The player is in another zone: nowhere to be seen here (the position is
  // then infinite), which is no fault of the record.
  bool elsewhere = false;
};

// The arguments of the shot an actor fires: the look (name, size), the
// motion (kind, damage, start, target, owner, speed, lifetime and the last
// word) as the projectile's description takes them.
struct ActorShot {
  const char* look = nullptr;
  float size = 1.0f;
  int32_t kind = 0;
  float damage = 0.0f;
  core::Vec3 start{0.0f, 0.0f, 0.0f};
  core::Vec3 target{0.0f, 0.0f, 0.0f};
  Actor* owner = nullptr;
  float speed = 0.0f;
  float lifetime = 3.0f;
  int32_t last = -2;
};

class ActorWorld {
 public:
  virtual ~ActorWorld() = default;

  // A probe of the actor's move by *delta (not made): 1 when something
  // blocked it; the actor's OnHit hears of every blocker. *delta becomes
  // the move that was allowed.
  virtual int MoveCollide(Actor* actor, core::Vec3* delta, int32_t flags);
  // 1 when the segment meets the world geometry of the actor's zone, with
  // the nearest hit point.
  virtual int TraceSegment(Actor* actor, const core::Vec3& from, const core::Vec3& to, core::Vec3* hit);
  // Moves the actor (carried through the zone's portals).
  virtual void Translate(Actor* actor, const core::Vec3& delta);
  // How far the actor can go from the point along the direction inside the
  // node (null node: 0).
  virtual float FreeDistance(Actor* actor, world::ZoneNode* node, const core::Vec3& from,
                             const core::Vec3& direction);
  // The owner of the first collision box on the segment, or null.
  virtual world::CollidableObject* CastSegment(const core::Vec3& from, const core::Vec3& to,
                                               world::CollidableObject* ignored, core::Vec3* hit);
  // Calls back for every object whose box touches the sphere until the
  // callback answers 0.
  virtual void ForEachInSphere(const core::Vec3& centre, float radius, world::CollisionCallback callback);
  // A copy of the reference of the navigation node under the point (the
  // caller deletes it with its chain), or null.
  virtual world::NamedRef* FindNodeAt(Actor* actor, const core::Vec3& point);

  // The zone's occupied player slots in turn from its shared cursor (-1 when
  // back at the first) and one slot's record (false when it has none).
  virtual int FirstPlayerSlot(world::Zone* zone);
  virtual int NextPlayerSlot(world::Zone* zone, int first, int current);
  virtual bool GetPlayerSlot(world::Zone* zone, int slot, PlayerSighting* out);
  // The player's position now (for the aim), or null.
  virtual const core::Vec3* GetPlayerSlotPosition(int slot);
  virtual void ReportPlayerDistance(world::Zone* zone, int slot, float distance);
  virtual net::SlotGroup* FindSlotGroup(int16_t ownerAddress);

  virtual void PlaySound(int32_t id, const core::Vec3& at);
  virtual void SendEffectWithCue(world::Zone* zone, float value, const core::Vec3& at, int32_t cue,
                                 const char* effectName);
  virtual void SpawnDebris(world::Zone* zone, int32_t material, const core::Vec3& at, int32_t count,
                           const char* spriteSet);
  // Launches the actor's shot into its zone.
  virtual void FireShot(Actor* actor, const ActorShot& shot);
  // The program's random generator (0..32767).
  virtual int Random();
  // Adds one to a counting game variable.
  virtual void CountUp(const char* variable);
};

// The world actors use now; never null.
ActorWorld& GetActorWorld();
// Null goes back to the real world. The caller keeps the object alive while
// it is installed.
void SetActorWorld(ActorWorld* world);

// How the real world launches an actor's shot: the projectile layer
// installs its launcher here at start-up (a typed projectile of kind 0
// described by the shot's look and motion, placed in the actor's zone and
// launched at the target). Until one is installed the shot is a straight
// hit along the aim line: damage message 7 with a world::DamageInfo to the
// first box met.
using ActorShotLauncher = void (*)(Actor* actor, const ActorShot& shot);
void SetActorShotLauncher(ActorShotLauncher launcher);

}  // namespace game
