// A small world for the weapon tests: a zone whose world tree is a floor at
// z = 0 and a wall at x = 100 (facing -x), an empty collision world, the
// sprite sets the weapon tables name, targets that record the damage they are
// sent, and projectile services that record sounds, effects, decals and the
// projectiles entered into the zone.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/class_registry.h"
#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "core/random.h"
#include "core/vec3.h"
#include "player/launchers.h"
#include "player/projectile.h"
#include "player/weapon_set.h"
#include "player/weapon_table.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "support/log_capture.h"
#include "world/bsp_pools.h"
#include "world/bsp_tree.h"
#include "world/collidable_object.h"
#include "world/collision_services.h"
#include "world/collision_tree.h"
#include "world/damage_info.h"
#include "world/mesh.h"
#include "world/model_group.h"
#include "world/polygon.h"
#include "world/world_services.h"
#include "world/zone.h"

namespace weapontest {

using core::Vec3;

// A collidable object that records the damage messages it gets.
class Target : public world::CollidableObject {
 public:
  Target(const Vec3& centre, float size) {
    SetSize(size, size, size);
    SetPosition(centre);
  }
  int32_t HandleMessage(int32_t message, core::PersistentObject* sender, void* data) override {
    if (message != world::kMessageDamage) return world::CollidableObject::HandleMessage(message, sender, data);
    auto* info = static_cast<world::DamageInfo*>(data);
    damage.push_back(info->damage);
    senders.push_back(sender);
    info->damageDone = std::min(info->damage, absorb);
    return answer;
  }
  std::vector<float> damage;
  std::vector<core::PersistentObject*> senders;
  float absorb = 0.0f;
  int32_t answer = 0;
};

// A target whose class carries a game class id (actor, player avatar),
// registered for the test while no class of the game holds it.
template <int Id>
class RoleTarget : public Target {
 public:
  using Target::Target;
  static core::ClassInfo info;
  const core::ClassInfo* GetClassInfo() const override { return &info; }
  // Registered while no class of the game holds the id; otherwise the
  // target counts as a kind of the game's class (the code under test only
  // tests the id and asks its own lookups). True when the id is the game's
  // own class and the target a kind of it.
  static bool JoinGameClass() {
    const core::ClassInfo* held = core::ClassRegistry::GetById(Id);
    if (!held) {
      core::ClassRegistry::Register(&info);
      held = &info;
    }
    if (held != &info) info.base = held;
    return held != &info;
  }
};
template <int Id>
core::ClassInfo RoleTarget<Id>::info{"WeaponRoleTarget", 0, 0, Id, nullptr, nullptr,
                                     &world::CollidableObject::kClassInfo};
using ActorTarget = RoleTarget<world::kActorClassId>;

struct Sound {
  int32_t id;
  Vec3 at;
};
struct Effect {
  std::string kind;  // "effect", "burst", "standard"
  std::string name;
  float value;
  Vec3 at;
};
struct DecalMade {
  int32_t kind;
  Vec3 at;
};

struct Records {
  std::vector<Sound> sounds;
  std::vector<Effect> effects;
  std::vector<DecalMade> decals;
  std::vector<world::PlacedObject*> added;
  std::vector<std::pair<world::CollidableObject*, float>> stimuli;
  std::vector<world::CollidableObject*> acquired;
  void Clear() { *this = Records{}; }
};
inline Records records;

class WeaponWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log.Start();
    core::ResetObjectListsForTests();
    render::ResetSolidColorTextures();
    world::ResetWorldServices();
    world::ResetCollisionServices();
    world::CollisionTree::Init(world::kCollisionWorldHalf);
    if (!core::ObjectRefRegistryExists()) {
      core::CreateObjectRefRegistry();
      ownRegistry_ = true;
    }
    world::InitBspPools();
    core::SeedRandom(7);
    records.Clear();
    player::ClearRecordedLaunches();
    player::ClearRecordedExplosives();
    player::SetDefaultWeaponTables();

    world::CollisionServices cs = world::GetCollisionServices();
    cs.zoneWorldBsp = [](world::Zone* z) { return z ? z->WorldBspNoWait() : nullptr; };
    world::SetCollisionServices(cs);

    player::ProjectileServices ps;
    ps.playSound = [](int32_t id, const Vec3& at) { records.sounds.push_back({id, at}); };
    ps.sendEffect = [](world::Zone*, float size, const Vec3& at, const char* name) {
      records.effects.push_back({"effect", name ? name : "", size, at});
    };
    ps.sendExplosion = [](world::Zone*, float strength, const Vec3& at, const char* pieces, const char*) {
      records.effects.push_back({"burst", pieces ? pieces : "", strength, at});
    };
    ps.sendStandardExplosion = [](world::Zone*, float strength, const Vec3& at) {
      records.effects.push_back({"standard", "", strength, at});
    };
    ps.makeDecal = [](int32_t kind, const Vec3& at, const world::Polygon*) { records.decals.push_back({kind, at}); };
    ps.addToZone = [](world::Zone* zone, world::PlacedObject* o) {
      o->SetZone(zone);
      records.added.push_back(o);
    };
    ps.stimulateActor = [](world::CollidableObject* a, float s) { records.stimuli.push_back({a, s}); };
    ps.acquireTarget = [](world::CollidableObject* a, core::PersistentObject*) { records.acquired.push_back(a); };
    player::SetProjectileServices(ps);

