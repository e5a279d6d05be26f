// A door opened on the host moves on a client in another process. Both load
// the arena lift of the sample world into a zone part of their zone "arena".
// The host fires the lift's switch links, which reach the door through the
// part, and runs world updates; the door's two bytes travel in the zone's
// part states to the subscribed client, whose client dispatch hands them to
// its copy. The client reports what it saw: the lift on its way, exactly
// open, and back at its closed point after the automatic close.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/object_list.h"
#include "core/stream.h"
#include "door_part.h"
#include "game/door.h"
#include "game/event_link.h"
#include "game/game_variable.h"
#include "net/client_dispatch.h"
#include "net/message_bytes.h"
#include "net/net_harness.h"
#include "net/player_slot.h"
#include "net/session.h"
#include "world/bsp_pools.h"
#include "world/deferred_call.h"
#include "world/object_ref.h"
#include "world/world_update.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace {

using nettest::MakeMessage;
using nettest::NetHarness;
using nettest::TestPeer;
using testgame::DoorPart;

const std::string kWiring = std::string(GAME_SAMPLE_DIR) + "/wiring/";
constexpr const char* kZoneName = "arena";
constexpr int kReport = 21;  // client to host: byte 4 = what it saw
constexpr int kBye = 35;
enum Seen : uint8_t { kSawMoving = 1, kSawOpen = 2, kSawClosedAgain = 3 };

template <typename T>
std::unique_ptr<T> ReadSample(const char* file) {
  core::Stream s;
  T* object = nullptr;
  if (!s.OpenRead((kWiring + file).c_str()) || !s.ReadObjectAs(&object)) {
    delete object;
    return nullptr;
  }
  return std::unique_ptr<T>(object);
}

void StartWorld() {
  core::ResetObjectListsForTests();
  world::InitBspPools();
  world::InitDeferredCalls();
  world::ResetWorldForTests();
  world::ResetZoneNetForTests();
  game::InstallEventLinkServices();
  game::LinkServices quiet;
  quiet.playSoundAt = [](int32_t, const core::Vec3&) {};
  game::SetLinkServices(quiet);
}

// The zone "arena" in the zone folder, loaded, with the lift as its part.
world::Zone* MakeArena(DoorPart** part) {
  auto lift = ReadSample<game::LinearDoor>("arena_lift.dor");
  if (!lift) return nullptr;
  auto* zone = new world::Zone(true);
  zone->SetName(kZoneName);
  auto owned = std::make_unique<DoorPart>(std::move(lift));
  *part = owned.get();
  zone->AddPart(std::move(owned));
  zone->MarkLoaded();
  world::RunDeferredCalls();
  return zone;
}

void Report(TestPeer& me, uint16_t to, uint8_t what) {
  auto m = MakeMessage(to, kReport, 12, 0);
  m[4] = what;
  nettest::Send(me, m, false);
}

int RunClient(int port) {
  StartWorld();
  DoorPart* part = nullptr;
  world::Zone* arena = MakeArena(&part);
  if (!arena) return 20;
  world::SetCurrentZone(arena);
  game::LinearDoor* lift = part->Door();
  NetHarness h;
  TestPeer& me = h.AddPeer(0x0A000041u);
  NetHarness::Select(me);
  net::StartSession();
  net::SelectNetContext(nullptr);
  const int slot = h.JoinFromChild(me, port, "Client");
  if (slot < 0) return 10;
  const core::PackedName name = core::PackedName::FromText(kZoneName);
  net::NetAddress zoneAddress = net::kNoAddress;
  if (!h.PollUntil([&] {
        NetHarness::Select(me);
        zoneAddress = net::LookupNameAddress(name);
        net::SelectNetContext(nullptr);
        return zoneAddress != net::kNoAddress;
      }, 30000)) {
    return 11;
  }
  auto subscribe = MakeMessage(zoneAddress, net::kMsgSubscribeZone, 16, 0);
  net::PutU16(subscribe.data() + 4, static_cast<uint16_t>((slot << 12) | 1));
  net::PutU16(subscribe.data() + 6, static_cast<uint16_t>(slot));
  nettest::Send(me, subscribe, false);

  const core::Vec3 closed = lift->ClosedPoint();
  const core::Vec3 open = lift->OpenPoint();
  uint8_t seen = 0;
  size_t handled = 0;
  const bool bye = h.PollUntil([&] {
    for (; handled < me.got.size(); ++handled) {
      const nettest::Got& g = me.got[handled];
      if (g.kind != net::kMsgZoneSubObjectStates) continue;
      const net::ReceivedMessage m = nettest::AsReceived(g);
      NetHarness::Select(me);
      net::ClientDispatch(m);
      net::SelectNetContext(nullptr);
      const core::Vec3 at = lift->Position();
      uint8_t now = seen;
      if (seen == 0 && at.z > closed.z && at.z < open.z) now = kSawMoving;
      // The last byte, 255, places the copy exactly on the open point.
      if (seen == kSawMoving && at.x == open.x && at.y == open.y && at.z == open.z) now = kSawOpen;
      if (seen == kSawOpen && at.x == closed.x && at.y == closed.y && at.z == closed.z) now = kSawClosedAgain;
      if (now != seen) {
        seen = now;
        Report(me, 0x0020, seen);
      }
    }
    return me.CountKind(kBye) >= 1;
  }, 60000);
  world::SetCurrentZone(nullptr);
  if (seen != kSawClosedAgain) return 30 + seen;
  return bye ? 0 : 12;
}


