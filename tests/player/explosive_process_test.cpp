// A cluster thrown on the host is seen by a client in another process: the
// host subscribes the forked client to a zone, throws a cluster charge into
// it and runs it until it bursts; the client gets the charge's and the
// fragments' descriptions (kind 26) and a camera shake (kind 47) that its
// client dispatch hands to its camera, and says so.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "net/client_dispatch.h"
#include "net/message_bytes.h"
#include "net/net_harness.h"
#include "net/net_message.h"
#include "net/player_slot.h"
#include "player/camera.h"
#include "player/explosive.h"
#include "player/projectile.h"
#include "player/weapon_set.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "world/collision_services.h"
#include "world/collision_tree.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace {

using nettest::Got;
using nettest::MakeMessage;
using nettest::NetHarness;
using nettest::TestPeer;

// Message kinds private to this test: kSawBurst is the client's report, kBye the host's leave to
// go.
constexpr int kSawBurst = 21;
constexpr int kBye = 35;
// Shared by both processes: the host gives it to the charge as its fragment count, and the client
// derives from it how many descriptions to wait for.
constexpr int kFragments = 40;

// Enters a small two-picture table in the default list under the given name, in place of real art.
void AddSet(const char* name) {
  auto* table = new render::SpriteSequenceTable();
  table->SetName(name);
  std::vector<render::Texture*> pictures{new render::Texture(), new render::Texture()};
  for (render::Texture* t : pictures) t->SetSize(3, 3);
  table->AddSequence(2, 1, pictures, {-1, -1});
  table->AttachToList(table->DefaultList());
}

// The client: join, count the descriptions, hand the shakes to the client
// dispatch (and so to the camera) and report once both arrived.
int RunClient(int port) {
  core::ResetObjectListsForTests();
  // The shake state is cleared before joining, so an amplitude above zero later can only come from
  // a shake received in this run. The receiver is also set before the first message can arrive.
  player::ResetCameraShake();
  net::SetCameraShakeReceiver(&player::ReceiveCameraShake);
  NetHarness h;
  TestPeer& me = h.AddPeer(0x0A000051u);
  const int slot = h.JoinFromChild(me, port, "Client");
  if (slot < 0) return 10;
  // Index of the first message not yet looked at; it outlives each pass of the poll, so no message
  // is counted or dispatched twice.
  size_t seen = 0;
  int descriptions = 0;
  bool told = false;
  const bool bye = h.PollUntil([&] {
    for (; seen < me.got.size(); ++seen) {
      const Got& g = me.got[seen];
      if (g.kind == net::kMsgDescribeNetEffectC) ++descriptions;
      // Descriptions are only counted. Shakes alone go on to the client dispatch, rebuilt as
      // received messages, to test the path from there to the camera.
      if (g.kind != net::kMsgCameraShake) continue;
      const net::ReceivedMessage m = nettest::AsReceived(g);
      net::ClientDispatch(m);
    }
    // The charge itself is described too, hence 40 + 1 = 41. Descriptions and shake may arrive in
    // any order, as the condition is tried again on each pass.
    if (!told && descriptions >= kFragments + 1 && player::GetShakeState().amplitude > 0.0f) {
      told = true;
      NetHarness::Select(me);
      auto report = MakeMessage(0x0020, kSawBurst, 12, 0);
      // Capped to fit one byte: 41 is sent as 41, anything above 255 as 255.
      report[4] = static_cast<uint8_t>(descriptions > 255 ? 255 : descriptions);
      net::SendReliable(report);
      net::SelectNetContext(nullptr);
    }
    return me.CountKind(kBye, 0) >= 1;
  }, 30000);
  // The exit code tells the failures apart: 11 means no description came, 12 that some came but
  // too few or without a shake, 13 that the report went out but kBye did not come back.
  if (!told) return descriptions == 0 ? 11 : 12;
  return bye ? 0 : 13;
}


// Every explosive in the zone's members runs one tick (the list may grow
// while they run).
void RunExplosives(world::Zone* zone, float dt) {
  // The copy fixes who runs in this tick; fragments added by a burst have their first update in a
  // later pass. IsKindOf also accepts derived classes, for which the cast holds as well.
  std::vector<player::Explosive*> now;
  core::ObjectList* members = zone->GetMemberList();
  for (core::NamedNode* n = members->FirstMember(); n; n = members->MemberAfter(n)) {
    if (core::ClassRegistry::IsKindOf(n, player::kExplosiveClassId)) now.push_back(static_cast<player::Explosive*>(n));
  }
  for (player::Explosive* e : now) e->Update(static_cast<int32_t>(dt * 1000), dt);
}

