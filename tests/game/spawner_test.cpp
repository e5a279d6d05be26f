// Spawners on game variables: the condition, the conditional-spawn switch, a
// restored game whose prop was taken, the counter going down when the prop
// is taken, the delay state, the stored form and the zone part's state.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/memory_fs_fixture.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "game/class_ids.h"
#include "game/event_link.h"
#include "game/game_variable.h"
#include "game/prop.h"
#include "game/spawner.h"
#include "world/collision_tree.h"
#include "world/zone.h"

namespace {

// Steps spawners frame by frame through UpdateSpawners, with game variables as their conditions
// and counters. MakeSpawner puts a spawner bound to zone_ in the waiting list; once an update
// spawns it, it holds a prop made from the "crate" template and sits in the reference list.
// Touching the prop, or reading a saved state of 0, takes the prop away again. The services and
// the template have to be in place before the first update, so SetUp installs both. The last test
// checks only the stored form.
class SpawnerTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFsTest::SetUp();
    core::ResetObjectListsForTests();
    game::DeleteAllGameVariables();
    world::CollisionTree::Init(world::kCollisionWorldHalf);
    game::InstallSpawnerServices();
    auto t = std::make_unique<game::PropTemplate>();
    t->size = core::Vec3(1.0f, 1.0f, 1.0f);
    // The template is handed over here; spawners find it later by this name.
    game::AddPropTemplate("crate", std::move(t));
    zone_ = new world::Zone(true);
    zone_->SetName("yard");
  }
  void TearDown() override {
    // The lists are reset while the collision tree and the variables still exist.
    core::ResetObjectListsForTests();
    world::CollisionTree::Clear();
    game::DeleteAllGameVariables();
    // Replaces the prop hooks with an empty set, so none of them stays installed after the test.
    game::SetPropSpawnerHooks({});
    MemoryFsTest::TearDown();
  }
  // A spawner in the waiting list, bound to the zone.
  game::Spawner* MakeSpawner(const char* condition, const char* counter) {
    auto* s = new game::Spawner();
    s->templateName = "crate";
    s->position = core::Vec3(3.0f, 4.0f, 1.0f);
    // A null argument leaves the flag false, which means no condition at all. That differs from
    // naming a variable that is not set, which keeps the spawner waiting.
    if (condition) {
      s->conditionName = condition;
      s->hasCondition = true;
    }
    if (counter) {
      s->counterName = counter;
      s->hasCounter = true;
    }
    s->zone = zone_;
    s->MoveToList(core::DefaultObjectList(core::kListSpawners));
    return s;
  }
  world::Zone* zone_ = nullptr;
};

TEST_F(SpawnerTest, AConditionalSpawnerSpawnsInTheFirstFrameItsVariableIsSetAndNeverAgain) {
  game::Spawner* s = MakeSpawner("gate", "crates");
  game::UpdateSpawners(16, 0.016f);
  EXPECT_EQ(s->state, game::kSpawnerReady) << "no variable yet";
  // A variable that exists but holds 0 acts like a missing one.
  game::SetGameVariable("gate", 0);
  game::UpdateSpawners(16, 0.016f);
  EXPECT_EQ(s->state, game::kSpawnerReady);
  EXPECT_EQ(s->prop, nullptr);
  game::SetGameVariable("gate", 1);
  game::UpdateSpawners(16, 0.016f);
  EXPECT_EQ(s->state, game::kSpawnerSpawned);
  ASSERT_NE(s->prop, nullptr);
  // The link runs both ways: the spawner knows its prop and the prop knows its spawner.
  EXPECT_EQ(s->prop->GetSpawner(), s);
  EXPECT_EQ(s->List(), core::DefaultObjectList(core::kListSpawnerRefs));
  game::Prop* first = s->prop;
  // The variable is still 1 in these frames, so an unchanged pointer shows that a set condition
  // does not spawn twice.
  for (int i = 0; i < 5; ++i) game::UpdateSpawners(16, 0.016f);
  EXPECT_EQ(s->prop, first) << "one prop only";
}

TEST_F(SpawnerTest, WithTheSwitchOffConditionalSpawnersWaitAndOthersSpawn) {
  game::Spawner* conditional = MakeSpawner("gate", nullptr);
  game::Spawner* plain = MakeSpawner(nullptr, nullptr);
  game::SetConditionalSpawns(0);
  // The condition is already met, so only the switch holds this spawner back. Turning it on later
  // is enough, without setting the variable again.
  game::SetGameVariable("gate", 1);
  for (int i = 0; i < 3; ++i) game::UpdateSpawners(16, 0.016f);
  EXPECT_EQ(conditional->state, game::kSpawnerReady);
  EXPECT_EQ(plain->state, game::kSpawnerSpawned);
  game::EnableConditionalSpawns();
  game::UpdateSpawners(16, 0.016f);
  EXPECT_EQ(conditional->state, game::kSpawnerSpawned);
}

