// Match controllers on a small bound territory graph: the defence pass and
// its budget, the breadth-first count through unloaded zones, pending spawns
// and the slot pause, the messages a controller takes (and refuses), the
// contents broadcast, moving actors back to their match.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../test_dir.h"
#include "core/data_sources.h"
#include "core/memory_fs_fixture.h"
#include "core/log.h"
#include "core/object_list.h"
#include "core/registry.h"
#include "fake_actor_world.h"
#include "game/actor.h"
#include "game/match_controller.h"
#include "game/spawn_table.h"
#include "game/task_makers.h"
#include "net/message_bytes.h"
#include "net/net_message.h"
#include "platform/console.h"
#include "platform/settings_store.h"
#include "world/named_ref.h"
#include "world/navigation_services.h"
#include "world/world_update.h"
#include "world/zone_graph.h"

namespace {

using core::PackedName;

// The zones that the zoneLive hook reports as loaded. A test may change the set at any time, as
// the hook looks it up on each call.
std::set<std::string> gLive;
std::vector<std::vector<uint8_t>> gSent;
// One call of the spawnTemplate hook. The path is copied into a string, so the record does not
// depend on the caller's pointer.
struct TemplateSpawn {
  std::string path;
  std::string zone;
  int32_t node;
};
std::vector<TemplateSpawn> gTemplates;
// What the spawnTemplate hook returns; false plays a template that could not be spawned. The call
// is recorded either way.
bool gTemplateWorks = true;
// Each entry is the table's name and the owner, as in "guards/65535".
std::vector<std::string> gTableRuns;

// The localIndex hook returns this value, so a message sent from kLocal comes from the host
// itself. kPeer stands for any other machine.
constexpr int kLocal = 0;
constexpr int kPeer = 3;

// Describes one graph node for Build. The names in paths are template paths and those in tables
// are spawn tables.
struct NodeSpec {
  const char* name;
  const char* zone;
  int32_t budget;  // -1: the default
  float delay;     // -1: 15 s
  std::vector<const char*> paths;
  std::vector<const char*> tables;
};

class MatchControllerTest : public testutil::MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFsTest::SetUp();
    core::ResetObjectListsForTests();
    // The directories have to exist before the data sources are created on them.
    fs.MakeDirectory("/d");
    fs.MakeDirectory("/d/misc");
    core::SetDataDirectory("/d");
    core::CreateDataSources();
    world::InitZoneGraphs();
    world::ResetNavigationServices();
    game::InstallNavigationServices();
    // A copy of the installed services with one hook replaced, so the rest of the navigation keeps
    // its real functions.
    world::NavigationServices nav = world::GetNavigationServices();
    nav.runSpawnTable = [](core::PersistentObject* table, core::ObjectList*, int32_t owner) {
      const char* name = static_cast<game::SpawnTable*>(table)->Name();
      gTableRuns.push_back(std::string(name ? name : "") + "/" + std::to_string(owner));
    };
    world::SetNavigationServices(nav);
    game::MatchServices s;
    s.zoneLive = [](const PackedName& zone) { return gLive.count(zone.ToString()) != 0; };
    s.send = [](std::span<const uint8_t> m) {
      // The span is only a view of the caller's bytes, so the message is copied.
      gSent.emplace_back(m.begin(), m.end());
      return 1;
    };
    s.spawnTemplate = [](game::MatchController&, const char* path, const PackedName& zone, int32_t node) {
      gTemplates.push_back({path, zone.ToString(), node});
      return gTemplateWorks;
    };
    s.localIndex = [] { return kLocal; };
    game::SetMatchServices(s);
    // Both values are global and outlast a test, so they are set here and no test inherits them
    // from the one before.
    game::SetDefaultNodeBudget(4);
    game::SetLastSpawnDelay(game::kDefaultSpawnDelay);
    gLive.clear();
    gSent.clear();
    gTemplates.clear();
    gTemplateWorks = true;
    gTableRuns.clear();
  }
  void TearDown() override {
    // The controller goes first because it was started with plain pointers to the home node and
    // the graph; the graph goes before the home node it is bound to. Deleting a null pointer does
    // nothing, which covers a test whose controller is already gone.
    delete controller_;
    controller_ = nullptr;
    graph_.reset();
    home_.reset();
    game::ResetMatchServices();
    world::ResetNavigationServices();
    world::FreeZoneGraphTable();
    core::DeleteDataSources();
    core::SetDataDirectory("");
    MemoryFsTest::TearDown();
  }

  // The territory "terr": the nodes and links (pairs of node indices).
  void Build(const std::vector<NodeSpec>& nodes, const std::vector<std::pair<int, int>>& links) {
    // Replaces the home node and the graph of an earlier call. A test that builds twice must
    // delete the controller first, or it would keep pointers to freed objects and be lost when
    // controller_ is overwritten.
    home_ = std::make_unique<world::SpawnZoneNode>();
    home_->SetReference(world::MakeNamedRef("terr"));
    graph_ = std::make_unique<world::ZoneGraph>();
    std::vector<std::vector<int32_t>> nodeLinks(nodes.size());
    // Each link is entered at both of its ends. The links {0,1} and {1,2} give node 0 the list
    // [0], node 1 [0, 1] and node 2 [1].
    for (size_t l = 0; l < links.size(); ++l) {
      nodeLinks[static_cast<size_t>(links[l].first)].push_back(static_cast<int32_t>(l));
      nodeLinks[static_cast<size_t>(links[l].second)].push_back(static_cast<int32_t>(l));
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
      auto n = std::make_unique<world::NamedZoneNode>();
      n->SetReference(new world::PathNamedRef(nodes[i].name));
      n->SetNameText(nodes[i].zone);
      n->SetValues(nodes[i].budget, nodes[i].delay);
      for (const char* p : nodes[i].paths) n->PathNames().push_back(PackedName::FromText(p));
      for (const char* t : nodes[i].tables) n->SpawnTableNames().push_back(PackedName::FromText(t));
      n->SetLinkIndices(nodeLinks[i]);
      graph_->AddNode(std::move(n));
    }
    // The links are added in the order of the input, since the index lists made above refer to
    // them by position.
    for (const auto& [a, b] : links) {
      auto link = std::make_unique<world::ZoneLink>();
      link->SetEndIndices(a, b);
      graph_->AddLink(std::move(link));
    }
    graph_->SetOwnRef(new world::PathNamedRef("terr"));
    // ASSERT leaves only Build, so after a failure controller_ is not set.
    ASSERT_EQ(graph_->Bind(home_.get()), 1);
    controller_ = new game::MatchController();
    controller_->SetName("terr");
    controller_->Begin(home_.get(), graph_.get(), nullptr);
  }

  // A kind-41 message: records of (slot, node, set), the first p primary.
  static std::vector<uint8_t> Contents(int p, const std::vector<std::tuple<int, int, bool>>& records,
                                       int countField = -1) {
    // The message is 12 bytes followed by 24 for each record. The header holds the record count at
    // 4, the primary count at 6 and a mask at 8.
    const int n = static_cast<int>(records.size());
    std::vector<uint8_t> m(static_cast<size_t>(12 + 24 * n), 0);
    net::WriteNetMessageHeader(m.data(), {0x0101, static_cast<int>(m.size()), net::kMsgSlotGroupContents, false});
    // A countField of 0 or more replaces the true count, so a test can send a message whose count
    // does not fit its size.
    net::PutU16(m.data() + 4, static_cast<uint16_t>(countField >= 0 ? countField : n));
    net::PutU16(m.data() + 6, static_cast<uint16_t>(p));
    uint32_t mask = 0;
    for (int r = 0; r < n; ++r) {
      const auto& [slot, node, set] = records[static_cast<size_t>(r)];
      uint8_t* o = m.data() + 12 + 24 * r;
      o[0] = static_cast<uint8_t>(slot);
      // The x value tells the records apart: record 0 stands at (1, 2, 3) with location index 40,
      // record 1 at (2, 2, 3) with 41.
      net::PutF32(o + 4, 1.0f + static_cast<float>(r));
      net::PutF32(o + 8, 2.0f);
      net::PutF32(o + 12, 3.0f);
      net::PutI32(o + 16, 40 + r);
      net::PutI32(o + 20, node);
      // Bit r belongs to record r, whatever its slot. The mask has 32 bits, so a message can
      // describe 32 records at most.
      if (set) mask |= 1u << r;
    }
    net::PutU32(m.data() + 8, mask);
    return m;
  }
  static std::vector<uint8_t> Message(int kind, int length) {
    // The body is zeroed and the header's length equals the real size; callers fill in the fields
    // from offset 4 on.
    std::vector<uint8_t> m(static_cast<size_t>(length), 0);
    net::WriteNetMessageHeader(m.data(), {0x0101, length, kind, false});
    return m;
  }
  void Send(const std::vector<uint8_t>& m, int from = kLocal) {
    controller_->HandleNetMessage(m.data(), static_cast<int>(m.size()), from);
  }
  void Moved(int32_t from, int32_t to) {
    // Carries the node left at offset 4 and the node entered at 8. An index of -1 stands for no
    // node, so Moved(-1, 0) adds a unit and Moved(1, -1) takes one away.
    auto m = Message(net::kMsgMovePlayerBetweenNodes, 12);
    net::PutI32(m.data() + 4, from);
    net::PutI32(m.data() + 8, to);
    Send(m);
  }

  gametest::FakeActorWorld world_;
  std::unique_ptr<world::SpawnZoneNode> home_;
  std::unique_ptr<world::ZoneGraph> graph_;
  // A plain pointer, because a release message makes the controller delete itself. A test that
  // sends one must then set this to null.
  game::MatchController* controller_ = nullptr;
};