TEST(ExplosiveProcessTest, AClusterOnTheHostShakesTheClientsCameraAndShowsItsFragments) {
  int portPipe = -1;
  // Forked before the host builds its lists, tree and services, so the child holds none of them
  // and sets up its own side in RunClient.
  const pid_t child = nettest::ForkChildForPort(&RunClient, &portPipe);
  ASSERT_GE(child, 0);
  {
    core::ResetObjectListsForTests();
    world::CollisionTree::Init(world::kCollisionWorldHalf);
    const bool ownRegistry = !core::ObjectRefRegistryExists();
    if (ownRegistry) core::CreateObjectRefRegistry();
    // The current services are copied and changed in one entry, so the others stay as they were. A
    // null zone yields a null tree.
    world::CollisionServices cs = world::GetCollisionServices();
    cs.zoneWorldBsp = [](world::Zone* z) { return z ? z->WorldBspNoWait() : nullptr; };
    world::SetCollisionServices(cs);
    // The two names match the looks given below to the charge and to its fragments.
    AddSet("bomb");
    AddSet("frag");
    player::InstallProjectileNet();
    player::InstallExplosives();
    NetHarness h;
    TestPeer& host = h.AddPeer(0x0A000001);
    int port = h.Host(host, 4, "");
    // Sent even if the port is 0, before the check that may end the test, so the child is not left
    // waiting on the pipe.
    EXPECT_EQ(write(portPipe, &port, sizeof port), static_cast<ssize_t>(sizeof port));
    close(portPipe);
    ASSERT_NE(port, 0) << "could not host";
    ASSERT_TRUE(h.PollUntil([&] { return host.welcomed.size() == 1; }, 30000));
    const int slot = host.welcomed[0];
    auto zone = std::make_unique<world::Zone>();
    zone->SetName("burst");
    // Slot in the top four bits, 1 below: slot 1 becomes 0x1001. The same address serves the
    // subscription, the player record and the closing kBye.
    const uint16_t address = static_cast<uint16_t>(slot << 12 | 1);
    uint8_t subscribe[8] = {};
    net::PutU16(subscribe + 4, address);
    subscribe[6] = static_cast<uint8_t>(slot);
    // The host's net context must be selected here, as the calls that follow take no context of
    // their own.
    NetHarness::Select(host);
    world::AddSubscriber(zone.get(), subscribe, 8);
    // The client's player stands 20 units from where the cluster bursts.
    (void)net::CreatePlayerSlots();
    ASSERT_EQ(net::AddPlayerSlot(slot), slot);
    net::PlayerSlot* record = net::GetPlayerSlot(slot);
    ASSERT_NE(record, nullptr);
    record->SetAddresses(address, address);
    record->position = core::Vec3(20, 0, 40);
    const core::Vec3 direction(0, 0, 1);
    player::Explosive* cluster = player::SpawnExplosiveKind2(1, core::Vec3(0, 0, 40), direction, 5.0f, 50.0f,
                                                              10.0f, "bomb", 1.0f, "+", 5.0f, 4, nullptr, zone.get());
    ASSERT_NE(cluster, nullptr);
    // Set before the first tick, so the charge cannot burst without its fragment values.
    cluster->SetDetonation(kFragments, 5.0f, 3.0f, "frag", 0.5f, "spark", 1.0f, 49);
    net::SelectNetContext(nullptr);
    // Once set, the host runs no more ticks and no longer reads the raw cluster pointer, which is
    // read only right after a pass that ran it. At 0.05 s a tick, the quarter-second fuse takes
    // about five passes.
    bool burst = false;
    const bool seen = h.PollUntil([&] {
      NetHarness::Select(host);
      if (!burst) {
        RunExplosives(zone.get(), 0.05f);
        burst = cluster->Detonated();
      }
      // Deselected again before control returns to the harness, which polls between passes.
      net::SelectNetContext(nullptr);
      return host.CountKind(kSawBurst, slot) >= 1;
    }, 30000);
    EXPECT_TRUE(burst) << "the fuse of a quarter second ran out";
    EXPECT_TRUE(seen) << "the client saw the fragments and felt the shake";
    NetHarness::Select(host);
    net::SendReliable(MakeMessage(address, kBye, 20, 1));
    net::SelectNetContext(nullptr);
    // Gives the client time to get kBye and leave before its zone and slot are taken down.
    h.PollUntil([&] { return host.dropped.size() == 1; }, 30000);
    NetHarness::Select(host);
    // The zone's net state is deleted while the zone is alive and the host is selected. The slots
    // follow, then the zone.
    world::DeleteZoneNet(zone.get());
    net::FreePlayerSlots();
    net::SelectNetContext(nullptr);
    zone.reset();
    world::ResetZoneNetServices();
    // The spawner and the collision services are global, so they are put back for the tests that
    // run later in this process.
    player::SetExplosiveSpawner(nullptr);
    world::ResetCollisionServices();
    core::ResetObjectListsForTests();
    world::CollisionTree::Clear();
    if (ownRegistry) core::DeleteObjectRefRegistry();
  }
  // Collected after the host is down. A child that never finished is reported apart from one that
  // ended with an error code.
  const int code = nettest::WaitForChildExit(child);
  ASSERT_NE(code, nettest::kChildDidNotFinish) << "the client did not finish";
  EXPECT_EQ(code, 0);
}

}  // namespace
