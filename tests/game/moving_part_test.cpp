// Moving parts: the events of a trip through the stops, turning round,
// the requests at the top, the jump, several stops in one frame, a speed of
// 0, network bytes from hostile packets, saved state, stored forms, and two
// reversing blockers.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/memory_fs_fixture.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "game/event_link.h"
#include "game/moving_part.h"
#include "world/collision_box.h"
#include "world/collision_test_util.h"

namespace {

using core::Vec3;
using game::MovingPart;
using game::PartState;

// Links and sounds write to one list, so a test can check the order between the two kinds as well
// as which ones came.
std::vector<std::string> gCalls;

// Stands in for the target of a link: it notes its name for any message and ignores the message
// number and data.
class LinkRecorder : public core::PersistentObject {
 public:
  explicit LinkRecorder(std::string name) : name_(std::move(name)) {}
  int32_t HandleMessage(int32_t, core::PersistentObject*, void*) override {
    gCalls.push_back(name_);
    return 0;
  }

 private:
  std::string name_;
};

// A link whose target is fixed at construction, so firing it needs no search by name or place. It
// keeps a plain pointer and does not own the target.
class FixedLink : public game::EventLink {
 public:
  explicit FixedLink(core::PersistentObject* t) : t_(t) { Entries() = {{2, 0.0f, 13}}; }
  void ResolveTarget(const core::Vec3*, core::PersistentObject*) override { SetTarget(t_); }

 private:
  core::PersistentObject* t_;
};

std::unique_ptr<game::EventLinkSet> SetFor(core::PersistentObject* target) {
  auto set = std::make_unique<game::EventLinkSet>();
  set->Links().push_back(std::make_unique<FixedLink>(target));
  return set;
}

// Joins the recorded names with spaces and empties the list. Each check therefore sees only what
// happened since the last call, and a bare Calls() discards the events of a test's preparation.
std::string Calls() {
  std::string out;
  for (const auto& c : gCalls) out += (out.empty() ? "" : " ") + c;
  gCalls.clear();
  return out;
}

void InstallRecordingSounds() {
  game::LinkServices s;
  s.playSoundAt = [](int32_t id, const core::Vec3&) { gCalls.push_back("sound" + std::to_string(id)); };
  game::SetLinkServices(s);
}

class MovingPartTest : public testutil::MemoryFsTest {
 protected:
  // The recorders belong to the fixture, so they outlive the parts made in a test body, whose
  // links point at them.
  void SetUp() override {
    MemoryFsTest::SetUp();
    core::ResetObjectListsForTests();
    InstallRecordingSounds();
    gCalls.clear();
    for (int i = 0; i < 4; ++i) {
      stopRecorders_.push_back(std::make_unique<LinkRecorder>("stop" + std::to_string(i)));
      passRecorders_.push_back(std::make_unique<LinkRecorder>("pass" + std::to_string(i)));
    }
  }
  void TearDown() override {
    game::ResetLinkServices();
    MemoryFsTest::TearDown();
  }
  // Four stops 10 apart up z at 5 units per second, start sound 1, arrival
  // sound 2, stop and pass links that record their stop.
  std::unique_ptr<MovingPart> MakeLift() {
    auto part = std::make_unique<MovingPart>();
    part->SetName("lift");
    part->SetStops({{0, 0, 0}, {0, 0, 10}, {0, 0, 20}, {0, 0, 30}});
    part->SetSpeed(5.0f);
    part->SetSounds(1, 2);
    for (int i = 0; i < 4; ++i) {
      part->SetStopLinks(i, SetFor(stopRecorders_[static_cast<size_t>(i)].get()));
      part->SetPassLinks(i, SetFor(passRecorders_[static_cast<size_t>(i)].get()));
    }
    return part;
  }
  // The message data is the address of this function's own parameter, so it is valid only during
  // the call.
  static int Send(MovingPart& part, int message, float value) { return part.HandleMessage(message, nullptr, &value); }
  static void Run(MovingPart& part, int frames, float dt) {
    for (int i = 0; i < frames; ++i) part.Update(0, dt);
  }

