// A small made-up world for the actor tests: a flat floor, boxes that block
// moves or sight, a fixed free distance, the actors that sphere queries
// find, player slot records, a scripted random generator, and a log of what
// the actors asked for (sounds, effects, debris, shots, counters).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/vec3.h"
#include "game/actor.h"
#include "game/actor_world.h"

namespace gametest {

struct FakeBox {
  core::Vec3 lo;
  core::Vec3 hi;
  world::CollidableObject* owner = nullptr;
};

class FakeActorWorld : public game::ActorWorld {
 public:
  FakeActorWorld() { game::SetActorWorld(this); }
  ~FakeActorWorld() override { game::SetActorWorld(nullptr); }

  int MoveCollide(game::Actor* actor, core::Vec3* delta, int32_t flags) override;
  int TraceSegment(game::Actor* actor, const core::Vec3& from, const core::Vec3& to, core::Vec3* hit) override;
  void Translate(game::Actor* actor, const core::Vec3& delta) override;
  float FreeDistance(game::Actor* actor, world::ZoneNode* node, const core::Vec3& from,
                     const core::Vec3& direction) override;
  world::CollidableObject* CastSegment(const core::Vec3& from, const core::Vec3& to, world::CollidableObject* ignored,
                                       core::Vec3* hit) override;
  void ForEachInSphere(const core::Vec3& centre, float radius, world::CollisionCallback callback) override;
  world::NamedRef* FindNodeAt(game::Actor* actor, const core::Vec3& point) override;
  int FirstPlayerSlot(world::Zone* zone) override;
  int NextPlayerSlot(world::Zone* zone, int first, int current) override;
  bool GetPlayerSlot(world::Zone* zone, int slot, game::PlayerSighting* out) override;
  const core::Vec3* GetPlayerSlotPosition(int slot) override;
  void ReportPlayerDistance(world::Zone* zone, int slot, float distance) override;
  net::SlotGroup* FindSlotGroup(int16_t ownerAddress) override;
  void PlaySound(int32_t id, const core::Vec3& at) override;
  void SendEffectWithCue(world::Zone* zone, float value, const core::Vec3& at, int32_t cue,
                         const char* effectName) override;
  void SpawnDebris(world::Zone* zone, int32_t material, const core::Vec3& at, int32_t count,
                   const char* spriteSet) override;
  void FireShot(game::Actor* actor, const game::ActorShot& shot) override;
  int Random() override;
  void CountUp(const char* variable) override;

  // Events in order, as short texts ("sound 25", "debris 4 8", "shot",
  // "effect deathfr", "count actors_destroyed").
  std::string Events() const;
  int Count(const std::string& prefix) const;

  bool floor = true;
  float floorZ = 0.0f;
  // The floor covers x and y within these bounds.
  float floorMin = -1000.0f;
  float floorMax = 1000.0f;
  std::vector<FakeBox> walls;       // block moves
  std::vector<FakeBox> sightWalls;  // block rays
  float freeDistance = 100.0f;
  std::function<float(const core::Vec3&, const core::Vec3&)> freeFunction;
  std::vector<game::Actor*> actors;  // found by sphere queries, block moves
  world::CollidableObject* castResult = nullptr;
  std::vector<game::PlayerSighting> players;
  std::vector<bool> playerMissing;  // a slot whose record is missing
  std::vector<std::pair<int, float>> reports;
  std::deque<int> randoms;
  int randomDefault = 16384;
  std::vector<std::string> events;
  std::vector<game::ActorShot> shots;
  net::SlotGroup* group = nullptr;
  int moves = 0;
};

// A box of `size` centred on the point.
FakeBox BoxAt(const core::Vec3& centre, const core::Vec3& size, world::CollidableObject* owner);

// The test fixture's set-up of the task-kind folder and the notice table.
void SetUpTaskKinds();

// An actor of the class placed with its feet at the point, facing +y, with
// a route reference of its own; the test owns it (detached from any list
// when it dies).
template <typename T>
std::unique_ptr<T> MakeActor(const core::Vec3& feet, const core::Vec3& facing = core::Vec3(0.0f, 1.0f, 0.0f));
void PlaceActor(game::Actor* actor, const core::Vec3& feet, const core::Vec3& facing);

template <typename T>
std::unique_ptr<T> MakeActor(const core::Vec3& feet, const core::Vec3& facing) {
  auto actor = std::make_unique<T>();
  PlaceActor(actor.get(), feet, facing);
  return actor;
}

// Runs the actor's cycle for `seconds` in frames of `dt`; stops early when
// the predicate (may be empty) answers true. Returns the time run.
float RunFor(game::Actor* actor, float seconds, float dt, const std::function<bool()>& until = {});

}  // namespace gametest
