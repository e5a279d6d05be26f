// A host and a client in separate processes on 127.0.0.1: the host's avatar,
// an actor and a flying projectile write their descriptions and state
// records with the game's own writers, the host sends them as a zone sends
// them, and the client's own-avatar display and replicas move by them.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "core/data_sources.h"
#include "core/loader.h"
#include "core/object_list.h"
#include "core/object_ref_registry.h"
#include "game/actor.h"
#include "net/message_bytes.h"
#include "net/net_harness.h"
#include "net/object_records.h"
#include "net/replica.h"
#include "player/player.h"
#include "render/anim_player.h"
#include "render/net_avatar.h"
#include "render/net_effect.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "world/collision_tree.h"

namespace {

using core::Vec3;
using nettest::MakeMessage;
using nettest::NetHarness;
using nettest::TestPeer;

constexpr int32_t kAvatarId = 0x0101;
constexpr int32_t kActorId = 0x0202;
constexpr int32_t kProjectileId = 0x0303;
constexpr uint16_t kZoneAddress = 0x0005;
constexpr int kSeen = 21;  // the client's report to the host (reliable)

// A record as the zone sends it: the receiver, the kind and the length
// written over the object's own header, the zone's address at byte 8.
std::vector<uint8_t> AsSent(const uint8_t* record, int length, int kind, uint16_t to, bool zoneAddress) {
  std::vector<uint8_t> m(record, record + length);
  net::WriteNetMessageHeader(m.data(), {to, length, kind, false});
  if (zoneAddress) net::PutU16(m.data() + 8, kZoneAddress);
  return m;
}

bool StartData() {
  core::SetDataDirectory(GAME_SAMPLE_DIR);
  core::CreateDataSources();
  if (core::InitLoader() != 1) return false;
  render::SpriteSet* set = render::FindOrLoadSpriteSet("spark", 0);
  if (!set) return false;
  set->WaitUntilLoaded();
  render::BuildSpriteShapeTables();
  return true;
}

int RunChild(int port) {
  if (!StartData()) return 20;
  render::InstallReplicaKinds();
  net::CreateOwnAvatar();
  NetHarness h;
  TestPeer& me = h.AddPeer(0x0A000020u);
  const int slot = h.JoinFromChild(me, port, "Client");
  if (slot < 0) return 10;
  // One millisecond of client time per poll round, as the rounds last.
  auto frame = [&] {
    net::FlipReplicaStates();
    net::UpdateReplicas(1);
  };
  // Where the replica's current state puts it.
  auto x = [](int32_t id) -> float {
    net::Replica* r = net::FindReplica(id);
    if (!r) return -1000.0f;
    return net::DecodePackedPosition(static_cast<render::ViewStateReplica*>(r)->CurrentState()).x;
  };
  // The actor's sprite set is in the sample: its sprite follows too.
  auto actorSprite = [] {
    auto* r = static_cast<render::SpriteReplica*>(net::FindReplica(kActorId));
    return r && r->Sprite() ? r->Sprite()->Position().x : -1000.0f;
  };
  render::NetAvatar* own = render::OwnAvatar();
  if (!own) return 11;
  // The display's current record: its view state (bytes 40-50) is where the
  // avatar stands.
  auto ownX = [own] { return net::DecodePackedPosition(own->CurrentRecord() + 40).x; };
  // Everything moves along x on the host; each must be seen past 6.
  if (!h.PollUntil([&] {
        frame();
        return ownX() > 6.0f && x(kAvatarId) > 6.0f && x(kActorId) > 6.0f && actorSprite() > 6.0f &&
               x(kProjectileId) > 6.0f;
      }, 30000)) {
    return 40 + (ownX() > 6.0f) + 2 * (x(kAvatarId) > 6.0f) + 4 * (x(kActorId) > 6.0f) +
           8 * (x(kProjectileId) > 6.0f);
  }
  if (!core::ClassRegistry::IsExactly(net::FindReplica(kAvatarId), net::kNetEffectCClassId)) return 30;
  if (!core::ClassRegistry::IsExactly(net::FindReplica(kActorId), net::kNetEffectCClassId)) return 31;
  if (!core::ClassRegistry::IsExactly(net::FindReplica(kProjectileId), net::kNetReplicaClassId)) return 32;
  NetHarness::Select(me);
  net::SendReliable(MakeMessage(0x0020, kSeen, 12, 1));
  net::SelectNetContext(nullptr);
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

// The host's objects: an avatar, an actor on the sample's sprite set, and
// the projectile's records as its writer lays them out.
struct HostScene {
  std::unique_ptr<player::Player> avatar;
  std::unique_ptr<game::Actor> actor;

  HostScene() {
    core::ResetObjectListsForTests();
    world::CollisionTree::Init(world::kCollisionWorldHalf);
    core::CreateObjectRefRegistry();
    render::InstallAnimPlayerServices();
    avatar = std::make_unique<player::Player>(false);
    avatar->ResetHealth();
    avatar->SetNetId(kAvatarId);
    actor = std::make_unique<game::Actor>();
    auto* sprite = new render::SpriteObject(false);
    sprite->SetSize(Vec3(1, 1, 2));
    actor->SetModel(sprite);
    auto anim = std::make_unique<render::AnimPlayer>(false);
    anim->SetSpriteSet(render::FindOrLoadSpriteSet("spark", 0));
    sprite->SetPlayer(anim.get());
    actor->SetAnimPlayer(std::move(anim));
    actor->SetNetId(kActorId);
  }
  ~HostScene() {
    avatar.reset();
    actor.reset();
    core::DeleteObjectRefRegistry();
    world::CollisionTree::Clear();
  }

  void MoveTo(float x) {
    avatar->Place(Vec3(x, 3, 4), 0.5f, 0.0f);
    avatar->PackNetState();
    actor->SetPosition(Vec3(x, 6, 2));
    actor->PackNetUpdate(actor->UpdateRecord() + game::kActorViewStateOffset, 0);
    net::PutU32(actor->UpdateRecord() + 4, static_cast<uint32_t>(kActorId));
  }
};

std::vector<uint8_t> ProjectileDescription(uint16_t to, float x) {
  net::ReplicaDescription d;
  d.look.SetName("spark");
  d.look.heightScale = d.look.widthScale = 1.0f;
  d.lifetime = 60;
  d.view = net::ViewStateB(Vec3(x, 9, 2), 0.0f, 0.25f, 0, 0, false);
  uint8_t record[net::kDescribeReplicaBytes] = {};
  EXPECT_TRUE(net::BuildReplicaDescription(d, kProjectileId, kZoneAddress, record));
  return AsSent(record, sizeof record, net::kMsgDescribeNetReplica, to, false);
}

std::vector<uint8_t> ProjectileState(uint16_t to, float x) {
  uint8_t record[net::kViewStateRecordBytes] = {};
  EXPECT_TRUE(net::WriteViewStateRecord(record, kProjectileId, net::ViewStateB(Vec3(x, 9, 2), 0.0f, 0.25f, 0, 0, false)));
  return AsSent(record, sizeof record, net::kMsgFlyingObjectView, to, true);
}

TEST(ReplicationProcessTest, AvatarActorAndProjectileMoveByTheirRecords) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    int port = 0;
    if (poll(&p, 1, 60000) != 1 || read(fds[0], &port, sizeof port) != static_cast<ssize_t>(sizeof port)) _exit(9);
    _exit(port == 0 ? 0 : RunChild(port));
  }
  close(fds[0]);
  {
    ASSERT_TRUE(StartData());
    HostScene scene;
    scene.MoveTo(2.0f);
    NetHarness h;
    TestPeer& host = h.AddPeer(0x0A000001);
    int port = h.Host(host, 4, "");
    EXPECT_EQ(write(fds[1], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    close(fds[1]);
    ASSERT_NE(port, 0) << "could not host";
    ASSERT_TRUE(h.PollUntil([&] { return host.welcomed.size() == 1; }, 30000));
    const uint16_t client = uint16_t(host.welcomed[0] << 12 | 1);
    const uint8_t* avatarDescription = scene.avatar->BuildNetRecord(kZoneAddress);
    ASSERT_NE(avatarDescription, nullptr) << "the sample's avatar prototype";
    const auto avatarSent = AsSent(avatarDescription, net::kDescribeCompactSpriteBytes, net::kMsgDescribeNetEffectC,
                                   client, false);
    const uint8_t* actorDescription = scene.actor->BuildNetRecord(kZoneAddress);
    ASSERT_NE(actorDescription, nullptr);
    const auto actorSent = AsSent(actorDescription, net::kDescribeCompactSpriteBytes, net::kMsgDescribeNetEffectC,
                                  client, false);
    NetHarness::Select(host);
    net::SendReliable(avatarSent);
    net::SendReliable(actorSent);
    net::SendReliable(ProjectileDescription(client, 2.0f));
    net::SelectNetContext(nullptr);
    float x = 2.0f;
    EXPECT_TRUE(h.PollUntil([&] {
      // Up to 10 and held there, a state every few milliseconds: a reliable
      // queue that backs up still ends on states past 6.
      x = x < 10.0f ? x + 0.25f : 10.0f;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      scene.MoveTo(x);
      NetHarness::Select(host);
      net::SendReliable(AsSent(scene.avatar->OwnRecord(), player::kOwnRecordBytes, net::kMsgOwnPlayerState, client,
                               false));
      net::SendReliable(AsSent(scene.avatar->ViewRecord(), player::kViewRecordBytes, net::kMsgObjectView, client, true));
      net::SendReliable(AsSent(scene.actor->UpdateRecord(), game::kActorUpdateRecordSize, net::kMsgObjectView, client,
                               true));
      net::SendReliable(ProjectileState(client, x));
      net::SelectNetContext(nullptr);
      return host.CountKind(kSeen) >= 1;
    }, 40000));
    h.PollUntil([&] { return host.dropped.size() == 1; }, 10000);
  }
  core::StopLoader();
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 60000 && done == 0; ++i) {
    done = waitpid(pid, &status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the client did not finish";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the client's exit code tells how far it got";
}

}  // namespace
