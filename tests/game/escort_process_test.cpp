// The escort fails the mission for every player of a network game: a host
// and a client in another process share a session; the host's escort shows
// its hit points in the readout, and the hit that leaves it half a point
// kills the avatars of both player slots, the host's own and the client's;
// its death kills them again.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "core/object_list.h"
#include "game/command_interpreter.h"
#include "game/escort_creatures.h"
#include "game/game_variable.h"
#include "game/leaf_creatures.h"
#include "game/notice_table.h"
#include "game/task_kinds.h"
#include "world/damage_info.h"
#include "net/message_bytes.h"
#include "net/net_harness.h"
#include "net/player_slot.h"
#include "net/session.h"
#include "world/bsp_pools.h"
#include "world/deferred_call.h"
#include "world/placed_object.h"
#include "world/world_update.h"
#include "world/zone_net.h"

namespace {

using nettest::MakeMessage;
using nettest::NetHarness;
using nettest::TestPeer;

// The host sends this kind last of all, and the client exits with 0 as soon as it has counted one,
// so this message is what ends the child process.
constexpr int kBye = 35;

// Slot numbers index this array directly, so a slot's avatar address is its index, and subtracting
// the array's start from an avatar pointer gives the slot back. It is made on the first call and
// never deleted, so the pointers stay good for the whole run.
world::PlacedObject* Avatars() {
  static world::PlacedObject* avatars = new world::PlacedObject[net::kMaxPlayers];
  return avatars;
}
// The set keeps each killed slot once, while the counter below goes up on every kill; a second
// kill of the same slots shows only in the counter.
std::set<int> gKilled;
int gKills = 0;

// Runs in the child process, where gtest failures would not reach the parent, so the outcome
// travels as the exit code: 10 when no slot was given, 11 when the goodbye did not come in time, 0
// when it did.
int RunClient(int port) {
  NetHarness h;
  TestPeer& me = h.AddPeer(0x0A000042u);
  NetHarness::Select(me);
  net::StartSession();
  net::SelectNetContext(nullptr);
  const int slot = h.JoinFromChild(me, port, "Client");
  if (slot < 0) return 10;
  return h.PollUntil([&] { return me.CountKind(kBye) >= 1; }, 60000) ? 0 : 11;
}


TEST(EscortProcessTest, TheEscortsFallKillsTheHostsAndTheClientsPlayers) {
  int portPipe = -1;
  // The fork comes before the pools, the lists and the session are set up, so the child starts
  // without the host's state. The port is not known yet, which is why it follows through a pipe.
  const pid_t child = nettest::ForkChildForPort(&RunClient, &portPipe);
  ASSERT_GE(child, 0);
  {
    // The kills of an earlier run are not this one's.
    gKilled.clear();
    gKills = 0;
    core::ResetObjectListsForTests();
    // The task kinds the escort takes and refuses, made again for this test.
    game::ResetRouteTaskKindsForTests();
    game::CreateRouteTaskKinds();
    game::CreateBuiltinTaskKinds();
    game::BuildNoticeTable();
    world::InitBspPools();
    world::InitDeferredCalls();
    world::ResetWorldForTests();
    world::ResetZoneNetForTests();
    NetHarness h;
    TestPeer& host = h.AddPeer(0x0A000001);
    NetHarness::Select(host);
    net::StartSession();
    net::SelectNetContext(nullptr);
    const int port = h.Host(host, 4, "");
    // The port is written before it is checked, so the child gets its number even when hosting
    // failed. The raw bytes of an int will do, since both ends are the same program.
    EXPECT_EQ(write(portPipe, &port, sizeof port), static_cast<ssize_t>(sizeof port));
    close(portPipe);
    ASSERT_NE(port, 0) << "could not host";
    // The slots can only be walked once the client has been welcomed; before that its slot number
    // does not exist.
    ASSERT_TRUE(h.PollUntil([&] { return host.welcomed.size() == 1; }, 30000));
    const int clientSlot = host.welcomed[0];

    // Starts from the services in place and replaces two of them, so the rest of the session works
    // as before.
    net::SessionServices services = net::GetSessionServices();
    services.findAvatar = [](const core::PackedName&, net::NetAddress address) -> world::PlacedObject* {
      return address < net::kMaxPlayers ? &Avatars()[address] : nullptr;
    };
    // Only a forced hit of 1000 or more counts as a kill; weaker or unforced damage leaves no
    // trace here.
    services.damageAvatar = [](world::PlacedObject* avatar, int amount, int forced) {
      if (amount >= 1000 && forced) {
        gKilled.insert(static_cast<int>(avatar - Avatars()));
        ++gKills;
      }
    };
    NetHarness::Select(host);
    net::SetSessionServices(services);
    std::set<int> inPlay;
    // Gives each occupied slot its own index as avatar address, so that findAvatar leads to the
    // matching array element, and notes the slot as one that must be killed.
    for (int i = 0; i < net::kMaxPlayers; ++i) {
      if (net::PlayerSlot* record = net::GetPlayerSlot(i)) {
        record->zoneName = core::PackedName::FromText("works");
        record->avatarAddress = static_cast<net::NetAddress>(i);
        inPlay.insert(i);
      }
    }
    EXPECT_EQ(inPlay.size(), 2u);
    EXPECT_TRUE(inPlay.count(clientSlot));

    // The real services: the kill goes through the session to every slot.
    game::ResetEscortServices();
    game::InstallEscortServices();
    game::ExecuteCommand("healthon", 0, nullptr);
    ASSERT_EQ(game::IsHealthReadoutEnabled(), 1) << "the console command switched the readout on";
    {
      game::ZoneSpawnerCreature escort;
      world::DamageInfo hit;
      hit.direction = core::Vec3(1.0f, 0.0f, 0.0f);
      // The readout falls to 500 after this hit, so the escort began with 1500. The next hit of
      // 499.5 leaves 0.5, which the whole-number readout shows as 0 although the escort still
      // lives.
      hit.damage = 1000.0f;
      escort.HandleMessage(game::kMessageDamage, nullptr, &hit);
      EXPECT_EQ(game::GetHealthReadout(), 500);
      EXPECT_TRUE(gKilled.empty());
      hit.damage = 499.5f;
      escort.HandleMessage(game::kMessageDamage, nullptr, &hit);
      EXPECT_EQ(game::GetHealthReadout(), 0);
      EXPECT_EQ(game::IsHealthReadoutEnabled(), 0);
      EXPECT_EQ(gKilled, inPlay) << "half a point left: every player is killed";
      EXPECT_EQ(gKills, 2);
      EXPECT_FALSE(escort.HasDied());
      // Ten points are more than the half point left, so this hit is the fatal one. Both slots are
      // in the set already; only the counter, going from 2 to 4, proves the second round.
      hit.damage = 10.0f;
      escort.HandleMessage(game::kMessageDamage, nullptr, &hit);
      EXPECT_TRUE(escort.HasDied());
      EXPECT_EQ(gKills, 4) << "its death kills them again";
      // Takes the dead escort off the list it was put on, because it is a local object that the
      // end of this block destroys.
      escort.AttachToList(nullptr);
    }
    net::SelectNetContext(nullptr);

    // The slot goes into the bits from 12 up: slot 1 gives 0x1001. The client is still polling for
    // this message.
    nettest::Send(host, MakeMessage(static_cast<uint16_t>(clientSlot << 12 | 1), kBye, 20, 1), false);
    // Gives the session time to see the client leave before it is torn down. The result is not
    // checked; a client that never left shows up in its exit code.
    h.PollUntil([&] { return host.dropped.size() == 1; }, 30000);
    NetHarness::Select(host);
    net::SetSessionServices({});
    net::EndSession();
    net::SelectNetContext(nullptr);
    net::ResetSessionServices();
    game::ResetCommandServices();
    game::SetHealthReadout(0, 0);
    game::DeleteAllGameVariables();
    world::ShutdownWorld();
    world::ResetZoneNetForTests();
    core::ResetObjectListsForTests();
    world::FreeBspPools();
  }
  const int code = nettest::WaitForChildExit(child);
  EXPECT_EQ(code, 0) << (code == nettest::kChildDidNotFinish ? "the client did not finish" : "the client's exit code");
}

}  // namespace
