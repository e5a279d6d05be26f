// The client layer playing against a host's zones: the host's own client
// over its loopback connection (recorded input reaching the host's avatar
// and the host's state coming back; travel between zones with the
// subscriptions following), the confirmations and orders a client must
// refuse or take once, and a client in a process of its own on loopback TCP
// travelling through the three zones of the sample world, made in memory to
// its layout and read from its files.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/app_state.h"
#include "core/data_sources.h"
#include "core/input.h"
#include "core/loader.h"
#include "core/object_list.h"
#include "net/client.h"
#include "net/client_zones.h"
#include "net/message_bytes.h"
#include "net/net_harness.h"
#include "net/player_slot.h"
#include "net/session.h"
#include "net/transport.h"
#include "platform/input.h"
#include "support/log_capture.h"
#include "world/bsp_pools.h"
#include "world/deferred_call.h"
#include "world/placed_object.h"
#include "world/world_update.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace {

using nettest::NetHarness;
using nettest::TestPeer;
using platform::RecordedInput;

core::PackedName Name(const char* text) { return core::PackedName::FromText(text); }

// The host's avatar of a player: what the zones ask of it, and every input
// record it was driven by.
class FakeAvatar : public world::PlacedObject {
 public:
  net::NetAddress client = net::kNoAddress;
  int slot = -1;
  int32_t area = 0;
  core::Vec3 previous;
  uint8_t owner[56] = {};
  uint8_t status[28] = {};
  uint8_t view[21] = {};
  std::vector<core::PlayerInput> inputs;
};

FakeAvatar* Fake(world::PlacedObject* o) { return static_cast<FakeAvatar*>(o); }
int fullAvatars = 0;

void InstallFakeGame() {
  world::ZoneNetServices s;
  s.avatarClientAddress = [](world::PlacedObject* a) { return Fake(a)->client; };
  s.avatarSlot = [](world::PlacedObject* a) { return Fake(a)->slot; };
  s.setAvatarIdentity = [](world::PlacedObject* a, net::NetAddress client, int slot, int32_t netId) {
    a->SetNetId(netId);
    Fake(a)->client = client;
    Fake(a)->slot = slot;
  };
  s.avatarArea = [](world::PlacedObject* a) { return Fake(a)->area; };
  s.setAvatarArea = [](world::PlacedObject* a, int32_t area) { Fake(a)->area = area; };
  s.avatarPositions = [](world::PlacedObject* a, core::Vec3* current, core::Vec3* previous) {
    a->GetPosition(current);
    *previous = Fake(a)->previous;
  };
  s.setAvatarPrevious = [](world::PlacedObject* a, const core::Vec3& p) { Fake(a)->previous = p; };
  // The own state going back carries the flags of the last input taken.
  s.dueOwnerRecord = [](world::PlacedObject* a) { return Fake(a)->owner; };
  s.dueStatusRecord = [](world::PlacedObject* a) { return Fake(a)->status; };
  s.duePublicRecord = [](world::PlacedObject* a) { return Fake(a)->view; };
  s.applyRemoteInput = [](world::PlacedObject* a, const uint8_t* record, int length) {
    if (length < core::kPackedInputBytes) return;
    Fake(a)->inputs.push_back(core::PlayerInput::Unpack(record));
    std::memcpy(Fake(a)->owner + 20, record, 4);
  };
  s.readFullAvatar = [](const uint8_t*, int, net::NetAddress, int) -> world::PlacedObject* {
    ++fullAvatars;
    return new FakeAvatar();
  };
  world::SetZoneNetServices(s);
}

// A zone made in memory under a sample zone's name, with its neighbours.
world::Zone* MakeZone(const char* name, std::vector<const char*> neighbours) {
  auto* zone = new world::Zone(true);
  zone->SetName(name);
  auto set = std::make_unique<core::NameIdSet>();
  std::vector<core::PackedName> names;
  for (const char* n : neighbours) names.push_back(Name(n));
  set->SetFromNames(names);
  zone->SetNeighbourZones(std::move(set));
  zone->MarkLoaded();
  world::RunDeferredCalls();
  return zone;
}