  std::vector<std::unique_ptr<LinkRecorder>> stopRecorders_, passRecorders_;
};

// Thirty frames of 0.25 at speed 5 would cover 37.5 units and the trip needs 30, so the last
// frames also show that a part at rest fires nothing more. At the target the pass links come
// first, then the stop links, then the arrival sound.
TEST_F(MovingPartTest, ATripFromStopZeroToThreeFiresEachStopOnce) {
  auto lift = MakeLift();
  EXPECT_EQ(Send(*lift, game::kPartGoToStop, 3.0f), 0);
  EXPECT_EQ(Calls(), "sound1");
  EXPECT_EQ(lift->State(), PartState::kUp);
  Run(*lift, 30, 0.25f);
  EXPECT_EQ(Calls(), "pass1 pass2 pass3 stop3 sound2");
  EXPECT_EQ(lift->State(), PartState::kRest);
  EXPECT_EQ(lift->CurrentStop(), 3);
  EXPECT_NEAR(lift->Position().z, 30.0f, 1e-4f);
}

// The current stop is the one the part is moving away from. At z 15 going up that is stop 1; once
// it turns round it is stop 2, so the way down passes 1 and then 0. Without that change the pass
// of stop 1 would be lost.
TEST_F(MovingPartTest, SentDownWhileGoingUpItTurnsRound) {
  auto lift = MakeLift();
  Send(*lift, game::kPartGoToStop, 3.0f);
  Run(*lift, 6, 0.5f);  // 15 up: between stops 1 and 2
  ASSERT_EQ(lift->CurrentStop(), 1);
  Calls();
  EXPECT_EQ(Send(*lift, game::kPartGoToStop, 0.0f), 0);
  EXPECT_EQ(lift->State(), PartState::kDown);
  EXPECT_EQ(lift->CurrentStop(), 2);
  Run(*lift, 20, 0.5f);
  EXPECT_EQ(Calls(), "pass1 pass0 stop0 sound2");
  EXPECT_EQ(lift->CurrentStop(), 0);
  EXPECT_NEAR(lift->Position().z, 0.0f, 1e-4f);
}

TEST_F(MovingPartTest, RequestsAtTheTopAndRefusals) {
  auto lift = MakeLift();
  // The jump needs an update before it takes effect, and the Calls() after it throws away the
  // events of that arrival.
  Send(*lift, game::kPartJumpToStop, 3.0f);
  lift->Update(0, 0.1f);
  Calls();
  // Up at the top: the target stays and the stop's links fire again.
  EXPECT_EQ(Send(*lift, game::kPartStopUp, 0.0f), 0);
  EXPECT_EQ(lift->TargetStop(), 3);
  EXPECT_EQ(Calls(), "pass3 stop3");
  struct Case {
    int message;
    bool withData;
    float value;
    int result;
  } cases[] = {
      {game::kPartGoToStop, true, 4.0f, 2},     {game::kPartGoToStop, true, -1.0f, 2},
      {game::kPartGoToStop, true, 1e10f, 2},    {game::kPartGoToStop, false, 0.0f, 2},
      {game::kPartJumpToStop, true, 200.0f, 2}, {game::kPartSetSpeed, false, 0.0f, 2},
      {game::kPartSetSpeed, true, std::numeric_limits<float>::quiet_NaN(), 2},
  };
  // A refused message returns 2 and must leave the target, the speed and the record as they were.
  // 1e10 does not fit in an int, so the range has to be checked before the float is converted, and
  // NaN must be caught as a speed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    float v = c.value;
    EXPECT_EQ(lift->HandleMessage(c.message, nullptr, c.withData ? &v : nullptr), c.result);
    EXPECT_EQ(lift->TargetStop(), 3);
    EXPECT_EQ(lift->Speed(), 5.0f);
    EXPECT_EQ(Calls(), "");
  }
}

// The message only marks the jump as pending; the move and its events come with the next update.
// Stop 1 is not passed, since the part does not travel through it. At speed 5 this frame alone
// would cover just 0.05 units, so z 20 can only come from the jump.
TEST_F(MovingPartTest, AJumpGoesStraightToItsStopAtTheNextUpdate) {
  auto lift = MakeLift();
  EXPECT_EQ(Send(*lift, game::kPartJumpToStop, 2.0f), 0);
  EXPECT_TRUE(lift->JumpPending());
  EXPECT_EQ(Calls(), "");
  lift->Update(0, 0.01f);
  EXPECT_EQ(Calls(), "pass2 stop2 sound2");
  EXPECT_EQ(lift->CurrentStop(), 2);
  EXPECT_FALSE(lift->JumpPending());
  EXPECT_NEAR(lift->Position().z, 20.0f, 1e-5f);
}

