// A match controller started on a territory read from graph files: the home
// node and its graph, the initial population or the saved units, unit files
// read and written (two units round trip, an empty file, unknown classes end
// the load, a failed write keeps the old file), and units handed to their
// zone once it is live.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/data_sources.h"
#include "core/memory_fs_fixture.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "fake_actor_world.h"
#include "game/actor.h"
#include "game/actor_replication.h"
#include "game/class_ids.h"
#include "game/command_interpreter.h"
#include "game/leaf_creatures.h"
#include "game/match_controller.h"
#include "game/spawn_table.h"
#include "game/task_makers.h"
#include "net/message_bytes.h"
#include "net/net_message.h"
#include "net/session.h"
#include "render/anim_player.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "world/named_ref.h"
#include "world/navigation_services.h"
#include "world/world_object_dispatch.h"
#include "world/world_update.h"
#include "world/zone.h"
#include "world/zone_net.h"
#include "world/zone_graph.h"

namespace {

using core::PackedName;
using core::Vec3;

// The stub services installed in SetUp capture nothing, so they report through these globals. Each
// table run adds an entry of the form name/owner, such as "guards/261" for a controller at 0x0105.
std::vector<std::string> gTableRuns;
// The directory the saved-player stub hands out. It is read at call time, so a test sets it before
// Start; while it is null, Start runs the spawn tables instead of reading units.
const char* gSaved = nullptr;
std::vector<std::string> gSavedNames;

// The smallest look a unit can wear: one sequence of one frame, with no image and with -1 as the
// frame's sound.
class FakeLookSet : public render::SpriteSet {
 public:
  int32_t GetSequenceCount() override { return 1; }
  int32_t GetFrameCount(int32_t) override { return 1; }
  render::Texture* GetFrameImage(int32_t, int32_t, int32_t) override { return nullptr; }
  int32_t GetFrameSound(int32_t, int32_t) override { return -1; }
};

// WriteObject's outcome is not looked at here; a failed write has to show in the result of
// CloseWrite, which is why that result is returned.
bool WriteObjectFile(const char* path, core::PersistentObject* object) {
  core::Stream s;
  if (!s.OpenWrite(path)) return false;
  s.WriteObject(object);
  return s.CloseWrite();
}

class MatchUnitsTest : public testutil::MemoryFsTest {
 protected:
  // The graph files are written before the data sources are created and InitZoneGraphs runs. The
  // navigation and zone services are then fetched, changed in single hooks and set again, so the
  // hooks that are not replaced stay as installed.
  void SetUp() override {
    MemoryFsTest::SetUp();
    core::ResetObjectListsForTests();
    // Parents stand before their children in this list, so each directory is made inside one that
    // already exists.
    for (const char* d : {"/d", "/d/misc", "/d/misc/WORLD", "/d/misc/WORLD/TERR", "/save", "/other"}) {
      fs.MakeDirectory(d);
    }
    WriteGraphs();
    core::SetDataDirectory("/d");
    core::CreateDataSources();
    ASSERT_EQ(world::InitZoneGraphs(), 1);
    world::InitWorld();
    world::ResetNavigationServices();
    game::InstallNavigationServices();
    world::NavigationServices nav = world::GetNavigationServices();
    // Stands in for a real table run: it records which table was run for which owner and places no
    // units, so the units a test counts come from unit files alone.
    nav.runSpawnTable = [](core::PersistentObject* table, core::ObjectList*, int32_t owner) {
      const char* name = static_cast<game::SpawnTable*>(table)->Name();
      gTableRuns.push_back(std::string(name ? name : "") + "/" + std::to_string(owner));
    };
    world::SetNavigationServices(nav);
    world::ZoneServices zs = world::GetZoneServices();
    zs.findSavedPlayerDirectory = [](const PackedName&) { return gSaved; };
    zs.addSavedPlayer = [](const PackedName& name) { gSavedNames.push_back(name.ToString()); };
    world::SetZoneServices(zs);
    render::InstallAnimPlayerServices();
    // The sprite set and the prototype share the name "grunt", which is the look the unit records
    // ask for. A record with another look, such as "nolook", finds neither.
    set_.SetName("grunt");
    set_.AttachToList(core::DefaultObjectList(core::kListSpriteSets));
    prototype_ = new render::SpriteObject(false);
    prototype_->SetName("grunt");
    prototype_->AttachToList(core::DefaultObjectList(core::kListSpritePrototypes));
    gTableRuns.clear();
    gSaved = nullptr;
    gSavedNames.clear();
  }
  // Controllers go first, while the world and the object lists still exist. The sprite set is a
  // member of the fixture and outlives this call, so it leaves its list before the lists are
  // reset.
  void TearDown() override {
    for (game::MatchController* c : started_) delete c;
    set_.AttachToList(nullptr);
    world::ShutdownWorld();
    world::ResetZoneServices();
    world::ResetNavigationServices();
    core::ResetObjectListsForTests();
    world::FreeZoneGraphTable();
    core::DeleteDataSources();
    core::SetDataDirectory("");
    MemoryFsTest::TearDown();
  }