// The sample world's layout: yard - works - arena.
struct SampleZones {
  world::Zone* yard;
  world::Zone* works;
  world::Zone* arena;
};
SampleZones MakeSampleZones() {
  return {MakeZone("yard", {"works"}), MakeZone("works", {"yard", "arena"}), MakeZone("arena", {"works"})};
}

// The same three zones read from the sample world's files by the loader
// thread, their neighbours taken from the files.
world::Zone* LoadedZone(const char* name) {
  world::Zone* zone = world::FindOrLoadZone(name, true);
  if (!zone) return nullptr;
  zone->WaitUntilLoaded();
  world::RunDeferredCalls();
  return zone;
}
bool LoadSampleZones(SampleZones* zones) {
  core::SetDataDirectory(GAME_SAMPLE_DIR);
  core::CreateDataSources();
  world::InitZoneLoading();
  if (core::InitLoader() != 1) return false;
  *zones = {LoadedZone("yard"), LoadedZone("works"), LoadedZone("arena")};
  return zones->yard && zones->works && zones->arena;
}
void StopSampleLoading() {
  core::StopLoader();
  core::DeleteDataSources();
}

bool Subscribed(const char* name, int state) {
  for (const net::RequestNode* n = net::GetSubscribedZones(); n; n = n->next) {
    if (static_cast<const net::RequestNodeB*>(n)->name.Equals(Name(name))) return n->kind == state;
  }
  return false;
}
int SubscribedCount() {
  int count = 0;
  for (const net::RequestNode* n = net::GetSubscribedZones(); n; n = n->next) ++count;
  return count;
}

// Both sides of one process: a world with the zones' network half, the
// client layer with recorded input, and the session and transport.
class ClientWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetAppStateForTests();
    core::ResetObjectListsForTests();
    world::InitBspPools();
    world::InitDeferredCalls();
    world::ResetWorldForTests();
    world::ResetZoneNetForTests();
    InstallFakeGame();
    net::ResetSessionServices();
    net::ResetClientForTests();
    core::ResetInputForTests();
    platform::SetInputDevices(&input_);
    core::InitInput();
    core::SetMainLoopRunning(true);
    core::SetGameState(core::kGameStateRunning);
    core::SetSwitch(core::kSwitchInputToMenus, 0);
    fullAvatars = 0;
  }
  void TearDown() override {
    net::SelectNetContext(nullptr);
    for (TestPeer* p : peers_) {
      if (!p->ctx) continue;
      NetHarness::Select(*p);
      net::ShutdownClient();
      net::EndSession();
    }
    net::SelectNetContext(nullptr);
    h_.Clear();
    world::ShutdownWorld();
    world::ResetZoneNetForTests();
    net::ResetClientForTests();
    core::ResetObjectListsForTests();
    world::ResetZoneNetServices();
    world::ResetWorldForTests();
    world::FreeBspPools();
    core::ShutdownDirectInput();
    core::ResetInputForTests();
    platform::SetInputDevices(nullptr);
    net::ResetSessionServices();
    core::ResetAppStateForTests();
  }

  // A peer with its session started and the client layer told its address.
  TestPeer& Add(uint32_t ip) {
    TestPeer& p = h_.AddPeer(ip);
    NetHarness::Select(p);
    net::InitClient();
    net::StartSession();
    peers_.push_back(&p);
    return p;
  }

  // One frame of the host's program: poll, world, poll, client frame.
  static void Frame() {
    net::NetPoll();
    world::RunDeferredCalls();
    world::UpdateWorld(33, 0.033f);
    net::NetPoll();
    net::ClientFrame(33, 0.033f);
  }
  template <typename F>
  static bool FramesUntil(F done, int limit = 200) {
    for (int i = 0; i < limit; ++i) {
      Frame();
      if (done()) return true;
    }
    return false;
  }

  NetHarness h_;
  std::vector<TestPeer*> peers_;
  platform::FakeInput input_;
};

