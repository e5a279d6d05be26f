// The gun creatures and the flyer fight on the host, seen by a client in
// another process: the host subscribes the forked client to a zone, puts one
// creature of each fighting class in it (each in its spawn kind's look) and
// runs them against the client's player; the client gets each creature's
// description (kind 26) with its look and its view records (kind 6), and
// says so once it has seen them all moving.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "fake_actor_world.h"
#include "game/class_ids.h"
#include "game/leaf_creatures.h"
#include "game/spawn_table.h"
#include "net/message_bytes.h"
#include "net/net_harness.h"
#include "net/net_message.h"
#include "net/object_records.h"
#include "net/player_slot.h"
#include "render/anim_player.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace {

using nettest::Got;
using nettest::MakeMessage;
using nettest::NetHarness;
using nettest::TestPeer;

constexpr int kSawThem = 21;
constexpr int kBye = 35;
const char* const kLooks[] = {"rocketer", "rocketb", "gunner", "walker", "flamer", "flyer"};
constexpr int kClasses = 6;
constexpr int kViewsEach = 5;
// Host frames of 16 ms: a second ends every 62 of them.
constexpr int kFrameMs = 16;
constexpr int kFramesPerSecond = 1000 / kFrameMs;

render::SpriteSet* AddSet(const char* name) {
  auto* table = new render::SpriteSequenceTable();
  table->SetName(name);
  for (int s = 0; s < 7; ++s) {
    std::vector<render::Texture*> pictures{new render::Texture(), new render::Texture()};
    for (render::Texture* t : pictures) t->SetSize(3, 3);
    table->AddSequence(2, 1, pictures, {-1, -1});
  }
  table->AttachToList(table->DefaultList());
  return table;
}

// The client: the looks of the descriptions by net id, the view records
// per net id; a report once every look was described and moved.
int RunClient(int port) {
  core::ResetObjectListsForTests();
  NetHarness h;
  TestPeer& me = h.AddPeer(0x0A000061u);
  const int slot = h.JoinFromChild(me, port, "Client");
  if (slot < 0) return 10;
  size_t seen = 0;
  std::map<uint32_t, std::string> looks;
  std::map<uint32_t, int> views;
  bool told = false;
  const bool bye = h.PollUntil([&] {
    for (; seen < me.got.size(); ++seen) {
      const Got& g = me.got[seen];
      if (g.kind == net::kMsgDescribeNetEffectC && g.bytes.size() >= 18) {
        char name[9] = {};
        std::memcpy(name, g.bytes.data() + 10, 8);
        looks[net::GetU32(g.bytes.data() + 4)] = name;
      } else if (g.kind == net::kMsgObjectView && g.bytes.size() >= 8) {
        ++views[net::GetU32(g.bytes.data() + 4)];
      }
    }
    if (!told) {
      std::set<std::string> moving;
      for (const auto& [id, look] : looks) {
        if (views[id] >= kViewsEach) moving.insert(look);
      }
      int all = 0;
      for (const char* l : kLooks) all += moving.count(l) ? 1 : 0;
      if (all == kClasses) {
        told = true;
        NetHarness::Select(me);
        net::SendReliable(MakeMessage(0x0020, kSawThem, 12, 0));
        net::SelectNetContext(nullptr);
      }
    }
    return me.CountKind(kBye, 0) >= 1;
  }, 60000);
  if (!told) return looks.empty() ? 11 : 12;
  return bye ? 0 : 13;
}


int gLaunches = 0;

