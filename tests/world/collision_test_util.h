// Helpers of the collision tests: a fixture that starts every test with an
// empty collision world and neutral services, a collidable probe that records
// what the collision world tells it, probes of the game classes the world
// tests by id (registered for the test when the id is still free), and a
// seeded source of random boxes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/class_registry.h"
#include "core/object_list.h"
#include "core/random.h"
#include "core/vec3.h"
#include "support/log_capture.h"
#include "world/collidable_object.h"
#include "world/collision_services.h"
#include "world/collision_tree.h"
#include "world/damage_info.h"
#include "world/world_services.h"

namespace collisiontest {

using core::Vec3;

// A collidable object that records every notification.
class Probe : public world::CollidableObject {
 public:
  struct Hit {
    world::CollidableObject* blocker;
    Vec3 remaining;
    Vec3 normal;
  };

  Probe() = default;
  // A box with these full sizes at the centre.
  Probe(const Vec3& centre, const Vec3& size) { Place(centre, size); }
  void Place(const Vec3& centre, const Vec3& size) {
    SetSize(size.z, size.x, size.y);
    SetPosition(centre);
  }

  void OnCollide(core::PersistentObject* other, const Vec3& point) override {
    collidedBy.push_back(other);
    collidePoints.push_back(point);
  }
  float PushAlong(const Vec3& delta, float, world::PlacedObject*) override {
    pushes.push_back(delta);
    if (followPush) Translate(core::Vec3(delta.x * follow, delta.y * follow, delta.z * follow));
    return follow;
  }
  int IsTouchable() override { return touchable; }
  int32_t GetCollisionCategories() override { return categories; }
  void OnHitObject(world::CollidableObject* mover) override { hitBy.push_back(mover); }
  void OnHit(world::CollidableObject* blocker, const Vec3& remaining, const Vec3& normal) override {
    hits.push_back({blocker, remaining, normal});
  }
  void Destroy() override {
    ++destroyed;
    world::CollidableObject::Destroy();
  }
  int32_t HandleMessage(int32_t message, core::PersistentObject* sender, void* data) override {
    if (message == world::kMessageDamage || message == world::kMessageCrushed) {
      messages.push_back(message);
      senders.push_back(sender);
      const auto* info = static_cast<const world::DamageInfo*>(data);
      damage.push_back(info->damage);
      flags.push_back(info->flag);
      if (onDamage) onDamage(this);
      return 0;
    }
    return world::CollidableObject::HandleMessage(message, sender, data);
  }

  int touchable = 0;
  int32_t categories = 0;
  float follow = 0.0f;
  bool followPush = false;
  int destroyed = 0;
  std::vector<core::PersistentObject*> collidedBy;
  std::vector<Vec3> collidePoints;
  std::vector<Vec3> pushes;
  std::vector<world::CollidableObject*> hitBy;
  std::vector<Hit> hits;
  std::vector<int32_t> messages;
  std::vector<core::PersistentObject*> senders;
  std::vector<float> damage;
  std::vector<int32_t> flags;
  void (*onDamage)(Probe*) = nullptr;
};

// A probe whose class carries a fixed game class id. The record is put in
// the registry only while no class of the game holds that id; otherwise the
// probe counts as a kind of the game's class (the world code only tests the
// id).
template <int Id>
class RoleProbe : public Probe {
 public:
  using Probe::Probe;
  static core::ClassInfo info;
  const core::ClassInfo* GetClassInfo() const override { return &info; }
  static bool Available() {
    const core::ClassInfo* held = core::ClassRegistry::GetById(Id);
    if (!held) {
      core::ClassRegistry::Register(&info);
      held = &info;
    }
    if (held != &info) info.base = held;
    return true;
  }
};
template <int Id>
core::ClassInfo RoleProbe<Id>::info{"CollisionRoleProbe", 0, 0, Id, nullptr, nullptr,
                                     &world::CollidableObject::kClassInfo};

using PlayerProbe = RoleProbe<world::kPlayerAvatarClassId>;
using ActorProbe = RoleProbe<world::kActorClassId>;
using TransparentProbe = RoleProbe<world::kSegmentTransparentClassId>;

#define REQUIRE_ROLE(Probe)                                                         \
  if (!Probe::Available()) GTEST_SKIP() << "the game's own class holds the id"

class CollisionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log.Start();
    core::ResetObjectListsForTests();
    world::ResetWorldServices();
    world::ResetCollisionServices();
    world::CollisionTree::Init(world::kCollisionWorldHalf);
  }
  void TearDown() override {
    world::CollisionTree::Clear();
    world::ResetCollisionServices();
    world::ResetWorldServices();
    log.Stop();
  }
  bool Logged(const char* part) const { return log.Has(part); }

  test_support::LogCapture log;
};

// Uniform in lo..hi from the shared generator.
inline float RandomIn(float lo, float hi) {
  return lo + (hi - lo) * static_cast<float>(core::RandomNext()) / static_cast<float>(core::kRandomMax);
}
inline Vec3 RandomPoint(float lo, float hi) { return Vec3(RandomIn(lo, hi), RandomIn(lo, hi), RandomIn(lo, hi)); }

}  // namespace collisiontest