class OwnClientTest : public ClientWorldTest {
 protected:
  void SetUp() override {
    ClientWorldTest::SetUp();
    host_ = &Add(0x0A000001);
    zones_ = MakeSampleZones();
  }
  FakeAvatar* OwnAvatar(world::Zone* zone) { return Fake(world::FindAvatar(zone, net::GetClientAddress())); }
  int HostGot(int kind) const { return host_->CountKind(kind); }

  TestPeer* host_ = nullptr;
  SampleZones zones_{};
};

TEST_F(OwnClientTest, RecordedInputReachesTheHostAndItsStateComesBack) {
  ASSERT_EQ(net::GetClientAddress(), 0x0001);
  net::TravelToZone(Name("yard"), 1, false, core::Vec3(), 0, 0, false);
  EXPECT_EQ(net::GetWaitingToEnterAddress(), zones_.yard->Address()) << "the host knows its own zone's address";
  EXPECT_EQ(net::FindLocalAvatar(), nullptr) << "waiting to enter";
  ASSERT_TRUE(FramesUntil([&] { return OwnAvatar(zones_.yard) != nullptr; }));
  EXPECT_EQ(net::GetClientZone(), zones_.yard);
  EXPECT_EQ(net::GetWaitingToEnterAddress(), net::kNoAddress);
  EXPECT_EQ(fullAvatars, 1);
  FakeAvatar* avatar = OwnAvatar(zones_.yard);
  EXPECT_EQ(net::FindLocalAvatar(), avatar);
  net::NetPoll();  // the controls already on their way
  avatar->inputs.clear();

  // Forward from the third poll to the eighth, jump from the fifth on, a
  // mouse turn in the sixth.
  input_.Play({
      RecordedInput::Key(2, 18, true),
      RecordedInput::Key(4, 57, true),
      RecordedInput::MouseMove(5, -3, 0),
      RecordedInput::Key(7, 18, false),
  });
  for (int i = 0; i < 12; ++i) Frame();
  net::NetPoll();

  // The host's own client sends every frame; the loopback keeps the order.
  const std::vector<core::PlayerInput>& got = avatar->inputs;
  ASSERT_GE(got.size(), 10u);
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].flags[0], i >= 2 && i < 7 ? 1 : 0);
    EXPECT_EQ(got[i].axes[0], i >= 2 && i < 7 ? 65535 : 0);
    EXPECT_EQ(got[i].flags[11], i >= 4 ? 1 : 0);
    EXPECT_EQ(got[i].flags[8], i >= 2 ? 1 : 0) << "moving or jumping";
    EXPECT_EQ(got[i].axes[2], i == 5 ? static_cast<int>(3.0 * 50 * core::kMouseScale / 33) : 0);
  }
  // The zone sent the client its own state, carrying what it was driven by.
  bool echoed = false;
  for (const nettest::Got& g : host_->got) {
    if (g.route == net::Route::kClient && g.kind == net::kMsgOwnPlayerState && g.bytes.size() >= 24 &&
        (net::GetU32(g.bytes.data() + 20) & 1u)) {
      echoed = true;
    }
  }
  EXPECT_TRUE(echoed);
}

