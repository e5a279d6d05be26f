// Path units: the ride along the path with the eased speed, the slot release
// sent once (at the path's end, after a death, or both in one frame; -1 as
// 0xFFFF), damage without reactions, the large blast, and the unit record
// written and read back (directly and through the controller's unit file),
// with every broken or unsafe record refused.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/class_ids.h"
#include "unit_territory.h"
#include "world/damage_info.h"
#include "world/path_follower.h"

namespace {

using core::PackedName;
using core::Vec3;
using unittest::gUnitMessages;

// Filled by the camera shake hook, one text per call. SetUp empties it, so a test sees the shakes
// of its own run and can compare order and strength as plain strings.
std::vector<std::string> gEffects;

// Holds a four-point path with 10 units between points and a speed of 20 at them, so the ride is
// 30 units long. The leaf world is replaced for the length of a test to catch camera shakes.
class PathCreatureTest : public unittest::TerritoryTest {
 protected:
  void SetUp() override {
    TerritoryTest::SetUp();
    path_ = unittest::MakeLinePath("lane", 4, 10.0f, 20.0f);
    gEffects.clear();
    game::LeafWorld w;
    w.cameraShake = [](float strength, const Vec3&, float radius) {
      gEffects.push_back("shake " + std::to_string(strength) + " " + std::to_string(radius));
    };
    game::SetLeafWorld(w);
  }
  void TearDown() override {
    game::ResetLeafWorld();
    TerritoryTest::TearDown();
  }
  // Dress comes first because a creature started without it has no animation player, as the bare
  // one in the last test shows. The start is checked with EXPECT, since ASSERT cannot be used in a
  // function that returns a value.
  std::unique_ptr<game::PathCreature> Start(int32_t node = 1) {
    auto c = std::make_unique<game::PathCreature>();
    Dress(*c);
    EXPECT_TRUE(c->StartOnPath(path_, static_cast<int16_t>(kOwner), node, PackedName::FromText("zoneb")));
    return c;
  }
  // The removal took it to the removed list; the test still owns it.
  static void Keep(game::PathCreature& c) { c.AttachToList(nullptr); }
  // Copies out the slot release messages and skips other kinds, so tests can count releases
  // without caring what else was sent. Whole messages are kept because two tests also look at
  // their bytes.
  std::vector<std::vector<uint8_t>> Releases() const {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& m : gUnitMessages) {
      if (KindOf(m) == net::kMsgClearItemFlag) out.push_back(m);
    }
    return out;
  }

  world::Path* path_ = nullptr;
};

TEST_F(PathCreatureTest, EaseSpeedClosesTheGapByOneMinusEToTheMinusDt) {
  struct Case {
    float dt;
    float from, target, expected;
  };
  // The new speed is from + (target - from) * (1 - e^-dt). For 10 toward 20 with dt 0.1 the factor
  // is about 0.095, giving about 10.95. A zero, negative or NaN dt must leave the speed as it was.
  const Case cases[] = {
      {0.1f, 10.0f, 20.0f, 10.0f + 10.0f * (1.0f - std::exp(-0.1f))},
      {0.1f, 20.0f, 10.0f, 20.0f - 10.0f * (1.0f - std::exp(-0.1f))},
      {1.0f, 0.0f, 100.0f, 100.0f * (1.0f - std::exp(-1.0f))},
      {0.0f, 10.0f, 20.0f, 10.0f},
      {-0.5f, 10.0f, 20.0f, 10.0f},
      {NAN, 10.0f, 20.0f, 10.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dt);
    game::PathCreature p;
    p.moveSpeed = c.from;
    // A local copy is needed because EaseSpeed takes the target by reference and writes the new
    // speed back into it.
    float target = c.target;
    p.EaseSpeed(target, c.dt);
    EXPECT_NEAR(p.moveSpeed, c.expected, 1e-4f);
    EXPECT_EQ(target, p.moveSpeed) << "handed back";
  }
  game::PathCreature p;
  p.moveSpeed = 0.0f;
  float target = 100.0f;
  p.EaseSpeed(target, 0.1f);
  EXPECT_NEAR(p.moveSpeed / 100.0f, 0.095f, 0.0005f) << "about 9.5 % of the gap";
}

