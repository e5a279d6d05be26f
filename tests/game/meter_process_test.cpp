// The meter kills every player of a network game: a host and a client in
// another process share a session; the host starts the meter and runs its
// world updates, and when the meter reaches 0 the avatars of both player
// slots, the host's own and the client's, take the kill.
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
#include "game/game_variable.h"
#include "game/mission_timers.h"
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

constexpr int kBye = 35;

world::PlacedObject* Avatars() {
  static world::PlacedObject* avatars = new world::PlacedObject[net::kMaxPlayers];
  return avatars;
}
std::set<int> gKilled;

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


TEST(MeterProcessTest, TheMeterKillsTheHostsAndTheClientsPlayers) {
  int portPipe = -1;
  const pid_t child = nettest::ForkChildForPort(&RunClient, &portPipe);
  ASSERT_GE(child, 0);
  {
    // The kills and the meter's part interval of an earlier run are not
    // this one's.
    gKilled.clear();
    game::ResetMissionTimers();
    core::ResetObjectListsForTests();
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
    EXPECT_EQ(write(portPipe, &port, sizeof port), static_cast<ssize_t>(sizeof port));
    close(portPipe);
    ASSERT_NE(port, 0) << "could not host";
    ASSERT_TRUE(h.PollUntil([&] { return host.welcomed.size() == 1; }, 30000));
    const int clientSlot = host.welcomed[0];

    // Every slot in play stands in a zone; the session finds its avatar and
    // the damage is noted.
    net::SessionServices services = net::GetSessionServices();
    services.findAvatar = [](const core::PackedName&, net::NetAddress address) -> world::PlacedObject* {
      return address < net::kMaxPlayers ? &Avatars()[address] : nullptr;
    };
    services.damageAvatar = [](world::PlacedObject* avatar, int amount, int forced) {
      if (amount >= 1000 && forced) gKilled.insert(static_cast<int>(avatar - Avatars()));
    };
    NetHarness::Select(host);
    net::SetSessionServices(services);
    std::set<int> inPlay;
    for (int i = 0; i < net::kMaxPlayers; ++i) {
      if (net::PlayerSlot* record = net::GetPlayerSlot(i)) {
        record->zoneName = core::PackedName::FromText("arena");
        record->avatarAddress = static_cast<net::NetAddress>(i);
        inPlay.insert(i);
      }
    }
    EXPECT_EQ(inPlay.size(), 2u);
    EXPECT_TRUE(inPlay.count(clientSlot));

    game::InstallMissionTimerServices();
    game::StartMeter(3);
    for (int frame = 0; frame < 2; ++frame) world::UpdateWorld(1000, game::kMeterInterval);
    EXPECT_TRUE(gKilled.empty()) << "two of three intervals";
    world::UpdateWorld(1000, game::kMeterInterval);
    EXPECT_EQ(gKilled, inPlay);
    EXPECT_EQ(game::IsMeterActive(), 0);
    net::SelectNetContext(nullptr);

    nettest::Send(host, MakeMessage(static_cast<uint16_t>(clientSlot << 12 | 1), kBye, 20, 1), false);
    h.PollUntil([&] { return host.dropped.size() == 1; }, 30000);
    NetHarness::Select(host);
    net::SetSessionServices({});
    net::EndSession();
    net::SelectNetContext(nullptr);
    net::ResetSessionServices();
    game::SetMissionTimerServices({});
    game::ResetMissionTimers();
    game::ResetCommandServices();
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