TEST_F(OwnClientTest, SubscriptionsFollowTheZoneThePlayerIsIn) {
  net::TravelToZone(Name("yard"), 1, false, core::Vec3(), 0, 0, false);
  ASSERT_TRUE(FramesUntil([&] { return OwnAvatar(zones_.yard) && Subscribed("works", net::kZoneStateNeighbour); }));
  EXPECT_TRUE(Subscribed("yard", net::kZoneStateCurrent));
  EXPECT_EQ(SubscribedCount(), 2);
  EXPECT_EQ(world::CountSubscribers(zones_.arena), 0);
  EXPECT_EQ(world::CountSubscribers(zones_.works), 1);

  // The host moves the avatar to the works, a neighbour already held: it is
  // entered at once, no new subscription, no second full avatar.
  world::TransferMember(zones_.yard, OwnAvatar(zones_.yard), Name("works"));
  int subscribesBefore = HostGot(net::kMsgSubscribeZone);
  ASSERT_TRUE(FramesUntil([&] { return net::GetClientZone() == zones_.works; }));
  EXPECT_TRUE(Subscribed("works", net::kZoneStateCurrent));
  EXPECT_TRUE(Subscribed("yard", net::kZoneStateNeighbour));
  ASSERT_TRUE(FramesUntil([&] { return Subscribed("arena", net::kZoneStateNeighbour); }));
  EXPECT_EQ(HostGot(net::kMsgSubscribeZone), subscribesBefore + 1) << "only the arena";
  EXPECT_EQ(fullAvatars, 1);
  EXPECT_EQ(net::GetCurrentZoneAddress(), zones_.works->Address());
  EXPECT_EQ(world::CountSubscribers(zones_.arena), 1);

  // On to the arena: the yard is no neighbour of it and is left.
  ASSERT_TRUE(FramesUntil([&] { return OwnAvatar(zones_.works) != nullptr; }));
  world::TransferMember(zones_.works, OwnAvatar(zones_.works), Name("arena"));
  ASSERT_TRUE(FramesUntil([&] { return net::GetClientZone() == zones_.arena; }));
  EXPECT_TRUE(Subscribed("arena", net::kZoneStateCurrent));
  EXPECT_TRUE(Subscribed("works", net::kZoneStateNeighbour));
  EXPECT_EQ(SubscribedCount(), 2);
  EXPECT_EQ(world::CountSubscribers(zones_.yard), 0) << "kind 15 reached the yard";
  int refs = -1;
  float timer = 0;
  bool released = false;
  net::GetNameEntryState(Name("yard"), &refs, &timer, &released);
  EXPECT_EQ(refs, 0) << "the yard's name was released";

  // A reset leaves every zone.
  net::ResetClient();
  net::NetPoll();
  EXPECT_EQ(SubscribedCount(), 0);
  EXPECT_EQ(net::GetCurrentZoneAddress(), net::kNoAddress);
  EXPECT_TRUE(net::GetCurrentZoneName().IsEmpty());
  EXPECT_EQ(world::CountSubscribers(zones_.works), 0);
  EXPECT_EQ(world::CountSubscribers(zones_.arena), 0);
}

TEST_F(OwnClientTest, ConfirmationsAndOrdersAreTakenOnce) {
  test_support::LogCapture log;
  log.Start();
  net::TravelToZone(Name("yard"), 1, false, core::Vec3(), 0, 0, false);
  ASSERT_TRUE(FramesUntil([&] { return Subscribed("works", net::kZoneStateNeighbour); }));

  // A second confirmation of a subscribed zone changes nothing.
  uint8_t again[16] = {};
  net::WriteNetMessageHeader(again, {0x0001, 16, net::kMsgZoneSubscribed, false});
  net::PutU16(again + 4, zones_.works->Address());
  net::PutName(again + 8, Name("works"));
  net::ReceivedMessage m;
  m.data = again;
  m.length = 16;
  m.header = net::ReadNetMessageHeader(again);
  net::HandleZoneSubscribed(m);
  EXPECT_EQ(SubscribedCount(), 2);
  EXPECT_TRUE(log.Has("already subscribed"));

  // Short messages are refused with a line, not read past their end.
  m.length = 10;
  net::HandleZoneSubscribed(m);
  net::HandleZoneChangeOrder(m);
  EXPECT_TRUE(log.Has("short zone confirmation"));
  EXPECT_TRUE(log.Has("short zone change order"));
  EXPECT_EQ(SubscribedCount(), 2);

  // An order to a zone that is not subscribed subscribes to it, without
  // waiting to send the avatar again.
  net::RequestNameAddress(Name("arena"));  // the host names a zone before it orders a move there
  uint8_t order[20] = {};
  net::WriteNetMessageHeader(order, {0x0001, 20, net::kMsgZoneChangeOrder, false});
  net::PutName(order + 4, Name("arena"));
  net::PutI32(order + 12, 3);
  net::PutU16(order + 16, zones_.arena->Address());
  m.data = order;
  m.length = 20;
  m.header = net::ReadNetMessageHeader(order);
  int before = HostGot(net::kMsgSubscribeZone);
  net::HandleZoneChangeOrder(m);
  EXPECT_TRUE(Subscribed("yard", net::kZoneStateNeighbour));
  EXPECT_EQ(net::GetWaitingToEnterAddress(), net::kNoAddress);
  ASSERT_TRUE(FramesUntil([&] { return net::GetClientZone() == zones_.arena; }));
  EXPECT_EQ(HostGot(net::kMsgSubscribeZone), before + 1);
  EXPECT_EQ(fullAvatars, 1);
}