TEST(GunCreatureProcessTest, TheFightersOnTheHostAreSeenMovingByAClient) {
  int portPipe = -1;
  const pid_t child = nettest::ForkChildForPort(&RunClient, &portPipe);
  ASSERT_GE(child, 0);
  {
    core::ResetObjectListsForTests();
    const bool ownRegistry = !core::ObjectRefRegistryExists();
    if (ownRegistry) core::CreateObjectRefRegistry();
    gametest::FakeActorWorld actors;
    actors.floor = true;
    gametest::SetUpTaskKinds();
    game::LeafWorld leaf;
    leaf.launch = [](game::Actor*, const game::LeafShot&) {
      ++gLaunches;
      return 1;
    };
    game::SetLeafWorld(leaf);
    world::ZoneNetServices z = world::GetZoneNetServices();
    z.describe = [](world::PlacedObject* object, net::NetAddress zoneAddress, int* length) -> uint8_t* {
      if (!core::ClassRegistry::IsKindOf(object, game::kActorClassId)) return nullptr;
      uint8_t* record = static_cast<game::Actor*>(object)->BuildNetRecord(zoneAddress);
      if (record && length) *length = net::kDescribeCompactSpriteBytes;
      return record;
    };
    z.actorDueRecord = [](world::PlacedObject* object) -> uint8_t* {
      return core::ClassRegistry::IsKindOf(object, game::kActorClassId)
                 ? static_cast<game::Actor*>(object)->GetDueNetRecord()
                 : nullptr;
    };
    world::SetZoneNetServices(z);

    NetHarness h;
    TestPeer& host = h.AddPeer(0x0A000001);
    int port = h.Host(host, 4, "");
    EXPECT_EQ(write(portPipe, &port, sizeof port), static_cast<ssize_t>(sizeof port));
    close(portPipe);
    ASSERT_NE(port, 0) << "could not host";
    ASSERT_TRUE(h.PollUntil([&] { return host.welcomed.size() == 1; }, 30000));
    const int slot = host.welcomed[0];
    auto zone = std::make_unique<world::Zone>();
    zone->SetName("fight");
    const uint16_t address = static_cast<uint16_t>(slot << 12 | 1);
    uint8_t subscribe[8] = {};
    net::PutU16(subscribe + 4, address);
    subscribe[6] = static_cast<uint8_t>(slot);
    NetHarness::Select(host);
    world::AddSubscriber(zone.get(), subscribe, 8);
    (void)net::CreatePlayerSlots();
    ASSERT_EQ(net::AddPlayerSlot(slot), slot);
    net::PlayerSlot* record = net::GetPlayerSlot(slot);
    ASSERT_NE(record, nullptr);
    record->SetAddresses(address, address);
    // The client's player, scripted: it stands ahead of the creatures and
    // paces from side to side.
    record->position = core::Vec3(0, 40, 3);
    actors.players.push_back({});
    actors.players[0].position = record->position;

    const int32_t ids[kClasses] = {game::kRocketCreatureClassId, game::kRocketCreatureBClassId,
                                   game::kBurstCreatureClassId,  game::kCreatureTypeBClassId,
                                   game::kCreatureTypeCClassId,  game::kWanderingCreatureEClassId};
    std::vector<std::unique_ptr<game::Actor>> fighters;
    for (int i = 0; i < kClasses; ++i) {
      std::unique_ptr<game::Actor> a(static_cast<game::Actor*>(core::ClassRegistry::Create(ids[i])));
      ASSERT_NE(a, nullptr);
      auto anim = std::make_unique<render::AnimPlayer>(false);
      anim->SetSpriteSet(AddSet(kLooks[i]));
      a->SetAnimPlayer(std::move(anim));
      gametest::PlaceActor(a.get(), core::Vec3(static_cast<float>(i) * 6.0f - 15.0f, 0, 0), core::Vec3(0, 1, 0));
      world::AddMember(zone.get(), a.get());
      fighters.push_back(std::move(a));
    }
    net::SelectNetContext(nullptr);
    int frame = 0;
    const bool seen = h.PollUntil([&] {
      NetHarness::Select(host);
      for (int step = 0; step < 4; ++step, ++frame) {
        actors.players[0].position = core::Vec3(10.0f * std::sin(static_cast<float>(frame) * 0.01f), 40, 3);
        record->position = actors.players[0].position;
        for (auto& a : fighters) {
          if (!a->HasDied()) a->Update(kFrameMs, 0.016f);
        }
        // The frame loop marks each completed second; with it the
        // subscriber's budget of view records starts again. Without it the
        // budget of the first second is all the client would ever get, and
        // which fighter got a share would be down to the random state that
        // earlier tests in the process left.
        core::SetSecondCompleted(frame % kFramesPerSecond == 0);
        world::SendStateToSubscribers(zone.get());
      }
      net::SelectNetContext(nullptr);
      return host.CountKind(kSawThem, slot) >= 1;
    }, 60000);
    EXPECT_TRUE(seen) << "the client saw every fighter described and moving";
    EXPECT_GT(gLaunches, 0) << "and they fought";
    NetHarness::Select(host);
    net::SendReliable(MakeMessage(address, kBye, 20, 1));
    net::SelectNetContext(nullptr);
    h.PollUntil([&] { return host.dropped.size() == 1; }, 30000);
    NetHarness::Select(host);
    for (auto& a : fighters) {
      world::RemoveMember(zone.get(), a.get());
      a->world::PlacedObject::SetZone(nullptr);
    }
    fighters.clear();
    world::DeleteZoneNet(zone.get());
    net::FreePlayerSlots();
    net::SelectNetContext(nullptr);
    zone.reset();
    world::ResetZoneNetServices();
    game::ResetLeafWorld();
    core::SetSecondCompleted(false);
    core::ResetObjectListsForTests();
    if (ownRegistry) core::DeleteObjectRefRegistry();
  }
  const int code = nettest::WaitForChildExit(child);
  ASSERT_NE(code, nettest::kChildDidNotFinish) << "the client did not finish";
  EXPECT_EQ(code, 0);
}

}  // namespace