  // WORLD: the spawn node "terr" (tables "guards" and "^boss"); its graph
  // of one node "n0" standing for zone "zonea"; n0's graph of one place,
  // index 2, that unit routes name.
  void WriteGraphs() {
    world::ZoneGraph root;
    auto home = std::make_unique<world::SpawnZoneNode>();
    home->SetReference(new world::PathNamedRef("terr"));
    root.AddNode(std::move(home));
    // "plain" is in the root graph but is no spawn node. It lets a test tell a name that is found
    // with the wrong node type from a name that is not found at all.
    auto plain = std::make_unique<world::NamedZoneNode>();
    plain->SetReference(new world::PathNamedRef("plain"));
    root.AddNode(std::move(plain));
    root.SetOwnRef(new world::NamedRefC());
    ASSERT_TRUE(WriteObjectFile("/d/misc/WORLD.zx", &root));
    world::ZoneGraph terr;
    auto n0 = std::make_unique<world::NamedZoneNode>();
    n0->SetReference(new world::PathNamedRef("n0"));
    // The node has two names: graphs and routes reach it by its reference "n0", while "zonea" is
    // the zone it stands for and the zone name written into unit records.
    n0->SetNameText("zonea");
    terr.AddNode(std::move(n0));
    terr.SetOwnRef(new world::PathNamedRef("terr"));
    ASSERT_TRUE(WriteObjectFile("/d/misc/WORLD/TERR.zx", &terr));
    world::ZoneGraph places;
    auto place = std::make_unique<world::ZoneNode>();
    place->SetReference(new world::ObjectHandle(2));
    places.AddNode(std::move(place));
    places.SetOwnRef(new world::PathNamedRef("n0"));
    // The path follows the chain of references in upper case: the graph of "n0" inside "terr" lies
    // at WORLD/TERR/N0.zx.
    ASSERT_TRUE(WriteObjectFile("/d/misc/WORLD/TERR/N0.zx", &places));
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite("/d/misc/WORLD/TERR/SPAWNTAB.zx"));
    // The count comes before the tables and must match the number of names in the loop below.
    s.WriteInt(2);
    for (const char* n : {"guards", "^boss"}) {
      game::SpawnTable t;
      t.SetName(n);
      s.WriteObject(&t);
    }
    ASSERT_TRUE(s.CloseWrite());
  }
  // The route of the place above: index 2 in n0 of terr.
  static world::ObjectHandle* Route() {
    // The chain is built from the inside out: place 2, its parent "n0", then that node's parent
    // "terr". The caller owns it and frees it with DeleteChain.
    auto* handle = new world::ObjectHandle(2);
    auto* node = new world::PathNamedRef("n0");
    node->SetParent(new world::PathNamedRef("terr"), true);
    handle->SetParent(node, true);
    return handle;
  }
  struct Unit {
    int32_t classId;
    Vec3 feet;
    const char* look;
  };
  // Writes a unit file: for each unit its class id followed by its record, then -1 where the next
  // class id would stand. An empty list gives a file holding only that -1.
  void WriteUnits(const char* path, const std::vector<Unit>& units, bool end = true) {
    core::Stream s;
    ASSERT_TRUE(s.OpenWrite(path));
    for (const Unit& u : units) {
      s.WriteInt(u.classId);
      world::ObjectHandle* route = Route();
      game::WriteUnitRecord(s, u.feet, Vec3(0, 1, 0), u.look, route, false, 0, nullptr, PackedName::FromText("zonea"));
      route->DeleteChain();
    }
    if (end) s.WriteInt(-1);
    ASSERT_TRUE(s.CloseWrite());
  }
  // The controller is noted in started_ before it starts, so TearDown deletes it even if a later
  // assertion ends the test. A test that lets the controller be deleted earlier must clear
  // started_ itself.
  game::MatchController* Start(const char* name, uint16_t address = 0x0105) {
    auto* c = new game::MatchController();
    started_.push_back(c);
    c->Start(address, PackedName::FromText(name));
    return c;
  }
  // Keeps the list's order, which the tests rely on when they match units by index to the order in
  // the file.
  static std::vector<game::Actor*> UnitsOf(game::MatchController* c) {
    std::vector<game::Actor*> out;
    for (core::NamedNode* n = c->Units()->FirstMember(); n; n = c->Units()->MemberAfter(n)) {
      out.push_back(static_cast<game::Actor*>(n));
    }
    return out;
  }