uint8_t LastReport(const TestPeer& host) {
  uint8_t last = 0;
  for (const nettest::Got& g : host.got) {
    if (g.kind == kReport && g.bytes.size() >= 5) last = g.bytes[4];
  }
  return last;
}

TEST(DoorProcessTest, OpenedOnTheHostItMovesOnTheClient) {
  int portPipe = -1;
  const pid_t child = nettest::ForkChildForPort(&RunClient, &portPipe);
  ASSERT_GE(child, 0);
  uint8_t reached = 0;
  {
    StartWorld();
    NetHarness h;
    TestPeer& host = h.AddPeer(0x0A000001);
    NetHarness::Select(host);
    net::StartSession();
    DoorPart* part = nullptr;
    world::Zone* arena = MakeArena(&part);
    net::RequestNameAddress(core::PackedName::FromText(kZoneName));
    net::SelectNetContext(nullptr);
    const int port = arena ? h.Host(host, 4, "") : 0;
    EXPECT_EQ(write(portPipe, &port, sizeof port), static_cast<ssize_t>(sizeof port));
    close(portPipe);
    ASSERT_NE(arena, nullptr) << "the sample lift did not load";
    ASSERT_NE(port, 0) << "could not host";
    ASSERT_TRUE(arena->IsActive());
    part->Start(arena, 0);
    game::LinearDoor* lift = part->Door();
    ASSERT_TRUE(h.PollUntil([&] { return host.welcomed.size() == 1; }, 30000));
    const int slot = host.welcomed[0];
    ASSERT_TRUE(h.PollUntil([&] { return world::CountSubscribers(arena) == 1; }, 30000));

    // The lift's switch links reach the door through the zone's part.
    auto switchLinks = ReadSample<game::EventLinkSet>("arena_lift_switch.lnk");
    ASSERT_NE(switchLinks, nullptr);
    const core::Vec3 at(0, 0, 0);
    EXPECT_EQ(switchLinks->Fire(&at, game::kEventTriggered, nullptr, nullptr), 0);
    EXPECT_EQ(lift->State(), game::DoorState::kOpening);

    // Host frames of 0.1 s; the client's avatar would mark its input seen
    // and its zone, which the part states need.
    bool sawWaiting = false;
    for (int frame = 0; frame < 3000 && LastReport(host) != kSawClosedAgain; ++frame) {
      h.PollAll();
      NetHarness::Select(host);
      if (net::PlayerSlot* record = net::GetPlayerSlot(slot)) {
        record->inputSeen = 1;
        record->zoneName = arena->GetNameId();
      }
      world::RunDeferredCalls();
      world::UpdateWorld(100, 0.1f);
      net::SelectNetContext(nullptr);
      sawWaiting = sawWaiting || lift->State() == game::DoorState::kWaiting;
      h.PollAll();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    reached = LastReport(host);
    EXPECT_TRUE(sawWaiting) << "the lift waited open before it closed";
    EXPECT_EQ(lift->State(), game::DoorState::kClosed);
    nettest::Send(host, MakeMessage(static_cast<uint16_t>(slot << 12 | 1), kBye, 20, 1), false);
    h.PollUntil([&] { return host.dropped.size() == 1; }, 30000);
    NetHarness::Select(host);
    net::EndSession();
    net::SelectNetContext(nullptr);
    world::ShutdownWorld();
    world::ResetZoneNetForTests();
    core::ResetObjectListsForTests();
    world::FreeBspPools();
  }
  EXPECT_EQ(reached, kSawClosedAgain) << "what the client saw of the lift";
  const int code = nettest::WaitForChildExit(child);
  ASSERT_NE(code, nettest::kChildDidNotFinish) << "the client did not finish";
  EXPECT_EQ(code, 0);
}

}  // namespace