TEST_F(PathCreatureTest, ItRidesThePathFacingAlongItAndLeavesAtTheEndOnce) {
  auto c = Start();
  EXPECT_NEAR(c->Position().x, 0.0f, 1e-4f);
  ASSERT_NE(c->Forward(), nullptr);
  EXPECT_NEAR(c->Forward()->position.x, 1.0f, 1e-3f);
  // A step of zero time must change neither place nor speed, so the ride below starts from exactly
  // 10.
  c->Update(0, 0.0f);
  EXPECT_NEAR(c->Position().x, 0.0f, 1e-4f) << "no time, no move";
  EXPECT_EQ(c->moveSpeed, 10.0f);
  float lastX = 0.0f;
  // The bound of 400 steps makes a creature that never arrives fail at the ASSERT below instead of
  // hanging the run. Position is compared only before the release, as afterwards the creature has
  // left the path.
  for (int i = 0; i < 400 && !c->SlotReleased(); ++i) {
    c->Update(100, 0.1f);
    if (!c->SlotReleased()) {
      EXPECT_GE(c->Position().x, lastX);
      lastX = c->Position().x;
    }
  }
  ASSERT_TRUE(c->SlotReleased());
  // The gap to 20 starts at 10 and shrinks by e^-t, so 15 is passed after about 0.7 seconds of
  // riding. Easing approaches the target from below and does not overshoot it.
  EXPECT_GT(c->moveSpeed, 15.0f) << "eased toward the points' 20";
  EXPECT_LE(c->moveSpeed, 20.0f);
  // Detached first so that the unique_ptr stays the sole owner. The second, explicit removal must
  // not send another release, which the count of one below checks.
  Keep(*c);
  c->RemoveFromWorld();
  Keep(*c);
  const auto releases = Releases();
  ASSERT_EQ(releases.size(), 1u);
  // The last two bytes are the source node's index, low byte first: 01 00 is node 1, the default
  // of Start.
  const uint8_t expected[] = {0x05, 0x01, 0x06, 0x56, 0x01, 0x00};
  EXPECT_EQ(releases[0], std::vector<uint8_t>(expected, expected + 6));
  EXPECT_FALSE(c->HasDied()) << "it left, it did not die";
}

TEST_F(PathCreatureTest, DyingAtThePathsEndInOneFrameReleasesOnce) {
  // With delivery on, the release reaches the controller, so the node's busy flag set on the next
  // line can be seen to clear.
  unittest::gDeliver = true;
  controller_->Node(1).flags = game::kNodeBusy;
  auto c = Start(1);
  // Puts the follower 0.01 short of the end of the last 10-unit stretch. With no hit points left,
  // the one-second update below meets both reasons for a release at once.
  c->Follower()->SetPlace(2, 0, 9.99f);
  c->hitPoints = 0.0f;
  c->Update(1000, 1.0f);
  Keep(*c);
  EXPECT_TRUE(c->HasDied());
  EXPECT_EQ(Releases().size(), 1u);
  EXPECT_EQ(controller_->Node(1).flags & game::kNodeBusy, 0u) << "the controller freed the node";
  // Without a source node the index goes out as 0xFFFF; the controller
  // ignores it.
  auto none = Start(-1);
  none->Die(0);
  Keep(*none);
  const auto releases = Releases();
  ASSERT_EQ(releases.size(), 2u);
  EXPECT_EQ(net::GetU16(releases[1].data() + 4), 0xFFFF);
}