// 1000 x 0.1 is 100 units, far more than the 30 to the last stop. Each stop on the way must still
// fire once and in order, and the part must end at its target.
TEST_F(MovingPartTest, AFastPartPassesSeveralStopsInOneFrame) {
  auto lift = MakeLift();
  Send(*lift, game::kPartSetSpeed, 1000.0f);
  Send(*lift, game::kPartGoToStop, 3.0f);
  Calls();
  lift->Update(0, 0.1f);
  EXPECT_EQ(Calls(), "pass1 pass2 pass3 stop3 sound2");
  EXPECT_EQ(lift->CurrentStop(), 3);
}

// With a speed of 0 or below the request stays in force: the part remains in the up state at z 0,
// with no pass and no arrival. The update with a frame time of 0 must be just as quiet.
TEST_F(MovingPartTest, NoTravelMovesNothingAndArrivesNowhere) {
  for (float speed : {0.0f, -3.0f}) {
    SCOPED_TRACE(speed);
    auto lift = MakeLift();
    Send(*lift, game::kPartSetSpeed, speed);
    Send(*lift, game::kPartGoToStop, 2.0f);
    Calls();
    Run(*lift, 10, 0.5f);
    lift->Update(0, 0.0f);
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(lift->State(), PartState::kUp);
    EXPECT_EQ(lift->Position().z, 0.0f);
  }
}

TEST_F(MovingPartTest, NetworkBytes) {
  auto lift = MakeLift();
  uint8_t b[2] = {};
  Send(*lift, game::kPartGoToStop, 3.0f);
  Run(*lift, 3, 0.5f);  // 7.5 up
  // The first byte is the current stop and the second the share of the way to the next one, scaled
  // to 255. At 7.5 of 10 that is 0.75 x 255 = 191.25, stored as 191. Unpacking gives about 7.49,
  // hence the tolerance of 0.05.
  ASSERT_EQ(lift->PackUpdate(b), 2);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], 191);  // 0.75 x 255
  auto client = MakeLift();
  ASSERT_EQ(client->UnpackUpdate(b), 2);
  EXPECT_NEAR(client->Position().z, 7.5f, 0.05f);
  // Stop numbers from a packet are checked, and so is the stop after them.
  struct Case {
    uint8_t stop, travel;
    float z;
  } cases[] = {{200, 10, 7.5f}, {4, 0, 7.5f}, {3, 128, 30.0f}, {2, 0, 20.0f}};
  // Stops 200 and 4 do not exist, so the position stays at 7.5. Stop 3 is the last and has no next
  // stop to travel towards, so its travel byte is ignored and the part stands at 30. The result is
  // 2 in each case, so a reader can step over the bytes even when they are refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.stop));
    const uint8_t in[2] = {c.stop, c.travel};
    // Put back before each case, so that a refused packet shows as 7.5 and not as the result of
    // the case before.
    client->SetPosition({0, 0, 7.5f});
    EXPECT_EQ(client->UnpackUpdate(in), 2);
    EXPECT_NEAR(client->Position().z, c.z, 0.05f);
  }
  // Moving down from stop 0 (as saved data may say) packs stop 0; two stops
  // in one place pack no travel.
  auto odd = std::make_unique<MovingPart>();
  odd->SetStops({{0, 0, 0}, {0, 0, 0}, {0, 0, 5}});
  core::Stream s;
  testutil::Bytes state;
  // Saved state: speed, current 0, target 0, position, state 2 (down).
  for (float f : {1.0f}) testutil::AppendInt(state, static_cast<int32_t>(std::bit_cast<uint32_t>(f)));
  testutil::AppendInt(state, 0);
  testutil::AppendInt(state, 0);
  for (int i = 0; i < 3; ++i) testutil::AppendInt(state, 0);
  testutil::AppendInt(state, 2);
  testutil::Bytes file = testutil::Header(93);
  file.insert(file.end(), state.begin(), state.end());
  fs.PutFile("down.sav", file);
  ASSERT_TRUE(s.OpenRead("down.sav"));
  odd->ReadState(s);
  ASSERT_EQ(odd->State(), PartState::kDown);
  EXPECT_EQ(odd->PackUpdate(b), 2);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], 0);
}

