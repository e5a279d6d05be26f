// Collision boxes and box lists: which plates sweep, where they stop, what
// each push kind does to what is in the way, the plates' box objects, and
// reading lists from hostile streams.
#include <gtest/gtest.h>

#include <memory>

#include "collision_test_util.h"
#include "world/box_object.h"
#include "world/class_ids.h"
#include "world/collision_box.h"
#include "world_test_util.h"

namespace collisiontest {
namespace {

using world::CollisionBox;
using world::CollisionBoxList;

// A plate in the plane x = 0 relative to the carrier, 4 x 4 across y and z,
// sweeping when the carrier moves toward +x.
std::unique_ptr<CollisionBox> PlusXPlate(int32_t kind, float damageFactor = 0.0f) {
  auto plate = std::make_unique<CollisionBox>();
  plate->minCorner = Vec3(0, -2, -2);
  plate->maxCorner = Vec3(0, 2, 2);
  plate->axis = 1;
  plate->face = 0;
  plate->pushKind = kind;
  plate->damageFactor = damageFactor;
  return plate;
}

class CollisionBoxTest : public CollisionTest {
 protected:
  float Sweep(CollisionBoxList& list, const Vec3& to, int32_t* blocked, float dt = 0.5f) {
    // -1 lies outside the 0..1 that a sweep reports, so a call that leaves the fraction unwritten
    // fails the comparison.
    float fraction = -1.0f;
    *blocked = 0;
    // The two points give the displacement, while the plates start where Place put them, as the
    // case with the carrier at 31 shows. dt scales the crush damage.
    list.Sweep(Vec3(0, 0, 0), to, dt, &fraction, blocked);
    return fraction;
  }
};

TEST_F(CollisionBoxTest, PlatesStopAtWhatBlocksThem) {
  // The fraction is the gap over the move: an object centred at 2 has its near face at 1, so a
  // move of 2 stops at 1 / 2. One lying across the plane gives 0. One 0.5 behind the plane is
  // still caught, being nearer than the move of 2, while one 2.5 behind is passed over. At y 5 the
  // object spans 4..6 and misses the plate, which ends at 2.
  struct Case {
    const char* name;
    Vec3 carrier;
    Vec3 objectCentre;
    Vec3 objectSize;
    Vec3 move;
    float fraction;
    int32_t blocked;
  } cases[] = {
      {"half way to the object", {0, 0, 0}, {2, 0, 0}, {2, 2, 2}, {2, 0, 0}, 0.5f, 2},
      {"across a cell boundary ahead", {31, 0, 0}, {33, 0, 0}, {2, 2, 2}, {2, 0, 0}, 0.5f, 2},
      {"already touching the plane", {0, 0, 0}, {0.5f, 0, 0}, {2, 2, 2}, {2, 0, 0}, 0.0f, 2},
      {"out of reach", {0, 0, 0}, {5, 0, 0}, {2, 2, 2}, {2, 0, 0}, 1.0f, 0},
      {"moving the other way", {0, 0, 0}, {2, 0, 0}, {2, 2, 2}, {-2, 0, 0}, 1.0f, 0},
      {"beside the plate", {0, 0, 0}, {2, 5, 0}, {2, 2, 2}, {2, 0, 0}, 1.0f, 0},
      {"just behind the plate, within one move", {0, 0, 0}, {-1, 0, 0}, {1, 2, 2}, {2, 0, 0}, 0.0f, 2},
      {"further behind", {0, 0, 0}, {-3, 0, 0}, {1, 2, 2}, {2, 0, 0}, 1.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probe object(c.objectCentre, c.objectSize);
    CollisionBoxList list;
    list.Append(PlusXPlate(world::kPushBlocks));
    list.Place(nullptr, c.carrier);
    int32_t blocked = 0;
    EXPECT_NEAR(Sweep(list, c.move, &blocked), c.fraction, 1e-5f);
    EXPECT_EQ(blocked, c.blocked);
    // A plate of the blocking kind stops without trying to push.
    EXPECT_TRUE(object.pushes.empty());
  }
}

TEST_F(CollisionBoxTest, PushKindsPushDamageDestroyOrStop) {
  // The plate meets the object at 1 / 2, with 1 unit left to push, and follow is the share of that
  // push the object manages. Kind 4 with follow 0.5 therefore ends at 0.5 + 0.5 * 0.5 = 0.75. The
  // kinds that destroy complete the move, as nothing is left in the way. A crush message goes out
  // in the rows where follow is below 1.
  struct Case {
    const char* name;
    int32_t kind;
    float follow;
    float fraction;
    int32_t blocked;
    int destroyed;
    size_t crushes;
  } cases[] = {
      {"kind 1 destroys what follows", world::kPushThenDestroy, 1.0f, 1.0f, 0, 1, 0},
      {"kind 1 destroys what is stuck", world::kPushThenDestroy, 0.0f, 1.0f, 0, 1, 1},
      {"kind 3 spares what follows", world::kPushDestroyStuck, 1.0f, 1.0f, 0, 0, 0},
      {"kind 3 destroys what is stuck", world::kPushDestroyStuck, 0.5f, 1.0f, 0, 1, 1},
      {"kind 4 stops short", world::kPushStopShort, 0.5f, 0.75f, 2, 0, 1},
      {"kind 5 lets a good follower go", world::kPushStopShortToo, 1.0f, 1.0f, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probe object(Vec3(2, 0, 0), Vec3(2, 2, 2));
    object.follow = c.follow;
    object.followPush = true;
    CollisionBoxList list;
    list.Append(PlusXPlate(c.kind, 4.0f));
    int32_t blocked = 0;
    EXPECT_NEAR(Sweep(list, Vec3(2, 0, 0), &blocked), c.fraction, 1e-5f);
    EXPECT_EQ(blocked, c.blocked);
    EXPECT_EQ(object.destroyed, c.destroyed);
    ASSERT_FALSE(object.pushes.empty());
    EXPECT_FLOAT_EQ(object.pushes[0].x, 1.0f) << "the rest of the move beyond the meeting point";
    ASSERT_EQ(object.messages.size(), c.crushes);
    if (c.crushes) {
      EXPECT_EQ(object.messages[0], world::kMessageCrushed);
      EXPECT_EQ(object.senders[0], list.First());
      // Damage is the share not followed, times the plate's factor, times dt: 0.5 * 4 * 0.5 = 1
      // for a follow of 0.5, and 2 for a follow of 0.
      EXPECT_NEAR(object.damage[0], (1.0f - c.follow) * 4.0f * 0.5f, 1e-5f);
    }
  }
}

TEST_F(CollisionBoxTest, ADestroyedObjectIsNotPushedAgain) {
  Probe object(Vec3(2, 0, 0), Vec3(2, 2, 2));
  CollisionBoxList list;
  list.Append(PlusXPlate(world::kPushThenDestroy, 4.0f));
  int32_t blocked = 0;
  // The move has a part on all three axes, yet the object must drop out of the sweep once
  // destroyed, leaving one push and one message.
  EXPECT_FLOAT_EQ(Sweep(list, Vec3(2, 1, 1), &blocked), 1.0f);
  EXPECT_EQ(object.destroyed, 1);
  EXPECT_EQ(object.pushes.size(), 1u);
  EXPECT_EQ(object.messages.size(), 1u);
}

TEST_F(CollisionBoxTest, BoxObjectsAreNeverMetButPlatesMakeThem) {
  world::BoxObject scenery(Vec3(2, 0, 0), Vec3(2, 2, 2), true);
  CollisionBoxList list;
  auto plate = PlusXPlate(world::kPushBlocks);
  plate->MakeBoxObject();
  ASSERT_TRUE(plate->box);
  EXPECT_EQ(plate->box->GetCollisionGroup(), world::BoxObjectGroup());
  // The flat plate has no extent on x, so its box is given a thickness of 1 / 32. The offset of -1
  // / 64 draws the centre back by half of that, which keeps the front face in the plate's plane:
  // -1 / 64 + 1 / 64 = 0.
  EXPECT_NEAR(plate->box->Width(), 1.0f / 32.0f, 1e-6f);
  EXPECT_FLOAT_EQ(plate->box->Depth(), 4.0f);
  EXPECT_NEAR(plate->offset.x, -1.0f / 64.0f, 1e-6f);
  // plate is null after this, so the box is reached through the list. It sits at the carrier's
  // position plus the offset, and follows Place, Translate and ResetPosition, the last of which
  // brings the carrier back to 0.
  list.Append(std::move(plate));
  list.Place(nullptr, Vec3(10, 0, 0));
  EXPECT_NEAR(list.First()->box->Position().x, 10.0f - 1.0f / 64.0f, 1e-5f);
  list.Translate(Vec3(1, 0, 0));
  EXPECT_NEAR(list.First()->box->Position().x, 11.0f - 1.0f / 64.0f, 1e-5f);
  list.ResetPosition();
  EXPECT_NEAR(list.First()->box->Position().x, -1.0f / 64.0f, 1e-5f);
  int32_t blocked = 0;
  // The scenery spans x 1..3, so meeting it would have stopped this blocking plate at 0.5.
  EXPECT_FLOAT_EQ(Sweep(list, Vec3(2, 0, 0), &blocked), 1.0f) << "neither the scenery nor the plate's own box";
}

// ---------------------------------------------------------------- streams

class CollisionBoxStreamTest : public worldtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // Plates whose make flag is set create box objects while loading, and those need a tree to be
    // filed in.
    world::CollisionTree::Init(world::kCollisionWorldHalf);
  }
  void TearDown() override {
    world::CollisionTree::Clear();
    WorldTest::TearDown();
  }
  // Writes one plate in the order that Load reads it. The two flat corners are followed by the
  // carrier position (3, 4, 5), and the make flag comes last.
  static void AppendPlate(worldtest::Bytes& b, int32_t axis, int32_t face, int32_t make) {
    worldtest::AppendInt(b, 1);  // more
    worldtest::AppendInt(b, 0);  // object number
    worldtest::AppendInt(b, world::kCollisionBoxClassId);
    worldtest::AppendVec(b, 0, -1, -1);
    worldtest::AppendVec(b, 0, 1, 1);
    worldtest::AppendVec(b, 3, 4, 5);
    worldtest::AppendInt(b, axis);
    worldtest::AppendInt(b, 4);
    worldtest::AppendInt(b, face);
    worldtest::AppendFloat(b, 2.5f);
    worldtest::AppendInt(b, make);
  }
  bool Load(const worldtest::Bytes& b, CollisionBoxList* list) { return list->Load(*ReadStream(b)); }
};

TEST_F(CollisionBoxStreamTest, ListsLinkTheirPlatesInFileOrder) {
  worldtest::Bytes b = worldtest::Header(93);
  AppendPlate(b, 1, 0, 0);
  AppendPlate(b, 3, 5, 1);
  // A 0 in the place of the next plate's leading 1 ends the list.
  worldtest::AppendInt(b, 0);
  CollisionBoxList list;
  ASSERT_TRUE(Load(b, &list));
  ASSERT_TRUE(list.First());
  EXPECT_EQ(list.First()->axis, 1);
  EXPECT_FALSE(list.First()->box);
  ASSERT_TRUE(list.First()->next);
  EXPECT_EQ(list.First()->next->face, 5);
  EXPECT_TRUE(list.First()->next->box) << "the flag makes the box object at once";
  EXPECT_FLOAT_EQ(list.First()->next->carrier.z, 5.0f);
  EXPECT_FALSE(list.First()->next->next);
}

TEST_F(CollisionBoxStreamTest, HostileListsAreRefused) {
  struct Case {
    const char* name;
    worldtest::Bytes bytes;
    const char* logged;
  };
  std::vector<Case> cases;
  {
    worldtest::Bytes b = worldtest::Header(93);
    AppendPlate(b, 4, 0, 0);
    worldtest::AppendInt(b, 0);
    cases.push_back({"a sweep axis beyond z", b, "refused"});
  }
  {
    worldtest::Bytes b = worldtest::Header(93);
    AppendPlate(b, 1, 6, 0);
    worldtest::AppendInt(b, 0);
    cases.push_back({"a face beyond 5", b, "refused"});
  }
  {
    worldtest::Bytes b = worldtest::Header(93);
    worldtest::AppendInt(b, 1);
    worldtest::AppendInt(b, 0);
    // The class id is a known one but not that of a plate, and a list accepts nothing else.
    worldtest::AppendInt(b, world::kFragmentTableClassId);
    worldtest::AppendInt(b, 0);
    worldtest::AppendInt(b, 0);
    cases.push_back({"another class", b, ""});
  }
  {
    worldtest::Bytes b = worldtest::Header(93);
    AppendPlate(b, 1, 0, 0);
    // Without the closing 0, the read for a further plate runs off the end of the stream, and the
    // whole list fails.
    cases.push_back({"no end mark", b, ""});
  }
  {
    worldtest::Bytes b = worldtest::Header(93);
    // The loop runs to the limit inclusive, which gives one plate too many. Each plate is valid by
    // itself, so the count is what gets the list refused.
    for (int i = 0; i <= world::kMaxCollisionBoxes; ++i) AppendPlate(b, 0, 0, 0);
    worldtest::AppendInt(b, 0);
    cases.push_back({"too many plates", b, "more than"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CollisionBoxList list;
    EXPECT_FALSE(Load(c.bytes, &list));
    // The log is checked for the rows that name a text to look for; the others check the refusal
    // alone.
    if (*c.logged) {
      EXPECT_TRUE(Logged(c.logged));
    }
  }
}

}  // namespace
}  // namespace collisiontest
