// A two-launcher creature's cluster lob on the host is seen by a client in
// another process: the host subscribes the forked client to a zone, the
// creature (locked on another creature across the zone) lobs its charge
// through the creature ordnance into real explosives, and the host runs them
// until the charge bursts; the client counts the charge's and the fragments'
// descriptions (kind 26) and says so.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "game/leaf_creatures.h"
#include "net/message_bytes.h"
#include "net/net_harness.h"
#include "net/net_message.h"
#include "net/player_slot.h"
#include "player/creature_ordnance.h"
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

// Message kinds private to this test: the client sends kSawLob once it has counted enough
// descriptions, and the host then sends kBye, which ends the client's poll.
constexpr int kSawLob = 21;
constexpr int kBye = 35;
// The charge and its twenty fragments.
constexpr int kDescriptions = 21;

// Builds a table with one sequence of two 3 by 3 pictures and enters it in the default list under
// the given name, so a look can be found without loading art.
void AddSet(const char* name) {
  auto* table = new render::SpriteSequenceTable();
  table->SetName(name);
  std::vector<render::Texture*> pictures{new render::Texture(), new render::Texture()};
  for (render::Texture* t : pictures) t->SetSize(3, 3);
  table->AddSequence(2, 1, pictures, {-1, -1});
  table->AttachToList(table->DefaultList());
}

// Runs in the forked child, and its return value is the exit code the test checks: 0 is success,
// 10 a failed join, 11 no description at all, 12 some but fewer than kDescriptions, 13 a report
// sent but no kBye within 30 seconds.
int RunClient(int port) {
  core::ResetObjectListsForTests();
  NetHarness h;
  TestPeer& me = h.AddPeer(0x0A000052u);
  const int slot = h.JoinFromChild(me, port, "Client");
  if (slot < 0) return 10;
  int descriptions = 0;
  // Cursor into the growing message list. The poll condition runs many times, and without the
  // cursor each pass would count the old messages again.
  size_t seen = 0;
  bool told = false;
  const bool bye = h.PollUntil([&] {
    for (; seen < me.got.size(); ++seen) {
      if (me.got[seen].kind == net::kMsgDescribeNetEffectC) ++descriptions;
    }
    // The count can jump past 21 between two passes, so the test is >= and the told flag keeps the
    // report to one send.
    if (!told && descriptions >= kDescriptions) {
      told = true;
      NetHarness::Select(me);
      auto report = MakeMessage(0x0020, kSawLob, 12, 0);
      // The count travels in one byte, so it is capped: 21 goes out as 21, and 300 would go out as
      // 255 instead of wrapping to 44.
      report[4] = static_cast<uint8_t>(descriptions > 255 ? 255 : descriptions);
      net::SendReliable(report);
      net::SelectNetContext(nullptr);
    }
    return me.CountKind(kBye, 0) >= 1;
  }, 30000);
  if (!told) return descriptions == 0 ? 11 : 12;
  return bye ? 0 : 13;
}


// Runs one tick of dt seconds for the explosives in the zone; 0.05 becomes 50 ms. The members are
// copied to a vector first because an update can change the list, so a fragment born in this pass
// is counted and run from the next one.
void RunExplosives(world::Zone* zone, float dt, int* fragments) {
  std::vector<player::Explosive*> now;
  core::ObjectList* members = zone->GetMemberList();
  for (core::NamedNode* n = members->FirstMember(); n; n = members->MemberAfter(n)) {
    if (core::ClassRegistry::IsKindOf(n, player::kExplosiveClassId)) now.push_back(static_cast<player::Explosive*>(n));
  }
  for (player::Explosive* e : now) {
    if (e->Kind() == 5) ++*fragments;
    e->Update(static_cast<int32_t>(dt * 1000), dt);
  }
}