TEST_F(MatchControllerTest, TheDefencePassWeighsTheBudgetAgainstNearbyUnits) {
  struct Case {
    const char* name;
    int own;
    int neighbour;
    bool neighbourLive;
    size_t queued;
  };
  const Case cases[] = {
      {"three own units use the budget of 3", 3, 0, true, 0},
      {"two own and one in a live neighbour", 2, 1, true, 0},
      {"two own and none near", 2, 0, true, 1},
      {"a unit in an unloaded neighbour does not count", 2, 1, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delete controller_;
    controller_ = nullptr;
    // The assignment drops the zones of the case before, so a neighbour that was live there does
    // not stay live.
    gLive = {"zonea"};
    if (c.neighbourLive) gLive.insert("zoneb");
    // Only n0 has a template path, so a queued spawn can only be for it. The case with 2 own units
    // and 1 in a live neighbour uses 3 of 3; with the neighbour unloaded 2 of 3 are used and one
    // spawn is queued.
    Build({{"n0", "zonea", 3, 2.0f, {"route1"}, {}}, {"n1", "zoneb", 3, 2.0f, {}, {}}}, {{0, 1}});
    controller_->Node(0).unitCount = static_cast<uint8_t>(c.own);
    controller_->Node(1).unitCount = static_cast<uint8_t>(c.neighbour);
    Send(Contents(1, {{0, 0, true}}));
    // Without this check the cases that expect an empty queue would also pass if the message had
    // been refused.
    ASSERT_EQ(controller_->primaryPresent[0], 1);
    // Called directly, so the timing in Update plays no part.
    controller_->DefencePass();
    EXPECT_EQ(controller_->Pending().size(), c.queued);
  }
}

TEST_F(MatchControllerTest, TheBudgetCarriesFromSlotToSlotAndAWaitingSlotStillAdds) {
  gLive = {"zonea", "zoneb"};
  // There is no link between the two nodes, so neither can find the other by search; what slot 1
  // gets can only come from the budget carried over.
  Build({{"n0", "zonea", 3, 2.0f, {}, {}}, {"n1", "zoneb", 0, 2.0f, {"route1"}, {}}}, {});
  // Slot 0 waits (paused), slot 1 stands in a node of budget 0.
  controller_->slotTimer[0] = {5.0f, 0};
  Send(Contents(2, {{0, 0, true}, {1, 1, true}}));
  controller_->DefencePass();
  ASSERT_EQ(controller_->Pending().size(), 1u) << "the 3 of the waiting slot pay for slot 1";
  // Slot 0's node gives 3 and slot 1's gives 0, so 3 are left when slot 1 is looked at. Node 1 is
  // also the only one with a path.
  EXPECT_EQ(controller_->Pending()[0].node, 1);
  // Without the first slot nothing is left for the second.
  delete controller_;
  controller_ = nullptr;
  Build({{"n0", "zonea", 3, 2.0f, {}, {}}, {"n1", "zoneb", 0, 2.0f, {"route1"}, {}}}, {});
  // The same node and slot, but with only its own budget of 0.
  Send(Contents(1, {{1, 1, true}}));
  controller_->DefencePass();
  EXPECT_TRUE(controller_->Pending().empty());
}

TEST_F(MatchControllerTest, PathAndTableNamesGiveTheTemplateSpawnOnly) {
  gLive = {"zonea"};
  Build({{"n0", "zonea", 3, 2.0f, {"route1"}, {"guards"}}}, {});
  Send(Contents(1, {{0, 0, true}}));
  controller_->DefencePass();
  ASSERT_EQ(controller_->Pending().size(), 1u);
  // SetUp stored the default delay, so the 2 must come from the node whose spawn was queued.
  EXPECT_EQ(game::LastSpawnDelay(), 2.0f);
  // The step equals the whole delay: a spawn is due when its time is used up, not one step later.
  controller_->ProcessPending(2.0f);
  ASSERT_EQ(gTemplates.size(), 1u);
  EXPECT_EQ(gTemplates[0].path, "route1");
  EXPECT_EQ(gTemplates[0].zone, "zonea");
  EXPECT_EQ(gTemplates[0].node, 0);
  // The node names a table too, but having a path it uses the path alone.
  EXPECT_TRUE(gTableRuns.empty());
  EXPECT_TRUE(controller_->Node(0).flags & game::kNodeBusy) << "busy while its unit lives";
  // Kind 43 frees the node.
  auto freed = Message(net::kMsgClearItemFlag, 6);
  net::PutU16(freed.data() + 4, 0);
  Send(freed);
  EXPECT_FALSE(controller_->Node(0).flags & game::kNodeBusy);
}

TEST_F(MatchControllerTest, AFailedTemplateOrATableRunFreesTheNode) {
  gLive = {"zonea", "zoneb"};
  Build({{"n0", "zonea", 3, -1.0f, {"route1"}, {}}, {"n1", "zoneb", 3, -1.0f, {}, {"guards"}}}, {});
  gTemplateWorks = false;
  // The delay passed here counts, not the node's own, so both spawns are due after 1 s.
  controller_->QueueSpawn(0, 1.0f, 0);
  controller_->QueueSpawn(1, 1.0f, 1);
  // The first call for node 1 made it busy, so this one is dropped without an error.
  controller_->QueueSpawn(1, 1.0f, 1);
  EXPECT_EQ(controller_->Pending().size(), 2u) << "a busy node is queued once";
  // The graph has only nodes 0 and 1. The request is logged and nothing is queued, as the count
  // after the next call shows.
  controller_->QueueSpawn(7, 1.0f, 2);
  EXPECT_TRUE(Logged("spawn for node 7"));
  // Two halves add up to exactly 1 in floating point, so the second call reaches the delay without
  // a rounding gap.
  controller_->ProcessPending(0.5f);
  EXPECT_EQ(controller_->Pending().size(), 2u);
  controller_->ProcessPending(0.5f);
  EXPECT_TRUE(controller_->Pending().empty());
  // A failed template is tried once and not put back in the queue.
  EXPECT_EQ(gTemplates.size(), 1u);
  EXPECT_FALSE(controller_->Node(0).flags & game::kNodeBusy);
  EXPECT_FALSE(controller_->Node(1).flags & game::kNodeBusy);
  EXPECT_TRUE(gTableRuns.empty()) << "the home node has no tables loaded";
}

TEST_F(MatchControllerTest, TheSlotPausesForTheDelayAndSevenSeconds) {
  gLive = {"zonea"};
  Build({{"n0", "zonea", 3, 2.0f, {"route1"}, {}}}, {});
  gTemplateWorks = false;  // the node is free again at once
  Send(Contents(1, {{0, 0, true}}));
  int queued = 0;
  float firstAt = -1.0f, secondAt = -1.0f;
  for (int frame = 1; frame <= 150; ++frame) {  // 15 s in frames of 100 ms
    // A longer queue after the update means that a spawn was queued in this frame. A spawn waits 2
    // s, so it cannot come and go within one update and be missed.
    const size_t before = controller_->Pending().size();
    controller_->Update(100, 0.1f);
    if (controller_->Pending().size() > before) {
      ++queued;
      (queued == 1 ? firstAt : secondAt) = static_cast<float>(frame) * 0.1f;
    }
  }
  ASSERT_GE(queued, 2);
  // The first spawn is queued one second in, not in the first frame.
  EXPECT_NEAR(firstAt, 1.0f, 0.01f);
  // With the first at 1 s, the second can come from 10 s on. The lower bound leaves a little for
  // rounding in the summed frame times, the upper one a second for the next pass. A third would
  // fall near 19 s, after the loop's end, so secondAt is not overwritten.
  EXPECT_GE(secondAt - firstAt, 8.95f) << "2 s delay + 7 s pause";
  EXPECT_LE(secondAt - firstAt, 10.0f);
}

TEST_F(MatchControllerTest, TheSearchPassesThroughNodesOfUnloadedZones) {
  gLive = {"zonea", "zonec"};
  Build({{"n0", "zonea", 2, 2.0f, {}, {}}, {"n1", "zoneb", 2, 2.0f, {}, {}}, {"n2", "zonec", 2, 2.0f, {"route2"}, {}}},
        {{0, 1}, {1, 2}});
  Send(Contents(1, {{0, 0, true}}));
  controller_->DefencePass();
  ASSERT_EQ(controller_->Pending().size(), 1u);
  // Node 0 has no path of its own and node 1's zone is not live. The search must still follow node
  // 1's links to reach node 2.
  EXPECT_EQ(controller_->Pending()[0].node, 2) << "the template found behind the unloaded node";
  // Two units there use the budget.
  delete controller_;
  controller_ = nullptr;
  Build({{"n0", "zonea", 2, 2.0f, {}, {}}, {"n1", "zoneb", 2, 2.0f, {}, {}}, {"n2", "zonec", 2, 2.0f, {"route2"}, {}}},
        {{0, 1}, {1, 2}});
  // Two units against a budget of 2 leave nothing, although they stand behind the unloaded node.
  controller_->Node(2).unitCount = 2;
  Send(Contents(1, {{0, 0, true}}));
  controller_->DefencePass();
  EXPECT_TRUE(controller_->Pending().empty());
  // Two units are in reach, but the second argument caps the count at 1.
  EXPECT_EQ(controller_->CountNearbyUnits(0, 1), 1) << "at most the budget";
}

TEST_F(MatchControllerTest, StampsThatWrapDoNotHideNodes) {
  gLive = {"zonea", "zoneb"};
  Build({{"n0", "zonea", 2, 2.0f, {}, {}}, {"n1", "zoneb", 2, 2.0f, {}, {}}}, {{0, 1}});
  controller_->Node(1).unitCount = 1;
  // A search must not take a node for visited because of a mark from a search long before; that
  // would drop the count to 0. 600 rounds go more than twice through the 256 values of a byte. The
  // limit of 5 lies above the one unit present, so it hides nothing.
  for (int i = 0; i < 600; ++i) ASSERT_EQ(controller_->CountNearbyUnits(0, 5), 1) << i;
}

TEST_F(MatchControllerTest, ContentsMessagesSetAndClearSlotsAndBadOnesAreRefused) {
  gLive = {"zonea"};
  Build({{"n0", "zonea", 3, 2.0f, {}, {}}, {"n1", "zonea", 3, 2.0f, {}, {}}}, {});
  // With a primary count of 1 the first record is a primary, for slot 3, and the second a
  // secondary, for slot 5.
  Send(Contents(1, {{3, 1, true}, {5, 0, true}}));
  EXPECT_EQ(controller_->primaryPresent[3], 1);
  EXPECT_EQ(controller_->secondaryPresent[5], 1);
  EXPECT_EQ(controller_->primaryPosition[3].x, 1.0f);
  ASSERT_NE(controller_->primaryLocation[3], nullptr);
  // The location keeps the index sent for record 0, and its parent leads back to the graph node
  // named in the record.
  EXPECT_EQ(controller_->primaryLocation[3]->Index(), 40);
  EXPECT_EQ(graph_->IndexOfNodeByRef(controller_->primaryLocation[3]->Parent()), 1);
  // A clear mask bit clears the slot.
  Send(Contents(1, {{3, 1, false}}));
  EXPECT_EQ(controller_->primaryPresent[3], 0);
  // A message touches only the slots it names, so slot 5 keeps its state.
  EXPECT_EQ(controller_->secondaryPresent[5], 1);

  struct Case {
    const char* name;
    std::vector<uint8_t> message;
  };
  std::vector<Case> cases;
  cases.push_back({"a primary count of 0 drops the secondaries too", Contents(0, {{6, 0, true}, {7, 0, true}})});
  cases.push_back({"a slot index past 15", Contents(1, {{16, 0, true}})});
  // The count says 2 while the bytes hold one record; reading by the count would run past the end.
  cases.push_back({"more records than the message holds", Contents(1, {{6, 0, true}}, 2)});
  // The reverse of the case before: three primaries are claimed with a count of one.
  cases.push_back({"fewer records than primaries", Contents(3, {{6, 0, true}}, 1)});
  {
    auto m = Contents(1, {{6, 0, true}});
    // Offset 12 starts the first record and 8 is its y value, so one bad coordinate is enough for
    // a refusal.
    net::PutF32(m.data() + 12 + 8, NAN);
    cases.push_back({"a position that is not finite", m});
  }
  {
    auto m = Contents(1, {{6, 0, true}});
    // Leaves 8 of the record's 24 bytes, while the header still gives the full length of 36.
    m.resize(20);
    cases.push_back({"a cut record", m});
  }
  // All cases run on the same controller and nothing clears slots 6 and 7 in between, so a message
  // wrongly accepted also shows in the cases after it. The first failure is the one to look at.
  for (const Case& c : cases) {
    Send(c.message);
    EXPECT_EQ(controller_->primaryPresent[6], 0) << c.name;
    EXPECT_EQ(controller_->secondaryPresent[7], 0) << c.name;
  }
  // A node index outside the graph leaves the slot alone.
  Send(Contents(1, {{6, 9, true}}));
  EXPECT_EQ(controller_->primaryPresent[6], 0);
}

TEST_F(MatchControllerTest, UnitMovesCountPerNodeWithinAByte) {
  gLive = {"zonea"};
  Build({{"n0", "zonea", 3, 2.0f, {}, {}}, {"n1", "zonea", 3, 2.0f, {}, {}}}, {});
  Moved(-1, 0);
  Moved(-1, 0);
  // Two units entered node 0 and one goes on to node 1, which leaves one in each.
  Moved(0, 1);
  EXPECT_EQ(controller_->Node(0).unitCount, 1);
  EXPECT_EQ(controller_->Node(1).unitCount, 1);
  // The same node twice, a target outside the graph, and a source below -1, which is not the value
  // for no node. Each is refused as a whole: Moved(0, 5) does not take the unit out of node 0
  // either.
  Moved(1, 1);
  Moved(0, 5);
  Moved(-2, 0);
  EXPECT_EQ(controller_->Node(0).unitCount, 1) << "equal or bad indices change nothing";
  EXPECT_EQ(controller_->Node(1).unitCount, 1);
  Moved(1, -1);
  // The node is already empty after the call before, so the count must stay at 0 and not turn into
  // 255.
  Moved(1, -1);
  EXPECT_EQ(controller_->Node(1).unitCount, 0) << "no wrap below 0";
  // Starting from 0, 300 arrivals would wrap to 44 in a byte; the count stops at 255.
  for (int i = 0; i < 300; ++i) Moved(-1, 1);
  EXPECT_EQ(controller_->Node(1).unitCount, 255) << "no wrap past 255";
}

TEST_F(MatchControllerTest, HostOnlyKindsFromAPeerAreIgnored) {
  gLive = {"zonea"};
  Build({{"n0", "zonea", 3, 2.0f, {}, {}}}, {});
  auto release = Message(net::kMsgUnload, 16);
  // The checks that follow use the controller, so they rely on this message being ignored.
  Send(release, kPeer);  // forged: the controller lives on
  auto moved = Message(net::kMsgMovePlayerBetweenNodes, 12);
  net::PutI32(moved.data() + 4, -1);
  net::PutI32(moved.data() + 8, 0);
  Send(moved, kPeer);
  // The same move from the host would have made it 1.
  EXPECT_EQ(controller_->Node(0).unitCount, 0);
  Send(Contents(1, {{0, 0, true}}), kPeer);
  EXPECT_EQ(controller_->primaryPresent[0], 0);
  EXPECT_TRUE(Logged("not from the host"));
  auto byIndex = Message(net::kMsgRunSpawnTableByIndex, 6);
  byIndex[4] = 0;
  Send(byIndex, kPeer);
  // A console run has a log text of its own, so it is checked apart from the other kinds.
  EXPECT_TRUE(Logged("console run from a peer"));
  // The host's own release deletes the controller.
  Send(release, kLocal);
  // The pointer is dangling after the release; set to null, it keeps TearDown from deleting the
  // controller a second time.
  controller_ = nullptr;
  EXPECT_TRUE(Logged("released"));
}

TEST_F(MatchControllerTest, SubscribersTakeTheBroadcastOnlyWhileSlotsAreSet) {
  gLive = {"zonea"};
  Build({{"n0", "zonea", 3, 2.0f, {}, {}}}, {});
  auto sub = Message(net::kMsgSlotGroupRegisters, 12);
  // The address is a 16-bit value at offset 4, the group id a 32-bit one at offset 8.
  net::PutU16(sub.data() + 4, 0x0203);
  net::PutI32(sub.data() + 8, 0x12345);
  Send(sub);
  // Only the id changes. The entry is found by its address, so there is still one subscriber, and
  // an address of -1 marks the next place as free.
  net::PutI32(sub.data() + 8, 0x7);
  Send(sub);  // the same address takes the new id
  EXPECT_EQ(controller_->Subscriber(0).address, 0x0203);
  EXPECT_EQ(controller_->Subscriber(0).groupId, 7);
  EXPECT_EQ(controller_->Subscriber(1).address, -1);
  controller_->BroadcastContents();
  EXPECT_TRUE(gSent.empty()) << "no slot set, no broadcast";

  // Every slot set: 32 records go out as 20 and 12.
  std::vector<std::tuple<int, int, bool>> records;
  for (int i = 0; i < 16; ++i) records.emplace_back(i, 0, true);
  Send(Contents(16, records));
  // The leading record is a primary for slot 0: with a primary count of 0 the secondaries would be
  // dropped. The 16 records after it then set all the secondary slots.
  std::vector<std::tuple<int, int, bool>> secondaries = {{0, 0, true}};
  for (int i = 0; i < 16; ++i) secondaries.emplace_back(i, 0, true);
  Send(Contents(1, secondaries));
  controller_->BroadcastContents();
  // 16 primaries and 16 secondaries make 32 records, more than the 20 that the first message
  // carries.
  ASSERT_EQ(gSent.size(), 2u);
  const auto& first = gSent[0];
  EXPECT_EQ(net::GetU16(first.data()), 0x0203);
  EXPECT_EQ(net::ReadNetMessageHeader(first.data()).length, 12 + 24 * 20);
  EXPECT_EQ(net::ReadNetMessageHeader(first.data()).kind, net::kMsgSlotGroupContents);
  // A broadcast is laid out differently from the message that Contents builds: the subscriber's
  // group id is at 4, the record count at 8 and the primary count at 10. The records start at 12
  // in both.
  EXPECT_EQ(net::GetU16(first.data() + 4), 7);
  EXPECT_EQ(net::GetU16(first.data() + 8), 20);
  // Primaries go first, so the first message holds all 16 and 4 secondaries. The second has the
  // other 12 secondaries and a primary count of 0.
  EXPECT_EQ(net::GetU16(first.data() + 10), 16);
  EXPECT_EQ(first[12], 0);
  EXPECT_EQ(net::GetF32(first.data() + 12 + 4), 1.0f);
  EXPECT_EQ(net::GetI32(first.data() + 12 + 16), 40);
  EXPECT_EQ(net::GetI32(first.data() + 12 + 20), 0);
  const auto& second = gSent[1];
  EXPECT_EQ(net::GetU16(second.data() + 8), 12);
  EXPECT_EQ(net::GetU16(second.data() + 10), 0);
}

TEST_F(MatchControllerTest, ConsoleRunsByNameAndIndex) {
  gLive = {"zonea"};
  fs.MakeDirectory("/d/misc/WORLD");
  fs.MakeDirectory("/d/misc/WORLD/TERR");
  {
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite("/d/misc/WORLD/TERR/SPAWNTAB.zx"));
    // The file is the number of tables followed by the table objects. It has to be written before
    // Build, because starting the controller loads the tables and runs the initial population.
    s.WriteInt(2);
    for (const char* n : {"guards", "^boss"}) {
      game::SpawnTable t;
      t.SetName(n);
      s.WriteObject(&t);
    }
    ASSERT_TRUE(s.CloseWrite());
  }
  Build({{"n0", "zonea", 3, 2.0f, {}, {}}}, {});
  EXPECT_EQ(gTableRuns, std::vector<std::string>{"guards/65535"}) << "the initial population skips '^'";
  // Drops the run of the initial population, so the last check sees only the console runs.
  gTableRuns.clear();
  auto byName = Message(net::kMsgRunSpawnTableByName, 12);
  net::PutName(byName.data() + 4, PackedName::FromText("^boss"));
  // The '^' keeps a table out of the initial population only; asked for by name it runs.
  Send(byName);
  auto byIndex = Message(net::kMsgRunSpawnTableByIndex, 6);
  // The index is a single signed byte at offset 4, counted from 0 in file order, so 0 is "guards".
  byIndex[4] = 0;
  Send(byIndex);
  byIndex[4] = 0xFF;  // -1: none
  Send(byIndex);
  // Two tables are loaded, so 2 is the first index past the end. It is logged and runs nothing.
  byIndex[4] = 2;
  Send(byIndex);
  EXPECT_TRUE(Logged("no such spawn table"));
  EXPECT_EQ(gTableRuns, (std::vector<std::string>{"^boss/65535", "guards/65535"}));
}