TEST_F(MovingPartTest, SavedStateRoundTripAndRefusals) {
  auto lift = MakeLift();
  Send(*lift, game::kPartGoToStop, 2.0f);
  Run(*lift, 3, 0.5f);
  {
    core::Stream out;
    ASSERT_TRUE(out.OpenWrite("lift.sav"));
    lift->WriteState(out);
    ASSERT_TRUE(out.CloseWrite());
  }
  auto copy = MakeLift();
  core::Stream in;
  ASSERT_TRUE(in.OpenRead("lift.sav"));
  // The copy starts at rest at stop 0, so the up state, the target 2 and the z of 7.5 (three
  // frames of 0.5 at speed 5) must come from the file.
  copy->ReadState(in);
  EXPECT_EQ(copy->State(), PartState::kUp);
  EXPECT_EQ(copy->TargetStop(), 2);
  EXPECT_EQ(copy->CurrentStop(), 0);
  EXPECT_NEAR(copy->Position().z, 7.5f, 1e-5f);
  // A saved current stop outside the stops changes nothing.
  testutil::Bytes bad = testutil::Header(93);
  testutil::AppendInt(bad, 0x40a00000);  // 5.0
  testutil::AppendInt(bad, 9);           // current
  testutil::AppendInt(bad, 0);
  for (int i = 0; i < 3; ++i) testutil::AppendInt(bad, 0);
  testutil::AppendInt(bad, 0);
  fs.PutFile("bad.sav", bad);
  core::Stream b;
  ASSERT_TRUE(b.OpenRead("bad.sav"));
  // Current stop 9 does not exist among four stops. The file's position is all zeros, so z still
  // at 7.5 shows that the refusal came before any of it was taken over.
  copy->ReadState(b);
  EXPECT_EQ(copy->CurrentStop(), 0);
  EXPECT_NEAR(copy->Position().z, 7.5f, 1e-5f);
}

TEST_F(MovingPartTest, StoredFormRoundTripAndHostileCounts) {
  auto lift = std::make_unique<MovingPart>();
  lift->SetName("lift");
  lift->SetStops({{0, 0, 0}, {0, 0, 10}, {0, 0, 20}, {0, 0, 30}});
  lift->SetSpeed(5.0f);
  lift->SetSounds(1, 2);
  // Links are set on one pass and one stop only, so the reader has to cope with stops that have
  // none.
  lift->SetPassLinks(2, std::make_unique<game::EventLinkSet>());
  lift->SetStopLinks(1, std::make_unique<game::EventLinkSet>());
  {
    core::Stream out;
    ASSERT_TRUE(out.OpenWrite("lift.mvp"));
    out.WriteObject(lift.get());
    ASSERT_TRUE(out.CloseWrite());
  }
  core::Stream in;
  ASSERT_TRUE(in.OpenRead("lift.mvp"));
  MovingPart* read = nullptr;
  ASSERT_TRUE(in.ReadObjectAs(&read));
  std::unique_ptr<MovingPart> owned(read);
  ASSERT_EQ(read->StopCount(), 4);
  EXPECT_EQ(read->StopPoint(3).z, 30.0f);
  EXPECT_NE(read->PassLinks(2), nullptr);
  EXPECT_NE(read->StopLinks(1), nullptr);
  // The stored form with its counts and stops replaced by hostile values.
  const std::vector<uint8_t> good = FileBytes("lift.mvp");
  struct Case {
    const char* name;
    int32_t current, count, target, state;
  } cases[] = {
      {"huge count", 0, 1 << 30, 0, 0}, {"negative count", 0, -1, 0, 0}, {"current out of range", 4, 4, 0, 0},
      {"target out of range", 0, 4, -1, 0}, {"state out of range", 0, 4, 0, 3},
  };
  // The fields start after the placed-object part: find the speed (5.0) the
  // writer put first.
  const uint8_t speed[4] = {0x00, 0x00, 0xa0, 0x40};
  size_t at = 0;
  // The scan does not stop at the first match, so the last one is kept. The stops' coordinates are
  // 0, 10, 20 and 30 and cannot be mistaken for 5.0. If nothing matches, the offset stays 0 and
  // the ASSERT_GT below ends the test.
  for (size_t i = 0; i + 4 <= good.size(); ++i) {
    if (std::memcmp(&good[i], speed, 4) == 0) at = i;
  }
  ASSERT_GT(at, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    const int32_t fields[4] = {c.current, c.count, c.target, c.state};
    for (int k = 0; k < 4; ++k) {
      const auto u = static_cast<uint32_t>(fields[k]);
      // Four 32-bit fields follow the speed, low byte first: current at offset 4 from it, count at
      // 8, target at 12 and state at 16. A count of 1 << 30, for example, becomes the bytes 00 00
      // 00 40.
      for (int j = 0; j < 4; ++j) bytes[at + 4 + 4 * k + j] = static_cast<uint8_t>(u >> (8 * j));
    }
    fs.PutFile("hostile.mvp", bytes);
    core::Stream h;
    ASSERT_TRUE(h.OpenRead("hostile.mvp"));
    MovingPart* part = nullptr;
    // More than one outcome is accepted: the read may fail, give no part, give one with another
    // number of stops, or mark the stream as failed. Only a full part of four stops from a good
    // stream breaks the test. The delete below also covers a null pointer.
    EXPECT_FALSE(h.ReadObjectAs(&part) && part && part->StopCount() == 4 && !h.Failed());
    delete part;
  }
}

