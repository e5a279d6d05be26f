// The weapons' shots on a client in another process, over TCP on 127.0.0.1:
// the host launches a plain projectile and a ballistic one with the sample's
// looks, sends their own descriptions (kinds 27 and 29) and the ballistic
// shot's view records (kind 9) as it falls; the client builds the replicas
// from them, sees the plain shot's trail and start, follows the ballistic one
// down, and drops both when the host says so.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "../net/net_harness.h"
#include "core/data_sources.h"
#include "core/loader.h"
#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "net/message_bytes.h"
#include "net/replica.h"
#include "player/projectile.h"
#include "render/net_effect.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "world/bsp_pools.h"
#include "world/bsp_tree.h"
#include "world/collidable_object.h"
#include "world/collision_services.h"
#include "world/collision_tree.h"
#include "world/mesh.h"
#include "world/polygon.h"
#include "world/zone.h"

namespace {

using core::Vec3;
using nettest::MakeMessage;
using nettest::NetHarness;
using nettest::TestPeer;

// Both processes use the same numbers: the host gives them to its shots with SetNetId, and the
// client looks its replicas up by them, first to see them appear and later to see them gone.
constexpr int32_t kPlainId = 0x2301;
constexpr int32_t kBallisticId = 0x2302;
constexpr int kSeen = 21;  // the client's report to the host (reliable)

// Runs the whole client and returns its exit code. Each failed step has its own number, so the
// parent's check of the exit status shows where the client stopped: 11 means the replicas never
// came, 16 that the ballistic shot was not seen to fall, 17 that the two were not dropped.
int RunChild(int port) {
  core::SetDataDirectory(GAME_SAMPLE_DIR);
  core::CreateDataSources();
  if (core::InitLoader() != 1) return 20;
  for (const char* name : {"shot_a", "orb_a"}) {
    render::SpriteSet* set = render::FindOrLoadSpriteSet(name, 0);
    if (!set) return 21;
    set->WaitUntilLoaded();
  }
  render::BuildSpriteShapeTables();
  render::InstallReplicaKinds();
  NetHarness h;
  TestPeer& me = h.AddPeer(0x0A000020u);
  const int slot = h.JoinFromChild(me, port, "Client");
  if (slot < 0) return 10;
  auto frame = [&] {
    net::FlipReplicaStates();
    net::UpdateReplicas(10);
    return false;
  };
  // The frame runs at the start of each round, before the lookups, and both replicas have to exist
  // in the same round.
  if (!h.PollUntil([&] { frame(); return net::FindReplica(kPlainId) && net::FindReplica(kBallisticId); }, 20000)) {
    return 11;
  }
  auto* plain = static_cast<render::NetEffect*>(net::FindReplica(kPlainId));
  if (!plain->Sprite()) return 12;
  if (!plain->HasTrail()) return 13;
  // The host launches this shot from x 1, z 5. Positions travel packed into seven bytes, so the
  // test compares with a tolerance.
  if (std::fabs(plain->StartPosition().x - 1.0f) > 0.05f || std::fabs(plain->StartPosition().z - 5.0f) > 0.05f) {
    return 14;
  }
  auto* ballistic = static_cast<render::NetReplica*>(net::FindReplica(kBallisticId));
  if (!ballistic->Sprite()) return 15;
  // It comes down onto the floor as the view records arrive.
  if (!h.PollUntil([&] {
        frame();
        // The shot starts at height 8, so a sprite below 2 has come well down, and the count shows
        // that several view records arrived meanwhile.
        return me.CountKind(net::kMsgFlyingObjectView) >= 5 && ballistic->Sprite()->Position().z < 2.0f;
      }, 20000)) {
    return 16;
  }
  // Sends go through the selected peer's context, so it is selected for the report and released
  // before polling goes on. The host keeps ticking its shot until this report arrives.
  NetHarness::Select(me);
  net::SendReliable(MakeMessage(0x0020, kSeen, 12, 1));
  net::SelectNetContext(nullptr);
  if (!h.PollUntil([&] { frame(); return !net::FindReplica(kPlainId) && !net::FindReplica(kBallisticId); }, 20000)) {
    return 17;
  }
  // Gives the connection a limited time to close before the replicas and the loader are shut down.
  // The outcome is not checked, so a connection still open does not fail the client.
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

// The host's side: a floor, two shots launched over it, with the services
// that would reach subscribers left out (the test sends by hand).
struct HostWorld {
  HostWorld() {
    core::SetDataDirectory(GAME_SAMPLE_DIR);
    core::CreateDataSources();
    world::CollisionTree::Init(world::kCollisionWorldHalf);
    if (!core::ObjectRefRegistryExists()) core::CreateObjectRefRegistry();
    world::InitBspPools();
    world::CollisionServices cs = world::GetCollisionServices();
    cs.zoneWorldBsp = [](world::Zone* z) { return z ? z->WorldBspNoWait() : nullptr; };
    world::SetCollisionServices(cs);
    player::ProjectileServices ps;
    ps.addToZone = [](world::Zone* zone, world::PlacedObject* o) { o->SetZone(zone); };
    player::SetProjectileServices(ps);
    floor = std::make_unique<world::Mesh>();
    floor->AllocVertices(4);
    floor->AllocPolygons(1);
    floor->AllocPolygonVertices(0, 4);
    const Vec3 p[4] = {Vec3(-50, -50, 0), Vec3(-50, 50, 0), Vec3(50, 50, 0), Vec3(50, -50, 0)};
    for (int i = 0; i < 4; ++i) floor->SetVertexPosition(i, p[i]);
    floor->SetQuad(0, 0, 1, 2, 3);
    // The plane comes from the polygon's corners, so this follows the vertex positions and
    // SetQuad, and the BSP below is built from the finished mesh.
    floor->GetPolygon(0)->ComputePlane();
    zone = std::make_unique<world::Zone>();
    zone->SetWorldBsp(world::BspOwner::BspOwnerFromMesh(floor.get(), 0));
    shooter = std::make_unique<world::CollidableObject>();
    // Twenty units under the floor, out of the way of both shots.
    shooter->SetPosition(Vec3(0, 0, -20));
  }
  // The shots go first, since they were launched with the shooter and the zone, and the zone goes
  // before the mesh its BSP was built from. The resets are spelled out because members are
  // otherwise destroyed after this body, when the pools are already freed and the tree is cleared.
  ~HostWorld() {
    plain.reset();
    ballistic.reset();
    shooter.reset();
    zone.reset();
    floor.reset();
    world::FreeBspPools();
    world::CollisionTree::Clear();
    player::ResetProjectileServices();
    world::ResetCollisionServices();
  }
  // Builds a shot of type T: description, zone, InitFromShot, then LaunchAt. A refused launch
  // returns null and the unique_ptr deletes the shot. The id is given once the launch has
  // succeeded, before the test asks for a description.
  template <typename T>
  std::unique_ptr<T> Launch(const char* look, const Vec3& start, const Vec3& target, float speed, int32_t id) {
    auto p = std::make_unique<T>(0);
    player::ShotDesc shot;
    shot.SetLook(look, 3.0f, "hit_a", 2.0f, "+", 1.0f, 1.5f, 1);
    shot.SetMotion(4, 10.0f, 0.0f, 0.0f, 0, start, target, shooter.get(), speed, 20.0f, -1);
    p->SetZone(zone.get());
    p->InitFromShot(shot);
    if (!p->LaunchAt(shot, zone.get())) return nullptr;
    p->SetNetId(id);
    return p;
  }
  std::unique_ptr<world::Mesh> floor;
  std::unique_ptr<world::Zone> zone;
  std::unique_ptr<world::CollidableObject> shooter;
  std::unique_ptr<player::Projectile> plain;
  std::unique_ptr<player::BallisticProjectile> ballistic;
};

// Works on a copy, so the shot's own record stays as it was. The header is read back first so that
// the length and kind carry over while the receiver changes.
std::vector<uint8_t> Addressed(const uint8_t* record, int length, uint16_t to) {
  std::vector<uint8_t> m(record, record + length);
  const net::NetMessageHeader h = net::ReadNetMessageHeader(m.data());
  net::WriteNetMessageHeader(m.data(), {to, h.length, h.kind, false});
  return m;
}

TEST(ProjectileReplicaProcessTest, ShotsAppearOnTheClientFromTheirOwnDescriptions) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The fork comes before the host starts its loader, world or sockets, so the child inherits none
  // of them and sets up its own in RunChild.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    int port = 0;
    if (poll(&p, 1, 60000) != 1 || read(fds[0], &port, sizeof port) != static_cast<ssize_t>(sizeof port)) _exit(9);
    // Port 0 means the host could not listen, and the child leaves with 0. _exit skips the exit
    // handlers and static destructors inherited from the test process.
    _exit(port == 0 ? 0 : RunChild(port));
  }
  close(fds[0]);
  {
    core::ResetObjectListsForTests();
    ASSERT_EQ(core::InitLoader(), 1);
    HostWorld w;
    w.plain = w.Launch<player::Projectile>("shot_a", Vec3(1, 0, 5), Vec3(2, 0, 5), 10.0f, kPlainId);
    w.ballistic = w.Launch<player::BallisticProjectile>("orb_a", Vec3(0, 5, 8), Vec3(1, 5, 8), 5.0f, kBallisticId);
    NetHarness h;
    TestPeer& host = h.AddPeer(0x0A000001);
    int port = h.Host(host, 4, "");
    // The port is sent even when it is 0, and the asserts on it and on the shots come later, so
    // the child is not left waiting on the pipe.
    EXPECT_EQ(write(fds[1], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    close(fds[1]);
    ASSERT_NE(port, 0) << "could not host";
    ASSERT_NE(w.plain, nullptr);
    ASSERT_NE(w.ballistic, nullptr);
    ASSERT_TRUE(h.PollUntil([&] { return host.welcomed.size() == 1; }, 30000));
    // The welcomed number goes into the top four bits and 1 into the low ones: number 1 gives
    // 0x1001.
    const uint16_t client = uint16_t(host.welcomed[0] << 12 | 1);
    int length = 0;
    const uint8_t* d27 = w.plain->BuildDescription(0x0100, &length);
    ASSERT_NE(d27, nullptr);
    const auto plainDescription = Addressed(d27, length, client);
    const uint8_t* d29 = w.ballistic->BuildDescription(0x0100, &length);
    ASSERT_NE(d29, nullptr);
    const auto ballisticDescription = Addressed(d29, length, client);
    NetHarness::Select(host);
    net::SendReliable(plainDescription);
    net::SendReliable(ballisticDescription);
    net::SelectNetContext(nullptr);
    // The ballistic shot falls; each tick's view record goes to the client.
    EXPECT_TRUE(h.PollUntil([&] {
      // Both arguments are the same step, 20 ms and 0.02 s. The plain shot is not ticked, so on
      // the host it stays at its start.
      w.ballistic->Update(20, 0.02f);
      auto state = Addressed(w.ballistic->StateRecord(), player::kBallisticStateBytes, client);
      net::WriteNetMessageHeader(state.data(), {client, player::kBallisticStateBytes, net::kMsgFlyingObjectView, false});
      NetHarness::Select(host);
      net::SendReliable(state);
      net::SelectNetContext(nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return host.CountKind(kSeen) >= 1;
    }, 30000));
    EXPECT_LT(w.ballistic->Position().z, 2.0f) << "it came down as the client saw";
    NetHarness::Select(host);
    for (int32_t id : {kPlainId, kBallisticId}) {
      auto del = MakeMessage(client, net::kMsgDeleteReplica, 12, 0);
      // The id sits at byte 4 of the 12-byte message, right after the header.
      net::PutI32(del.data() + 4, id);
      net::SendReliable(del);
    }
    net::SelectNetContext(nullptr);
    h.PollUntil([&] { return host.dropped.size() == 1; }, 10000);
    w.plain->AttachToList(nullptr);
    w.ballistic->AttachToList(nullptr);
    core::StopLoader();
  }
  int status = 0;
  pid_t done = 0;
  // Tries once a millisecond without blocking, so a hung client cannot hang the test. One still
  // running after the last try is killed and then waited for, which leaves no zombie.
  for (int i = 0; i < 60000 && done == 0; ++i) {
    done = waitpid(pid, &status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the client did not finish";
  }
  // A child ended by a signal has no exit code, so this is checked before the code is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the client's exit code tells how far it got";
}

}  // namespace
