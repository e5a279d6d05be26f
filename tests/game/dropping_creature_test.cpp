// The dropping creature: hanging upside down, its own sight, the timed fall
// (no ground, no height, the roll, nothing crushed), the two-shot burst and
// its small overrides.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/class_registry.h"
#include "core/memory_fs_fixture.h"
#include "core/object_list.h"
#include "fake_actor_world.h"
#include "game/class_ids.h"
#include "core/stream.h"
#include "game/actor_replication.h"
#include "game/dropping_creature.h"
#include "game/leaf_creatures.h"
#include "game/task_kinds.h"
#include "world/named_ref.h"
#include "world/zone.h"

namespace {

using core::Vec3;
using game::DroppingCreature;

// The launch hook captures nothing, so it stores shots here. SetUp empties the vector, which keeps
// one test's shots out of the next.
std::vector<game::LeafShot> gShots;

constexpr float kPi = 3.14159265f;
// Height of the point the creature hangs from. Its centre ends up half a body lower, so tests must
// not expect Position().z to be 40.
constexpr float kCeiling = 40.0f;

class DroppingTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFsTest::SetUp();
    gametest::SetUpTaskKinds();
    // Perception needs a zone; one that is never loaded will do.
    zone_ = std::make_unique<world::Zone>();
    game::LeafWorld w;
    w.launch = [](game::Actor*, const game::LeafShot& shot) {
      gShots.push_back(shot);
      return 1;
    };
    game::SetLeafWorld(w);
    gShots.clear();
  }
  // Order matters: the creature holds a raw pointer to zone_, so it is taken out of the zone and
  // destroyed before the zone goes.
  void TearDown() override {
    if (creature_) creature_->world::PlacedObject::SetZone(nullptr);
    creature_.reset();
    zone_.reset();
    game::ResetLeafWorld();
    MemoryFsTest::TearDown();
  }
  // A creature hanging from the ceiling point, in a zone, facing +y.
  DroppingCreature* Hang(const Vec3& at = Vec3(0, 0, kCeiling)) {
    // A test may hang several creatures in turn. The assignment below destroys the previous one,
    // so that one has to leave the zone first.
    if (creature_) creature_->world::PlacedObject::SetZone(nullptr);
    creature_ = gametest::MakeActor<DroppingCreature>(at);
    creature_->world::PlacedObject::SetZone(zone_.get());
    return creature_.get();
  }
  // Replaces the whole player list with one player in slot 0 who has no node. Nothing notices
  // until the next perception pass, which tests force by setting thinkTimer to the period.
  void SeePlayerAt(const Vec3& p) {
    game::PlayerSighting s;
    s.position = p;
    world_.players = {s};
  }

  gametest::FakeActorWorld world_;
  std::unique_ptr<world::Zone> zone_;
  std::unique_ptr<DroppingCreature> creature_;
};

// The first half reads what the constructor leaves in a creature that was never placed; the second
// half hangs one and checks what placing adds.
TEST_F(DroppingTest, MadeByItsIdWithItsValuesAndHangsUpsideDown) {
  std::unique_ptr<core::PersistentObject> made(core::ClassRegistry::Create(game::kDroppingCreatureClassId));
  ASSERT_TRUE(made);
  auto* c = static_cast<DroppingCreature*>(made.get());
  EXPECT_FLOAT_EQ(c->hitPoints, 350.0f);
  EXPECT_FLOAT_EQ(c->turnRate, 10.0f);
  EXPECT_EQ(c->shotsLeft, 2);
  EXPECT_EQ(c->burstLength, 80);
  EXPECT_FLOAT_EQ(c->leashRadius, 200.0f);
  EXPECT_FLOAT_EQ(c->shotSpeed, 100.0f);
  EXPECT_FLOAT_EQ(c->fallDistance, -1.0f);
  EXPECT_EQ(c->landed, 0);
  EXPECT_EQ(c->GetAttackAnimation(), 3);

  DroppingCreature* h = Hang();
  const float half = DroppingCreature::kSize * DroppingCreature::kSizeFactor;
  EXPECT_FLOAT_EQ(h->Position().z, kCeiling - half);
  // Sine 0 alone would also fit an upright creature. Only together with cosine -1 does it mean a
  // roll of half a turn.
  EXPECT_NEAR(h->SinRoll(), 0.0f, 1e-5f);
  EXPECT_NEAR(h->CosRoll(), -1.0f, 1e-5f);
  EXPECT_FLOAT_EQ(h->Height(), 2 * half);
  EXPECT_FLOAT_EQ(h->Width(), 2 * half);
}

