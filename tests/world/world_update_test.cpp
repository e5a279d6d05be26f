// The world update's object-list pass, its order and pause, the zone-change
// request, the filing of static objects and BSP movers, and the checks of what
// a message to a zone claims about its sender.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/object_list.h"
#include "net/message_bytes.h"
#include "net/net_message.h"
#include "net/player_slot.h"
#include "net/session.h"
#include "net/transport.h"
#include "world/bsp_tree.h"
#include "world/placed_object.h"
#include "world/world_object_dispatch.h"
#include "world/world_update.h"
#include "world_test_util.h"

namespace worldtest {
namespace {

// Names in the order the updates ran. The vector outlives a test, so a test that reads it clears
// it first.
std::vector<std::string> updates;

// An object whose update runs a scripted action once.
class Scripted : public world::PlacedObject {
 public:
  explicit Scripted(const char* name) { SetName(name); }
  // The name is recorded before the action runs, because the action may delete this object.
  void Update(int32_t, float) override {
    updates.emplace_back(Name());
    if (action) {
      // The action moves into a local and the member is emptied before the call: a deleting action
      // destroys the member too, which must not happen to a function still running. Emptying it
      // also makes the action run once, and nothing of the object is touched afterwards.
      auto a = std::move(action);
      action = nullptr;
      a(this);
    }
  }
  std::function<void(Scripted*)> action;
};

TEST(UpdateObjectListTest, EveryObjectOnceWhateverTheUpdatesDo) {
  updates.clear();
  core::ObjectList list, other;
  auto* a = new Scripted("a");
  auto* self = new Scripted("self-delete");
  auto* mover = new Scripted("moves-away");
  auto* tail = new Scripted("to-tail");
  auto* adder = new Scripted("adder");
  auto* last = new Scripted("last");
  for (Scripted* o : {a, self, mover, tail, adder, last}) o->MoveToList(&list);
  self->action = [](Scripted* s) { delete s; };
  mover->action = [&other](Scripted* s) { s->MoveToList(&other); };
  tail->action = [&list](Scripted* s) { s->MoveToList(&list); };
  // The new object joins the list during the pass and is updated in that same pass, as the last
  // name expected below.
  adder->action = [&list](Scripted*) { (new Scripted("added"))->MoveToList(&list); };
  world::UpdateObjectList(&list, 16, 0.016f);
  EXPECT_EQ(updates, (std::vector<std::string>{"a", "self-delete", "moves-away", "to-tail", "adder", "last", "added"}));
  std::vector<std::string> order;
  for (core::NamedNode* n = list.FirstMember(); n; n = list.MemberAfter(n)) order.emplace_back(n->Name());
  // What stays keeps the order of the updates: to-tail still stands before adder, although its
  // action moved it to the end of the list in mid-pass.
  EXPECT_EQ(order, (std::vector<std::string>{"a", "to-tail", "adder", "last", "added"}));
  EXPECT_EQ(other.FirstMember(), mover);

  // An update may itself update another list.
  updates.clear();
  core::ObjectList inner;
  (new Scripted("inner"))->MoveToList(&inner);
  a->action = [&inner](Scripted*) { world::UpdateObjectList(&inner, 16, 0.016f); };
  world::UpdateObjectList(&list, 16, 0.016f);
  // Five members of the list and one of the inner list make six. The inner name comes second
  // because the nested pass runs inside the update of a, the first member.
  EXPECT_EQ(updates.size(), 6u);
  EXPECT_EQ(updates[1], "inner");
  EXPECT_EQ(list.CountMembers(), 5);
}

class WorldUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world::ResetWorldForTests();
    world::ResetWorldUpdateServices();
  }
  // Runs even when a test stopped at a failed assertion, so neither a pause nor a hook that reads
  // a test's local objects reaches the next test.
  void TearDown() override {
    core::ClearWorldPaused();
    world::ResetWorldUpdateServices();
    world::ResetWorldForTests();
  }
};

int meterCalls = 0;

