// A small territory for the unit tests, read from graph files as the game
// reads them: the spawn node "terr" of the root graph, whose graph holds the
// nodes n0, n1 and n2 (zones zonea, zoneb, zonec); n0 and n1 each hold one
// place, index 2, that unit routes name. A match controller starts on it at
// 0x0105. The sprite set and prototype "grunt" stand for a unit's look, and
// the messages the units send are kept (and handed to the controller).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/data_sources.h"
#include "core/memory_fs_fixture.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "fake_actor_world.h"
#include "game/leaf_creatures.h"
#include "game/match_controller.h"
#include "game/notice_table.h"
#include "game/route_units.h"
#include "game/task_kinds.h"
#include "game/task_makers.h"
#include "net/message_bytes.h"
#include "net/net_message.h"
#include "render/anim_player.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "world/hermite_path.h"
#include "world/named_ref.h"
#include "world/navigation_services.h"
#include "world/path.h"
#include "world/world_update.h"
#include "world/zone_graph.h"

namespace unittest {

// Holds a copy of the bytes of each unit message, in sending order. SetUp empties it, so indexes
// and counts start afresh in each test.
inline std::vector<std::vector<uint8_t>> gUnitMessages;
// False at the start of each test, when messages are just kept. A test sets it to true to have
// them also handled by the controller, inside the send call itself.
inline bool gDeliver = false;
// Borrowed from the fixture, which owns the controller. It stays null while Start runs, so a
// message sent from there would be kept but not delivered.
inline game::MatchController* gController = nullptr;

class LookSet : public render::SpriteSet {
 public:
  int32_t GetSequenceCount() override { return 5; }
  int32_t GetFrameCount(int32_t) override { return 1; }
  render::Texture* GetFrameImage(int32_t, int32_t, int32_t) override { return nullptr; }
  int32_t GetFrameSound(int32_t, int32_t) override { return -1; }
};

// True when the file opened and closed without failure, so callers can assert on it. The object is
// written but not taken over; the callers here pass graphs on the stack.
inline bool WriteObjectFile(const char* path, core::PersistentObject* object) {
  core::Stream s;
  if (!s.OpenWrite(path)) return false;
  s.WriteObject(object);
  return s.CloseWrite();
}

// Points along x, `spacing` apart, each with `speed`, joined in a row.
inline world::Path* MakeLinePath(const char* name, int points, float spacing, float speed) {
  auto* path = new world::Path();
  path->SetName(name);
  path->AttachToList(path->DefaultList());
  // With 3 points and a spacing of 10 the positions are (0,0,1), (10,0,1) and (20,0,1).
  for (int i = 0; i < points; ++i) {
    auto p = std::make_unique<world::PathPoint>();
    p->position = core::Vec3(spacing * static_cast<float>(i), 0.0f, 1.0f);
    p->speed = speed;
    path->AppendPoint(std::move(p));
  }
  // n points give n - 1 segments. The test is i + 1 < points, so 0 or 1 points give no segment.
  for (int i = 0; i + 1 < points; ++i) {
    auto s = std::make_unique<world::PathSegment>();
    // Each link pairs the neighbouring segment, or -1 at an open end, with a point index. With 4
    // points, segment 0 gets (-1,0) and (1,1), segment 1 gets (0,1) and (2,2), and segment 2 gets
    // (1,2) and (-1,3).
    s->start = world::PathLink(i > 0 ? i - 1 : -1, i);
    s->end = world::PathLink(i + 2 < points ? i + 1 : -1, i + 1);
    auto curve = std::make_unique<world::HermitePath>();
    // Reads the points back from the path, so the loop that appends them has to be finished first.
    curve->SetStraightLine(path->GetPoint(i)->position, path->GetPoint(i + 1)->position);
    s->SetCurve(std::move(curve));
    path->AppendSegment(std::move(s));
  }
  return path;
}

class TerritoryTest : public testutil::MemoryFsTest {
 protected:
  static constexpr uint16_t kOwner = 0x0105;