TEST_F(PathCreatureTest, DamageCountsWithoutReactionsAndTheDeathIsALargeBlast) {
  auto c = Start();
  world::DamageInfo hit;
  hit.damage = 250.0f;
  hit.direction = Vec3(1, 0, 0);
  EXPECT_EQ(c->HandleMessage(game::kMessageDamage, nullptr, &hit), 0);
  // The creature starts with 2250 hit points, so 250 of damage leaves 2000.
  EXPECT_EQ(c->hitPoints, 2000.0f);
  EXPECT_EQ(hit.damageDone, 250.0f);
  EXPECT_EQ(c->aiState, game::kAiFree) << "not alerted";
  EXPECT_EQ(world_.Count("debris 16"), 1) << "two pieces of wound debris";
  struct Case {
    float hitPoints, damage, done;
  };
  // The damage reported is held between zero and the hit points left: 250 against 100 reports 100,
  // a creature already at -5 reports 0, and a negative amount reports 0 rather than healing.
  const Case cases[] = {{100.0f, 250.0f, 100.0f}, {-5.0f, 50.0f, 0.0f}, {100.0f, -30.0f, 0.0f}};
  for (const Case& k : cases) {
    c->hitPoints = k.hitPoints;
    hit.damage = k.damage;
    c->HandleMessage(game::kMessageDamage, nullptr, &hit);
    EXPECT_EQ(hit.damageDone, k.done) << k.hitPoints << " " << k.damage;
  }
  // NaN damage must not reach the hit points, because a NaN there would make each later comparison
  // with zero false and the creature could no longer die.
  hit.damage = NAN;
  c->hitPoints = 10.0f;
  c->HandleMessage(game::kMessageDamage, nullptr, &hit);
  EXPECT_EQ(c->hitPoints, 10.0f);
  EXPECT_EQ(c->HandleMessage(game::kMessageAnimationDone, nullptr, nullptr), 0);
  EXPECT_EQ(c->HandleMessage(game::kMessageDamage, nullptr, nullptr), 0);
  // While it is dying, damage is ignored, so the 10 hit points stay. The state is set back to free
  // afterwards so that the next Update can begin the death itself.
  c->subState = game::kAiDying;
  hit.damage = 5.0f;
  c->HandleMessage(game::kMessageDamage, nullptr, &hit);
  EXPECT_EQ(c->hitPoints, 10.0f);
  c->subState = game::kAiFree;
  c->hitPoints = -1.0f;
  // Cleared so that the event text compared below holds the death alone, without the wound debris
  // of the earlier hits.
  world_.events.clear();
  c->Update(16, 0.016f);
  Keep(*c);
  ASSERT_TRUE(c->HasDied());
  EXPECT_EQ(world_.Events(), "sound 27, debris 17 20, effect bigblast 60 22");
  ASSERT_EQ(gEffects.size(), 1u);
  EXPECT_EQ(gEffects[0], "shake 1.000000 5.000000");
  EXPECT_EQ(Releases().size(), 1u);
}

TEST_F(PathCreatureTest, TheUnitRecordRoundTripsAndComesBackAtFullHitPoints) {
  auto c = Start(2);
  // Twelve steps make 1.2 seconds, and at a speed below 20 that is less than 24 of the 30 units,
  // so the creature is still on the path when it is saved.
  for (int i = 0; i < 12; ++i) c->Update(100, 0.1f);
  ASSERT_FALSE(c->SlotReleased());
  c->hitPoints = 700.0f;
  const Vec3 at = c->Position();
  // Ownership passes to the controller's unit list here. The position was copied before this, as c
  // is empty from now on.
  c.release()->AttachToList(controller_->Units());
  ASSERT_TRUE(controller_->SavePlayerUnits("/save"));
  auto* again = new game::MatchController();
  again->SetName("terr");
  ASSERT_TRUE(again->LoadPlayerUnits("/save"));
  core::NamedNode* n = again->Units()->FirstMember();
  ASSERT_NE(n, nullptr);
  ASSERT_EQ(n->GetClassInfo()->classId, game::kPathCreatureClassId);
  auto* back = static_cast<game::PathCreature*>(n);
  // Neither the 700 hit points nor the eased speed come back from the record; both return to their
  // starting values, while path, place, node and zone are restored.
  EXPECT_EQ(back->hitPoints, 2250.0f);
  EXPECT_EQ(back->moveSpeed, 10.0f) << "the actor's default speed";
  EXPECT_EQ(back->nodeIndex, 2);
  EXPECT_STREQ(back->zoneName.ToString(), "zoneb");
  EXPECT_EQ(back->Follower()->GetPath(), path_);
  EXPECT_NEAR(back->Position().x, at.x, 1e-3f);
  EXPECT_NE(back->GetAnimPlayer(), nullptr);
  EXPECT_EQ(back->ownerAddress, static_cast<int16_t>(0xFFFF)) << "the reading controller's address";
  delete again;
}