// Meter calls, frame count and time are checked together, since a pause has to stop all three.
// After it ends, two updates of 20 ms give frame 2 and 0.04 s; the paused update is not made up
// for.
TEST_F(WorldUpdateTest, PausedWorldRunsNothingAndTheClockStands) {
  meterCalls = 0;
  world::WorldUpdateServices s;
  s.updateMeter = [](float) { ++meterCalls; };
  world::SetWorldUpdateServices(s);
  core::SetWorldPaused();
  world::UpdateWorld(20, 0.02f);
  EXPECT_EQ(meterCalls, 0);
  EXPECT_EQ(world::GetWorldUpdateFrame(), 0);
  EXPECT_FLOAT_EQ(world::GetWorldUpdateTime(), 0.0f);
  core::ClearWorldPaused();
  world::UpdateWorld(20, 0.02f);
  world::UpdateWorld(20, 0.02f);
  EXPECT_EQ(meterCalls, 2);
  EXPECT_EQ(world::GetWorldUpdateFrame(), 2);
  EXPECT_FLOAT_EQ(world::GetWorldUpdateTime(), 0.04f);
  EXPECT_FLOAT_EQ(world::GetWorldTime(), 0.04f) << "the world's clock service reads it";
}

TEST_F(WorldUpdateTest, ZoneChangeRequestsHonourNameAndCooldown) {
  struct Case {
    const char* name;
    bool taken;
  } cases[] = {
      {nullptr, false},          {"", false},         {"../etc/passwd", false}, {"/abs", false},
      {"a/../b", false},         {"fifteen_chars_x", false}, {"works.obj", true},
  };
  for (const Case& c : cases) {
    // Reset for each name, or a request still pending from an earlier row would decide the result.
    // The accepted name must stay the last row: its request is left pending for the update after
    // the loop.
    world::ResetWorldForTests();
    world::RequestZoneChange(c.name);
    EXPECT_EQ(world::PendingZoneChange() != nullptr, c.taken) << (c.name ? c.name : "(null)");
  }
  // The request is served by the next update; a second one within 500 ms is
  // ignored, one after it is taken.
  world::UpdateWorld(16, 0.016f);
  EXPECT_EQ(world::PendingZoneChange(), nullptr);
  world::RequestZoneChange("yard.obj");
  EXPECT_EQ(world::PendingZoneChange(), nullptr);
  // 31 updates of 16 ms make 496 ms since the request was served, still inside the 500 ms; the
  // single update further down brings it to 512 ms, and the request is taken.
  for (int i = 0; i < 31; ++i) world::UpdateWorld(16, 0.016f);
  world::RequestZoneChange("yard.obj");
  EXPECT_EQ(world::PendingZoneChange(), nullptr);
  world::UpdateWorld(16, 0.016f);
  world::RequestZoneChange("yard.obj");
  ASSERT_NE(world::PendingZoneChange(), nullptr);
  EXPECT_STREQ(world::PendingZoneChange(), "yard.obj");
}

// A model object with one mesh, a filing mode and visibility.
class Filed : public world::PlacedObject {
 public:
  Filed(int mode, bool visible, float z) : mode_(mode) {
    auto mesh = MakeMesh({SquareZ(0, 0, 1, z)});
    world::Mesh* raw = mesh.release();
    AddMeshes(1, &raw);
    if (!visible) Hide();
  }
  // This is what the filing reads to tell the kinds apart: 1 is filed as static, 2 as dynamic.
  int GetState() const override { return mode_; }

 private:
  int mode_;
};

// Adds up the fragments of one level over the whole tree. Recursion ends with 0 at a null child or
// a node that is no split node, so a tree that was never split counts 0 too.
int CountFragments(world::BspNode* node, int level) {
  if (!node) return 0;
  world::BspSplitNode* split = node->AsSplitNode();
  if (!split) return 0;
  int n = 0;
  if (split->levels[level] && split->levels[level]->fragments) n = split->levels[level]->fragments->count;
  return n + CountFragments(split->front, level) + CountFragments(split->back, level);
}

world::BspOwner* clientTree = nullptr;