TEST(CreatureLobProcessTest, ATwoLauncherCreaturesClusterLobIsSeenByAClient) {
  int portPipe = -1;
  // The fork comes before any host state is built, so the child starts without it. The child
  // learns the port later, through the pipe.
  const pid_t child = nettest::ForkChildForPort(&RunClient, &portPipe);
  ASSERT_GE(child, 0);
  {
    core::ResetObjectListsForTests();
    world::CollisionTree::Init(world::kCollisionWorldHalf);
    // A registry that already exists belongs to someone else. It is created here only if absent,
    // and deleted at the end only in that case.
    const bool ownRegistry = !core::ObjectRefRegistryExists();
    if (ownRegistry) core::CreateObjectRefRegistry();
    world::CollisionServices cs = world::GetCollisionServices();
    cs.zoneWorldBsp = [](world::Zone* z) { return z ? z->WorldBspNoWait() : nullptr; };
    world::SetCollisionServices(cs);
    AddSet("lobshell");
    player::InstallProjectileNet();
    player::InstallExplosives();
    game::ResetLeafWorld();
    player::InstallCreatureOrdnance();
    NetHarness h;
    TestPeer& host = h.AddPeer(0x0A000002);
    int port = h.Host(host, 4, "");
    // The port is written and the pipe closed before the port is checked, so the child gets its
    // answer even when hosting failed with port 0.
    EXPECT_EQ(write(portPipe, &port, sizeof port), static_cast<ssize_t>(sizeof port));
    close(portPipe);
    ASSERT_NE(port, 0) << "could not host";
    ASSERT_TRUE(h.PollUntil([&] { return host.welcomed.size() == 1; }, 30000));
    const int slot = host.welcomed[0];
    auto zone = std::make_unique<world::Zone>();
    zone->SetName("range");
    // The slot sits in the top four bits and 1 in the low bits: slot 1 gives 0x1001, slot 2 gives
    // 0x2001.
    const uint16_t address = static_cast<uint16_t>(slot << 12 | 1);
    // The subscription is eight bytes: the address at offset 4, the slot at offset 6, the rest
    // zero.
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
    record->position = core::Vec3(30, 0, 40);
    // The launcher and the creature it is turned against, 30 apart.
    auto launcher = std::make_unique<game::TwoLauncherCreature>();
    auto target = std::make_unique<game::TwoLauncherCreature>();
    launcher->SetPosition(core::Vec3(0, 0, 40));
    target->SetPosition(core::Vec3(30, 0, 40));
    // The qualified name calls PlacedObject's own SetZone directly, without virtual dispatch.
    launcher->world::PlacedObject::SetZone(zone.get());
    launcher->lockTimer = 30.0f;
    launcher->SetLockedTarget(target.get());
    ASSERT_TRUE(launcher->LobCharge());
    net::SelectNetContext(nullptr);
    int fragmentTicks = 0;
    // Each pass runs one 0.05 s tick until a pass meets a fragment. From then on the explosives
    // stand still and the host just waits for the client's report.
    const bool seen = h.PollUntil([&] {
      NetHarness::Select(host);
      if (fragmentTicks == 0) RunExplosives(zone.get(), 0.05f, &fragmentTicks);
      net::SelectNetContext(nullptr);
      return host.CountKind(kSawLob, slot) >= 1;
    }, 30000);
    EXPECT_GT(fragmentTicks, 0) << "the charge burst into fragments before it landed";
    EXPECT_TRUE(seen) << "the client saw the charge and its fragments";
    NetHarness::Select(host);
    net::SendReliable(MakeMessage(address, kBye, 20, 1));
    net::SelectNetContext(nullptr);
    // The client leaves after kBye. Waiting for the drop keeps the host's side up until then.
    h.PollUntil([&] { return host.dropped.size() == 1; }, 30000);
    NetHarness::Select(host);
    // The creatures leave the zone and are freed while it still exists. The zone's net state goes
    // next, with the host selected, and the zone itself follows after the player slots.
    launcher->world::PlacedObject::SetZone(nullptr);
    launcher.reset();
    target.reset();
    world::DeleteZoneNet(zone.get());
    net::FreePlayerSlots();
    net::SelectNetContext(nullptr);
    zone.reset();
    world::ResetZoneNetServices();
    game::ResetLeafWorld();
    player::SetExplosiveSpawner(nullptr);
    world::ResetCollisionServices();
    core::ResetObjectListsForTests();
    world::CollisionTree::Clear();
    if (ownRegistry) core::DeleteObjectRefRegistry();
  }
  const int code = nettest::WaitForChildExit(child);
  ASSERT_NE(code, nettest::kChildDidNotFinish) << "the client did not finish";
  EXPECT_EQ(code, 0);
}

}  // namespace
