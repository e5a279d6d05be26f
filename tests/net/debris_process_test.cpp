// A debris burst from the host reaches a client in another process: the host
// subscribes the forked client to a zone and sends bursts (kind 48) to the
// zone's subscribers until the client, which makes the pieces itself through
// its client dispatch, says it has them.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "core/object_list.h"
#include "net/client_dispatch.h"
#include "net_harness.h"
#include "render/debris.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace {

using nettest::Got;
using nettest::MakeMessage;
using nettest::NetHarness;
using nettest::TestPeer;

constexpr int kHavePieces = 21;
constexpr int kBye = 35;

int CountPieces() {
  int n = 0;
  core::ObjectList* list = core::DefaultObjectList(core::kListClientObjects);
  for (core::NamedNode* p = list ? list->FirstMember() : nullptr; p; p = list->MemberAfter(p)) {
    n += core::ClassRegistry::IsKindOf(p, render::kDebrisClassId) ? 1 : 0;
  }
  return n;
}

// The client: the looks' sets in memory, then join, hand every debris burst
// to the client dispatch and report once pieces exist.
int RunClient(int port) {
  core::ResetObjectListsForTests();
  render::ResetDebrisState();
  for (const char* name : {"debris01", "debris02"}) {
    auto* table = new render::SpriteSequenceTable();
    table->SetName(name);
    std::vector<render::Texture*> pictures{new render::Texture(), new render::Texture()};
    for (render::Texture* t : pictures) t->SetSize(2, 2);
    table->AddSequence(2, 1, pictures, {-1, -1});
    table->AttachToList(table->DefaultList());
  }
  render::InstallDebrisServices();
  NetHarness h;
  TestPeer& me = h.AddPeer(0x0A000031u);
  const int slot = h.JoinFromChild(me, port, "Client");
  if (slot < 0) return 10;
  size_t seen = 0;
  bool told = false;
  const bool bye = h.PollUntil([&] {
    for (; seen < me.got.size(); ++seen) {
      const Got& g = me.got[seen];
      if (g.kind != render::kDebrisMessageKind) continue;
      const net::ReceivedMessage m = nettest::AsReceived(g);
      net::ClientDispatch(m);
    }
    if (!told && CountPieces() > 0) {
      told = true;
      NetHarness::Select(me);
      net::SendReliable(MakeMessage(0x0020, kHavePieces, 12, 1));
      net::SelectNetContext(nullptr);
    }
    return me.CountKind(kBye, 0) >= 1;
  }, 30000);
  if (!told) return 11;
  return bye ? 0 : 12;
}


TEST(DebrisProcessTest, ABurstFromTheHostMakesPiecesOnTheClient) {
  int portPipe = -1;
  const pid_t child = nettest::ForkChildForPort(&RunClient, &portPipe);
  ASSERT_GE(child, 0);
  {
    NetHarness h;
    TestPeer& host = h.AddPeer(0x0A000001);
    int port = h.Host(host, 4, "");
    EXPECT_EQ(write(portPipe, &port, sizeof port), static_cast<ssize_t>(sizeof port));
    close(portPipe);
    ASSERT_NE(port, 0) << "could not host";
    ASSERT_TRUE(h.PollUntil([&] { return host.welcomed.size() == 1; }, 30000));
    const int slot = host.welcomed[0];
    world::Zone zone;
    zone.SetName("burst");
    uint8_t subscribe[8] = {};
    const uint16_t address = static_cast<uint16_t>(slot << 12 | 1);
    subscribe[4] = static_cast<uint8_t>(address);
    subscribe[5] = static_cast<uint8_t>(address >> 8);
    subscribe[6] = static_cast<uint8_t>(slot);
    world::AddSubscriber(&zone, subscribe, 8);
    ASSERT_EQ(world::CountSubscribers(&zone), 1);
    // Bursts go unreliably: send until the client has its pieces.
    const bool made = h.PollUntil([&] {
      NetHarness::Select(host);
      render::SpawnDebris(&zone, 0, core::Vec3(1, 2, 3), 2, nullptr);
      net::SelectNetContext(nullptr);
      return host.CountKind(kHavePieces, slot) >= 1;
    }, 30000);
    EXPECT_TRUE(made);
    NetHarness::Select(host);
    net::SendReliable(MakeMessage(address, kBye, 20, 1));
    net::SelectNetContext(nullptr);
    h.PollUntil([&] { return host.dropped.size() == 1; }, 30000);
    world::DeleteZoneNet(&zone);
  }
  const int code = nettest::WaitForChildExit(child);
  ASSERT_NE(code, nettest::kChildDidNotFinish) << "the client did not finish";
  EXPECT_EQ(code, 0);
}

}  // namespace