    for (const char* name : {"shot_a", "shot_b", "seek_a", "seek_b", "orb_a", "missile", "hit_a", "trail01"}) {
      AddSet(name);
    }
    BuildZone();
  }

  void TearDown() override {
    for (world::PlacedObject* o : records.added) delete o;
    records.Clear();
    world::SetCurrentZone(nullptr);
    zone_.reset();
    geometry_.reset();
    player::ResetProjectileServices();
    player::ClearRecordedLaunches();
    player::ClearRecordedExplosives();
    player::ReleaseBeamTexture();
    world::FreeBspPools();
    render::ResetSolidColorTextures();
    core::ResetObjectListsForTests();
    if (ownRegistry_) core::DeleteObjectRefRegistry();
    world::CollisionTree::Clear();
    world::ResetCollisionServices();
    world::ResetWorldServices();
    log.Stop();
  }

  static void AddSet(const char* name) {
    auto* table = new render::SpriteSequenceTable();
    table->SetName(name);
    std::vector<render::Texture*> pictures;
    for (int f = 0; f < 2; ++f) {
      auto* t = new render::Texture();
      t->SetSize(3, 3);
      t->SetFrameDuration(100);
      pictures.push_back(t);
    }
    table->AddSequence(2, 1, pictures, {-1, -1});
    table->AttachToList(table->DefaultList());
  }

  // A one-frame set of span pictures 2^log2Height high, with that many
  // views in its only sequence.
  static void AddViewsSet(const char* name, int log2Height, int views) {
    auto* table = new render::SpriteSequenceTable();
    table->SetName(name);
    std::vector<render::Texture*> pictures;
    for (int v = 0; v < views; ++v) {
      auto* t = new render::SparseTexture();
      t->SetSize(3, log2Height);
      t->SetFrameDuration(100);
      t->AllocateRowSpans();
      pictures.push_back(t);
    }
    table->AddSequence(1, views, pictures, {-1});
    table->AttachToList(table->DefaultList());
  }

  // Floor z = 0 over -500..500 (facing +z); wall x = 100 over y -500..500,
  // z 0..200 (facing -x).
  void BuildZone() {
    geometry_ = std::make_unique<world::Mesh>();
    geometry_->AllocVertices(8);
    geometry_->AllocPolygons(2);
    const Vec3 p[8] = {Vec3(-500, -500, 0), Vec3(-500, 500, 0), Vec3(500, 500, 0), Vec3(500, -500, 0),
                       Vec3(100, -500, 0),  Vec3(100, -500, 200), Vec3(100, 500, 200), Vec3(100, 500, 0)};
    for (int i = 0; i < 8; ++i) geometry_->SetVertexPosition(i, p[i]);
    geometry_->AllocPolygonVertices(0, 4);
    geometry_->SetQuad(0, 0, 1, 2, 3);
    geometry_->AllocPolygonVertices(1, 4);
    // Clockwise seen from the side each faces.
    geometry_->SetQuad(1, 4, 7, 6, 5);
    for (int i = 0; i < 2; ++i) geometry_->GetPolygon(i)->ComputePlane();
    zone_ = std::make_unique<world::Zone>();
    zone_->SetWorldBsp(world::BspOwner::BspOwnerFromMesh(geometry_.get(), 0));
    world::SetCurrentZone(zone_.get());
  }

  world::Zone* Zone() const { return zone_.get(); }
  player::Projectile* LastAdded() const {
    return records.added.empty() ? nullptr : static_cast<player::Projectile*>(records.added.back());
  }
  bool Logged(const char* part) const { return log.Has(part); }

  test_support::LogCapture log;
  std::unique_ptr<world::Mesh> geometry_;
  std::unique_ptr<world::Zone> zone_;
  bool ownRegistry_ = false;
};

// A shot description of the plain kind from start to target.
inline player::ShotDesc Shot(const Vec3& start, const Vec3& target, float speed, float damage,
                             core::PersistentObject* owner) {
  player::ShotDesc shot;
  shot.SetLook("shot_a", 3.0f, "hit_a", 2.0f, nullptr, 1.0f, 0.5f, 1);
  shot.SetMotion(4, damage, 0.0f, 0.0f, 0, start, target, owner, speed, 5.0f, -1);
  return shot;
}

}  // namespace weapontest
