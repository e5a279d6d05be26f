// The movement controller against a fake world: walking, turning, jumping,
// landing, falling and floor damage, crouching, walls, platforms, push
// surfaces, water and the use action.
#include <gtest/gtest.h>

#include <cmath>

#include "core/overlay.h"
#include "movement_fake_host.h"
#include "player/movement_tuning.h"
#include "player/player_movement.h"

namespace {

using core::Vec3;
using player::PlayerMovement;
using playertest::FakeHost;
using playertest::Plane;

// Full strength of an input axis; kFull / 2 stands for a half-pressed one.
constexpr int32_t kFull = 65535;

class MovementTest : public ::testing::Test {
 protected:
  // Puts the feet at height z, then runs a frame of no length so that the controller finds its
  // floor without moving. The floor has to be in the host before this call.
  void StandOnFloor(PlayerMovement& m, float x = 0, float y = 0, float z = 0) {
    m.SetPosition(Vec3(x, y, z + player::kStandingHalfHeight));
    m.MutableData().mode = player::kModeGround;
    m.Update(0, 0.0f);
  }
  // Holds a flag down until the test clears it. Flags 0 to 7 also take a strength. In these tests
  // 0 walks forward, 2 and 3 turn left and right, 10 runs, 11 jumps, 12 crouches and 16 uses.
  void Press(PlayerMovement& m, int flag, int strength = kFull) {
    m.Input().flags[flag] = 1;
    if (flag < 8) m.Input().axes[flag] = strength;
  }
  // Derives the seconds from the milliseconds, so that the two arguments of Update agree.
  void Frames(PlayerMovement& m, int n, int ms = 100) {
    for (int i = 0; i < n; ++i) m.Update(ms, ms / 1000.0f);
  }
  // A fixture member, so it outlives the controllers that tests create on the stack. It has to,
  // because a controller's destructor may still call it.
  FakeHost host;
};

// The cases follow x = -sin(yaw) cos(pitch), y = cos(yaw) cos(pitch), z = sin(pitch). In the last
// one, yaw 45 and pitch 30 degrees give 0.7071 * 0.8660 = 0.6124 for x and y, and 0.5 for z.
TEST(DirectionFromAnglesTest, YawZeroLooksAlongYAndGrowsToTheLeft) {
  struct Case {
    float yaw, pitch;
    Vec3 want;
  } cases[] = {
      {0, 0, {0, 1, 0}},
      {1.5707963f, 0, {-1, 0, 0}},
      {-1.5707963f, 0, {1, 0, 0}},
      {0, 1.5707963f, {0, 0, 1}},
      {0.7853982f, 0.5235988f, {-0.6123724f, 0.6123724f, 0.5f}},
  };
  for (const Case& c : cases) {
    Vec3 d;
    player::DirectionFromAngles(c.yaw, c.pitch, &d);
    EXPECT_NEAR(d.x, c.want.x, 1e-5f) << c.yaw << " " << c.pitch;
    EXPECT_NEAR(d.y, c.want.y, 1e-5f);
    EXPECT_NEAR(d.z, c.want.z, 1e-5f);
  }
}

TEST_F(MovementTest, FallsLandsOnTheFloorAndTellsIt) {
  host.Add(FakeHost::Floor(0));
  PlayerMovement m(&host);
  m.SetPosition(Vec3(0, 0, 10));
  // Two seconds, well beyond the fall of 6.75 units from a centre height of 10 to the standing
  // 3.25.
  Frames(m, 20);
  EXPECT_EQ(m.Data().mode, player::kModeGround);
  EXPECT_NEAR(m.Data().feet.z, 0.0f, 1e-4f);
  EXPECT_NEAR(m.Data().centre.z, player::kStandingHalfHeight, 1e-4f);
  ASSERT_FALSE(host.messages.empty());
  // Landing sends message 0 to the surface landed on, before any other message.
  EXPECT_EQ(host.messages.front().second, 0);
  EXPECT_EQ(host.messages.front().first, &host.planes[0]);
}

TEST_F(MovementTest, WalkingReachesTheWalkLimitAndRunningTheRunLimit) {
  host.Add(FakeHost::Floor(0));
  for (int run = 0; run < 2; ++run) {
    PlayerMovement m(&host);
    StandOnFloor(m);
    Press(m, 0);
    if (run) Press(m, 10);
    // Eight seconds of holding the key, enough for the speed to settle within 2 % of its limit.
    // The distance check below shows that the velocity really moves the player.
    Frames(m, 80);
    const float want = run ? 27.0f : 8.0f;
    EXPECT_NEAR(m.Data().velocity.y, want, want * 0.02f) << run;
    EXPECT_NEAR(m.Data().velocity.x, 0.0f, 1e-3f);
    EXPECT_GT(m.Data().centre.y, want * 2.0f);
    EXPECT_EQ(host.groundAnimation, run ? 11 : 10);
  }
}

TEST_F(MovementTest, AFrameLongerThan100MsMovesAsA100MsFrame) {
  host.Add(FakeHost::Floor(0));
  PlayerMovement a(&host);
  PlayerMovement b(&host);
  for (PlayerMovement* m : {&a, &b}) {
    StandOnFloor(*m);
    Press(*m, 0);
    // Half a turn to the left, so that the yaw comparison below covers a heading that has changed.
    Press(*m, 2, kFull / 2);
  }
  a.Update(250, 0.25f);
  b.Update(100, 0.1f);
  // Exact comparison is intended: once the frame is cut to 100 ms, both controllers do the same
  // arithmetic on the same numbers.
  EXPECT_EQ(a.Data().centre.x, b.Data().centre.x);
  EXPECT_EQ(a.Data().centre.y, b.Data().centre.y);
  EXPECT_EQ(a.Data().yaw, b.Data().yaw);
  EXPECT_EQ(a.Data().velocity.y, b.Data().velocity.y);
}

// Calls the three move methods directly with 0 ms but 0.5 s. The push surface moves at 5 units a
// second and reaches up to 10, so the expected motion is 5 * 0.5 = 2.5 along x, with the player's
// own velocity left alone.
TEST_F(MovementTest, AZeroFrameGivesOnlyTheCarriedMotion) {
  host.Add(FakeHost::Floor(0));
  host.push = player::PushSurfaceHit{Vec3(0, 0, 0), Vec3(5, 0, 0), 10.0f};
  for (int mode : {0, 1, 2}) {
    PlayerMovement m(&host);
    StandOnFloor(m);
    m.MutableData().mode = mode;
    const Vec3 v(1, 2, 3);
    Vec3 vel = v;
    // Starts with junk so that a method which adds to the output instead of setting it would be
    // caught.
    Vec3 d(9, 9, 9);
    if (mode == 0) {
      m.MoveGround(0, 0.5f, &d, &vel);
    } else if (mode == 1) {
      m.MoveAirborne(0, 0.5f, &d, &vel);
    } else {
      m.MoveSwimming(0, 0.5f, &d, &vel);
    }
    EXPECT_FLOAT_EQ(d.x, 2.5f) << mode;
    EXPECT_FLOAT_EQ(d.y, 0.0f);
    EXPECT_EQ(vel.x, v.x);
    EXPECT_EQ(vel.z, v.z);
  }
}

// With no floor, platform or push surface in the host there is nothing to carry the player, so
// even a held walk key gives no motion.
TEST_F(MovementTest, GroundModeWithoutAFloorAppliesOnlyTheCarriedMotion) {
  PlayerMovement m(&host);
  m.MutableData().mode = player::kModeGround;
  Press(m, 0);
  Vec3 vel(0, 0, 0);
  Vec3 d;
  m.MoveGround(100, 0.1f, &d, &vel);
  EXPECT_EQ(d.Length(), 0.0f);
  EXPECT_EQ(vel.Length(), 0.0f);
}

// The turn rate closes in on its target by a factor of e^(-10t), and the change of yaw is the
// integral of that rate. In the first case the target is 1.5708 and t is 0.1, so the new rate is
// 1.5708 * 0.6321 = 0.993 and the change is 0.1571 - 0.0993 = 0.058.
TEST_F(MovementTest, TurnKeysFollowTheClosedForm) {
  struct Case {
    bool left, right, run;
    float startRate;
    int ms;
  } cases[] = {
      {true, false, false, 0.0f, 100}, {false, true, false, 0.0f, 37},   {true, false, true, 1.0f, 16},
      {true, true, false, 2.0f, 100},  {false, false, false, -3.0f, 50}, {false, true, true, 4.0f, 1},
  };
  for (const Case& c : cases) {
    PlayerMovement m(&host);
    if (c.left) Press(m, 2);
    if (c.right) Press(m, 3);
    if (c.run) Press(m, 10);
    const float rate = c.run ? 4.712394f : 1.570796f;
    // Holding both keys cancels out to a target of 0, the same as holding neither.
    const float target = (c.left && !c.right) ? rate : (c.right && !c.left) ? -rate : 0.0f;
    const float s = c.ms / 1000.0f;
    const double e = std::exp(-10.0 * c.ms / 1000.0);
    float newRate = 0.0f;
    const float change = m.TurnFromKeys(c.ms, s, c.startRate, &newRate);
    EXPECT_NEAR(newRate, target + (c.startRate - target) * e, 1e-5) << c.ms;
    EXPECT_NEAR(change, target * s + (c.startRate - target) * (1 - e) / 10.0, 1e-5) << c.ms;
    // Summing 1 ms steps of the rate approaches the same integral.
    double yaw = 0.0, r = c.startRate;
    // An independent check of the integral by small Euler steps of 1e-5 s: 10000 of them for a 100
    // ms case. It is less exact than the closed form, hence the wider tolerance.
    for (int i = 0; i < c.ms * 100; ++i) {
      r += (target - r) * 10.0 * 1e-5;
      yaw += r * 1e-5;
    }
    EXPECT_NEAR(change, yaw, 1e-3) << c.ms;
  }
}

TEST_F(MovementTest, ReleasingOneOfTwoTurnKeysApproachesTheOther) {
  PlayerMovement m(&host);
  Press(m, 2);
  Press(m, 3);
  m.Update(100, 0.1f);
  // With both keys down the target is 0 and the rate starts at 0, so the yaw does not move at all.
  EXPECT_EQ(m.Data().yaw, 0.0f);
  m.Input().flags[3] = 0;
  m.Update(100, 0.1f);
  // One 100 ms frame from rest takes the rate to about 0.993, or 63 % of the full 1.5708. The
  // bounds of 0.5 and 1.1 rule out both no response and a jump straight to the full rate.
  EXPECT_GT(m.Data().turnRate, 0.5f);
  EXPECT_LT(m.Data().turnRate, 1.570796f * 0.7f);
}

// Codes 1 to 10 select slot code - 1, while 100 and 101 step to the previous and next weapon. The
// neighbours 11, 99 and 102 must do nothing.
TEST_F(MovementTest, TheWeaponByteActsOncePerPress) {
  struct Case {
    int32_t code;
    const char* want;  // the action once, or empty
  } cases[] = {{3, "select 2"}, {1, "select 0"}, {10, "select 9"}, {100, "previous"},
               {101, "next"},   {11, ""},        {99, ""},         {102, ""}};
  for (const Case& c : cases) {
    PlayerMovement m(&host);
    host.actions.clear();
    // The same code for five frames in a row is one held key, so it may act once at most.
    for (int i = 0; i < 5; ++i) {
      m.Input().selection = c.code;
      m.Update(100, 0.1f);
    }
    const size_t want = *c.want ? 1 : 0;
    ASSERT_EQ(host.actions.size(), want) << c.code;
    if (want) {
      EXPECT_EQ(host.actions[0], c.want);
    }
    // An inert code leaves the key armed; a held one waits for a 0.
    EXPECT_EQ(m.Data().weaponKeyArmed, *c.want ? 0 : 1) << c.code;
    // A single frame with 0 arms the key again, so the second press adds one more action for the
    // codes that act.
    m.Input().selection = 0;
    m.Update(100, 0.1f);
    m.Input().selection = c.code;
    m.Update(100, 0.1f);
    EXPECT_EQ(host.actions.size(), 2 * want) << c.code;
  }
}

TEST_F(MovementTest, FireResultsPlayTheFireAnimations) {
  PlayerMovement m(&host);
  for (int r : {0, 1, 2}) {
    host.actions.clear();
    host.fireResult = r;
    m.Update(10, 0.01f);
    if (r == 0) {
      EXPECT_TRUE(host.actions.empty());
    } else {
      // The result is one above the animation index: 1 plays animation 0 and 2 plays animation 1.
      EXPECT_EQ(host.actions.back(), "fire anim " + std::to_string(r - 1));
    }
  }
}

TEST_F(MovementTest, FloorDamageCarriesItsFraction) {
  host.Add(FakeHost::Floor(0, 5));
  host.damageRate[5] = 25.0f;
  PlayerMovement m(&host);
  StandOnFloor(m);
  // Drops whatever the settling frame dealt, so that the list starts with the first full frame.
  host.damage.clear();
  Frames(m, 6);
  std::vector<int32_t> dealt;
  for (auto& d : host.damage) dealt.push_back(d.first);
  // 25 points a second make 2.5 a frame. The first frame deals 2 and keeps 0.5, the second has 3.0
  // and deals 3, and so on; without the carry each frame would deal 2.
  EXPECT_EQ(dealt, (std::vector<int32_t>{2, 3, 2, 3, 2, 3}));
}

// Damage is twice the speed lost beyond 40: 41 gives 2, 60 gives 40 and 81 gives 82. Beyond 80 a
// second, forced hit of 2000 follows the plain one.
TEST_F(MovementTest, FallingDamageByTheSpeedLost) {
  struct Case {
    float speed;
    std::vector<std::pair<int32_t, bool>> want;
  } cases[] = {
      {-40.0f, {}},
      {-41.0f, {{2, false}}},
      {-60.0f, {{40, false}}},
      {-80.0f, {{80, false}}},
      {-81.0f, {{82, false}, {2000, true}}},
  };
  host.Add(FakeHost::Floor(0));
  for (const Case& c : cases) {
    PlayerMovement m(&host);
    // A centre of 3.0 is below the standing 3.25, so the floor is met at once. The frame has no
    // length, so gravity adds nothing and the speed lost is exactly the one in the table.
    m.SetPosition(Vec3(0, 0, 3.0f));
    m.MutableData().velocity = Vec3(0, 0, c.speed);
    host.damage.clear();
    m.Update(0, 0.0f);
    EXPECT_EQ(m.Data().mode, player::kModeGround) << c.speed;
    EXPECT_EQ(host.damage, c.want) << c.speed;
  }
}

// Uses the same landing in a zero-length frame as the damage test. The speeds are samples from
// within each band, so the test does not fix where one sound gives way to the next.
TEST_F(MovementTest, LandingSoundsByTheVerticalSpeed) {
  struct Case {
    float speed;
    int32_t sound;  // -1 none
  } cases[] = {{-0.5f, -1}, {-5.0f, 11}, {-35.0f, 200}, {-50.0f, 13}};
  host.Add(FakeHost::Floor(0));
  for (const Case& c : cases) {
    PlayerMovement m(&host);
    m.SetPosition(Vec3(0, 0, 3.0f));
    m.MutableData().velocity = Vec3(0, 0, c.speed);
    host.sounds.clear();
    m.Update(0, 0.0f);
    if (c.sound < 0) {
      EXPECT_TRUE(host.sounds.empty()) << c.speed;
    } else {
      EXPECT_EQ(host.sounds, std::vector<int32_t>{c.sound}) << c.speed;
    }
  }
}

TEST_F(MovementTest, MaterialTwoSlidesLongerThanAPlainFloor) {
  float distance[2];
  for (int i = 0; i < 2; ++i) {
    // A host of its own for each floor; in a shared one both floors would lie at the same height.
    FakeHost h;
    h.Add(FakeHost::Floor(0, i == 0 ? 0 : 2));
    PlayerMovement m(&h);
    StandOnFloor(m);
    m.MutableData().velocity = Vec3(0, 10, 0);
    Frames(m, 20);
    distance[i] = m.Data().centre.y;
  }
  EXPECT_GT(distance[1], distance[0] * 3.0f);
  EXPECT_LT(distance[0], 3.0f);
}

TEST_F(MovementTest, JumpsOnceWhileTheJumpFlagIsHeld) {
  host.Add(FakeHost::Floor(0));
  PlayerMovement m(&host);
  StandOnFloor(m);
  Press(m, 11);
  m.Update(10, 0.01f);
  EXPECT_EQ(m.Data().mode, player::kModeAirborne);
  // The jump speed less one 10 ms frame of gravity, 32 * 0.01 = 0.32.
  EXPECT_NEAR(m.Data().velocity.z, 26.37f - 0.32f, 0.05f);
  EXPECT_EQ(host.airAnimation, 4);
  Frames(m, 40);  // lands and stays: the flag was never released
  EXPECT_EQ(m.Data().mode, player::kModeGround);
  // One frame with the flag up arms the jump again; without it the second press would be taken for
  // the first one still being held.
  m.Input().flags[11] = 0;
  m.Update(10, 0.01f);
  Press(m, 11);
  m.Update(10, 0.01f);
  EXPECT_EQ(m.Data().mode, player::kModeAirborne);
}

TEST_F(MovementTest, AJumpNeverLiftsAboveTheJumpSpeedNorWhenForbidden) {
  host.Add(FakeHost::Floor(0));
  PlayerMovement m(&host);
  StandOnFloor(m);
  // Already rising faster than the jump speed of about 26.37. The jump must leave the 30 as it is
  // and not pull it down.
  Vec3 vel(0, 0, 30.0f);
  Vec3 d;
  Press(m, 11);
  m.MoveGround(0, 0.0f, &d, &vel);
  EXPECT_EQ(vel.z, 30.0f);
  host.jumpDisabled = 1;
  // A fresh controller, since the first one has already used its press of the jump flag.
  PlayerMovement n(&host);
  StandOnFloor(n);
  Press(n, 11);
  n.Update(10, 0.01f);
  EXPECT_EQ(n.Data().mode, player::kModeGround);
}

TEST_F(MovementTest, CrouchedUnderALowCeilingStandsWhenItIsFree) {
  host.Add(FakeHost::Floor(0));
  Plane ceiling;
  ceiling.normal = Vec3(0, 0, -1);
  // The normal points down, so the offset of -5.5 puts the ceiling at z = 5.5: too low for the
  // standing box of 6.5 but high enough for the crouched one of 3.5.
  ceiling.offset = -5.5f;
  host.Add(ceiling);
  PlayerMovement m(&host);
  // Pressed before the first frame, so the player is never updated standing under the ceiling.
  Press(m, 12);
  m.SetPosition(Vec3(0, 0, player::kStandingHalfHeight));
  m.MutableData().mode = player::kModeGround;
  m.Update(10, 0.01f);
  ASSERT_EQ(m.Data().crouched, 1);
  EXPECT_EQ(host.boxHeight, 3.5f);
  EXPECT_NEAR(m.Data().feet.z, 0.0f, 1e-4f);
  m.Input().flags[12] = 0;
  Frames(m, 3, 10);
  EXPECT_EQ(m.Data().crouched, 1);
  // Limits the ceiling to x of 100 and more, away from the player at x = 0. The flag is already
  // up, so the next frame stands up without a new press, growing upwards from the feet.
  host.planes[1].minX = 100.0f;  // the ceiling moves away
  m.Update(10, 0.01f);
  EXPECT_EQ(m.Data().crouched, 0);
  EXPECT_EQ(host.boxHeight, 6.5f);
  EXPECT_NEAR(m.Data().feet.z, 0.0f, 1e-4f);
  EXPECT_NEAR(m.Data().head.z, 6.5f, 1e-4f);
}

TEST_F(MovementTest, DyingCrouchedAndRevivingKeepsTheFeet) {
  host.Add(FakeHost::Floor(0));
  PlayerMovement m(&host);
  Press(m, 12);
  StandOnFloor(m);
  m.Update(10, 0.01f);
  ASSERT_EQ(m.Data().crouched, 1);
  m.SetLifeState(player::kDead);
  EXPECT_EQ(host.animStates.back(), 3);
  Frames(m, 3, 10);
  m.SetLifeState(player::kAlive);
  EXPECT_EQ(m.Data().halfHeight, player::kStandingHalfHeight);
  // The half height goes from 1.75 back to 3.25 on revival, so the centre has to rise by 1.5. Had
  // it stayed at 1.75, the feet would be 1.5 below the floor.
  EXPECT_NEAR(m.Data().feet.z, 0.0f, 1e-4f);
  EXPECT_NEAR(m.Data().centre.z, 3.25f, 1e-4f);
  EXPECT_EQ(host.airAnimation, 7);
  EXPECT_EQ(host.boxHeight, 6.5f);
}

TEST_F(MovementTest, TheDeadNeitherTurnNorWalkAndTheGibbedDoNotIntegrate) {
  host.Add(FakeHost::Floor(0));
  PlayerMovement m(&host);
  StandOnFloor(m);
  m.SetLifeState(player::kDead);
  Press(m, 0);
  Press(m, 2);
  Frames(m, 5);
  EXPECT_EQ(m.Data().yaw, 0.0f);
  EXPECT_NEAR(m.Data().centre.y, 0.0f, 1e-4f);
  m.SetLifeState(player::kGibbed);
  EXPECT_EQ(host.actions.back(), "debris 16 17");
  // A gibbed player given a velocity loses it on the next frame instead of moving with it.
  m.MutableData().velocity = Vec3(3, 0, 0);
  m.Update(100, 0.1f);
  EXPECT_EQ(m.Data().velocity.Length(), 0.0f);
}

// There are two depths: at -1100 the player is gibbed and the input cleared, and at -1200.5 the
// controller goes back to the origin at standing height. A second frame below the first depth must
// not gib again.
TEST_F(MovementTest, FallingOutOfTheWorldGibsOnceAndResets) {
  PlayerMovement m(&host);
  m.SetPosition(Vec3(5, 5, -1100.0f));
  Press(m, 0);
  m.Input().selection = 3;
  m.Update(10, 0.01f);
  EXPECT_EQ(m.Data().input.flags[0], 0);
  EXPECT_EQ(m.Data().lifeState, player::kGibbed);
  EXPECT_EQ(host.gibbed, 1);
  m.Update(10, 0.01f);
  EXPECT_EQ(host.gibbed, 1);
  m.SetPosition(Vec3(5, 5, -1200.5f));
  m.Update(10, 0.01f);
  EXPECT_EQ(m.Data().centre.x, 0.0f);
  EXPECT_EQ(m.Data().centre.z, player::kStandingHalfHeight);
  EXPECT_EQ(m.Data().velocity.Length(), 0.0f);
}

TEST_F(MovementTest, AWallAt45DegreesKeepsOnlyTheAlongComponent) {
  Plane wall;
  wall.normal = Vec3(-1, 0, 0);
  wall.offset = -5.0f;
  host.Add(wall);
  PlayerMovement m(&host);
  Vec3 d(3, 3, 0);
  Vec3 v(10, 10, 0);
  // The wall is at x = 5 and the box reaches 1.25 from its centre, so from x = 2 the move may
  // cover 1.75 of the 3 asked for. The part along the wall is kept in full, for both the motion
  // and the velocity.
  EXPECT_EQ(m.ProbeMove(&d, Vec3(2, 0, 3.25f), &v), 1);
  EXPECT_NEAR(v.x, 0.0f, 1e-4f);
  EXPECT_NEAR(v.y, 10.0f, 1e-4f);
  EXPECT_LE(2.0f + d.x + 1.25f, 5.0f);
  EXPECT_NEAR(d.y, 3.0f, 0.05f);
}

// The surface spans y from 1 to 2, so the line through the centre at y = 0 misses it and just the
// box corner at y = 1.25 meets it. Facing the same way as the motion, it must not stop the move;
// facing against it, it must.
TEST_F(MovementTest, ACornerProbeMeetingASurfaceFacingAwayMovesOn) {
  struct Case {
    float normalX;
    bool stopped;
  } cases[] = {{1.0f, false}, {-1.0f, true}};
  for (const Case& c : cases) {
    FakeHost h;
    Plane p;
    p.normal = Vec3(c.normalX, 0, 0);
    // Scaled with the normal so that the surface stays at x = 5 whichever way it faces.
    p.offset = 5.0f * c.normalX;
    p.twoSided = true;
    p.minY = 1.0f;
    p.maxY = 2.0f;
    h.Add(p);
    PlayerMovement m(&h);
    Vec3 d(3, 0, 0);
    Vec3 v(30, 0, 0);
    m.ProbeMove(&d, Vec3(2, 0, 3.25f), &v);
    if (c.stopped) {
      EXPECT_LT(d.x, 2.0f) << c.normalX;
    } else {
      EXPECT_FLOAT_EQ(d.x, 3.0f) << c.normalX;
      EXPECT_EQ(v.x, 30.0f);
    }
  }
}

TEST_F(MovementTest, APlatformCarriesTheFeetAndTurnsTheHeading) {
  Plane deck = FakeHost::Floor(1.0f);
  deck.onMesh = true;
  host.Add(deck);
  PlayerMovement m(&host);
  StandOnFloor(m, 2, 0, 1.0f);
  // This frame takes hold of the platform in its first pose, the one that the next frame's motion
  // is measured from.
  m.Update(10, 0.01f);
  ASSERT_EQ(m.Data().onPlatform, 1);
  host.meshYaw = 0.3f;
  host.meshOffset = Vec3(1, 0, 0);
  m.Update(10, 0.01f);
  EXPECT_NEAR(m.Data().yaw, 0.3f, 1e-3f);
  // The feet point (2, 0) in the deck's frame is now at rotate(0.3)(2, 0) + (1, 0).
  EXPECT_NEAR(m.Data().feet.x, 1 + 2 * std::cos(0.3f), 1e-3f);
  EXPECT_NEAR(m.Data().feet.y, 2 * std::sin(0.3f), 1e-3f);
  // A deleted mover carries nothing and is forgotten.
  host.meshAlive = false;
  m.ForgetMesh(&host);
  EXPECT_EQ(m.Data().platform, nullptr);
  EXPECT_EQ(m.PlatformTurn(), 0.0f);
}

// Far from the origin the floats step by about a quarter of a thousandth:
// a platform turning a little each frame still turns the heading with it,
// either way round, and a platform that only slides turns nothing.
TEST_F(MovementTest, APlatformFarFromTheOriginTurnsTheHeadingByItsSmallTurns) {
  struct Case {
    const char* what;
    float perFrame;
  } cases[] = {{"counter-clockwise", 0.0068f}, {"clockwise", -0.0068f}, {"sliding only", 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost h;
    Plane deck = FakeHost::Floor(1.0f);
    deck.onMesh = true;
    h.Add(deck);
    // The player stands 2 and 1 units from the pivot, so a turn of 0.0068 moves the feet by about
    // 0.015 a frame, not far above the rounding step of the coordinates. Errors in the measured
    // turn could add up over 30 frames.
    const Vec3 far(-2700.0f, -4500.0f, 0.0f);
    h.meshOffset = far;
    PlayerMovement m(&h);
    StandOnFloor(m, far.x + 2.0f, far.y + 1.0f, 1.0f);
    m.Update(10, 0.01f);
    ASSERT_EQ(m.Data().onPlatform, 1);
    const float yaw = m.Data().yaw;
    for (int i = 1; i <= 30; ++i) {
      h.meshYaw = c.perFrame * static_cast<float>(i);
      h.meshOffset = Vec3(far.x + 0.05f * static_cast<float>(i), far.y, far.z);
      m.Update(10, 0.01f);
    }
    // (The heading may be kept within one turn.)
    EXPECT_NEAR(std::remainder(m.Data().yaw - yaw, 6.2831853f), 30.0f * c.perFrame, 0.01f);
  }
}

TEST_F(MovementTest, APushSurfaceCarriesOnlyWithinItsHeight) {
  host.Add(FakeHost::Floor(0));
  for (float height : {5.0f, 2.0f}) {
    host.push = player::PushSurfaceHit{Vec3(0, 0, 0), Vec3(4, 0, 0), height};
    PlayerMovement m(&host);
    StandOnFloor(m);
    Frames(m, 10);
    // The standing centre is at 3.25, so it is inside the reach of 5 and above the reach of 2. One
    // second at 4 units a second carries the player about 4, hence the bound of 3.
    if (height > 3.25f) {
      EXPECT_GT(m.Data().centre.x, 3.0f);
    } else {
      EXPECT_NEAR(m.Data().centre.x, 0.0f, 1e-4f);
    }
  }
}

TEST_F(MovementTest, SplashMuffleAndResumeOnce) {
  host.Add(FakeHost::Floor(0));
  Plane water;
  water.water = true;
  water.offset = 10.0f;
  host.Add(water);
  PlayerMovement m(&host);
  m.SetPosition(Vec3(0, 0, 15.0f));
  m.MutableData().velocity = Vec3(0, 0, -30);
  Frames(m, 3);
  EXPECT_EQ(m.Data().mode, player::kModeSwimming);
  EXPECT_GE(std::count(host.sounds.begin(), host.sounds.end(), 8), 1);
  EXPECT_EQ(host.swimAnimation, 14);
  // The position is set again before each frame because the swimmer drifts. With the surface at
  // 10, a centre at 5 puts the head at 8.25, under water; five such frames must suspend the sounds
  // once.
  for (int i = 0; i < 5; ++i) {
    m.SetPosition(Vec3(0, 0, 5.0f));
    m.Update(10, 0.01f);
  }
  EXPECT_EQ(host.suspended, 1);
  EXPECT_EQ(m.Data().muffled, 1);
  // A centre at 9 puts the head at 12.25, out of the water, and the sounds resume once over the
  // three frames.
  for (int i = 0; i < 3; ++i) {
    m.SetPosition(Vec3(0, 0, 9.0f));
    m.Update(10, 0.01f);
  }
  EXPECT_EQ(host.resumed, 1);
  EXPECT_EQ(m.Data().muffled, 0);
}

TEST_F(MovementTest, ARemovedDiverResumesTheSounds) {
  Plane water;
  water.water = true;
  water.offset = 10.0f;
  host.Add(water);
  {
    PlayerMovement m(&host);
    m.SetSwimming(1);
    m.SetPosition(Vec3(0, 0, 5.0f));
    m.Update(10, 0.01f);
    EXPECT_EQ(host.suspended, 1);
  }
  EXPECT_EQ(host.resumed, 1);
}

TEST_F(MovementTest, IdleInWaterSinksSlowlyAndTheSwitchStopsDead) {
  PlayerMovement m(&host);
  m.SetSwimming(1);
  m.SetPosition(Vec3(0, 0, -50.0f));
  Frames(m, 30);
  EXPECT_LT(m.Data().velocity.z, 0.0f);
  EXPECT_GT(m.Data().velocity.z, -2.0f);
  // The command flips a switch shared by the whole program. It is flipped back before the results
  // are checked, so that it does not stay on for the tests that follow.
  ASSERT_EQ(core::ExecuteConsoleCommand(core::ConsoleCommandWord(4)), 1);
  ASSERT_TRUE(core::MovementFactorSwitch());
  Vec3 vel(0, 0, -1.5f);
  Vec3 d;
  m.MoveSwimming(10, 0.01f, &d, &vel);
  core::ExecuteConsoleCommand(core::ConsoleCommandWord(4));
  ASSERT_FALSE(core::MovementFactorSwitch());
  // With the switch on and no key held, the sinking speed is set to 0 outright instead of fading.
  EXPECT_EQ(vel.Length(), 0.0f);
  EXPECT_EQ(d.Length(), 0.0f);
}

TEST_F(MovementTest, UseSendsMessageTwoEveryFrameToATrigger) {
  host.Add(FakeHost::Floor(0));
  Plane trigger;
  trigger.normal = Vec3(0, -1, 0);
  trigger.offset = -3.0f;
  trigger.classId = 33;
  host.Add(trigger);
  PlayerMovement m(&host);
  StandOnFloor(m);
  host.messages.clear();
  Press(m, 16);
  Frames(m, 4, 10);
  int uses = 0;
  // Counts just message 2 to the trigger, since the floor may receive messages of its own in the
  // same frames. Unlike the jump, a held use flag acts in each frame.
  for (auto& [s, msg] : host.messages) uses += (msg == 2 && s == &host.planes[1]);
  EXPECT_EQ(uses, 4);
}

TEST_F(MovementTest, SettleOnFloorWithSuppressSendsNoFloorMessages) {
  host.Add(FakeHost::Floor(0));
  host.Add(FakeHost::Floor(-1.0f));
  PlayerMovement m(&host);
  m.SetPosition(Vec3(0, 0, 3.25f));
  m.MutableData().mode = player::kModeGround;
  m.SettleOnFloor(1);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(m.Data().floor, &host.planes[0]);
  // Takes the upper floor away from under the player, so the next call finds the one at -1.
  // Without the suppress argument this change of floor sends two messages.
  host.planes[0].minX = 100.0f;
  m.SettleOnFloor(0);
  EXPECT_EQ(host.messages.size(), 2u);
}

TEST_F(MovementTest, ImpulsesRaiseComponentsAndRefuseNonFinite) {
  PlayerMovement m(&host);
  m.MutableData().velocity = Vec3(5, -5, 0);
  // An impulse is divided by the mass and then sets a bound for each component instead of being
  // added: x keeps its 5 because that is already above 2, y goes from -5 up to 2, and z from 0
  // down to -2.
  m.AddImpulse(Vec3(20, 20, -20), 10.0f);  // dv (2, 2, -2)
  EXPECT_EQ(m.Data().velocity.x, 5.0f);
  EXPECT_EQ(m.Data().velocity.y, 2.0f);
  EXPECT_EQ(m.Data().velocity.z, -2.0f);
  // A mass of 0 is not divided by. The impulse is then added as it stands, taking x from 5 to 6.
  m.AddImpulse(Vec3(1, 1, 1), 0.0f);
  EXPECT_EQ(m.Data().velocity.x, 6.0f);
  m.AddImpulse(Vec3(NAN, 0, 0), 1.0f);
  m.AddImpulse(Vec3(1, 0, 0), INFINITY);
  EXPECT_EQ(m.Data().velocity.x, 6.0f);
  EXPECT_EQ(m.PushBy(Vec3(0, 0, 0), nullptr), 1.0f);
  // An infinite push reports 1, like the others, but must not move the player: the centre ends at
  // exactly the 2 of the last push.
  EXPECT_EQ(m.PushBy(Vec3(INFINITY, 0, 0), nullptr), 1.0f);
  EXPECT_EQ(m.PushBy(Vec3(2, 0, 0), nullptr), 1.0f);
  EXPECT_EQ(m.Data().centre.x, 2.0f);
}

TEST_F(MovementTest, SmoothPitchAveragesOverTheWindow) {
  PlayerMovement m(&host);
  // The window is 1 long, so a weight of 2 fills it with pitch 0. Pitch 1 then takes up 0.25 of
  // it, then 0.5, and after another 0.6 all of it, as the older samples drop out.
  EXPECT_FLOAT_EQ(m.SmoothPitch(0.0f, 2.0f), 0.0f);
  EXPECT_FLOAT_EQ(m.SmoothPitch(1.0f, 0.25f), 0.25f);
  EXPECT_FLOAT_EQ(m.SmoothPitch(1.0f, 0.25f), 0.5f);
  EXPECT_FLOAT_EQ(m.SmoothPitch(1.0f, 0.6f), 1.0f);
}

TEST_F(MovementTest, ZoneChangeForgetsTheOldFloor) {
  host.Add(FakeHost::Floor(0));
  PlayerMovement m(&host);
  StandOnFloor(m);
  ASSERT_NE(m.Data().floor, nullptr);
  host.messages.clear();
  // Drops the floor pointer without telling the old floor, so no message goes to a surface of the
  // zone being left.
  m.ForgetWorld();
  EXPECT_EQ(m.Data().floor, nullptr);
  EXPECT_TRUE(host.messages.empty());
}

}  // namespace