TEST_F(SpawnerTest, TakingThePropLowersTheCounterAndLeavesStateThree) {
  game::Spawner* s = MakeSpawner(nullptr, "crates");
  game::SetGameVariable("crates", 4);
  game::UpdateSpawners(16, 0.016f);
  ASSERT_NE(s->prop, nullptr);
  // Taking the prop lowers the counter from 4 to 3 and clears s->prop, so the pointer must not be
  // used after this call.
  s->prop->Touch(nullptr);
  EXPECT_EQ(game::ReadGameVariable("crates"), 3);
  EXPECT_EQ(s->state, game::kSpawnerPropGone);
  EXPECT_EQ(s->prop, nullptr) << "the prop left the world";
}

TEST_F(SpawnerTest, APropTakenInARestoredGameStaysGone) {
  // The cast gives both list elements the type const char*; a bare nullptr would leave the loop
  // without a common type.
  for (const char* condition : {static_cast<const char*>(nullptr), "gate"}) {
    SCOPED_TRACE(condition ? "conditional" : "plain");
    // Variables outlast a pass of the loop, so the counter goes back to 2 each time. "gate" is set
    // for both passes, though only the second one needs it.
    game::SetGameVariable("gate", 1);
    game::SetGameVariable("crates", 2);
    auto part = std::make_unique<game::SpawnerRef>();
    game::Spawner* s = MakeSpawner(condition, "crates");
    // The part becomes the owner of the spawner, which is already in the waiting list; s stays
    // usable only while the part lives.
    part->SetObject(std::unique_ptr<core::NamedNode>(s));
    part->Start(zone_, 3);
    EXPECT_EQ(s->zone, zone_);
    game::UpdateSpawners(16, 0.016f);
    ASSERT_NE(s->prop, nullptr);
    {
      core::Stream out;
      ASSERT_TRUE(out.OpenWrite("/state.bin"));
      part->WriteState(out);
      ASSERT_TRUE(out.CloseWrite());
      const testutil::Bytes b = FileBytes("/state.bin");
      ASSERT_GE(b.size(), 4u);
      // The state ends in a four-byte integer with its low byte first, so this byte is its value:
      // 1 while the prop is still there.
      EXPECT_EQ(b[b.size() - 4], 1);
    }
    // The saved game says 0: the prop goes, the counter stays.
    {
      core::Stream out;
      ASSERT_TRUE(out.OpenWrite("/state.bin"));
      out.WriteInt(0);
      ASSERT_TRUE(out.CloseWrite());
    }
    core::Stream in;
    ASSERT_TRUE(in.OpenRead("/state.bin"));
    // Unlike a touch, reading the state removes the prop without lowering the counter, which must
    // still be 2. The saved variables already account for the prop, so counting it here would do
    // so twice.
    part->ReadState(in);
    EXPECT_EQ(s->prop, nullptr);
    EXPECT_EQ(s->taken, 1);
    EXPECT_EQ(game::ReadGameVariable("crates"), 2);
    // Back in the waiting list (a re-entered zone), the next try makes none.
    s->state = game::kSpawnerReady;
    s->MoveToList(core::DefaultObjectList(core::kListSpawners));
    // The taken mark is used up by this try: the spawner reaches the spawned state without a prop,
    // and the mark returns to 0.
    game::UpdateSpawners(16, 0.016f);
    EXPECT_EQ(s->state, game::kSpawnerSpawned);
    EXPECT_EQ(s->prop, nullptr);
    EXPECT_EQ(s->taken, 0);
    // A state read for a spawner without a prop changes nothing but the mark.
    core::Stream again;
    // A second stream, because the first has already read past the value.
    ASSERT_TRUE(again.OpenRead("/state.bin"));
    part->ReadState(again);
    EXPECT_EQ(s->taken, 1);
    // A zone that is not live does not take the spawner back.
    s->MoveToList(core::DefaultObjectList(core::kListSpawnerRefs));
    part->Enter(zone_);
    EXPECT_EQ(s->List(), core::DefaultObjectList(core::kListSpawnerRefs));
  }
}