  gametest::FakeActorWorld world_;
  FakeLookSet set_;
  render::SpriteObject* prototype_ = nullptr;
  std::vector<game::MatchController*> started_;
};

TEST_F(MatchUnitsTest, StartFindsTheTerritoryAndRunsItsTables) {
  game::MatchController* c = Start("terr");
  ASSERT_NE(c->HomeNode(), nullptr);
  ASSERT_NE(c->Graph(), nullptr);
  EXPECT_EQ(c->NodeCount(), 1);
  EXPECT_EQ(c->HomeNode()->SpawnTableCount(), 2);
  // 0x0105 is 261 in decimal. Both tables are counted in the home node, but the start runs
  // "guards" and leaves "^boss" alone.
  EXPECT_EQ(gTableRuns, std::vector<std::string>{"guards/261"});
  EXPECT_EQ(world::FindWorldObject(0x0105), c);
  EXPECT_EQ(game::FindMatchControllerByAddress(0x0105), c);
  EXPECT_EQ(c->List(), game::MatchControllerList());

  // A name without a spawn node: registered, doing nothing.
  game::MatchController* none = Start("nowhere", 0x0106);
  EXPECT_EQ(none->HomeNode(), nullptr);
  EXPECT_EQ(world::FindWorldObject(0x0106), none);
  // Being registered is not enough: the world finds the object at 0x0106, but the lookup of match
  // controllers gives null for one that has no home node.
  EXPECT_EQ(game::FindMatchControllerByAddress(0x0106), nullptr);
  EXPECT_TRUE(Logged("no territory node"));
  game::MatchController* plain = Start("plain", 0x0107);
  EXPECT_EQ(plain->HomeNode(), nullptr);
  EXPECT_TRUE(Logged("no spawn node"));
  none->Update(1000, 1.0f);  // nothing to do, nothing breaks
  world::UnregisterWorldObject(0x0105);
  world::UnregisterWorldObject(0x0106);
  world::UnregisterWorldObject(0x0107);
}