TEST_F(WorldUpdateTest, StaticObjectsAndMoversAreFiledByTheirMode) {
  core::ObjectList list;
  auto* shown = new Filed(1, true, 0);
  auto* hidden = new Filed(1, false, 1);
  auto* dynamic = new Filed(2, true, 2);
  for (Filed* f : {shown, hidden, dynamic}) f->MoveToList(&list);
  world::BspOwner tree;
  world::FileStaticObjects(&list, &tree);
  EXPECT_EQ(CountFragments(tree.Root(), 0), 1) << "only the visible static object";

  // Movers: static ones at level 1 only after a world change, dynamic ones
  // at level 2 every frame; the flag is cleared each time.
  world::BspOwner client;
  clientTree = &client;
  world::WorldUpdateServices s;
  s.clientWorldBsp = [] { return clientTree; };
  world::SetWorldUpdateServices(s);
  world::RegisterBspMover(core::PackedName::FromText("yard"), shown);
  world::RegisterBspMover(core::PackedName::FromText("yard"), dynamic);
  // A null mover is registered as well; the filings below must get past it with unchanged counts.
  world::RegisterBspMover(core::PackedName::FromText("yard"), nullptr);
  world::FileBspMovers();
  EXPECT_EQ(CountFragments(client.Root(), 1), 0);
  EXPECT_EQ(CountFragments(client.Root(), 2), 1);
  world::SetWorldChanged();
  client.PruneLevels(1);
  world::FileBspMovers();
  EXPECT_EQ(world::IsWorldChanged(), 0);
  EXPECT_EQ(CountFragments(client.Root(), 1), 1);
  world::UnregisterBspMover(dynamic);
  client.PruneLevels(1);
  world::FileBspMovers();
  EXPECT_EQ(CountFragments(client.Root(), 2), 0);
  // The registry outlives this test and still names shown, which lives in the local list.
  world::ClearBspMovers();
}

// What a message to a zone may claim about its sender: the host's session
// has a player in slot 2 on connection 2.
class SenderCheckTest : public ::testing::Test {
 protected:
  // The context is created and selected before the session starts; TearDown undoes the steps in
  // reverse.
  void SetUp() override {
    context_ = net::CreateNetContext();
    net::SelectNetContext(context_);
    net::StartSession();
    ASSERT_EQ(net::AddPlayerSlot(2), 2);
  }
  void TearDown() override {
    net::EndSession();
    net::SelectNetContext(nullptr);
    net::DestroyNetContext(context_);
  }
  net::NetContext* context_ = nullptr;
};