  void SetUp() override {
    MemoryFsTest::SetUp();
    core::ResetObjectListsForTests();
    game::ResetRouteTaskKindsForTests();
    game::CreateRouteTaskKinds();
    game::CreateBuiltinTaskKinds();
    game::BuildNoticeTable();
    for (const char* d : {"/d", "/d/misc", "/d/misc/WORLD", "/d/misc/WORLD/TERR", "/save"}) fs.MakeDirectory(d);
    // The graph files, the data directory and the data sources must all be in place before
    // InitZoneGraphs, which is expected to return 1.
    WriteGraphs();
    core::SetDataDirectory("/d");
    core::CreateDataSources();
    ASSERT_EQ(world::InitZoneGraphs(), 1);
    world::InitWorld();
    world::ResetNavigationServices();
    game::InstallNavigationServices();
    // Copies the installed services, replaces one entry and puts the copy back, so the game's
    // other services stay as they were. The empty runSpawnTable keeps spawn tables from putting
    // units into the territory.
    world::NavigationServices nav = world::GetNavigationServices();
    nav.runSpawnTable = [](core::PersistentObject*, core::ObjectList*, int32_t) {};
    world::SetNavigationServices(nav);
    render::InstallAnimPlayerServices();
    set_.SetName("grunt");
    set_.AttachToList(core::DefaultObjectList(core::kListSpriteSets));
    auto* prototype = new render::SpriteObject(false);
    prototype->SetName("grunt");
    prototype->AttachToList(core::DefaultObjectList(core::kListSpritePrototypes));
    game::MatchServices s;
    s.localIndex = [] { return 0; };
    game::SetMatchServices(s);
    gUnitMessages.clear();
    gDeliver = false;
    // The message is kept before it is delivered, so whatever the controller sends in answer lands
    // after it. Delivery reads the sender's span and not the stored copy, so growth of the vector
    // during nested sends does no harm.
    game::SetUnitMessageSender([](std::span<const uint8_t> m) {
      gUnitMessages.emplace_back(m.begin(), m.end());
      if (gDeliver && gController) gController->HandleNetMessage(m.data(), static_cast<int>(m.size()), 0);
      return 1;
    });
    controller_ = new game::MatchController();
    controller_->Start(kOwner, core::PackedName::FromText("terr"));
    gController = controller_;
    ASSERT_EQ(game::FindMatchControllerByAddress(static_cast<int16_t>(kOwner)), controller_);
  }
  // The global pointer and the sender go first, so that nothing sent during the teardown reaches
  // the controller. Its address is given up while it still exists, and the set, a member of the
  // fixture, leaves its list before the lists are reset.
  void TearDown() override {
    gController = nullptr;
    game::SetUnitMessageSender(nullptr);
    game::ResetMatchServices();
    world::UnregisterWorldObject(kOwner);
    delete controller_;
    set_.AttachToList(nullptr);
    world::ShutdownWorld();
    world::ResetNavigationServices();
    core::ResetObjectListsForTests();
    world::FreeZoneGraphTable();
    core::DeleteDataSources();
    core::SetDataDirectory("");
    MemoryFsTest::TearDown();
  }

  // Writes four files whose paths follow the nesting of the graphs: WORLD, WORLD/TERR, then N0 and
  // N1 below TERR. Node n2 gets no file. The function must stay void, since ASSERT_TRUE returns
  // from it on failure.
  void WriteGraphs() {
    world::ZoneGraph root;
    auto home = std::make_unique<world::SpawnZoneNode>();
    home->SetReference(new world::PathNamedRef("terr"));
    root.AddNode(std::move(home));
    root.SetOwnRef(new world::NamedRefC());
    ASSERT_TRUE(WriteObjectFile("/d/misc/WORLD.zx", &root));
    world::ZoneGraph terr;
    const char* zones[3] = {"zonea", "zoneb", "zonec"};
    for (int i = 0; i < 3; ++i) {
      auto n = std::make_unique<world::NamedZoneNode>();
      n->SetReference(new world::PathNamedRef(("n" + std::to_string(i)).c_str()));
      n->SetNameText(zones[i]);
      terr.AddNode(std::move(n));
    }
    terr.SetOwnRef(new world::PathNamedRef("terr"));
    ASSERT_TRUE(WriteObjectFile("/d/misc/WORLD/TERR.zx", &terr));
    for (const char* n : {"n0", "n1"}) {
      world::ZoneGraph places;
      auto place = std::make_unique<world::ZoneNode>();
      place->SetReference(new world::ObjectHandle(2));
      places.AddNode(std::move(place));
      places.SetOwnRef(new world::PathNamedRef(n));
      std::string file = std::string("/d/misc/WORLD/TERR/") + (n[1] == '0' ? "N0" : "N1") + ".zx";
      ASSERT_TRUE(WriteObjectFile(file.c_str(), &places));
    }
  }
  // A route to the place in node n (index 2 there), or to node n itself.
  static world::OwnedRef Route(const char* node, bool place = true) {
    // Route("n1") gives index 2 below n1 below terr; Route("n1", false) ends at n1. The second
    // form is the one for n2, which has no place.
    auto* n = new world::PathNamedRef(node);
    n->SetParent(new world::PathNamedRef("terr"), true);
    if (!place) return world::OwnedRef(n);
    auto* handle = new world::ObjectHandle(2);
    handle->SetParent(n, true);
    return world::OwnedRef(handle);
  }
  // Gives the unit the look "grunt" (animation player and sprite).
  void Dress(game::Actor& unit) {
    // The sprite gets the raw player pointer before the unit takes ownership; after the move,
    // player.get() would be null. The prototype is found by the name SetUp gave it, and cloning
    // gives each unit a sprite of its own.
    auto player = std::make_unique<render::AnimPlayer>(false);
    player->SetSpriteSet(&set_);
    player->StartSequence(0);
    render::SpriteObject* sprite =
        render::SpriteObject::CloneFrom(*render::FindOrLoadSpritePrototype("grunt"));
    sprite->SetPlayer(player.get());
    unit.SetModel(sprite);
    unit.SetAnimPlayer(std::move(player));
  }
  // Reads the header without a length check, so the message must be at least a header long.
  static int KindOf(const std::vector<uint8_t>& m) { return net::ReadNetMessageHeader(m.data()).kind; }

  gametest::FakeActorWorld world_;
  LookSet set_;
  game::MatchController* controller_ = nullptr;
};

}  // namespace unittest