// What counts is that a saved file is there, not how many units it holds: a file with none still
// keeps the start from running the tables.
TEST_F(MatchUnitsTest, SavedUnitsReplaceTheInitialPopulation) {
  WriteUnits("/save/terr.unt", {});
  gSaved = "/save";
  game::MatchController* c = Start("terr");
  EXPECT_TRUE(gTableRuns.empty()) << "only -1: no units and no table run";
  EXPECT_TRUE(UnitsOf(c).empty());
  world::UnregisterWorldObject(0x0105);
}

TEST_F(MatchUnitsTest, TwoUnitsRoundTrip) {
  WriteUnits("/save/terr.unt", {{game::kActorClassId, Vec3(1, 2, 0), "grunt"},
                                {game::kRocketCreatureClassId, Vec3(5, 6, 0), "grunt"}});
  gSaved = "/save";
  game::MatchController* c = Start("terr");
  auto units = UnitsOf(c);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0]->GetClassInfo()->classId, game::kActorClassId);
  EXPECT_EQ(units[1]->GetClassInfo()->classId, game::kRocketCreatureClassId);
  EXPECT_EQ(units[1]->ownerAddress, 0x0105);
  EXPECT_STREQ(units[1]->zoneName.ToString(), "zonea");
  EXPECT_NEAR(units[1]->Position().x, 5.0f, 1e-4f);

  ASSERT_TRUE(c->SavePlayerUnits("/other"));
  EXPECT_EQ(gSavedNames, std::vector<std::string>{"terr"});
  // The name with .new is the temporary file of a save; after a successful save it is gone.
  EXPECT_FALSE(fs.Exists("/other/terr.unt.new"));
  game::MatchController* again = Start("terr", 0x0108);
  ASSERT_TRUE(again->LoadPlayerUnits("/other"));
  auto back = UnitsOf(again);
  ASSERT_EQ(back.size(), 4u) << "the two of the start (from /save), then the two read from /other";
  EXPECT_EQ(back[3]->GetClassInfo()->classId, game::kRocketCreatureClassId);
  EXPECT_NEAR(back[3]->Position().x, 5.0f, 1e-4f);
  EXPECT_NEAR(back[3]->Position().y, 6.0f, 1e-4f);
  // The owner is the controller that loads, not the one that saved: these units were written by
  // 0x0105 and now carry 0x0108.
  EXPECT_EQ(back[3]->ownerAddress, 0x0108);
  world::UnregisterWorldObject(0x0105);
  world::UnregisterWorldObject(0x0108);
}

// A bad record ends the load but does not make it fail. In the first case the actor before class
// 9999 stays and the one after it is never read, so one unit is loaded and the call still returns
// true.
TEST_F(MatchUnitsTest, UnknownOrNonActorClassesAndRefusedUnitsEndTheLoad) {
  struct Case {
    const char* name;
    std::vector<Unit> units;
    size_t loaded;
  };
  const Case cases[] = {
      {"an unknown class id", {{game::kActorClassId, Vec3(1, 1, 0), "grunt"}, {9999, Vec3(), "grunt"},
                               {game::kActorClassId, Vec3(2, 2, 0), "grunt"}}, 1},
      {"a class that is no actor", {{game::kSpawnTableClassId, Vec3(), "grunt"},
                                    {game::kActorClassId, Vec3(2, 2, 0), "grunt"}}, 0},
      {"a unit without its look", {{game::kActorClassId, Vec3(1, 1, 0), "nolook"},
                                   {game::kActorClassId, Vec3(2, 2, 0), "grunt"}}, 0},
  };
  uint16_t address = 0x0110;
  for (const Case& c : cases) {
    WriteUnits("/save/terr.unt", c.units);
    auto* controller = new game::MatchController();
    started_.push_back(controller);
    // Loading needs only the name, which picks terr.unt in the given directory. The controller is
    // never started, so there is no address to unregister afterwards.
    controller->SetName("terr");
    EXPECT_TRUE(controller->LoadPlayerUnits("/save")) << c.name;
    EXPECT_EQ(UnitsOf(controller).size(), c.loaded) << c.name;
    ++address;
  }
  EXPECT_TRUE(Logged("the rest is left"));
  // No file: false, and nothing made.
  auto* missing = new game::MatchController();
  started_.push_back(missing);
  missing->SetName("absent");
  EXPECT_FALSE(missing->LoadPlayerUnits("/save"));
  EXPECT_FALSE(missing->LoadPlayerUnits(nullptr));
  auto* unsafe = new game::MatchController();
  started_.push_back(unsafe);
  // The unit file is named after the controller, and a name that climbs out of the directory gets
  // false from both saving and loading.
  unsafe->SetName("../up");
  EXPECT_FALSE(unsafe->SavePlayerUnits("/save"));
  EXPECT_FALSE(unsafe->LoadPlayerUnits("/save"));
}

