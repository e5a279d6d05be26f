// A host and a client in separate processes on 127.0.0.1: the host describes
// an effect and a projectile to the client, which builds their replicas from
// the descriptions, keeps them while their states arrive and deletes them
// when the host says so.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/data_sources.h"
#include "core/loader.h"
#include "net/message_bytes.h"
#include "net/object_records.h"
#include "net/replica.h"
#include "net_harness.h"
#include "render/net_effect.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"

namespace {

using nettest::MakeMessage;
using nettest::NetHarness;
using nettest::TestPeer;

constexpr int32_t kEffectId = 0x1234;
constexpr int32_t kProjectileId = 0x5678;
constexpr int kSeen = 21;  // the client's report to the host (reliable)

std::vector<uint8_t> Described(uint16_t to, int kind, int length, int32_t id) {
  auto m = MakeMessage(to, kind, length, 0);
  net::PutI32(m.data() + 4, id);
  const char* set = "spark";
  for (int i = 0; set[i]; ++i) m[10 + i] = static_cast<uint8_t>(set[i]);
  m[18] = 16, m[19] = 16, m[20] = 20;
  return m;
}

// The effect (a view-state replica) and the projectile (a flying object with
// a lifetime of 20 s), as their writers lay them out.
std::vector<uint8_t> EffectDescription(uint16_t to) {
  auto m = Described(to, net::kMsgDescribeNetEffectC, 43, kEffectId);
  net::PackPosition(core::Vec3(2, 3, 1), m.data() + 32);
  return m;
}
std::vector<uint8_t> ProjectileDescription(uint16_t to) {
  auto m = Described(to, net::kMsgDescribeNetReplica, 54, kProjectileId);
  m[42] = 20;
  net::PackPosition(core::Vec3(5, 5, 2), m.data() + 43);
  return m;
}
std::vector<uint8_t> ProjectileState(uint16_t to, float x) {
  auto m = MakeMessage(to, net::kMsgFlyingObjectView, 21, 0);
  net::PutI32(m.data() + 4, kProjectileId);
  net::PackPosition(core::Vec3(x, 5, 2), m.data() + 10);
  return m;
}

int RunChild(int port) {
  core::SetDataDirectory(GAME_SAMPLE_DIR);
  core::CreateDataSources();
  if (core::InitLoader() != 1) return 20;
  render::SpriteSet* set = render::FindOrLoadSpriteSet("spark", 0);
  if (!set) return 21;
  set->WaitUntilLoaded();
  render::BuildSpriteShapeTables();
  render::InstallReplicaKinds();
  NetHarness h;
  TestPeer& me = h.AddPeer(0x0A000020u);
  int slot = -1;
  for (int attempt = 0; attempt < 200 && slot < 0; ++attempt) {
    NetHarness::Select(me);
    net::JoinTypedHost("127.0.0.1", std::to_string(port).c_str(), "Client", "");
    net::SelectNetContext(nullptr);
    h.PollUntil([&] {
      NetHarness::Select(me);
      int local = net::GetLocalIndex();
      bool open = net::IsSocketOpen() != 0;
      net::SelectNetContext(nullptr);
      if (local >= 1) slot = local;
      return slot >= 1 || !open;
    }, 3000);
    if (slot < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (slot < 0) return 10;
  // The client frame's replica steps run between the polls.
  auto frame = [&] {
    net::FlipReplicaStates();
    net::UpdateReplicas(10);
    return false;
  };
  if (!h.PollUntil([&] { frame(); return net::FindReplica(kEffectId) && net::FindReplica(kProjectileId); }, 20000)) {
    return 11;
  }
  auto* projectile = static_cast<render::NetReplica*>(net::FindReplica(kProjectileId));
  if (!projectile->Sprite()) return 12;
  // Its sprite follows the states: the host moves it along x.
  if (!h.PollUntil([&] {
        frame();
        return me.CountKind(net::kMsgFlyingObjectView) >= 3 && projectile->Sprite()->Position().x > 6.0f;
      }, 20000)) {
    return 13;
  }
  NetHarness::Select(me);
  net::SendReliable(MakeMessage(0x0020, kSeen, 12, 1));
  net::SelectNetContext(nullptr);
  if (!h.PollUntil([&] { frame(); return !net::FindReplica(kEffectId) && !net::FindReplica(kProjectileId); }, 20000)) {
    return 14;
  }
  if (net::ReplicaCount() != 0) return 15;
  // Stays until the host has seen the result and closes.
  h.PollUntil([&] {
    NetHarness::Select(me);
    bool open = net::IsSocketOpen() != 0 && net::GetLocalIndex() >= 1;
    net::SelectNetContext(nullptr);
    return !open;
  }, 5000);
  net::ShutdownReplicas();
  core::StopLoader();
  return 0;
}

TEST(ReplicaProcessTest, DescribedObjectsAppearAsReplicasAndVanishWhenTold) {
  int portPipe = -1;
  const pid_t pid = nettest::ForkChildForPort(&RunChild, &portPipe);
  ASSERT_GE(pid, 0);
  {
    NetHarness h;
    TestPeer& host = h.AddPeer(0x0A000001);
    int port = h.Host(host, 4, "");
    EXPECT_EQ(write(portPipe, &port, sizeof port), static_cast<ssize_t>(sizeof port));
    close(portPipe);
    ASSERT_NE(port, 0) << "could not host";
    ASSERT_TRUE(h.PollUntil([&] { return host.welcomed.size() == 1; }, 30000));
    const uint16_t client = uint16_t(host.welcomed[0] << 12 | 1);
    NetHarness::Select(host);
    net::SendReliable(EffectDescription(client));
    net::SendReliable(ProjectileDescription(client));
    net::SelectNetContext(nullptr);
    // The projectile flies on until the client has seen it move.
    float x = 5.0f;
    EXPECT_TRUE(h.PollUntil([&] {
      x += 0.5f;
      NetHarness::Select(host);
      net::SendReliable(ProjectileState(client, x));
      net::SelectNetContext(nullptr);
      return host.CountKind(kSeen) >= 1;
    }, 30000));
    NetHarness::Select(host);
    for (int32_t id : {kEffectId, kProjectileId}) {
      auto del = MakeMessage(client, net::kMsgDeleteReplica, 12, 0);
      net::PutI32(del.data() + 4, id);
      net::SendReliable(del);
    }
    net::SelectNetContext(nullptr);
    h.PollUntil([&] { return host.dropped.size() == 1; }, 10000);
  }
  const int code = nettest::WaitForChildExit(pid);
  ASSERT_NE(code, nettest::kChildDidNotFinish) << "the client did not finish";
  EXPECT_EQ(code, 0) << "the client's exit code tells how far it got";
}

}  // namespace