TEST_F(SpawnerTest, TheDelayStateCountsToReadyAndTheOffStateWaits) {
  game::Spawner* s = MakeSpawner(nullptr, nullptr);
  s->state = game::kSpawnerDelay;
  s->delay = 1.0f;
  // Nine steps of 0.1 make 0.9, still short of the delay of 1.0. The two frames after them allow
  // for float rounding at the end of the delay and must finish with the prop spawned.
  for (int i = 0; i < 9; ++i) game::UpdateSpawners(100, 0.1f);
  EXPECT_EQ(s->state, game::kSpawnerDelay);
  game::UpdateSpawners(100, 0.1f);
  game::UpdateSpawners(100, 0.1f);
  EXPECT_EQ(s->state, game::kSpawnerSpawned);
  game::Spawner* off = MakeSpawner(nullptr, nullptr);
  // This spawner has no condition and a valid template, so the state alone keeps it from spawning.
  off->state = game::kSpawnerOff;
  for (int i = 0; i < 5; ++i) game::UpdateSpawners(100, 0.1f);
  EXPECT_EQ(off->state, game::kSpawnerOff);
  EXPECT_EQ(off->prop, nullptr);
}

TEST_F(SpawnerTest, AMissingTemplateCountsAsSpawned) {
  game::Spawner* s = MakeSpawner(nullptr, nullptr);
  s->templateName = "nothing";
  game::UpdateSpawners(16, 0.016f);
  // The spawned state therefore does not promise a prop; code that follows s->prop has to check
  // for null.
  EXPECT_EQ(s->state, game::kSpawnerSpawned);
  EXPECT_EQ(s->prop, nullptr);
}

TEST_F(SpawnerTest, TheStoredFormRoundTripsAndOldStreamsHaveNoCounter) {
  game::Spawner s;
  s.SetName("sp1");
  s.firstText = "a";
  s.hasFirstText = true;
  s.position = core::Vec3(1, 2, 3);
  s.yaw = 0.5f;
  s.templateName = "crate";
  s.conditionName = "gate";
  s.hasCondition = true;
  s.delay = 12.0f;
  s.counterName = "crates";
  s.hasCounter = true;
  // The stored form does not carry the state: it is set to spawned here and comes back as new.
  s.state = game::kSpawnerSpawned;
  {
    core::Stream out;
    ASSERT_TRUE(out.OpenWrite("/sp.bin"));
    ASSERT_TRUE(out.WriteObject(&s));
    ASSERT_TRUE(out.CloseWrite());
  }
  // Gives null both when the file does not open and when the read fails. In the second case the
  // partly read object is freed by its owner.
  auto read = [this]() -> std::unique_ptr<game::Spawner> {
    core::Stream in;
    if (!in.OpenRead("/sp.bin")) return nullptr;
    game::Spawner* back = nullptr;
    in.ReadObjectAs<game::Spawner>(&back);
    std::unique_ptr<game::Spawner> owned(back);
    return in.Failed() ? nullptr : std::move(owned);
  };
  auto back = read();
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->Name(), "sp1");
  EXPECT_EQ(back->position.z, 3.0f);
  EXPECT_EQ(back->yaw, 0.5f);
  EXPECT_EQ(back->templateName, "crate");
  EXPECT_EQ(back->conditionName, "gate");
  EXPECT_FALSE(back->hasSecondText);
  EXPECT_EQ(back->delay, 12.0f);
  EXPECT_EQ(back->counterName, "crates");
  EXPECT_EQ(back->state, game::kSpawnerNew);
  // The same bytes as version 76: no counter.
  testutil::Bytes bytes = FileBytes("/sp.bin");
  // Both bytes carry an offset of 0x20, so 0x20 stands for 0 and 0x20 + 76 for 76. The counter's
  // bytes remain in the file, but a stream of this version must not take them as a counter.
  bytes[6] = 0x20;
  bytes[7] = 0x20 + 76;
  fs.PutFile("/sp.bin", bytes);
  back = read();
  ASSERT_NE(back, nullptr);
  EXPECT_FALSE(back->hasCounter);
  // Numbers that are not finite are refused.
  s.delay = NAN;
  {
    core::Stream out;
    ASSERT_TRUE(out.OpenWrite("/sp.bin"));
    ASSERT_TRUE(out.WriteObject(&s));
    ASSERT_TRUE(out.CloseWrite());
  }
  EXPECT_EQ(read(), nullptr);
}

}  // namespace
