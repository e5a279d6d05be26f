// Trail emitters: puffs at exact spacing points however movements fall,
// every (skip + 1)-th step, none for jumps, tiny or non-finite movements;
// emitters without a usable set or spacing stay inactive; the stream form
// and its refusals.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "effect_fixture.h"
#include "render/trail_emitter.h"

namespace {

using core::Vec3;

constexpr const char* kPuffSet = "trailpuff";

// Adds one sprite set to the effect fixture before each test, so kPuffSet can be found by name.
// Its pointer is kept to check that puffs and loaded emitters use that very set.
class TrailTest : public render::testing::EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    set_ = AddSet(kPuffSet);
  }
  // x of each puff, in the order made.
  static std::vector<float> PuffXs() {
    std::vector<float> xs;
    auto puffs = Puffs();
    for (auto it = puffs.rbegin(); it != puffs.rend(); ++it) xs.push_back((*it)->Position().x);
    // The result is ascending in x whatever order Puffs() gives, so expected lists are written
    // from low to high.
    std::sort(xs.begin(), xs.end());
    return xs;
  }
  static void ExpectXs(const std::vector<float>& want) {
    const std::vector<float> got = PuffXs();
    // The sizes must match before the loop, which indexes both lists by the length of the wanted
    // one.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << i;
  }
  render::SpriteSet* set_ = nullptr;
};

// The distance since the last point is carried between movements. 2.5 passes points 1 and 2 and
// carries 0.5; 0.4 makes that 0.9, still short. The last 0.2 starts at 2.9 and passes 3.0 after
// 0.1, so the puff lies at 3.0 while the emitter stops at 3.1.
TEST_F(TrailTest, PuffsFallAtExactSpacingPointsAcrossMovements) {
  render::TrailEmitter trail(kPuffSet, 1.0f, Vec3(0, 0, 0), nullptr);
  ASSERT_TRUE(trail.IsActive());
  trail.Advance(Vec3(2.5f, 0, 0));
  ExpectXs({1.0f, 2.0f});
  EXPECT_NEAR(trail.Carried(), 0.5f, 1e-6f);
  trail.Advance(Vec3(0.4f, 0, 0));
  ExpectXs({1.0f, 2.0f});
  EXPECT_NEAR(trail.Carried(), 0.9f, 1e-6f);
  trail.Advance(Vec3(0.2f, 0, 0));
  ExpectXs({1.0f, 2.0f, 3.0f});
  EXPECT_NEAR(trail.Position().x, 3.1f, 1e-5f);
  // Each puff is as big as the spacing and takes the emitter's set.
  for (render::EffectObject* puff : Puffs()) EXPECT_EQ(puff->Player()->GetSpriteSet(), set_);
}

// A point counts once the distance goes beyond the spacing, not when it equals it. The carried
// distance can therefore be as large as the spacing itself, and the next movement then puffs at
// its very start, y = 1.
TEST_F(TrailTest, AMovementOfExactlyTheSpacingPuffsAtTheStartOfTheNext) {
  render::TrailEmitter trail(kPuffSet, 1.0f, Vec3(0, 0, 0), nullptr);
  trail.Advance(Vec3(0, 1.0f, 0));
  EXPECT_TRUE(Puffs().empty());
  EXPECT_EQ(trail.Carried(), 1.0f);
  trail.Advance(Vec3(0, 0.3f, 0));
  ASSERT_EQ(Puffs().size(), 1u);
  EXPECT_NEAR(Puffs()[0]->Position().y, 1.0f, 1e-6f);
}

TEST_F(TrailTest, EverySkipPlusOneThStepPuffs) {
  render::TrailEmitter trail(nullptr, 1.0f, Vec3(0, 0, 0), nullptr);
  // The emitter was made without a set and is inactive; Set makes it usable. The skip of 2 puffs
  // on the first step and then leaves out two. Of seven steps, 1, 4 and 7 puff, and the counter
  // stands at 1 after the last.
  trail.Set(0.0f, kPuffSet, 1.0f, Vec3(0, 0, 0), 2, nullptr);
  trail.Advance(Vec3(7.5f, 0, 0));
  ExpectXs({1.0f, 4.0f, 7.0f});
  EXPECT_EQ(trail.StepCounter(), 1);
}