TEST_F(MatchControllerTest, ActorsGoBackToTheirMatchOrToTheDeletionList) {
  gLive = {"zonea"};
  Build({{"n0", "zonea", 3, 2.0f, {}, {}}}, {});
  world::InitWorld();
  // Makes the controller findable as a world object under the address that the first actor carries
  // as its owner.
  world::RegisterWorldObject(0x0105, controller_);
  auto* mine = new game::Actor();
  mine->ownerAddress = 0x0105;
  game::AttachToOwnerMatch(mine);
  EXPECT_EQ(mine->List(), controller_->Units());
  // The two failing cases differ: this actor has no owner address at all, while the next has one
  // under which nothing is registered. Both end on the deletion list.
  auto* stray = new game::Actor();
  stray->ownerAddress = -1;
  game::AttachToOwnerMatch(stray);
  EXPECT_EQ(stray->List(), core::DefaultObjectList(core::kListPendingDelete));
  EXPECT_TRUE(Logged("without a match"));
  auto* lost = new game::Actor();
  lost->ownerAddress = 0x0777;
  game::AttachToOwnerMatch(lost);
  EXPECT_EQ(lost->List(), core::DefaultObjectList(core::kListPendingDelete));
  // Registering a world object is not enough for this lookup; Begin was not given the address.
  EXPECT_EQ(game::FindMatchControllerByAddress(0x0105), nullptr) << "not started under that address";
  // Removed while the controller still exists, so the world's table does not keep a pointer to it
  // when TearDown deletes it.
  world::UnregisterWorldObject(0x0105);
  world::ShutdownWorld();
}

}  // namespace