TEST_F(DroppingTest, SightNeedsRangeAClearLineAndAnotherModeThanOne) {
  struct Case {
    const char* name;
    Vec3 player;
    int32_t mode;
    bool wall;  // a wall between the eye and the player
    int expected;
  };
  // The player 60 away is seen and the one 450 away is not, so the range limit lies between. The
  // other rows keep the near distance and change one condition each, so a failure points to that
  // condition.
  const Case cases[] = {
      {"near and clear", Vec3(0, 60, 2), 0, false, 1},
      {"far beyond range", Vec3(0, 450, 2), 0, false, 0},
      {"sight mode 1", Vec3(0, 60, 2), 1, false, 0},
      {"behind a wall", Vec3(0, 60, 2), 0, true, 0},
      {"behind it is seen too", Vec3(0, -60, 2), 0, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world_.sightWalls.clear();
    // The box stands at y 30, halfway between the creature at y 0 and the player at y 60. The
    // slanting line of sight passes there at a height of about 20, the middle of the box.
    if (c.wall) world_.sightWalls.push_back(gametest::BoxAt(Vec3(0, 30, 20), Vec3(50, 2, 60), nullptr));
    // A new creature for each case, so that awareness and target distance from an earlier look
    // cannot carry over.
    DroppingCreature* d = Hang();
    EXPECT_EQ(d->CanSee(c.player, nullptr, c.mode, 0), c.expected);
    EXPECT_EQ(d->awareness, c.expected);
    if (c.expected) {
      EXPECT_FLOAT_EQ(d->GetAimPoint().y, c.player.y);
    } else {
      // A failed look leaves this fixed value and not a measured distance: it is the same for the
      // player at 450 and for the one behind the wall at 60.
      EXPECT_FLOAT_EQ(d->targetDistance, 1000070.0f);
    }
  }
}

TEST_F(DroppingTest, ThePassKeepsACopyOfThePlayersNodeAndClearsADangerTask) {
  DroppingCreature* d = Hang();
  auto node = std::make_unique<world::PathNamedRef>("hall");
  game::PlayerSighting s;
  s.position = Vec3(0, 80, 2);
  s.node = node.get();
  world_.players = {s};
  // Hurt first: the danger task and awareness 2.
  d->awareness = 2;
  d->SetTask(game::DangerTaskKind(), new game::DirectionTaskInstance(d->Position(), Vec3(0, 1, 0)), 1);
  ASSERT_NE(d->CurrentTaskKind(), nullptr);
  // With the timer already at the period, the very next Update runs a perception pass instead of
  // waiting for the time to build up.
  d->thinkTimer = DroppingCreature::kPerceptionPeriod;
  d->Update(16, 0.016f);
  EXPECT_EQ(d->awareness, 1);
  EXPECT_EQ(d->hasTarget, 1);
  EXPECT_EQ(d->targetSlot, 0);
  EXPECT_EQ(d->CurrentTaskKind(), nullptr);
  ASSERT_NE(d->GoalRef(), nullptr);
  EXPECT_NE(d->GoalRef(), node.get());
  // The slot's reference may go; the creature's copy stays usable.
  node.reset();
  EXPECT_TRUE(d->GoalRef()->MatchesName("hall"));
  ASSERT_EQ(world_.reports.size(), 1u);
  // The player is 80 away along y and 36 lower, so the reported distance is about 87.7: it is
  // measured in three dimensions, not along the ground.
  EXPECT_NEAR(world_.reports[0].second, std::sqrt(80.0f * 80.0f + 36.0f * 36.0f), 1e-2f);
  // Between passes the distance is reported again.
  d->Update(16, 0.016f);
  EXPECT_EQ(world_.reports.size(), 2u);
  // A slot without a record ends the update: nothing else runs.
  world_.playerMissing = {true};
  // The height is taken just before the update, so that any movement made after the missing record
  // was found would show.
  const float z = d->Position().z;
  d->thinkTimer = DroppingCreature::kPerceptionPeriod;
  d->Update(16, 0.016f);
  EXPECT_EQ(d->hasTarget, 0);
  EXPECT_FLOAT_EQ(d->Position().z, z);
}

TEST_F(DroppingTest, TheFallEndsUprightOnTheGroundAfterExactlyItsDurationCrushingNothing) {
  DroppingCreature* d = Hang();
  // Stands right under the creature, so the fall passes through it. Its hit points are compared
  // after the landing.
  auto below = gametest::MakeActor<game::Actor>(Vec3(0, 0, 0));
  world_.actors = {below.get()};
  const float belowHp = below->hitPoints;
  SeePlayerAt(Vec3(0, 60, 2));
  d->thinkTimer = DroppingCreature::kPerceptionPeriod;
  const float half = d->halfHeight;
  const float start = d->Position().z;
  // The centre does not travel down to 0: it stops half a body above the floor, with the feet on
  // it.
  const float distance = start - half;  // the floor is at 0
  const float duration = std::sqrt(distance * DroppingCreature::kFallFactor);
  const float dt = 0.016f;
  float t = 0.0f;
  int frames = 0;
  // The cap of 1000 frames is 16 seconds of falling, so a creature that never lands fails the
  // check below instead of hanging the test.
  while (!d->landed && frames < 1000) {
    d->Update(16, dt);
    t += dt;
    ++frames;
    if (!d->landed) {
      // Turning upright at half a turn over the whole fall.
      const float angle = kPi + d->fallElapsed * kPi / duration;
      EXPECT_NEAR(d->SinRoll(), std::sin(angle), 1e-3f);
      EXPECT_NEAR(d->CosRoll(), std::cos(angle), 1e-3f);
      // The drop grows with the square of the time: twice the time falls four times as far. The
      // turn above is linear, so the two must be checked apart.
      EXPECT_NEAR(d->Position().z, start - d->fallElapsed * d->fallElapsed * DroppingCreature::kGravity, 1e-3f);
      EXPECT_LT(t, duration + 1e-4f);
    }
  }
  ASSERT_EQ(d->landed, 1);
  EXPECT_FLOAT_EQ(d->fallDistance, distance);
  EXPECT_FLOAT_EQ(d->fallDuration, duration);
  // The last frame may overshoot by up to one dt, but the stored time is cut to the duration, so
  // position and roll end on exact values.
  EXPECT_FLOAT_EQ(d->fallElapsed, duration);
  // The landing frame is the first whose time reaches the duration.
  EXPECT_GE(t, duration - 1e-4f);
  EXPECT_LT(t - dt, duration);
  // The formula would end at 2 pi. Landing stores a plain 0 instead.
  EXPECT_FLOAT_EQ(d->RollAngle(), 0.0f);
  EXPECT_NEAR(d->Position().z, half, 1e-3f);
  EXPECT_EQ(d->aiState, game::kAiFree);
  EXPECT_FALSE(below->HasDied());
  EXPECT_FLOAT_EQ(below->hitPoints, belowHp);
  EXPECT_EQ(world_.Count("debris"), 0);
}

TEST_F(DroppingTest, ADropWithNothingBelowKillsTheCreatureAndOneWithNoHeightLandsAtOnce) {
  // No ground within the trace depth.
  world_.floor = false;
  DroppingCreature* d = Hang();
  SeePlayerAt(Vec3(0, 60, kCeiling));
  d->thinkTimer = DroppingCreature::kPerceptionPeriod;
  d->Update(16, 0.016f);
  EXPECT_TRUE(d->HasDied());
  EXPECT_EQ(world_.Events(), "sound 197, debris 3 7");
  // The creature has died but is still owned by the fixture, so it is detached from any list
  // before the next Hang destroys it.
  d->AttachToList(nullptr);

  // Hung so low that its feet already touch the floor.
  world_.floor = true;
  world_.events.clear();
  // The centre hangs half a body under this point, at half minus 0.5, which puts the feet 0.5
  // below the floor and makes the fall distance -0.5.
  DroppingCreature* low = Hang(Vec3(0, 0, 2 * DroppingCreature::kSize * DroppingCreature::kSizeFactor - 0.5f));
  SeePlayerAt(Vec3(0, 60, 2));
  low->thinkTimer = DroppingCreature::kPerceptionPeriod;
  const Vec3 at = low->Position();
  low->Update(16, 0.016f);
  EXPECT_FALSE(low->HasDied());
  EXPECT_EQ(low->landed, 1);
  EXPECT_FLOAT_EQ(low->RollAngle(), 0.0f);
  // The square root of a negative distance would be NaN and would spread into the position, so
  // this case has to land without computing a duration.
  EXPECT_TRUE(std::isfinite(low->Position().z));
  EXPECT_FLOAT_EQ(low->Position().z, at.z);
}

TEST_F(DroppingTest, AnUnawareCreatureHangsAndAHurtOneCountsAsLanded) {
  DroppingCreature* d = Hang();
  const Vec3 at = d->Position();
  gametest::RunFor(d, 2.0f, 0.05f);
  EXPECT_EQ(d->landed, 0);
  EXPECT_EQ(d->dropping, 0);
  EXPECT_FLOAT_EQ(d->Position().z, at.z);
  // Exactly the bound, so the limit itself counts as hurt enough. No fall runs: the creature is
  // marked landed in one update.
  d->hitPoints = DroppingCreature::kLandedHitPoints;
  d->Update(16, 0.016f);
  EXPECT_EQ(d->landed, 1);
}

TEST_F(DroppingTest, ABurstIsTwoShots80MsApartThenTheAttackEnds) {
  DroppingCreature* d = Hang();
  d->landed = 1;
  // The first shot falls due on the first frame's end, so that the frame
  // times are the shots' own.
  d->timerA = 10;
  std::vector<int> times;
  int t = 0;
  int result = 0;
  while (t < 1000) {
    const size_t before = gShots.size();
    result = d->FireCycle(10);
    t += 10;
    // Notes one time per shot, not per frame. Two shots in the same frame would give equal times
    // and fail the 80 ms check.
    for (size_t i = before; i < gShots.size(); ++i) times.push_back(t);
    if (result) break;
    EXPECT_EQ(d->aiState, game::kAiTask);
  }
  ASSERT_EQ(times.size(), 2u);
  EXPECT_EQ(times[1] - times[0], 80);
  EXPECT_EQ(result, 1);
  // The counter is filled again when the burst ends, so the next attack starts with two shots.
  EXPECT_EQ(d->shotsLeft, 2);
  const game::LeafShot& s = gShots[0];
  EXPECT_FLOAT_EQ(s.damage, DroppingCreature::kShotDamage);
  EXPECT_FLOAT_EQ(s.speed, 100.0f);
  EXPECT_FLOAT_EQ(s.lifetime, 3.0f);
  EXPECT_STREQ(s.look, game::kDroppingShotLook);
  EXPECT_FLOAT_EQ(s.start.x, d->muzzle->position.x);

  d->timeSinceAttack = 5.0f;
  EXPECT_EQ(d->EndAttack(), 1);
  EXPECT_EQ(d->aiState, game::kAiAttackEnded);
  EXPECT_EQ(d->subState, game::kAiAttackEnded);
  EXPECT_FLOAT_EQ(d->timeSinceAttack, 0.0f);
}

TEST_F(DroppingTest, ItsUnitRecordPlacesItBackWhereItWasHangingOrLanded) {
  fs.MakeDirectory("/t");
  for (bool landed : {false, true}) {
    SCOPED_TRACE(landed);
    DroppingCreature* d = Hang();
    if (landed) {
      d->landed = 1;
      d->SetRoll(0.0f);
      // The centre lies half a body above 0, so this is a creature standing on the floor, away
      // from the point where it hung.
      d->SetPosition(Vec3(5.0f, 3.0f, d->halfHeight));
    }
    // A route as unit records name one: a post of a half of an area.
    auto* post = new world::ObjectHandle(0);
    auto* half = new world::PathNamedRef("west");
    half->SetParent(new world::PathNamedRef("yard"), true);
    post->SetParent(half, true);
    d->SetRoute(post);
    // The chain is freed before the record is written, so WriteState must not depend on these
    // nodes.
    post->DeleteChain();
    const Vec3 at = d->Position();
    {
      core::Stream s;
      ASSERT_TRUE(s.OpenWrite("/t/dropper.bin"));
      d->WriteState(s);
      ASSERT_TRUE(s.CloseWrite());
    }
    game::UnitRecord r;
    core::Stream s;
    ASSERT_TRUE(s.OpenRead("/t/dropper.bin"));
    const game::UnitReadResult result = game::ReadUnitRecord(s, &r);
    ASSERT_EQ(result, game::UnitReadResult::kRead);
    DroppingCreature back;
    game::ActorPlacement record;
    record.position = r.feet;
    record.direction = r.facing;
    // Only the point and the facing are handed over, not whether it had landed. The recorded point
    // must therefore lead PlaceAt back to the same centre in both cases.
    back.PlaceAt(record);
    EXPECT_FLOAT_EQ(back.Position().x, at.x);
    EXPECT_FLOAT_EQ(back.Position().y, at.y);
    EXPECT_FLOAT_EQ(back.Position().z, at.z);
  }
}

TEST_F(DroppingTest, IntervalsBelowTheBoundStoreThreeSeconds) {
  DroppingCreature* d = Hang();
  // The bound itself is kept, while 0.5 becomes 3. NaN compares false with everything, so a plain
  // "less than the bound" test would let it through; it must give 3 as well.
  const float cases[][2] = {{-1.0f, 3.0f}, {0.5f, 3.0f}, {DroppingCreature::kAttackIntervalBound, 1.0f},
                            {4.0f, 4.0f}, {NAN, 3.0f}};
  for (const auto& c : cases) {
    d->SetAttackInterval(c[0]);
    EXPECT_FLOAT_EQ(d->attackInterval, c[1]) << c[0];
  }
}

}  // namespace