// The rows' 16-bit claims carry the slot in the top four bits: 0x2001 gives 2 and matches
// connection 2, 0x3001 gives 3 and is refused. The 32-bit claims hold the slot directly, except
// the purchase, where 0x12 leaves 2 in its low four bits. Claiming one's own connection is not
// enough: 5 is refused for want of a player.
TEST_F(SenderCheckTest, ClaimsMustBeTheSendersOwn) {
  struct Case {
    const char* what;
    int kind;
    int length;
    // The 6-byte kill has none, as a 32-bit claim at 4 would run past its end.
    int offset;     // where the claim goes (-1: none)
    int value;      // the claim
    bool wide;      // a 32-bit claim (else 16-bit)
    int index;      // the connection it came on
    bool accepted;
  } cases[] = {
      {"own subscribe", net::kMsgSubscribeZone, 16, 4, 0x2001, false, 2, true},
      {"subscribe for another", net::kMsgSubscribeZone, 16, 4, 0x3001, false, 2, false},
      {"subscribe without a player", net::kMsgSubscribeZone, 16, 4, 0x5001, false, 5, false},
      {"own leave", net::kMsgLeaveZone, 6, 4, 0x2001, false, 2, true},
      {"leave for another", net::kMsgLeaveZone, 6, 4, 0x0001, false, 2, false},
      {"own travel", net::kMsgTravel, 40, 4, 0x2001, false, 2, true},
      {"travel for another", net::kMsgTravel, 40, 4, 0x1001, false, 2, false},
      {"own input", net::kMsgPlayerInput, 36, 4, 2, true, 2, true},
      {"input for slot 0", net::kMsgPlayerInput, 36, 4, 0, true, 2, false},
      {"own kill", net::kMsgKillOwnAvatar, 8, 4, 2, true, 2, true},
      {"kill of another", net::kMsgKillOwnAvatar, 8, 4, 3, true, 2, false},
      {"short kill", net::kMsgKillOwnAvatar, 6, -1, 0, true, 2, false},
      {"own purchase", net::kMsgBuyUpgrade, 12, 4, 2, true, 2, true},
      {"purchase for another", net::kMsgBuyUpgrade, 12, 4, 0x12, true, 2, true},  // bits 0-3 are the slot
      {"purchase for slot 1", net::kMsgBuyUpgrade, 12, 4, 1, true, 2, false},
      {"unload from a client", net::kMsgUnload, 16, -1, 0, true, 2, false},
      {"unload from the host", net::kMsgUnload, 16, -1, 0, true, 0, true},
      {"full avatar", net::kMsgFullAvatar, 416, -1, 0, true, 2, true},
      {"short full avatar", net::kMsgFullAvatar, 200, -1, 0, true, 2, false},
      {"describe to self", net::kMsgAskDescription, 12, 8, 0x2001, false, 2, true},
      {"describe to another", net::kMsgAskDescription, 12, 8, 0x1001, false, 2, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> m(static_cast<size_t>(c.length), 0);
    // The header states the buffer's real length, so a short row is refused for being too short
    // for its kind, not for a false length.
    net::WriteNetMessageHeader(m.data(), {0x0064, c.length, c.kind, false});
    if (c.kind == net::kMsgSubscribeZone) net::PutU16(m.data() + 6, 2);
    if (c.offset >= 0) {
      if (c.wide) {
        net::PutI32(m.data() + c.offset, c.value);
      } else {
        net::PutU16(m.data() + c.offset, static_cast<uint16_t>(c.value));
      }
    }
    EXPECT_EQ(world::SenderMayAct(m.data(), c.length, c.index), c.accepted) << c.what;
  }
}

}  // namespace
}  // namespace worldtest

namespace worldtest {
namespace {

core::ObjectList* clientObjects = nullptr;
int queued = 0;

TEST_F(WorldUpdateTest, ClientPassUpdatesEffectsAndReturnsQueuedObjectsHome) {
  // The default lists are shared by the whole program, so leftovers of other tests are dropped
  // before one is used.
  core::ResetObjectListsForTests();
  core::ObjectList objects;
  clientObjects = &objects;
  queued = 0;
  world::WorldUpdateServices s;
  s.clientObjectList = [] { return clientObjects; };
  // The frame drawing's queueing takes every object into the holding list.
  s.queueTranslucentObjects = [](core::ObjectList* from, core::ObjectList* to, core::PersistentObject*) {
    to->MoveAllTo(from);
    ++queued;
  };
  world::SetWorldUpdateServices(s);
  updates.clear();
  auto* effect = new Scripted("effect");
  effect->MoveToList(core::DefaultObjectList(6));
  (new Scripted("replica"))->MoveToList(&objects);

  // Without a current world nothing runs.
  uint8_t pulse = world::GetPulseLevel();
  world::UpdateObjectLists(33, 0.033f);
  EXPECT_TRUE(updates.empty());
  EXPECT_EQ(queued, 0);

  // Any object that is not null will do as the current world. It is static so that the hook can
  // return it without a capture.
  static core::ObjectList worldStandIn;
  s.currentWorld = [] { return static_cast<core::PersistentObject*>(&worldStandIn); };
  world::SetWorldUpdateServices(s);
  for (int i = 0; i < 20; ++i) world::UpdateObjectLists(100, 0.1f);
  EXPECT_EQ(updates.size(), 20u) << "the effects list only; replicas update themselves elsewhere";
  EXPECT_EQ(updates[0], "effect");
  EXPECT_EQ(queued, 40) << "both lists are queued every frame";
  EXPECT_EQ(effect->List(), core::DefaultObjectList(6)) << "back home after the filing";
  EXPECT_EQ(objects.CountMembers(), 1);
  EXPECT_NE(world::GetPulseLevel(), pulse) << "the pulse moves with time";
  // The list it points to ends with this test.
  clientObjects = nullptr;
}

}  // namespace
}  // namespace worldtest