namespace {

TEST(NodeBudgetSettingTest, ACountFromTheSettingsOrTheDefault) {
  const std::filesystem::path dir = MakeTestDir();
  std::filesystem::create_directories(dir / "machine");
  platform::FileSettingsStore store((dir / "user").string(), (dir / "machine").string());
  platform::SetSettingsStore(&store);
  platform::SetConsoleQuiet(true);
  struct Case {
    const char* text;  // null: no setting
    int32_t budget;
  };
  // The case without a setting has to stay first: nothing removes the stored text between rounds,
  // each later case just overwrites it. Zero is a valid budget, while 300, -1 and a number with
  // trailing text fall back to the default.
  const Case cases[] = {{nullptr, game::kDefaultNodeBudget}, {"7", 7}, {"0", 0},
                        {"300", game::kDefaultNodeBudget}, {"-1", game::kDefaultNodeBudget},
                        {"3x", game::kDefaultNodeBudget}};
  for (const Case& c : cases) {
    // Restores the default before each load, so a value accepted in the round before, such as 7,
    // cannot pass for this round's result.
    game::SetDefaultNodeBudget(game::kDefaultNodeBudget);
    if (c.text) {
      ASSERT_EQ(core::WriteRegistryString(game::kNodeBudgetSetting, c.text), 1);
    }
    game::LoadNodeBudgetSetting();
    EXPECT_EQ(game::DefaultNodeBudget(), c.budget) << (c.text ? c.text : "(none)");
  }
  game::SetDefaultNodeBudget(game::kDefaultNodeBudget);
  // The store is a local object, so the global pointer to it has to be cleared before the test
  // returns.
  platform::SetSettingsStore(nullptr);
  platform::SetConsoleQuiet(false);
  core::ResetLogForTests();
}

}  // namespace