TEST_F(MatchUnitsTest, AFailedWriteKeepsTheOldFile) {
  WriteUnits("/save/terr.unt", {{game::kActorClassId, Vec3(1, 2, 0), "grunt"}});
  gSaved = "/save";
  game::MatchController* c = Start("terr");
  ASSERT_EQ(UnitsOf(c).size(), 1u);
  const testutil::Bytes before = FileBytes("/save/terr.unt");
  ASSERT_FALSE(before.empty());
  // A budget of 10 is too small for the unit file, so the save fails after it has begun. The limit
  // is lifted with -1 before the results are checked.
  fs.SetWriteBudget(10);
  EXPECT_FALSE(c->SavePlayerUnits("/save"));
  fs.SetWriteBudget(-1);
  EXPECT_EQ(FileBytes("/save/terr.unt"), before);
  EXPECT_FALSE(fs.Exists("/save/terr.unt.new"));
  EXPECT_TRUE(gSavedNames.empty()) << "a failed save is not recorded";
  EXPECT_FALSE(c->SavePlayerUnits("/no/such/dir"));
  world::UnregisterWorldObject(0x0105);
}

// The unload message makes the controller save into the working directory, here /other, and then
// delete itself. The pointer must not be used after HandleNetMessage returns.
TEST_F(MatchUnitsTest, AReleaseSavesFirstWhenAskedAndDeletesTheController) {
  WriteUnits("/save/terr.unt", {{game::kActorClassId, Vec3(1, 2, 0), "grunt"}});
  gSaved = "/save";
  world::ZoneServices zs = world::GetZoneServices();
  zs.workingDirectory = [] { return "/other"; };
  world::SetZoneServices(zs);
  game::MatchController* c = Start("terr");
  started_.clear();  // the release deletes it
  uint8_t m[16] = {};
  net::WriteNetMessageHeader(m, {0x0105, 16, net::kMsgUnload, false});
  // The value 1 at offset 12 is the request to save before the release.
  net::PutU32(m + 12, 1);
  game::MatchServices s;
  s.localIndex = [] { return 0; };
  game::SetMatchServices(s);
  game::InstallMatchServices();  // the world's dispatch reaches controllers
  c->HandleNetMessage(m, 16, 0);
  EXPECT_EQ(world::FindWorldObject(0x0105), nullptr);
  // The units of a released controller that report a move afterwards find
  // no controller: the message is dropped.
  uint8_t moved[12] = {};
  net::WriteNetMessageHeader(moved, {0x0105, 12, net::kMsgMovePlayerBetweenNodes, false});
  net::PutI32(moved + 4, -1);
  world::WorldObjectDispatch(moved, 12, 0);
  // TearDown resets only the zone and navigation services, so what this test installed on top of
  // them is undone here, before the next test runs.
  game::ResetMatchServices();
  world::ResetWorldUpdateServices();
  world::ResetZoneNetServices();
  net::ResetSessionServices();
  game::ResetCommandServices();
  EXPECT_EQ(game::FindMatchControllerByAddress(0x0105), nullptr);
  // The units were read from /save, so a file in /other can only come from the save made during
  // the release.
  EXPECT_TRUE(fs.Exists("/other/terr.unt"));
}

}  // namespace
