// Collidable and box objects: sizes and entries, the sliding collision move,
// the blocker search with prop touching, the deferred-insert list between
// the loader thread and the main thread, the portal walk into named zones,
// and the stored forms.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "collision_test_util.h"
#include "core/loader.h"
#include "world/box_object.h"
#include "world/bsp_tree.h"
#include "world/collision_query.h"
#include "world/polygon.h"
#include "world_test_util.h"

namespace collisiontest {
namespace {

using world::CollidableObject;
using world::CollisionTree;

class CollidableObjectTest : public CollisionTest {};

// The constructor files the object in the collision tree by itself, with no further call needed.
// The entry keeps half extents, so a width of 1 reads as 0.5, and its owner pointer leads back to
// the object.
TEST_F(CollidableObjectTest, ANewObjectMeasuresOneWithItsOwnGroup) {
  CollidableObject object;
  EXPECT_FLOAT_EQ(object.Height(), 1.0f);
  EXPECT_FLOAT_EQ(object.Width(), 1.0f);
  EXPECT_FLOAT_EQ(object.Depth(), 1.0f);
  EXPECT_FLOAT_EQ(object.Mass(), 10.0f);
  EXPECT_EQ(object.GetCollisionGroup(), &object);
  ASSERT_TRUE(object.GetCollisionEntry());
  EXPECT_TRUE(object.GetCollisionEntry()->IsFiled());
  EXPECT_EQ(object.GetCollisionEntry()->owner, &object);
  EXPECT_FLOAT_EQ(object.GetCollisionEntry()->halfSize.x, 0.5f);
}

TEST_F(CollidableObjectTest, SetSizeGivesHalfExtentsAlongXYZ) {
  CollidableObject object;
  // SetSize takes height, width and depth in that order, while the entry stores halves along x, y
  // and z. Width lies on x, depth on y and height on z, so (2, 4, 6) gives 4 / 2 = 2, 6 / 2 = 3
  // and 2 / 2 = 1. Passing an x, y, z size straight in would turn the box.
  object.SetSize(2.0f, 4.0f, 6.0f);
  const Vec3& h = object.GetCollisionEntry()->halfSize;
  EXPECT_FLOAT_EQ(h.x, 2.0f);
  EXPECT_FLOAT_EQ(h.y, 3.0f);
  EXPECT_FLOAT_EQ(h.z, 1.0f);
}

TEST_F(CollidableObjectTest, RemovalFromTheWorldTakesTheEntryOut) {
  auto object = std::make_unique<CollidableObject>();
  // Removal gives up the entry but not the object, which lives on with a null entry until the
  // pointer goes out of scope.
  object->RemoveFromWorld();
  EXPECT_FALSE(object->GetCollisionEntry());
  EXPECT_EQ(CollisionTree::EntryCount(), 0);
}

// ---------------------------------------------------------------- moves

TEST_F(CollidableObjectTest, MoveCollideSlidesAlongWhatBlocks) {
  // The mover's front face starts at x 1 and the wall's near face is at 4, so 3 units are free. A
  // move of (10, 2, 0) is blocked at 3 / 10 of its length: x is cut to 3 while y keeps its full 2,
  // and the velocity loses its x part but not its y part.
  struct Case {
    const char* name;
    Vec3 delta;
    // The top bit, which makes the mask negative, silences the call to the blocker. The slide and
    // the mover's own record of the hit stay the same.
    int32_t mask;
    int expected;
    Vec3 allowed;
    Vec3 velocityAfter;
    size_t told;  // blockers told they were hit
  } cases[] = {
      {"into the wall on x", {10, 2, 0}, 0, 1, {3, 2, 0}, {0, 1, 0}, 1},
      {"negative mask tells no blocker", {10, 2, 0}, static_cast<int32_t>(0x80000001u), 1, {3, 2, 0}, {0, 1, 0}, 0},
      {"clear of the wall", {2, 2, 1}, 0, 0, {2, 2, 1}, {5, 1, 0}, 0},
      {"away from the wall", {-10, 0, 0}, 0, 0, {-10, 0, 0}, {5, 1, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probe wall(Vec3(5.0f, 0.0f, 0.0f), Vec3(2.0f, 20.0f, 20.0f));  // x 4..6
    Probe mover(Vec3(0.0f, 0.0f, 0.0f), Vec3(2.0f, 2.0f, 2.0f));   // x -1..1
    // delta goes in as the wanted move and comes back as the allowed one, and velocity is changed
    // in place too, so both are fresh for each row.
    Vec3 delta = c.delta, end, velocity(5, 1, 0);
    EXPECT_EQ(mover.MoveCollide(&delta, mover.Position(), &end, c.mask, &velocity), c.expected);
    EXPECT_NEAR(delta.x, c.allowed.x, 1e-5f);
    EXPECT_NEAR(delta.y, c.allowed.y, 1e-5f);
    EXPECT_NEAR(delta.z, c.allowed.z, 1e-5f);
    EXPECT_NEAR(end.x, c.allowed.x, 1e-5f);
    EXPECT_NEAR(end.y, c.allowed.y, 1e-5f);
    EXPECT_FLOAT_EQ(velocity.x, c.velocityAfter.x);
    EXPECT_FLOAT_EQ(velocity.y, c.velocityAfter.y);
    EXPECT_EQ(wall.hitBy.size(), c.told);
    EXPECT_EQ(mover.hits.size(), static_cast<size_t>(c.expected));
    if (!mover.hits.empty()) {
      EXPECT_EQ(mover.hits[0].blocker, &wall);
      EXPECT_FLOAT_EQ(mover.hits[0].normal.x, -1.0f);
    }
    EXPECT_FLOAT_EQ(mover.GetCollisionEntry()->centre.x, 0.0f) << "the object itself does not move";
  }
}

TEST_F(CollidableObjectTest, MoveIntoACornerSlidesTwice) {
  Probe wallX(Vec3(5.0f, 0.0f, 0.0f), Vec3(2.0f, 30.0f, 30.0f));   // x 4..6
  Probe wallY(Vec3(0.0f, 5.0f, 0.0f), Vec3(6.0f, 2.0f, 30.0f));    // y 4..6, x -3..3
  Probe mover(Vec3(0.0f, 0.0f, 0.0f), Vec3(2.0f, 2.0f, 2.0f));
  // Both walls are 3 units away, so either would be met at 3 / 8 of the move. Once the first
  // contact has cut one axis to 3, the rest of the move still runs into the other wall. At x 3 the
  // mover spans 2..4 and still overlaps wallY, which ends at x 3, so it does not slip past.
  Vec3 delta(8, 8, 0);
  // The result says that something blocked, not how often: two hits still give 1. The end point
  // and the velocity are optional and may be null.
  EXPECT_EQ(mover.MoveCollide(&delta, mover.Position(), nullptr, 0, nullptr), 1);
  EXPECT_NEAR(delta.x, 3.0f, 1e-4f);
  EXPECT_NEAR(delta.y, 3.0f, 1e-4f);
  EXPECT_EQ(mover.hits.size(), 2u);
}

TEST_F(CollidableObjectTest, AMoveStartingInsideABlockerStopsAtItsStart) {
  Probe box(Vec3(0.0f, 0.0f, 0.0f), Vec3(4.0f, 4.0f, 4.0f));
  Probe mover(Vec3(1.0f, 0.0f, 0.0f), Vec3(2.0f, 2.0f, 2.0f));
  // MoveTo sets the goal and leaves the earlier place as the start of the sweep. The mover starts
  // at x 0..2 inside a box of -2..2 and heads for its centre, which is what makes the box block.
  mover.GetCollisionEntry()->MoveTo(Vec3(0.5f, 0.0f, 0.0f));
  Vec3 at;
  CollidableObject* blocker = nullptr;
  int axis = 0;
  float fraction = 1.0f;
  mover.FindBlocker(&at, &blocker, &axis, &fraction, 0, nullptr);
  EXPECT_EQ(blocker, &box);
  EXPECT_EQ(axis, 1);
  // The contact lies before the start of the move, so the fraction is held at 0 and the position
  // found is the start, x 1. Axis numbers count from 1, so 1 means x.
  EXPECT_FLOAT_EQ(fraction, 0.0f);
  EXPECT_FLOAT_EQ(at.x, 1.0f);
}

// The touchProp callback below captures nothing, so its count and its choice live at namespace
// scope and are reset for each row.
int gTouches = 0;
bool gPropLeaves = true;

TEST_F(CollidableObjectTest, OnlyPlayersTouchTouchableProps) {
  REQUIRE_ROLE(PlayerProbe);
  world::CollisionServices services;
  services.touchProp = [](CollidableObject* prop, CollidableObject*) {
    ++gTouches;
    // This takes the prop's entry away while the search that found it is still running. The prop
    // itself is a local of the test and stays alive.
    if (gPropLeaves) prop->RemoveFromWorld();
  };
  world::SetCollisionServices(services);
  // The prop spans x 4..6 in the path of a 10 unit move. A player gets through with one touch,
  // while a plain probe finds the same prop solid and touches nothing.
  struct Case {
    bool player;
    bool leaves;
    int expected;
    int touches;
  } cases[] = {
      {true, true, 0, 1},
      {false, true, 1, 0},
      // A prop that stays where it is (its pick-up refused) is touched once
      // and left out of the rest of the search: it neither blocks the player
      // nor is touched again and again.
      {true, false, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "player " << c.player << " leaves " << c.leaves);
    gTouches = 0;
    gPropLeaves = c.leaves;
    Probe prop(Vec3(5.0f, 0.0f, 0.0f), Vec3(2.0f, 2.0f, 2.0f));
    prop.touchable = 1;
    std::unique_ptr<Probe> mover;
    if (c.player) {
      mover = std::make_unique<PlayerProbe>(Vec3(0, 0, 0), Vec3(2, 2, 2));
    } else {
      mover = std::make_unique<Probe>(Vec3(0, 0, 0), Vec3(2, 2, 2));
    }
    Vec3 delta(10, 0, 0);
    EXPECT_EQ(mover->MoveCollide(&delta, mover->Position(), nullptr, 0, nullptr), c.expected);
    EXPECT_EQ(gTouches, c.touches);
  }
}

// ---------------------------------------------------------------- loader thread

class MadeOnLoader : public core::LoadJob {
 public:
  // out must point to storage that outlives the job, since Run writes through it on the loader
  // thread.
  MadeOnLoader(core::Loadable* node, Probe** out) : LoadJob(node), out_(out) {}
  void Run() override {
    *out_ = new Probe(Vec3(40.0f, 0.0f, 0.0f), Vec3(2.0f, 4.0f, 6.0f));
    // Finish comes after the store, because the waiting thread reads the pointer once the node
    // counts as loaded.
    Finish();
  }

 private:
  Probe** out_;
};

class DeferredInsertTest : public CollisionTest {
 protected:
  void SetUp() override {
    CollisionTest::SetUp();
    ASSERT_EQ(core::InitLoader(), 1);
  }
  void TearDown() override {
    // The loader stops before the base fixture is undone, the reverse of SetUp, so no job is still
    // building objects while the world is taken down.
    core::StopLoader();
    CollisionTest::TearDown();
  }
  // Builds a probe on the loader thread and hands its ownership to the caller. The queued job
  // borrows both the node and the local pointer, so this function must not return before the wait
  // is over.
  std::unique_ptr<Probe> MakeOnLoader() {
    core::NamedNode node;
    Probe* made = nullptr;
    core::QueueLoadJob(std::make_unique<MadeOnLoader>(&node, &made));
    node.WaitUntilLoaded();
    return std::unique_ptr<Probe>(made);
  }
};

TEST_F(DeferredInsertTest, ObjectsMadeOnTheLoaderJoinWhenTheMainThreadFilesThem) {
  auto probe = MakeOnLoader();
  ASSERT_TRUE(probe);
  // On the loader thread the constructor makes an entry but does not file it, and puts the object
  // on the deferred list. The segment below runs from x 30 to 50 straight through the probe at
  // 39..41, so a miss means that queries cannot see it yet.
  EXPECT_TRUE(probe->IsCollisionDeferred());
  EXPECT_EQ(world::DeferredCollisionCount(), 1);
  EXPECT_FALSE(probe->GetCollisionEntry()->IsFiled());
  EXPECT_FALSE(world::TraceCollisionSegment(nullptr, Vec3(30, 0, 0), Vec3(50, 0, 0), nullptr, nullptr, nullptr,
                                            nullptr, nullptr))
      << "inert until filed";
  world::ApplyDeferredCollisionInserts();
  EXPECT_EQ(world::DeferredCollisionCount(), 0);
  EXPECT_FALSE(probe->IsCollisionDeferred());
  EXPECT_EQ(world::TraceCollisionSegment(nullptr, Vec3(30, 0, 0), Vec3(50, 0, 0), nullptr, nullptr, nullptr, nullptr,
                                         nullptr),
            probe.get());
  const world::CollisionEntry* e = probe->GetCollisionEntry();
  EXPECT_FLOAT_EQ(e->centre.x, 40.0f);
  // A Probe's size is given along x, y, z, so (2, 4, 6) halves to 1, 2, 3 in that order, unlike
  // the height-first SetSize.
  EXPECT_FLOAT_EQ(e->halfSize.x, 1.0f);
  EXPECT_FLOAT_EQ(e->halfSize.y, 2.0f);
  EXPECT_FLOAT_EQ(e->halfSize.z, 3.0f);
}

TEST_F(DeferredInsertTest, AQueuedObjectDestroyedFirstLeavesTheList) {
  auto first = MakeOnLoader();
  auto second = MakeOnLoader();
  EXPECT_EQ(world::DeferredCollisionCount(), 2);
  // Destroying a queued object has to unlink it, or the filing pass would follow a pointer to
  // freed memory.
  first.reset();
  EXPECT_EQ(world::DeferredCollisionCount(), 1);
  world::ApplyDeferredCollisionInserts();
  EXPECT_EQ(CollisionTree::EntryCount(), 1);
  second->RemoveFromWorld();
  EXPECT_EQ(CollisionTree::EntryCount(), 0);
}

// ---------------------------------------------------------------- portals

// A portal square in the plane x = at, facing -x (a move toward +x crosses
// it from its front), naming a zone.
std::unique_ptr<world::Mesh> PortalMesh(const std::vector<std::pair<float, const char*>>& portals) {
  std::vector<worldtest::Points> squares;
  for (const auto& p : portals) {
    squares.push_back({Vec3(p.first, -5, -5), Vec3(p.first, 5, -5), Vec3(p.first, 5, 5), Vec3(p.first, -5, 5)});
  }
  auto mesh = worldtest::MakeMesh(squares);
  for (size_t i = 0; i < portals.size(); ++i) {
    const int pi = static_cast<int>(i);
    // The polygon from MakeMesh is replaced by one that can name a zone, built over the same four
    // vertices. The indices are copied first, while the old polygon is still in the mesh.
    auto named = std::make_unique<world::NamedPolygon>();
    named->AllocVertices(4);
    for (int k = 0; k < 4; ++k) named->SetVertexIndex(k, mesh->GetPolygon(pi)->VertexIndex(k));
    named->SetZoneName(portals[i].second);
    mesh->SetPolygon(pi, std::move(named));
    // named is null after the move, so the polygon is reached through the mesh. Its plane must be
    // computed before the normal is read.
    mesh->GetPolygon(pi)->ComputePlane();
    if (mesh->GetPolygon(pi)->Normal().x > 0.0f) {
      // Wound the other way round.
      world::Polygon* poly = mesh->GetPolygon(pi);
      // Swapping vertices 1 and 3 turns the order 0, 1, 2, 3 into 0, 3, 2, 1, which reverses the
      // normal. The plane is stored, so it has to be computed again afterwards.
      const int32_t a = poly->VertexIndex(1), b = poly->VertexIndex(3);
      poly->SetVertexIndex(1, b);
      poly->SetVertexIndex(3, a);
      poly->ComputePlane();
    }
  }
  return mesh;
}

struct ZoneWorld {
  std::map<std::string, world::Zone*> byName;
  // These trees are owned through raw pointers and deleted in TearDown.
  std::map<world::Zone*, world::BspOwner*> portals;
  // Names in the order they were looked up, found or not, so a test can tell which portals the
  // walk followed.
  std::vector<std::string> asked;
};
// Lets the captureless service callbacks reach the running test's zones. It is null outside a
// test.
ZoneWorld* gZones = nullptr;

class PortalWalkTest : public CollisionTest {
 protected:
  void SetUp() override {
    CollisionTest::SetUp();
    gZones = &zones_;
    world::CollisionServices services;
    services.findOrLoadZone = [](const char* name, int) -> world::Zone* {
      gZones->asked.emplace_back(name);
      auto it = gZones->byName.find(name);
      return it == gZones->byName.end() ? nullptr : it->second;
    };
    services.zonePortalBsp = [](world::Zone* zone) -> world::BspOwner* {
      auto it = gZones->portals.find(zone);
      return it == gZones->portals.end() ? nullptr : it->second;
    };
    world::SetCollisionServices(services);
  }
  void TearDown() override {
    // The trees are deleted while the meshes they were built from still exist, since meshes_ lives
    // until the fixture is destroyed.
    for (auto& [zone, owner] : zones_.portals) delete owner;
    gZones = nullptr;
    CollisionTest::TearDown();
  }
  // A zone tag with a portal tree built from the squares.
  world::Zone* AddZone(const char* name, const std::vector<std::pair<float, const char*>>& portals) {
    // A zone here is nothing but a unique address. The int behind it must not be read as a Zone,
    // and the callbacks above use the pointer purely as a key.
    tags_.push_back(std::make_unique<int>(0));
    auto* zone = reinterpret_cast<world::Zone*>(tags_.back().get());
    zones_.byName[name] = zone;
    if (!portals.empty()) {
      meshes_.push_back(PortalMesh(portals));
      zones_.portals[zone] = world::BspOwner::BspOwnerFromMesh(meshes_.back().get(), 0);
    }
    return zone;
  }

  ZoneWorld zones_;
  std::vector<std::unique_ptr<int>> tags_;
  std::vector<std::unique_ptr<world::Mesh>> meshes_;
};

TEST_F(PortalWalkTest, AnActorCrossingAPortalEndsInTheZoneItNames) {
  REQUIRE_ROLE(ActorProbe);
  world::Zone* a = AddZone("yard", {{5.0f, "works"}});
  world::Zone* b = AddZone("works", {});
  ActorProbe actor(Vec3(0, 0, 0), Vec3(1, 1, 1));
  actor.SetZone(a);
  actor.Translate(Vec3(3, 0, 0));
  EXPECT_EQ(actor.GetZone(), a) << "short of the portal";
  actor.Translate(Vec3(3, 0, 0));
  EXPECT_EQ(actor.GetZone(), b);
  EXPECT_FLOAT_EQ(actor.LastPosition().x, 6.0f);
  EXPECT_FLOAT_EQ(actor.GetCollisionEntry()->centre.x, 6.0f);
}

TEST_F(PortalWalkTest, APortalBackToTheStartEndsTheWalk) {
  REQUIRE_ROLE(ActorProbe);
  world::Zone* a = AddZone("yard", {{5.0f, "works"}});
  // The portal back to yard lies in the same plane, x 5, as the one that led here, so the walk
  // meets it at once.
  world::Zone* b = AddZone("works", {{5.0f, "yard"}, {7.0f, "arena"}});
  AddZone("arena", {});
  ActorProbe actor(Vec3(0, 0, 0), Vec3(1, 1, 1));
  actor.SetZone(a);
  actor.Translate(Vec3(10, 0, 0));
  EXPECT_EQ(actor.GetZone(), b);
  // yard was looked up and found to be the zone the move began in, which leaves the actor in
  // works. The portal at 7 is on the path too, but arena is not asked for.
  EXPECT_EQ(zones_.asked, (std::vector<std::string>{"works", "yard"}));
}

TEST_F(PortalWalkTest, OneMoveCrossesAtMostFourPortals) {
  REQUIRE_ROLE(ActorProbe);
  world::Zone* a = AddZone("z1", {{1.0f, "z2"}});
  AddZone("z2", {{2.0f, "z3"}});
  AddZone("z3", {{3.0f, "z4"}});
  AddZone("z4", {{4.0f, "z5"}});
  // The move to x 10 passes five portals. Four crossings lead from z1 to z5, and the limit leaves
  // the actor there although the portal at 5 is also within the move.
  world::Zone* e = AddZone("z5", {{5.0f, "z6"}});
  AddZone("z6", {});
  ActorProbe actor(Vec3(0, 0, 0), Vec3(1, 1, 1));
  actor.SetZone(a);
  actor.Translate(Vec3(10, 0, 0));
  EXPECT_EQ(actor.GetZone(), e);
}

TEST_F(PortalWalkTest, OnlyActorsWalkAndOnlySafeNamesAreFollowed) {
  REQUIRE_ROLE(ActorProbe);
  // The portal met first has a name that is refused. That ends the walk, so the one at 7 is not
  // tried even though its name is usable.
  world::Zone* a = AddZone("yard", {{5.0f, "../x"}, {7.0f, "works"}});
  AddZone("works", {});
  Probe crate(Vec3(0, 0, 0), Vec3(1, 1, 1));
  crate.SetZone(a);
  crate.Translate(Vec3(10, 0, 0));
  EXPECT_EQ(crate.GetZone(), a);
  ActorProbe actor(Vec3(0, 0, 0), Vec3(1, 1, 1));
  actor.SetZone(a);
  actor.Translate(Vec3(10, 0, 0));
  EXPECT_EQ(actor.GetZone(), a);
  EXPECT_TRUE(Logged("unusable zone name"));
  // The name is rejected before any lookup, so the callback does not get to see it.
  EXPECT_TRUE(zones_.asked.empty());
}

// ---------------------------------------------------------------- stored forms

class CollidableStreamTest : public worldtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // This fixture does not build on CollisionTest, so it sets up the tree itself, and clears
    // callbacks that another test may have left installed.
    world::ResetCollisionServices();
    CollisionTree::Init(world::kCollisionWorldHalf);
  }
  void TearDown() override {
    CollisionTree::Clear();
    WorldTest::TearDown();
  }
};

TEST_F(CollidableStreamTest, SaveAndLoadKeepMassAndPlace) {
  CollidableObject object;
  object.SetName("crate");
  object.SetMass(3.5f);
  object.SetPosition(Vec3(7.0f, 8.0f, 9.0f));
  const worldtest::Bytes bytes = WriteBytes([&](core::Stream& s) { s.WriteObject(&object); });
  auto back = ReadOne<CollidableObject>(bytes);
  ASSERT_TRUE(back);
  EXPECT_FLOAT_EQ(back->Mass(), 3.5f);
  // The loaded object is its own group again, not a member of the saved object's group.
  EXPECT_EQ(back->GetCollisionGroup(), back.get());
  EXPECT_FLOAT_EQ(back->GetCollisionEntry()->centre.x, 7.0f);
  EXPECT_FLOAT_EQ(back->CollisionPosition().z, 9.0f);
  worldtest::Bytes cut(bytes.begin(), bytes.end() - 2);
  EXPECT_FALSE(ReadOne<CollidableObject>(cut)) << "a truncated record is refused";
}

TEST_F(CollidableStreamTest, BoxReferencesBuildBoxesOfTwiceTheirHalfExtents) {
  // Halves of (1, 2, 3) give a width of 2, a depth of 4 and a height of 6. A negative half is
  // refused, and so is NaN, which compares false with everything and would slip through a plain
  // test for less than zero.
  struct Case {
    Vec3 half;
    bool ok;
  } cases[] = {{{1, 2, 3}, true}, {{1, -2, 3}, false}, {{1, std::nanf(""), 3}, false}};
  for (const Case& c : cases) {
    worldtest::Bytes b = worldtest::Header(93);
    // The record holds the length of the name and its text, then the centre, then the half
    // extents.
    worldtest::AppendInt(b, 4);
    testutil::AppendText(b, "door", 4);
    worldtest::AppendVec(b, 10, 20, 30);
    worldtest::AppendVec(b, c.half.x, c.half.y, c.half.z);
    auto s = ReadStream(b);
    world::BoxObjectRef ref;
    EXPECT_EQ(ref.Load(*s), c.ok);
    if (!c.ok) {
      EXPECT_FALSE(ref.Box());
      continue;
    }
    ASSERT_TRUE(ref.Box());
    EXPECT_STREQ(ref.GetName(), "door");
    EXPECT_FLOAT_EQ(ref.Box()->Width(), 2.0f);
    EXPECT_FLOAT_EQ(ref.Box()->Depth(), 4.0f);
    EXPECT_FLOAT_EQ(ref.Box()->Height(), 6.0f);
    // Box objects share one group, and entries of the same group do not block each other. A box
    // loaded this way belongs to no list.
    EXPECT_EQ(ref.Box()->GetCollisionGroup(), world::BoxObjectGroup());
    EXPECT_FALSE(ref.Box()->List());
    EXPECT_FLOAT_EQ(ref.Box()->GetCollisionEntry()->centre.y, 20.0f);
  }
}

}  // namespace
}  // namespace collisiontest
