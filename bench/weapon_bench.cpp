// The weapons' host work: 200 plain projectiles in flight through a zone
// (one ray cast per projectile per 20 ms tick, in a room with 40 objects and
// a world tree of floor and walls; a projectile that stops is launched
// again) and one weapon-0 strike over 50 objects in its box (collect,
// line-of-sight ray, effect, notification and damage message each). Items
// are projectile ticks and struck objects. Then the explosives' and homing
// shots' tick: 40 cluster fragments sliding and checking their proximity and
// 20 homing shots chasing them as decoys (cone searches, steering on Hermite
// segments, one cast per step), each replaced when it ends; an item is one
// tick of all 60.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "core/random.h"
#include "player/explosive.h"
#include "player/homing_projectile.h"
#include "player/player_movement.h"
#include "player/projectile.h"
#include "player/weapon_set.h"
#include "player/weapon_table.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "world/bsp_pools.h"
#include "world/bsp_tree.h"
#include "world/collidable_object.h"
#include "world/collision_services.h"
#include "world/collision_tree.h"
#include "world/damage_info.h"
#include "world/mesh.h"
#include "world/model_group.h"
#include "world/polygon.h"
#include "world/zone.h"

namespace {

using core::Vec3;

// Times three weapon workloads in a closed room whose population stays constant: a projectile,
// fragment or homing shot that ends is taken off its list and replaced in the same tick. Room
// installs the global services and builds the geometry, Crate serves as obstacle, target and
// shooter, and Owner gives a WeaponSet a fixed pose. Each benchmark resets the object lists and
// seeds the random numbers before building anything. An inner block then makes sure the room and
// its objects are gone before the lists are reset again.
class Crate : public world::CollidableObject {
 public:
  Crate(const Vec3& at, world::Zone* zone) {
    SetSize(2, 2, 2);
    SetPosition(at);
    SetZone(zone);
  }
  // Damage is counted and goes no further, so a crate can be struck for the whole run without the
  // base class reacting. Other messages take the normal route.
  int32_t HandleMessage(int32_t message, core::PersistentObject* sender, void* data) override {
    if (message == world::kMessageDamage) {
      ++hits;
      return 0;
    }
    return world::CollidableObject::HandleMessage(message, sender, data);
  }
  int hits = 0;
};

// A room: floor z = 0 and four walls 300 out, clockwise from inside.
struct Room {
  // Sets up global state first and geometry last: the BSP pools must exist before the tree is
  // built from the mesh. One Room at a time, because its destructor clears what all would share.
  Room() {
    world::CollisionTree::Init(world::kCollisionWorldHalf);
    // The destructor leaves the registry in place, so a later Room finds it and must not create a
    // second.
    if (!core::ObjectRefRegistryExists()) core::CreateObjectRefRegistry();
    world::InitBspPools();
    render::ResetSolidColorTextures();
    player::SetDefaultWeaponTables();
    // Read, changed and written back, so the other collision services keep their current values.
    world::CollisionServices cs = world::GetCollisionServices();
    cs.zoneWorldBsp = [](world::Zone* z) { return z ? z->WorldBspNoWait() : nullptr; };
    world::SetCollisionServices(cs);
    player::ProjectileServices ps;
    ps.addToZone = [](world::Zone* zone, world::PlacedObject* o) { o->SetZone(zone); };
    player::SetProjectileServices(ps);
    // Launch, Fragment and Homing name this sequence as their look. It is built anew for each Room
    // because the benchmarks empty the object lists beforehand.
    auto* table = new render::SpriteSequenceTable();
    table->SetName("shot_a");
    std::vector<render::Texture*> pictures;
    for (int f = 0; f < 2; ++f) {
      auto* t = new render::Texture();
      t->SetSize(3, 3);
      pictures.push_back(t);
    }
    table->AddSequence(2, 1, pictures, {-1, -1});
    table->AttachToList(table->DefaultList());
    mesh = std::make_unique<world::Mesh>();
    const float h = 300.0f;
    // Five quads of four corners each, without sharing, so quad p uses vertices 4p to 4p + 3. Quad
    // 2 takes 8 to 11, the wall at x = -300. The corner order decides which way a face looks.
    const Vec3 v[] = {Vec3(-h, -h, 0), Vec3(-h, h, 0),  Vec3(h, h, 0),    Vec3(h, -h, 0),
                      Vec3(h, -h, 0),  Vec3(h, h, 0),   Vec3(h, h, 200),  Vec3(h, -h, 200),
                      Vec3(-h, -h, 0), Vec3(-h, -h, 200), Vec3(-h, h, 200), Vec3(-h, h, 0),
                      Vec3(-h, h, 0),  Vec3(-h, h, 200),  Vec3(h, h, 200),  Vec3(h, h, 0),
                      Vec3(-h, -h, 0), Vec3(h, -h, 0),  Vec3(h, -h, 200), Vec3(-h, -h, 200)};
    mesh->AllocVertices(20);
    mesh->AllocPolygons(5);
    for (int i = 0; i < 20; ++i) mesh->SetVertexPosition(i, v[i]);
    for (int p = 0; p < 5; ++p) {
      mesh->AllocPolygonVertices(p, 4);
      mesh->SetQuad(p, 4 * p, 4 * p + 1, 4 * p + 2, 4 * p + 3);
      // Needs the corners, so it follows SetQuad, and it comes before the tree is built from these
      // polygons.
      mesh->GetPolygon(p)->ComputePlane();
    }
    zone = std::make_unique<world::Zone>();
    zone->SetWorldBsp(world::BspOwner::BspOwnerFromMesh(mesh.get(), 0));
    world::SetCurrentZone(zone.get());
  }
  // Takes things down from the user to the used: the current-zone pointer, the zone with its tree,
  // the mesh the tree was made from, then the pools.
  ~Room() {
    world::SetCurrentZone(nullptr);
    zone.reset();
    mesh.reset();
    world::FreeBspPools();
    world::CollisionTree::Clear();
    player::ResetProjectileServices();
    world::ResetCollisionServices();
    // The tables hold the beam texture; the object lists go next.
    player::ReleaseBeamTexture();
    render::ResetSolidColorTextures();
  }
  std::unique_ptr<world::Mesh> mesh;
  std::unique_ptr<world::Zone> zone;
};

// A random number from 0 to 1. Both sides are cast before dividing, since an integer division
// would give 0 for nearly all draws.
float Unit() { return static_cast<float>(core::RandomNext()) / static_cast<float>(core::kRandomMax); }

// Starts a shot at least 50 from the walls and 5 to 55 above the floor. The target lies within
// half a unit sideways and a tenth up or down, so it serves to give a random, mostly level
// direction.
void Launch(player::Projectile* p, world::Zone* zone, core::PersistentObject* owner) {
  const Vec3 start(-250.0f + 500.0f * Unit(), -250.0f + 500.0f * Unit(), 5.0f + 50.0f * Unit());
  const Vec3 target(start.x + Unit() - 0.5f, start.y + Unit() - 0.5f, start.z + 0.2f * (Unit() - 0.5f));
  player::ShotDesc shot;
  shot.SetLook("shot_a", 3.0f, nullptr, 0.0f, nullptr, 0.0f, 0.0f, 1);
  shot.SetMotion(4, 10.0f, 0.0f, 0.0f, 0, start, target, owner, 350.0f, 4.0f, -1);
  p->InitFromShot(shot);
  p->LaunchAt(shot, zone);
}

void BM_ProjectilesInFlight(benchmark::State& state) {
  core::ResetObjectListsForTests();
  core::SeedRandom(11);
  {
    Room room;
    // Placed below the floor, out of the way of the shots it owns.
    Crate shooter(Vec3(0, 0, -50), room.zone.get());
    std::vector<std::unique_ptr<Crate>> crates;
    for (int i = 0; i < 40; ++i) {
      crates.push_back(std::make_unique<Crate>(Vec3(-250.0f + 500.0f * Unit(), -250.0f + 500.0f * Unit(), 10.0f),
                                               room.zone.get()));
    }
    const int count = static_cast<int>(state.range(0));
    // Declared after the room and the crates, so the shots are destroyed before them.
    std::vector<std::unique_ptr<player::Projectile>> shots;
    for (int i = 0; i < count; ++i) {
      shots.push_back(std::make_unique<player::Projectile>(0));
      Launch(shots.back().get(), room.zone.get(), &shooter);
    }
    for (auto _ : state) {
      for (auto& p : shots) {
        p->Update(20, 0.02f);
        // A shot is replaced once it has stopped flying or its lifetime has run out. It leaves its
        // list before the assignment destroys it, and the new one keeps the count steady, which
        // the item total relies on.
        if (p->State() != player::Projectile::kFlying || p->Lifetime() <= 0.0f) {
          p->AttachToList(nullptr);
          p = std::make_unique<player::Projectile>(0);
          Launch(p.get(), room.zone.get(), &shooter);
        }
      }
    }
    state.SetItemsProcessed(state.iterations() * count);
    for (auto& p : shots) p->AttachToList(nullptr);
  }
  core::ResetObjectListsForTests();
}
BENCHMARK(BM_ProjectilesInFlight)->Arg(200)->Unit(benchmark::kMicrosecond);

// A motionless shooter standing at (0, 0, 4) and looking along +y. Both target queries return
// null, so no aim target influences the strike, and the text and firing notices are dropped.
class Owner : public player::WeaponOwner {
 public:
  explicit Owner(world::Zone* zone) : body(Vec3(0, 0, 4), zone) {
    m.centre = Vec3(0, 0, 4);
    m.look = Vec3(0, 1, 0);
    m.flatForward = Vec3(0, 1, 0);
    m.mode = player::kModeGround;
  }
  world::CollidableObject* Shooter() override { return &body; }
  const player::MovementData& Movement() const override { return m; }
  Vec3 EyePoint() const override { return m.centre; }
  core::PersistentObject* AimConeTarget() override { return nullptr; }
  core::PersistentObject* DefaultTarget() override { return nullptr; }
  void ShowText(int32_t, const char*) override {}
  void SendChatText(int32_t, const char*) override {}
  void MarkFired() override {}
  // Also a Crate in the zone, but not one of the fifty, so hits on it do not enter the benchmark's
  // check.
  Crate body;
  player::MovementData m;
};

void BM_StrikeOverFiftyObjects(benchmark::State& state) {
  core::ResetObjectListsForTests();
  core::SeedRandom(13);
  {
    Room room;
    Owner owner(room.zone.get());
    player::WeaponSet set;
    set.SetOwner(&owner);
    std::vector<std::unique_ptr<Crate>> crates;
    // Within the strike's box: 8 either way, 1 up and down around z = 5.
    for (int i = 0; i < 50; ++i) {
      crates.push_back(std::make_unique<Crate>(Vec3(-7.0f + 14.0f * Unit(), -7.0f + 14.0f * Unit(), 5.0f),
                                               room.zone.get()));
    }
    for (auto _ : state) {
      // Weapon and timer are set again before each shot, so that every iteration fires from the
      // same state.
      set.currentWeapon = 0;
      set.fireTimer = 0.5f;
      set.FireWeapon0();
    }
    int hits = 0;
    for (auto& c : crates) hits += c->hits;
    // One strike that reaches all the crates gives 50 hits, so a lower total means the run did not
    // land even one full strike.
    if (hits < 50) state.SkipWithError("the strike missed objects in its box");
    state.SetItemsProcessed(state.iterations() * 50);
  }
  core::ResetObjectListsForTests();
}
BENCHMARK(BM_StrikeOverFiftyObjects)->Unit(benchmark::kMicrosecond);

// Makes a fragment 20 to 80 above the floor with a random direction. The length test keeps a zero
// vector from being normalised, which would divide by zero.
std::unique_ptr<player::Explosive> Fragment(world::Zone* zone, core::PersistentObject* owner) {
  const Vec3 at(-200.0f + 400.0f * Unit(), -200.0f + 400.0f * Unit(), 20.0f + 60.0f * Unit());
  Vec3 d(Unit() - 0.5f, Unit() - 0.5f, Unit() - 0.5f);
  if (d.Length() > 0.0f) d.Normalize();
  return std::make_unique<player::Explosive>(-1, 3, at, &d, 20.0f + 10.0f * Unit(), 5.0f, 3.0f, "shot_a", 0.5f,
                                             "spark", 1.0f, -1, owner, zone);
}

// Starts a shot near the y = -300 wall, at height 40, aimed one unit ahead along +y so that it
// crosses the room. It is given no target object, just that direction.
std::unique_ptr<player::HomingProjectile> Homing(world::Zone* zone, core::PersistentObject* owner) {
  const Vec3 start(-250.0f + 500.0f * Unit(), -250.0f, 40.0f);
  player::ProjectileLaunch l;
  l.SetLook("shot_a", 3.0f, nullptr, 0.0f, nullptr, 0.0f, 0.0f, 0);
  l.SetMotion(3, 20.0f, 0.0f, 0.0f, 0, start, Vec3(start.x, start.y + 1.0f, start.z), owner, -200.0f, 4.0f, -1);
  l.SetTarget(nullptr, Vec3(0, 1, 0), 1e8f, 2);
  auto p = std::make_unique<player::HomingProjectile>(0);
  p->SetZone(zone);
  p->InitFromShot(l);
  p->LaunchAt(l, zone);
  return p;
}

// Tells from the list an object is on whether the game has given it up. The object can still be
// read, as the benchmark's unique pointer owns it.
bool Ended(const world::PlacedObject* o) {
  return o->List() == world::RemovedObjectList() || o->List() == core::DefaultObjectList(core::kListPendingDelete);
}

void BM_FragmentsAndHomingShotsPerTick(benchmark::State& state) {
  core::ResetObjectListsForTests();
  core::SeedRandom(17);
  {
    Room room;
    player::ExplosiveServices quiet;
    player::SetExplosiveServices(quiet);
    Crate shooter(Vec3(0, -290, 5), room.zone.get());
    std::vector<std::unique_ptr<player::Explosive>> fragments;
    for (int i = 0; i < 40; ++i) fragments.push_back(Fragment(room.zone.get(), &shooter));
    std::vector<std::unique_ptr<player::HomingProjectile>> shots;
    for (int i = 0; i < 20; ++i) shots.push_back(Homing(room.zone.get(), &shooter));
    for (auto _ : state) {
      // Fragments move first, so the homing shots of the same tick meet their new positions and
      // any replacements.
      for (auto& f : fragments) {
        f->Update(20, 0.02f);
        if (!f->Alive()) {
          f->AttachToList(nullptr);
          f = Fragment(room.zone.get(), &shooter);
        }
      }
      for (auto& p : shots) {
        p->Update(20, 0.02f);
        // A homing shot may end by its own state or by being moved to a removal list, so both are
        // checked.
        if (p->State() == player::Projectile::kRemove || Ended(p.get())) {
          p->AttachToList(nullptr);
          p = Homing(room.zone.get(), &shooter);
        }
      }
    }
    state.SetItemsProcessed(state.iterations());
    // Everything is taken off its list before anything is destroyed, and the homing shots go
    // before the fragments they may be chasing. The explosive services stay until both are gone.
    for (auto& p : shots) p->AttachToList(nullptr);
    for (auto& f : fragments) f->AttachToList(nullptr);
    shots.clear();
    fragments.clear();
    player::ResetExplosiveServices();
  }
  core::ResetObjectListsForTests();
}
BENCHMARK(BM_FragmentsAndHomingShotsPerTick)->Unit(benchmark::kMicrosecond);

}  // namespace