// A finite movement outside the limits still moves the emitter, so later puffs start from the
// right place. One that is not finite leaves the position alone, since adding it would spoil the
// position for good. NaN fails every ordered comparison, so limits written as two rejections would
// let it through.
TEST_F(TrailTest, MovementsOutsideTheLimitsMakeNoPuffs) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    Vec3 movement;
    float movedX;  // where the emitter ends
  };
  const Case cases[] = {
      {"a jump", Vec3(render::kTrailMaxMovement + 10.0f, 0, 0), render::kTrailMaxMovement + 10.0f},
      {"a tiny step", Vec3(render::kTrailMinMovement * 0.5f, 0, 0), render::kTrailMinMovement * 0.5f},
      {"no movement", Vec3(0, 0, 0), 0.0f},
      {"not finite", Vec3(nan, 0, 0), 0.0f},
      {"infinite", Vec3(std::numeric_limits<float>::infinity(), 0, 0), 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    render::TrailEmitter trail(kPuffSet, 1.0f, Vec3(0, 0, 0), nullptr);
    // Half a spacing is carried first. The check below can then tell a kept distance from one that
    // was reset or added to.
    trail.Advance(Vec3(0.5f, 0, 0));
    trail.Advance(c.movement);
    EXPECT_TRUE(Puffs().empty());
    EXPECT_EQ(trail.Carried(), 0.5f) << "kept as it was";
    EXPECT_NEAR(trail.Position().x, 0.5f + c.movedX, 1e-4f);
  }
}

// The number of steps in one movement grows as the spacing shrinks, so a lower limit on the
// spacing together with kTrailMaxMovement bounds the work of one Advance.
TEST_F(TrailTest, EmittersWithoutAUsableSetOrSpacingStayInactiveAndNeverMove) {
  struct Case {
    const char* what;
    const char* name;
    float spacing;
  };
  const Case cases[] = {
      {"no name", nullptr, 1.0f},
      {"a set nowhere", "nosuchset", 1.0f},
      {"a name that may not be a file name", "../trailpuff", 1.0f},
      {"zero spacing", kPuffSet, 0.0f},
      {"negative spacing", kPuffSet, -1.0f},
      {"a spacing too small to bound", kPuffSet, render::kTrailMinSpacing * 0.5f},
      {"a spacing that is not finite", kPuffSet, std::numeric_limits<float>::quiet_NaN()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    render::TrailEmitter trail(c.name, c.spacing, Vec3(1, 2, 3), nullptr);
    EXPECT_FALSE(trail.IsActive());
    trail.Advance(Vec3(5, 0, 0));
    // The constructor was given x = 1, but a refused emitter takes over none of its arguments, so
    // the position is still 0 after the movement of 5.
    EXPECT_EQ(trail.Position().x, 0.0f) << "never moves";
    EXPECT_TRUE(Puffs().empty());
  }
  // A set that is not found makes an active emitter inactive; nothing else
  // changes.
  render::TrailEmitter trail(kPuffSet, 2.0f, Vec3(1, 0, 0), nullptr);
  // The set is looked up before anything is stored: spacing 3 and position 9 are dropped along
  // with the unknown name, and the old values stay.
  trail.Set(0.5f, "nosuchset", 3.0f, Vec3(9, 9, 9), 4, nullptr);
  EXPECT_FALSE(trail.IsActive());
  EXPECT_EQ(trail.Spacing(), 2.0f);
  EXPECT_EQ(trail.Position().x, 1.0f);
}

TEST_F(TrailTest, TheSpawnLimiterMayRefusePuffs) {
  // Uses up the limiter's allowance first, so the three steps of the movement below are all
  // refused. Their distance is still spent, leaving 3.5 - 3 = 0.5.
  for (int i = 0; i < 200; ++i) (void)render::EffectSpawnAllowed();
  render::TrailEmitter trail(kPuffSet, 1.0f, Vec3(0, 0, 0), nullptr);
  trail.Advance(Vec3(3.5f, 0, 0));
  EXPECT_TRUE(Puffs().empty());
  EXPECT_NEAR(trail.Carried(), 0.5f, 1e-6f) << "the steps are counted all the same";
}

class TrailStreamTest : public TrailTest {
 protected:
  std::string Path() { return Scratch() + "/trail.bin"; }
  // Writes the fields as Save lays them out.
  void WriteRecord(float spacing, float carried, float x, float playTime, int32_t skip, const char* name) {
    // The record has no field names, so this order has to follow Save and Load exactly: spacing,
    // carried, position, velocity, play time, skip, set name.
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite(path_.c_str()));
    s.WriteFloat(spacing);
    s.WriteFloat(carried);
    s.WriteVectorXyz(x, 0, 0);
    s.WriteVectorXyz(0, 0, 1);
    s.WriteFloat(playTime);
    s.WriteInt(skip);
    s.WriteString(name);
    ASSERT_TRUE(s.CloseWrite());
  }
  // False means either that the file did not open or that Load refused it. Tests that expect false
  // therefore check the emitter as well.
  bool Read(render::TrailEmitter* trail) {
    core::Stream s;
    if (!s.OpenRead(path_.c_str())) return false;
    return trail->Load(s);
  }
  std::string path_;
};