TEST_F(OwnClientTest, ANameQueuedTwiceIsSubscribedOnce) {
  // The yard and the arena both name the works before its confirmation
  // came: one queue entry, one subscription.
  net::EnterZone(zones_.yard, -1);
  net::EnterZone(zones_.arena, -1);
  EXPECT_EQ(net::CountPendingZoneNames(), 1);
  EXPECT_TRUE(net::IsPendingZoneName(Name("works")));
  for (int i = 0; i < 5; ++i) Frame();
  int worksSubscribes = 0;
  for (const nettest::Got& g : host_->got)
    if (g.kind == net::kMsgSubscribeZone && g.address == zones_.works->Address()) ++worksSubscribes;
  EXPECT_EQ(worksSubscribes, 1);
  EXPECT_TRUE(Subscribed("works", net::kZoneStateNeighbour));
  EXPECT_EQ(SubscribedCount(), 1);
  EXPECT_EQ(net::CountPendingZoneNames(), 0);
}

TEST_F(OwnClientTest, LeavingOnlyTellsTheZoneAndTravelsWithoutIt) {
  net::TravelToZone(Name("yard"), 1, false, core::Vec3(), 0, 0, false);
  ASSERT_TRUE(FramesUntil([&] { return OwnAvatar(zones_.yard) != nullptr; }));

  // Leave only: an empty name deletes the avatar, and the client goes on to
  // the new zone itself with a fresh avatar.
  net::TravelToZone(Name("arena"), 0, false, core::Vec3(), 0, 0, true);
  EXPECT_EQ(net::GetCurrentZoneAddress(), zones_.arena->Address());
  EXPECT_EQ(net::GetWaitingToEnterAddress(), zones_.arena->Address());
  ASSERT_TRUE(FramesUntil([&] { return net::GetClientZone() == zones_.arena && OwnAvatar(zones_.arena); }));
  EXPECT_EQ(OwnAvatar(zones_.yard), nullptr);
  EXPECT_EQ(fullAvatars, 2);
  EXPECT_FALSE(Subscribed("yard", net::kZoneStateNeighbour)) << "no neighbour of the arena";

  // With a current zone a travel goes to the host as kind 19 and waits for
  // the host's order.
  int travels = HostGot(net::kMsgTravel);
  net::TravelToZone(Name("works"), 5, true, core::Vec3(1, 2, 3), 0.5f, 1.5f, false);
  EXPECT_EQ(net::GetCurrentZoneAddress(), zones_.arena->Address()) << "nothing moves before the order";
  net::NetPoll();
  ASSERT_EQ(HostGot(net::kMsgTravel), travels + 1);
  std::vector<uint8_t> last;
  for (const nettest::Got& g : host_->got)
    if (g.kind == net::kMsgTravel) last = g.bytes;
  ASSERT_EQ(last.size(), 40u);
  EXPECT_EQ(net::ReadNetMessageHeader(last.data()).address, zones_.arena->Address());
  EXPECT_EQ(net::GetU16(last.data() + 4), 0x0001);
  EXPECT_TRUE(net::GetName(last.data() + 8).Equals(Name("works")));
  EXPECT_EQ(net::GetI32(last.data() + 16), 5);
  EXPECT_FLOAT_EQ(net::GetF32(last.data() + 28), 3.0f);
  EXPECT_FLOAT_EQ(net::GetF32(last.data() + 32), 1.5f) << "yaw before pitch";
  EXPECT_FLOAT_EQ(net::GetF32(last.data() + 36), 0.5f);
  ASSERT_TRUE(FramesUntil([&] { return net::GetClientZone() == zones_.works; }));
}