TEST_F(PathCreatureTest, BrokenOrUnsafeRecordsAreRefused) {
  auto c = Start(1);
  core::Stream s;
  ASSERT_TRUE(s.OpenWrite("/save/one"));
  c->WriteState(s);
  ASSERT_TRUE(s.CloseWrite());
  const testutil::Bytes whole = FileBytes("/save/one");
  // Every cut is refused, and the reader never touches what it deleted.
  int read = 0;
  for (size_t cut = 1; cut < whole.size(); ++cut) {
    fs.PutFile("/save/cut", testutil::Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    core::Stream r;
    // A cut inside the stream's own header is refused before any record.
    if (!r.OpenRead("/save/cut")) continue;
    ++read;
    // Not deleted here: on a refused record ReadState deletes the object itself, so touching or
    // freeing p after the call would be a use after free.
    auto* p = new game::PathCreature();
    EXPECT_EQ(p->ReadState(r, 1, ""), 0) << cut;
  }
  EXPECT_GT(read, 20);
  struct Case {
    const char* name;
    const char* path;
    const char* look;
  };
  const Case cases[] = {{"an unsafe look", "lane", "../grunt"},
                        {"a look that is not there", "lane", "ghost"},
                        {"a path that is not there", "gone", "grunt"},
                        {"an unsafe path name", "../lane", "grunt"}};
  for (const Case& k : cases) {
    core::Stream w;
    ASSERT_TRUE(w.OpenWrite("/save/bad"));
    // The record is written by hand in the order the reader takes it. Only the path and the look
    // differ between rows, so a refusal comes down to the one named field.
    w.WriteInt(0);
    w.WriteInt(0);
    w.WriteFloat(1.0f);
    w.WriteString(k.path);
    w.WriteInt(0);
    w.WriteString(k.look);
    PackedName::FromText("zoneb").Write(w);
    w.WriteInt(1);
    ASSERT_TRUE(w.CloseWrite());
    core::Stream r;
    ASSERT_TRUE(r.OpenRead("/save/bad"));
    auto* p = new game::PathCreature();
    EXPECT_EQ(p->ReadState(r, 1, ""), 0) << k.name;
  }
  // Without an animation player the fixed text goes in its place; reading
  // it back fails, as no sprite set has that name.
  game::PathCreature bare;
  ASSERT_TRUE(bare.StartOnPath(path_, 1, 0, PackedName::FromText("zoneb")));
  core::Stream w;
  ASSERT_TRUE(w.OpenWrite("/save/bare"));
  bare.WriteState(w);
  ASSERT_TRUE(w.CloseWrite());
  EXPECT_TRUE(Logged("without an animation player"));
  core::Stream r;
  ASSERT_TRUE(r.OpenRead("/save/bare"));
  auto* p = new game::PathCreature();
  EXPECT_EQ(p->ReadState(r, 1, ""), 0);
  EXPECT_FALSE(game::PathCreature().StartOnPath(nullptr, 1, 0, PackedName())) << "no path";
}

}  // namespace