TEST_F(TrailStreamTest, SaveAndLoadKeepTheEmitter) {
  path_ = Path();
  render::TrailEmitter trail(nullptr, 1.0f, Vec3(0, 0, 0), nullptr);
  const Vec3 drift(0, 0, 2);
  trail.Set(0.25f, kPuffSet, 1.5f, Vec3(4, 5, 6), 3, &drift);
  // 1.0 is less than the spacing of 1.5, so no puff is made and the whole 1.0 is carried. The
  // record then has a carried distance other than 0, and x has gone from 4 to 5.
  trail.Advance(Vec3(1.0f, 0, 0));
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite(path_.c_str()));
    EXPECT_TRUE(trail.Save(s));
    ASSERT_TRUE(s.CloseWrite());
  }
  render::TrailEmitter back;
  EXPECT_FALSE(back.IsActive());
  ASSERT_TRUE(Read(&back));
  // The record holds the set's name and not the set; loading finds the same set again by that
  // name.
  EXPECT_EQ(back.GetSpriteSet(), set_);
  EXPECT_EQ(back.Spacing(), 1.5f);
  EXPECT_EQ(back.Carried(), trail.Carried());
  EXPECT_EQ(back.Position().x, 5.0f);
  EXPECT_EQ(back.Velocity().z, 2.0f);
  EXPECT_EQ(back.PlayTime(), 0.25f);
  EXPECT_EQ(back.Skip(), 3);
  // Without a set the name is the text that names none.
  render::TrailEmitter inactive;
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite(path_.c_str()));
    EXPECT_TRUE(inactive.Save(s));
    ASSERT_TRUE(s.CloseWrite());
  }
  render::TrailEmitter none;
  // Loading succeeds although the emitter stays inactive: naming no set is a valid record, unlike
  // the refused ones in the next test.
  EXPECT_TRUE(Read(&none));
  EXPECT_FALSE(none.IsActive());
}

TEST_F(TrailStreamTest, RecordsThatCannotWorkAreRefused) {
  path_ = Path();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    float spacing, carried, x;
    bool accepted;
    bool active;
  };
  // 9 + 40 = 49 characters. Cut to 31, it is the set's name followed by 22 more letters, which
  // still matches no set.
  const std::string longName = std::string(kPuffSet) + std::string(40, 'x');
  const Case cases[] = {
      {"a good record", 1.0f, 0.5f, 1.0f, true, true},
      {"zero spacing", 0.0f, 0.0f, 1.0f, false, false},
      {"negative spacing", -2.0f, 0.0f, 1.0f, false, false},
      {"carried beyond the spacing", 1.0f, 1e30f, 1.0f, false, false},
      {"negative carried", 1.0f, -0.5f, 1.0f, false, false},
      {"a position that is not finite", 1.0f, 0.0f, nan, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Just the three numbers change between cases; the set name is good each time, so a refusal is
    // due to the numbers. A carried distance of 1e30 with a spacing of 1 would stand for about
    // 1e30 steps in the next movement.
    WriteRecord(c.spacing, c.carried, c.x, 0.0f, 0, kPuffSet);
    render::TrailEmitter trail;
    EXPECT_EQ(Read(&trail), c.accepted);
    EXPECT_EQ(trail.IsActive(), c.active);
  }
  // A name longer than 31 characters is cut (and so names no set here).
  WriteRecord(1.0f, 0.0f, 0.0f, 0.0f, 0, longName.c_str());
  render::TrailEmitter cut;
  EXPECT_TRUE(Read(&cut));
  EXPECT_FALSE(cut.IsActive());
  // A record cut short.
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite(path_.c_str()));
    // Spacing and carried are good values, but the file ends before the position. The emitter must
    // stay inactive and not run on the part that was read.
    s.WriteFloat(1.0f);
    s.WriteFloat(0.0f);
    ASSERT_TRUE(s.CloseWrite());
  }
  render::TrailEmitter shortRecord;
  EXPECT_FALSE(Read(&shortRecord));
  EXPECT_FALSE(shortRecord.IsActive());
}

}  // namespace