// ---------------------------------------------------------------- processes

// The host's goodbye to the client process: a kind no game message has.
constexpr int kBye = 53;

// The client's whole life in its own process: join, travel to the yard,
// play a recorded walk, follow the host's orders, leave on the goodbye.
int RunClientProcess(int port, bool fromFiles) {
  core::ResetObjectListsForTests();
  world::InitBspPools();
  world::InitDeferredCalls();
  world::ResetWorldForTests();
  // The client's copies of the zones it enters.
  SampleZones copies{};
  if (!fromFiles) MakeSampleZones();
  else if (!LoadSampleZones(&copies)) return 14;
  NetHarness h;
  TestPeer& me = h.AddPeer(0x0A000021u);
  NetHarness::Select(me);
  net::InitClient();
  net::StartSession();
  int slot = -1;
  for (int attempt = 0; attempt < 200 && slot < 0; ++attempt) {
    net::JoinTypedHost("127.0.0.1", std::to_string(port).c_str(), "Walker", "");
    for (int i = 0; i < 3000 && slot < 0; ++i) {
      net::NetPoll();
      if (net::GetLocalIndex() >= 1 && net::IsSessionHost() == 0 && net::GetClientAddress() != 0x0001) {
        slot = net::GetLocalIndex();
      }
      if (!net::IsSocketOpen()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (slot < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (slot < 0) return 10;
  platform::FakeInput input;
  platform::SetInputDevices(&input);
  core::InitInput();
  core::SetMainLoopRunning(true);
  core::SetGameState(core::kGameStateRunning);
  core::SetSwitch(core::kSwitchInputToMenus, 0);
  input.PushKey(18, true);  // walks forward from the start
  net::TravelToZone(Name("yard"), 1, false, core::Vec3(), 0, 0, false);
  // A client does not know the yard's address yet: it asks and waits.
  if (net::GetCurrentZoneAddress() != net::kNoAddress || !net::IsPendingZoneName(Name("yard"))) return 13;
  for (int frame = 0; frame < 60000; ++frame) {
    net::NetPoll();
    world::RunDeferredCalls();
    net::ClientFrame(5, 0.005f);
    net::NetPoll();
    if (me.CountKind(kBye) > 0) {
      // The zone the client ended in is the file's, entered as current.
      if (fromFiles && net::GetClientZone() != copies.arena) return 15;
      if (fromFiles) StopSampleLoading();
      return 0;
    }
    if (!net::IsSocketOpen()) return 12;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 11;
}

// Zones made in memory, or read from the sample world's files.
class ClientProcessTest : public ClientWorldTest, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    if (loading_) StopSampleLoading();
    ClientWorldTest::TearDown();
  }
  bool loading_ = false;
};

TEST_P(ClientProcessTest, AClientOnTcpTravelsAndItsSubscriptionsFollow) {
  const bool fromFiles = GetParam();
  TestPeer& host = Add(0x0A000001);
  const int port = nettest::FindFreePort();
  ASSERT_NE(port, 0);
  // The child starts from a clean world of its own; the host's zones and
  // game come after the fork.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    net::SelectNetContext(nullptr);
    _exit(RunClientProcess(port, fromFiles));
  }
  NetHarness::Select(host);
  SampleZones zones{};
  if (fromFiles) {
    loading_ = true;
    if (!LoadSampleZones(&zones)) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      FAIL() << "the sample zones could not be read from " << GAME_SAMPLE_DIR;
    }
  } else {
    zones = MakeSampleZones();
  }
  if (!net::HostGame(std::to_string(port).c_str(), 8, "Test game", "Hostess", "")) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    FAIL() << "could not host on " << port;
  }
  auto hostFrames = [&](auto done) {
    for (int i = 0; i < 20000; ++i) {
      net::NetPoll();
      world::RunDeferredCalls();
      world::UpdateWorld(5, 0.005f);
      net::NetPoll();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  const net::NetAddress walker = 0x1001;
  auto avatarIn = [&](world::Zone* z) { return Fake(world::FindAvatar(z, walker)); };

  // The client subscribed to the yard and to its neighbour, then sent its
  // avatar; its recorded walk drives it.
  bool entered = hostFrames([&] { return avatarIn(zones.yard) && world::CountSubscribers(zones.works) == 1; });
  EXPECT_TRUE(entered);
  if (entered) {
    EXPECT_EQ(world::CountSubscribers(zones.yard), 1);
    EXPECT_EQ(world::CountSubscribers(zones.arena), 0);
    EXPECT_TRUE(hostFrames([&] { return avatarIn(zones.yard)->inputs.size() >= 3; }));
    for (const core::PlayerInput& in : avatarIn(zones.yard)->inputs) EXPECT_EQ(in.flags[0], 1);

    // Into the works: the arena joins the subscriptions, the yard stays.
    world::TransferMember(zones.yard, avatarIn(zones.yard), Name("works"));
    EXPECT_TRUE(hostFrames([&] { return world::CountSubscribers(zones.arena) == 1 && avatarIn(zones.works); }));
    EXPECT_EQ(world::CountSubscribers(zones.yard), 1);
    EXPECT_EQ(world::CountSubscribers(zones.works), 1);
    size_t before = avatarIn(zones.works)->inputs.size();
    EXPECT_TRUE(hostFrames([&] { return avatarIn(zones.works)->inputs.size() > before; }))
        << "the controls go to the new zone";

    // Into the arena: the yard is left.
    world::TransferMember(zones.works, avatarIn(zones.works), Name("arena"));
    EXPECT_TRUE(hostFrames([&] { return world::CountSubscribers(zones.yard) == 0 && avatarIn(zones.arena); }));
    EXPECT_EQ(world::CountSubscribers(zones.works), 1);
    EXPECT_EQ(world::CountSubscribers(zones.arena), 1);
    EXPECT_EQ(fullAvatars, 1) << "the avatar crossed over, it was never sent again";
  }
  // The client asked for the yard's address and subscribed only after it.
  int lookup = -1, subscribe = -1;
  for (size_t i = 0; i < host.got.size(); ++i) {
    const nettest::Got& g = host.got[i];
    if (g.index == 0) continue;  // the host's own loopback
    if (g.kind == net::kMsgLookupName && lookup < 0) lookup = static_cast<int>(i);
    if (g.kind == net::kMsgSubscribeZone && subscribe < 0) subscribe = static_cast<int>(i);
  }
  EXPECT_GE(lookup, 0);
  EXPECT_GT(subscribe, lookup);

  std::vector<uint8_t> bye(8, 0);
  net::WriteNetMessageHeader(bye.data(), {0x1000, 8, kBye, false});
  net::SendReliable(bye);
  int status = 0;
  bool done = false;
  for (int i = 0; i < 20000 && !done; ++i) {
    net::NetPoll();
    done = waitpid(child, &status, WNOHANG) == child;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!done) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_TRUE(done);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Zones, ClientProcessTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "FromSampleFiles" : "InMemory");
                         });

}  // namespace