class MovingPartSweepTest : public collisiontest::CollisionTest {
 protected:
  void SetUp() override {
    CollisionTest::SetUp();
    InstallRecordingSounds();
    gCalls.clear();
  }
  void TearDown() override {
    game::ResetLinkServices();
    CollisionTest::TearDown();
  }
};

// A plate across y and z, reversing the part when it meets something.
std::unique_ptr<world::CollisionBox> XPlate(bool positive) {
  auto plate = std::make_unique<world::CollisionBox>();
  // Both corners have x 0, so the plate has no thickness along the part's direction of travel. The
  // two plates of the test lie in the same place and differ only in their face.
  plate->minCorner = Vec3(0, -2, -2);
  plate->maxCorner = Vec3(0, 2, 2);
  plate->axis = 1;
  plate->face = positive ? 0 : 1;
  plate->pushKind = world::kPushBlocks;
  return plate;
}

// The part stands at x 2 with a probe on either side, so whichever way it heads it is blocked. If
// each blocker could turn it again within one update, it might flip back and forth without end.
// Free of them it would cover 5 units an update; here it must stay at 2.
TEST_F(MovingPartSweepTest, TwoReversingBlockersTurnThePartOncePerUpdate) {
  auto part = std::make_unique<MovingPart>();
  part->SetStops({{0, 0, 0}, {10, 0, 0}});
  part->SetSpeed(5.0f);
  part->SetPosition({2, 0, 0});
  auto boxes = std::make_unique<world::CollisionBoxList>();
  boxes->Append(XPlate(true));
  boxes->Append(XPlate(false));
  part->SetBoxes(std::move(boxes));
  LinkRecorder target0("stop0"), target1("stop1");
  part->SetStopLinks(0, SetFor(&target0));
  part->SetStopLinks(1, SetFor(&target1));
  float one = 1.0f;
  part->HandleMessage(game::kPartGoToStop, nullptr, &one);
  collisiontest::Probe ahead(Vec3(2.5f, 0, 0), Vec3(1, 2, 2));
  collisiontest::Probe behind(Vec3(1.5f, 0, 0), Vec3(1, 2, 2));
  // Sending the part to stop 1 may already have recorded something, which must not count towards
  // the first update.
  Calls();
  for (int i = 0; i < 4; ++i) {
    part->Update(0, 1.0f);
    EXPECT_NEAR(part->Position().x, 2.0f, 1e-4f) << "update " << i;
    // One turn per update: the target's stop links fire once.
    EXPECT_EQ(Calls(), "stop1") << "update " << i;
  }
}

}  // namespace
