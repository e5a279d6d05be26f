// Zones on a host with clients over loopback TCP: subscriptions, each
// client's own state and the views of the others, objects that appear and
// leave, arrivals, placement, transfers and a dropped client's avatar; forged
// senders; the thinning chance, threat reports, part states and the player
// slots in turn.
#include <algorithm>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/object_list.h"
#include "core/pair_hash_map.h"
#include "net/message_bytes.h"
#include "net/net_harness.h"
#include "net/player_slot.h"
#include "net/session.h"
#include "net/session_dispatch.h"
#include "net/transport.h"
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

// An avatar or a prop of the fake game: fixed records that carry a marker.
class FakeThing : public world::PlacedObject {
 public:
  // The records start as zeros, so a nonzero byte in a message comes from what the services or the
  // zone code wrote, not from leftover memory.
  FakeThing(bool avatar, int32_t id) : avatar(avatar), id(id) {
    std::memset(owner, 0, sizeof owner);
    std::memset(status, 0, sizeof status);
    std::memset(view, 0, sizeof view);
    std::memset(description, 0, sizeof description);
  }
  void SetNetId(int32_t v) override { id = v; }
  int32_t GetNetId() const override { return id; }

  bool avatar;
  int32_t id;
  // No client address and slot -1 mean that nobody owns the thing. For an avatar read from a
  // message, setAvatarIdentity fills in both.
  net::NetAddress client = net::kNoAddress;
  int slot = -1;
  int32_t area = 0;
  core::Vec3 previous;
  // The three counters record calls that reached the fake game. A test proves that a message was
  // refused by finding its counter still at 0.
  int inputs = 0;
  int placed = 0;
  int upgrades = 0;
  // Each array is one whole outgoing record. The due...Record services and describe return
  // pointers into them, so a record lives as long as its object and is overwritten by the next
  // call for the same object.
  uint8_t owner[56];
  uint8_t status[28];
  uint8_t view[21];
  uint8_t description[43];
};

// The cast is unchecked, so an object handed to one of the services below must really be a
// FakeThing.
FakeThing* Fake(world::PlacedObject* o) { return static_cast<FakeThing*>(o); }

// The fake avatar record (kind 18): +4 the id, +8 a position.
std::vector<uint8_t> FullAvatar(uint16_t zone, int32_t id, float x) {
  // The buffer size and the length in the header must agree. Bytes that are not set here stay 0,
  // so the avatar stands at y = 0 and z = 0.
  std::vector<uint8_t> m(416, 0);
  net::WriteNetMessageHeader(m.data(), {zone, 416, net::kMsgFullAvatar, false});
  net::PutI32(m.data() + 4, id);
  net::PutF32(m.data() + 8, x);
  return m;
}

// Connects the zone code to FakeThing. Each service either copies a field, counts a call or
// returns a record with a marker in it, so a test can tell from the received bytes whose data it
// was.
void InstallFakeGame() {
  world::ZoneNetServices s;
  s.avatarClientAddress = [](world::PlacedObject* a) { return Fake(a)->client; };
  s.avatarSlot = [](world::PlacedObject* a) { return Fake(a)->slot; };
  // Replaces the id that the avatar's record claimed with the one the host passes in. The
  // three-client test depends on this when it compares described ids with the hosts' slots.
  s.setAvatarIdentity = [](world::PlacedObject* a, net::NetAddress client, int slot, int32_t netId) {
    a->SetNetId(netId);
    Fake(a)->client = client;
    Fake(a)->slot = slot;
  };
  s.avatarArea = [](world::PlacedObject* a) { return Fake(a)->area; };
  s.setAvatarArea = [](world::PlacedObject* a, int32_t area) { Fake(a)->area = area; };
  // Two positions are kept so that movement can be seen between updates. Placement and reading set
  // both to the same point, which leaves no jump from the old place to the new one.
  s.avatarPositions = [](world::PlacedObject* a, core::Vec3* current, core::Vec3* previous) {
    a->GetPosition(current);
    *previous = Fake(a)->previous;
  };
  s.setAvatarPrevious = [](world::PlacedObject* a, const core::Vec3& p) { Fake(a)->previous = p; };
  // Byte 4 gets the owner's slot on each call. Count() uses that byte as its marker to show that a
  // client received its own state and nobody else's.
  s.dueOwnerRecord = [](world::PlacedObject* a) {
    Fake(a)->owner[4] = static_cast<uint8_t>(Fake(a)->slot);
    return Fake(a)->owner;
  };
  // The status record carries no slot marker, so tests can count these messages but cannot tell
  // them apart by player.
  s.dueStatusRecord = [](world::PlacedObject* a) { return Fake(a)->status; };
  s.duePublicRecord = [](world::PlacedObject* a) {
    Fake(a)->view[4] = static_cast<uint8_t>(Fake(a)->slot);
    return Fake(a)->view;
  };
  s.applyRemoteInput = [](world::PlacedObject* a, const uint8_t*, int) { ++Fake(a)->inputs; };
  // The new avatar passes to the caller as a raw pointer. Its id is still the one the sender wrote
  // at offset 4, and it has no client or slot until setAvatarIdentity is called.
  s.readFullAvatar = [](const uint8_t* m, int, net::NetAddress, int) -> world::PlacedObject* {
    auto* a = new FakeThing(true, net::GetI32(m + 4));
    a->SetPosition(core::Vec3(net::GetF32(m + 8), 0, 0));
    a->previous = core::Vec3(net::GetF32(m + 8), 0, 0);
    return a;
  };
  // The count separates placement within a zone from a hand-over to another zone, which leaves it
  // unchanged.
  s.placeAvatar = [](world::PlacedObject* a, const core::Vec3& p, float, float) {
    a->SetPosition(p);
    Fake(a)->previous = p;
    ++Fake(a)->placed;
  };
  s.buyUpgrade = [](world::PlacedObject* a, uint8_t, uint8_t, uint16_t) {
    ++Fake(a)->upgrades;
    return 1;
  };
  // The length is given twice, in the header word and through the out parameter, and both must be
  // 43. The kind is 26, which the tests look for. The id goes to offset 4, where they read it
  // back.
  s.describe = [](world::PlacedObject* o, net::NetAddress zoneAddress, int* length) -> uint8_t* {
    FakeThing* t = Fake(o);
    net::PutU16(t->description + 2, net::MakeHeaderWord1(43, 26, true));
    net::PutI32(t->description + 4, t->id);
    net::PutU16(t->description + 8, zoneAddress);
    *length = 43;
    return t->description;
  };
  world::SetZoneNetServices(s);
}

// A zone made in memory, loaded, in the zone folder.
world::Zone* MakeZone(const char* name) {
  // The deferred calls are run before returning, so work that naming or loading the zone has
  // queued is finished when the test first uses it.
  auto* zone = new world::Zone(true);
  zone->SetName(name);
  zone->MarkLoaded();
  world::RunDeferredCalls();
  return zone;
}

class ZoneNetTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kHostIp = 0x0A000001;

  // The global state of the world and of the zone networking is reset before the fake game is
  // installed, so nothing from an earlier test is seen by this one.
  void SetUp() override {
    core::ResetObjectListsForTests();
    world::InitBspPools();
    world::InitDeferredCalls();
    world::ResetWorldForTests();
    world::ResetZoneNetForTests();
    InstallFakeGame();
    net::ResetSessionServices();
  }
  void TearDown() override {
    // Sessions end first, each with its own context selected, because the session functions work
    // on the selected context. The harness is cleared only after that, since peers_ points to
    // peers it holds.
    for (TestPeer* p : peers_) {
      if (!p->ctx) continue;
      NetHarness::Select(*p);
      net::EndSession();
    }
    net::SelectNetContext(nullptr);
    h_.Clear();
    world::ShutdownWorld();  // deletes the bound zones
    world::ResetZoneNetForTests();
    core::ResetObjectListsForTests();
    world::ResetZoneNetServices();
    world::ResetWorldForTests();
    world::FreeBspPools();
  }

  // Starts the peer's session and then deselects its context, so a test has to choose a peer
  // explicitly with On() before it calls session functions. The order of the calls is the order in
  // peers_.
  TestPeer& Add(uint32_t ip) {
    TestPeer& p = h_.AddPeer(ip);
    NetHarness::Select(p);
    net::StartSession();
    net::SelectNetContext(nullptr);
    peers_.push_back(&p);
    return p;
  }

  // Runs f with the peer's context selected and leaves none selected afterwards. A nested call
  // would therefore deselect the outer peer too early. The result is stored in a variable, so f
  // has to return something, which is why some lambdas end with return 0.
  template <typename F>
  auto On(TestPeer& p, F f) {
    NetHarness::Select(p);
    auto result = f();
    net::SelectNetContext(nullptr);
    return result;
  }

  // One host frame between two polls, as the frame loop runs it.
  void Frame(TestPeer& host) {
    // The first poll brings the clients' messages to the host before its update, and the poll at
    // the end delivers what the update sent. Without the second one a test would look for results
    // one frame too soon.
    h_.PollAll();
    On(host, [] {
      world::RunDeferredCalls();
      // The same step is given twice, as 33 milliseconds and as 0.033 seconds, and the two must
      // agree.
      world::UpdateWorld(33, 0.033f);
      return 0;
    });
    h_.PollAll();
  }
  void Frames(TestPeer& host, int n) {
    for (int i = 0; i < n; ++i) {
      Frame(host);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // The client address at offset 4 and the slot at offset 6 are claims by the sender. The test
  // with forged senders puts another player's values here.
  static std::vector<uint8_t> Subscribe(uint16_t zone, uint16_t client, int slot) {
    std::vector<uint8_t> m(16, 0);
    net::WriteNetMessageHeader(m.data(), {zone, 16, net::kMsgSubscribeZone, false});
    net::PutU16(m.data() + 4, client);
    net::PutU16(m.data() + 6, static_cast<uint16_t>(slot));
    return m;
  }
  // Only the slot at offset 4 is filled in. The rest of the input is zero, because the fake game
  // counts inputs without reading them.
  static std::vector<uint8_t> Input(int slot) {
    std::vector<uint8_t> m(36, 0);
    net::WriteNetMessageHeader(m.data(), {0, 36, net::kMsgPlayerInput, true});
    net::PutI32(m.data() + 4, slot);
    return m;
  }
  // The destination name takes offsets 8 to 15. The 7 at offset 16 is the area that the placement
  // test expects to find in the avatar afterwards, and x follows at offset 20.
  static std::vector<uint8_t> Travel(uint16_t zone, uint16_t client, const char* destination, float x) {
    std::vector<uint8_t> m(40, 0);
    net::WriteNetMessageHeader(m.data(), {zone, 40, net::kMsgTravel, false});
    net::PutU16(m.data() + 4, client);
    net::PutName(m.data() + 8, core::PackedName::FromText(destination));
    net::PutI32(m.data() + 16, 7);
    net::PutF32(m.data() + 20, x);
    return m;
  }

  // Messages of a kind that reached a peer's client destination, with a
  // marker byte at offset 4 (-1: any).
  static int Count(const TestPeer& p, int kind, int marker = -1) {
    int n = 0;
    for (const auto& g : p.got) {
      // A peer can receive messages for other destinations as well, and those must not be counted
      // as something its player was sent.
      if (g.route != net::Route::kClient || g.kind != kind) continue;
      // A message shorter than five bytes has no marker byte. It is skipped when a marker is asked
      // for, but still counts when any marker will do.
      if (marker >= 0 && (g.bytes.size() < 5 || g.bytes[4] != marker)) continue;
      ++n;
    }
    return n;
  }
  // Looks for the object's id at offset 4 and the cause at offset 8, on any route. The tests
  // expect cause 0 when an object or avatar goes away and cause 1 when the subscriber itself
  // leaves.
  static bool GotDeletion(const TestPeer& p, int32_t id, uint32_t cause) {
    for (const auto& g : p.got) {
      if (g.kind == net::kMsgDeleteReplica && g.bytes.size() >= 24 && net::GetI32(g.bytes.data() + 4) == id &&
          net::GetU32(g.bytes.data() + 8) == cause) {
        return true;
      }
    }
    return false;
  }

  NetHarness h_;
  std::vector<TestPeer*> peers_;
};

// Follows a whole session in order: joining, subscribing, avatars, input, an object that comes and
// goes, a dropped client and one that leaves. Later steps use ids and lists from earlier ones, so
// the order cannot be changed freely.
TEST_F(ZoneNetTest, HostWithThreeClientsReplicatesAvatarsAndObjects) {
  TestPeer& host = Add(kHostIp);
  TestPeer* clients[3] = {&Add(0x0A000011), &Add(0x0A000012), &Add(0x0A000013)};
  world::Zone* yard = On(host, [] {
    world::Zone* z = MakeZone("yard");
    net::RequestNameAddress(core::PackedName::FromText("yard"));
    return z;
  });
  ASSERT_TRUE(yard->IsNetworked());
  ASSERT_TRUE(yard->IsActive());
  const uint16_t address = yard->Address();
  int port = h_.Host(host, 8, "");
  ASSERT_NE(port, 0);
  const char* names[3] = {"Ann", "Bob", "Cat"};
  for (int i = 0; i < 3; ++i) {
    // Slot 0 belongs to the host, so the first client to join gets slot 1 and the third gets slot
    // 3.
    ASSERT_EQ(h_.Join(*clients[i], host, port, names[i], ""), i + 1);
    ASSERT_TRUE(h_.PollUntil([&] {
      return On(*clients[i], [] { return net::LookupNameAddress(core::PackedName::FromText("yard")); }) == address;
    }));
  }

  // Each client subscribes, then sends its avatar and drives it.
  for (int i = 0; i < 3; ++i) {
    int slot = i + 1;
    // A client address is the slot in the top four bits with 1 below it, so slot 2 gives 0x2001.
    nettest::Send(*clients[i], Subscribe(address, static_cast<uint16_t>((slot << 12) | 1), slot), false);
  }
  // Both sides are waited for, the host's list of subscribers and the answer at each client, so
  // the avatars are sent to a zone that already knows its clients.
  ASSERT_TRUE(h_.PollUntil([&] { return world::CountSubscribers(yard) == 3; }));
  ASSERT_TRUE(h_.PollUntil([&] {
    for (TestPeer* c : clients)
      if (Count(*c, net::kMsgZoneSubscribed) != 1) return false;
    return true;
  }));
  for (int i = 0; i < 3; ++i) {
    int slot = i + 1;
    // Slot 2, for example, claims the id 0x20000001 and starts at x = 20. The host is expected to
    // replace the id but to keep the position.
    nettest::Send(*clients[i], FullAvatar(address, 0x10000000 * slot + 1, 10.0f * slot), false);
  }
  // Polling alone does not update the world, so the avatars stay in the arrival list here. The
  // frame that follows admits them into play.
  ASSERT_TRUE(h_.PollUntil([&] { return yard->GetArrivalList()->CountMembers() == 3; }));
  Frame(host);
  EXPECT_EQ(yard->GetAvatarsInPlay()->CountMembers(), 3);
  for (int round = 0; round < 5; ++round) {
    // Each client sends an input before each frame, so every one of the five updates has fresh
    // input from all three players.
    for (int i = 0; i < 3; ++i) nettest::Send(*clients[i], Input(i + 1), true);
    Frame(host);
  }
  h_.PollRounds(20);

  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    int slot = i + 1;
    const TestPeer& c = *clients[i];
    EXPECT_GT(Count(c, net::kMsgOwnPlayerState, slot), 0) << "its own state";
    // The total equals the number that carry this client's slot, so not one of these messages
    // belonged to another player.
    EXPECT_EQ(Count(c, net::kMsgOwnPlayerState) , Count(c, net::kMsgOwnPlayerState, slot)) << "no one else's";
    EXPECT_GT(Count(c, net::kMsgStatusPanel), 0);
    for (int other = 1; other <= 3; ++other) {
      if (other == slot) {
        EXPECT_EQ(Count(c, net::kMsgObjectView, other), 0) << "no view of itself";
      } else {
        EXPECT_GT(Count(c, net::kMsgObjectView, other), 0) << "a view of slot " << other;
      }
    }
    EXPECT_GT(Count(c, net::kMsgZoneSubObjectStates), 0) << "the zone's part states";
    // Descriptions of the two other avatars, none of its own, each under
    // the id the host's welcome gave its player, not the one its record
    // claimed.
    EXPECT_EQ(Count(c, 26), 2);
    for (const auto& g : c.got) {
      if (g.kind == 26) {
        // The id must differ from the one this client claimed for itself and must match the id
        // that the host keeps for one of the two other slots.
        const int32_t id = net::GetI32(g.bytes.data() + 4);
        EXPECT_NE(id, 0x10000000 * slot + 1);
        bool welcomed = false;
        for (int other = 1; other <= 3; ++other) {
          if (other == slot) continue;
          welcomed = welcomed || id == On(host, [other] { return net::GetPlayerSlot(other)->netId; });
        }
        EXPECT_TRUE(welcomed) << id;
      }
    }
  }
  // The welcomed ids are three different ones.
  std::vector<int32_t> welcomed;
  for (int slot = 1; slot <= 3; ++slot) {
    welcomed.push_back(On(host, [slot] { return net::GetPlayerSlot(slot)->netId; }));
  }
  std::vector<int32_t> ids = welcomed;
  // std::unique finds only neighbouring duplicates, so the ids are sorted first. It returns the
  // end of the range exactly when no value occurs twice. The copy keeps welcomed in slot order for
  // the checks further down.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
  EXPECT_NE(ids[0], -1);
  net::PlayerSlot* ann = On(host, [] { return net::GetPlayerSlot(1); });
  EXPECT_EQ(std::string(ann->zoneName.ToString()), "yard");
  EXPECT_FLOAT_EQ(ann->position.x, 10.0f) << "the avatar's position follows its input";

  // An object appears on every client and disappears when it leaves.
  auto* crate = new FakeThing(false, -1);
  On(host, [&] {
    world::AddMember(yard, crate);
    return 0;
  });
  // The crate was made with id -1 and gets a real one when it joins the zone. The number is saved
  // because it is still needed after the crate has been deleted.
  int32_t crateId = crate->GetNetId();
  // The top four bits are 0 here, while an id such as 0x10000001 gives 1. The value is made
  // unsigned before the shift so that a negative id would not bring its sign bits along.
  EXPECT_EQ(static_cast<uint32_t>(crateId) >> 28, 0u) << "made on the host";
  h_.PollRounds(20);
  for (TestPeer* c : clients) {
    bool described = false;
    for (const auto& g : c->got) {
      if (g.kind == 26 && net::GetI32(g.bytes.data() + 4) == crateId) described = true;
    }
    EXPECT_TRUE(described);
  }
  On(host, [&] {
    // Removal takes the crate out of the zone but does not delete it, so the test still owns it
    // and deletes it itself.
    world::RemoveMember(yard, crate);
    return 0;
  });
  delete crate;
  h_.PollRounds(20);
  for (TestPeer* c : clients) EXPECT_TRUE(GotDeletion(*c, crateId, 0));

  // Cat drops: its avatar and subscription go, and the others are told.
  h_.Remove(*clients[2]);
  // The host learns of the drop only by polling. Once slot 3 is empty, the avatar and the
  // subscription must already be gone, without another world update.
  ASSERT_TRUE(h_.PollUntil([&] { return On(host, [] { return net::GetPlayerSlot(3) == nullptr; }); }));
  EXPECT_EQ(yard->GetAvatarsInPlay()->CountMembers(), 2);
  EXPECT_EQ(world::CountSubscribers(yard), 2);
  h_.PollRounds(20);
  // The vector starts with slot 1, so index 2 holds the id of Cat in slot 3.
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(GotDeletion(*clients[i], welcomed[2], 0));

  // Bob leaves the zone: he is told to delete every replica he holds.
  std::vector<uint8_t> leave(6, 0);
  net::WriteNetMessageHeader(leave.data(), {address, 6, net::kMsgLeaveZone, false});
  // The address 0x2001 is Bob's own, so the request comes from the player it names.
  net::PutU16(leave.data() + 4, 0x2001);
  nettest::Send(*clients[1], leave, false);
  ASSERT_TRUE(h_.PollUntil([&] { return world::CountSubscribers(yard) == 1; }));
  h_.PollRounds(20);
  // The deletions cover Ann's avatar and also Bob's own, although he was never sent a description
  // of himself.
  EXPECT_TRUE(GotDeletion(*clients[1], welcomed[0], 1));
  EXPECT_TRUE(GotDeletion(*clients[1], welcomed[1], 1));
  // Cat's peer was removed from the harness, so its pointer must not reach TearDown. It is at
  // index 3, behind the host and the two other clients.
  peers_.erase(peers_.begin() + 3);
}

TEST_F(ZoneNetTest, ForgedSendersChangeNothingForOtherPlayers) {
  TestPeer& host = Add(kHostIp);
  TestPeer& ann = Add(0x0A000011);
  TestPeer& eve = Add(0x0A000012);
  world::Zone* yard = On(host, [] {
    world::Zone* z = MakeZone("yard");
    net::RequestNameAddress(core::PackedName::FromText("yard"));
    return z;
  });
  const uint16_t address = yard->Address();
  int port = h_.Host(host, 8, "");
  ASSERT_EQ(h_.Join(ann, host, port, "Ann", ""), 1);
  ASSERT_EQ(h_.Join(eve, host, port, "Eve", ""), 2);
  nettest::Send(ann, Subscribe(address, 0x1001, 1), false);
  nettest::Send(ann, FullAvatar(address, 0x10000001, 5.0f), false);
  nettest::Send(eve, Subscribe(address, 0x2001, 2), false);
  nettest::Send(eve, FullAvatar(address, 0x20000001, 9.0f), false);
  ASSERT_TRUE(h_.PollUntil([&] { return yard->GetArrivalList()->CountMembers() == 2; }));
  Frame(host);
  ASSERT_EQ(yard->GetAvatarsInPlay()->CountMembers(), 2);
  // The pointer is kept to show later that the same avatar is still there, not a new one under the
  // same address.
  world::PlacedObject* annAvatar = On(host, [&] { return world::FindAvatar(yard, 0x1001); });
  ASSERT_NE(annAvatar, nullptr);

  test_support::LogCapture log;
  // Capturing starts after the valid subscriptions and avatars, so the messages checked at the end
  // come from what Eve sends next.
  log.Start();
  // Builds an empty message to the zone with the given kind. The header's length and the buffer's
  // size come from the same argument and so cannot differ.
  auto at = [&](int kind, int length) {
    std::vector<uint8_t> m(static_cast<size_t>(length), 0);
    net::WriteNetMessageHeader(m.data(), {address, length, kind, false});
    return m;
  };
  // Eve subscribes Ann's address, sends Ann away (empty name: delete),
  // sends a second avatar, kills slot 1, unloads the zone, buys for Ann.
  nettest::Send(eve, Subscribe(address, 0x1001, 1), false);
  nettest::Send(eve, Travel(address, 0x1001, "", 0), false);
  nettest::Send(eve, FullAvatar(address, 0x20000002, 1.0f), false);
  auto kill = at(net::kMsgKillOwnAvatar, 8);
  net::PutI32(kill.data() + 4, 1);
  nettest::Send(eve, kill, false);
  auto unload = at(net::kMsgUnload, 16);
  net::PutName(unload.data() + 4, core::PackedName::FromText("yard"));
  nettest::Send(eve, unload, false);
  auto buy = at(net::kMsgBuyUpgrade, 12);
  net::PutI32(buy.data() + 4, 1);
  nettest::Send(eve, buy, false);
  // Eve's own travel within the zone still works.
  nettest::Send(eve, Travel(address, 0x2001, "yard", 3.0f), false);
  // Found before the next poll, because the condition below reads its counter on each round.
  world::PlacedObject* eveAvatar = On(host, [&] { return world::FindAvatar(yard, 0x2001); });
  // The travel message was sent last on a connection that keeps its order. Once it has taken
  // effect, the ones before it have arrived too, so the checks below cannot pass merely because
  // nothing had come in yet.
  ASSERT_TRUE(h_.PollUntil([&] { return Fake(eveAvatar)->placed == 1; }));
  h_.PollRounds(20);
  // A second avatar that had been accepted would wait in the arrival list. This frame would bring
  // it into play, where the count below would show it.
  Frame(host);

  EXPECT_EQ(world::FindWorldObject(address), yard) << "the zone is still there";
  EXPECT_EQ(On(host, [&] { return world::FindAvatar(yard, 0x1001); }), annAvatar) << "Ann's avatar stays";
  EXPECT_EQ(Fake(annAvatar)->placed, 0);
  EXPECT_EQ(Fake(annAvatar)->upgrades, 0);
  EXPECT_EQ(yard->GetAvatarsInPlay()->CountMembers(), 2) << "one avatar per player";
  EXPECT_EQ(world::CountSubscribers(yard), 2);
  EXPECT_GE(log.Count("forged"), 2);
  EXPECT_TRUE(log.Has("unload from a peer"));
  EXPECT_TRUE(log.Has("already has an avatar"));
}

// One machine: the host's own player (slot 0, client address 0x0001) whose
// messages come back over the loopback connection.
class ZoneHostTest : public ZoneNetTest {
 protected:
  // Add() leaves no context selected. Selecting the host again lets these tests call the session
  // and zone functions directly, without On().
  void SetUp() override {
    ZoneNetTest::SetUp();
    host_ = &Add(kHostIp);
    NetHarness::Select(*host_);
  }
  void TearDown() override {
    net::SelectNetContext(nullptr);
    ZoneNetTest::TearDown();
  }
  // An avatar of the host's own player in the zone, admitted.
  FakeThing* OwnAvatar(world::Zone* zone) {
    // Goes through arrival and admission in one step, without a world update. The zone holds the
    // avatar from then on, and the returned pointer becomes invalid when the zone code deletes it.
    auto* a = new FakeThing(true, 0x01);
    a->client = 0x0001;
    a->slot = 0;
    world::AddArrivingAvatar(zone, a);
    world::AdmitArrivingAvatars(zone);
    return a;
  }
  // Polls first, then returns the messages of this kind received since the test began. The record
  // is never emptied, so a test shows that nothing new came by finding the same size again.
  std::vector<std::vector<uint8_t>> Received(int kind) {
    net::NetPoll();
    std::vector<std::vector<uint8_t>> out;
    for (const auto& g : host_->got)
      if (g.kind == kind) out.push_back(g.bytes);
    return out;
  }
  TestPeer* host_ = nullptr;
};

TEST_F(ZoneHostTest, TransferWaitsForTheDestinationAndHandsOver) {
  world::Zone* yard = MakeZone("yard");
  world::Zone* works = MakeZone("works");
  // Only "yard" asks for an address here. That leaves "works" loaded but without one, which is the
  // case that makes a transfer wait.
  net::RequestNameAddress(core::PackedName::FromText("yard"));
  FakeThing* a = OwnAvatar(yard);
  // "works" has no address yet: the avatar waits outside every list.
  ASSERT_EQ(net::LookupNameAddress(core::PackedName::FromText("works")), net::kNoAddress);
  test_support::LogCapture log;
  log.Start();
  world::TransferMember(yard, a, core::PackedName::FromText("works"));
  // The line names both ends of the journey.
  EXPECT_TRUE(log.Has("zone yard: the avatar of slot 0 leaves for works"));
  log.Stop();
  // While it waits, the avatar belongs to no list of either zone, and only the count of pending
  // transfers shows that it still exists.
  EXPECT_EQ(a->List(), nullptr);
  EXPECT_EQ(world::CountPendingTransfers(yard), 1);
  EXPECT_TRUE(Received(net::kMsgZoneChangeOrder).empty()) << "nothing until the address is known";
  // The same lookup failed before the transfer, so it was the transfer itself that requested the
  // address.
  EXPECT_NE(net::LookupNameAddress(core::PackedName::FromText("works")), net::kNoAddress) << "asked for";
  // The address is known by now, so the flush completes the journey: one order goes to the client
  // and the avatar moves to the other zone.
  world::FlushPendingTransfers(yard);
  EXPECT_EQ(world::CountPendingTransfers(yard), 0);
  auto orders = Received(net::kMsgZoneChangeOrder);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(std::string(net::GetName(orders[0].data() + 4).ToString()), "works");
  EXPECT_EQ(net::GetU16(orders[0].data() + 16), works->Address());
  // It lands in the arrival list rather than in play. That is why the avatar is admitted
  // explicitly before the next part of the test.
  EXPECT_EQ(a->List(), works->GetArrivalList());
  EXPECT_EQ(a->GetZone(), works);
  EXPECT_EQ(std::string(net::GetPlayerSlot(0)->zoneName.ToString()), "works");

  // A hand-over to a zone that cannot be loaded sends no order and keeps the
  // avatar where it is.
  world::AdmitArrivingAvatars(works);
  world::HandOverAvatar(works, a, core::PackedName::FromText("nowhere"), 0x0123);
  // Still the one order from the first transfer, since Received() also returns older messages.
  EXPECT_EQ(Received(net::kMsgZoneChangeOrder).size(), 1u);
  EXPECT_EQ(a->List(), works->GetAvatarsInPlay());

  // Placement in its own zone only places; an empty name deletes it.
  std::vector<uint8_t> place = Travel(works->Address(), 0x0001, "works", 4.0f);
  world::PlaceAvatar(works, place.data(), 40);
  // A count of 1 also shows that the transfer before did not place the avatar, because the counter
  // is never reset.
  EXPECT_EQ(a->placed, 1);
  EXPECT_EQ(a->area, 7);
  EXPECT_EQ(a->List(), works->GetAvatarsInPlay());
  std::vector<uint8_t> leave = Travel(works->Address(), 0x0001, "", 0);
  // This deletes the avatar, so its pointer must not be used any more. The check goes by the
  // client address instead.
  world::PlaceAvatar(works, leave.data(), 40);
  EXPECT_EQ(world::FindAvatar(works, 0x0001), nullptr);
}

TEST_F(ZoneHostTest, DroppedPlayerLeavesNoAvatarAnywhere) {
  world::Zone* yard = MakeZone("yard");
  net::RequestNameAddress(core::PackedName::FromText("yard"));
  ASSERT_EQ(net::AddPlayerSlot(4), 4);
  // This player has no connection behind it. The first address is what ties the slot to its
  // avatars and its subscription, so the same 0x4001 is used for each of them.
  net::GetPlayerSlot(4)->SetAddresses(0x4001, 0x4000);
  auto* inPlay = new FakeThing(true, 0x40000001);
  inPlay->client = 0x4001;
  inPlay->slot = 4;
  world::AddArrivingAvatar(yard, inPlay);
  world::AdmitArrivingAvatars(yard);
  std::vector<uint8_t> sub = Subscribe(yard->Address(), 0x4001, 4);
  world::AddSubscriber(yard, sub.data(), 16);
  EXPECT_EQ(world::CountSubscribers(yard), 1);
  // A second avatar still arriving in another zone.
  world::Zone* works = MakeZone("works");
  auto* arriving = new FakeThing(true, 0x40000002);
  arriving->client = 0x4001;
  arriving->slot = 4;
  world::AddArrivingAvatar(works, arriving);
  // One call has to clean up in both zones: the avatar in play, the one that was never admitted
  // and the subscription.
  net::DropPeer(4);
  EXPECT_EQ(world::FindAvatar(yard, 0x4001), nullptr);
  EXPECT_TRUE(works->GetArrivalList()->IsEmpty());
  EXPECT_EQ(world::CountSubscribers(yard), 0);
  // The table finds members by id, so an entry left behind would point to a deleted avatar.
  EXPECT_EQ(yard->MemberTable()->Find(0x40000001, 0), nullptr);

  // A player that drops while its avatar waits for a transfer.
  ASSERT_EQ(net::AddPlayerSlot(5), 5);
  net::GetPlayerSlot(5)->SetAddresses(0x5001, 0x5000);
  auto* leaving = new FakeThing(true, 0x50000001);
  leaving->client = 0x5001;
  leaving->slot = 5;
  world::AddArrivingAvatar(yard, leaving);
  world::AdmitArrivingAvatars(yard);
  MakeZone("arena");
  // "arena" has not asked for an address, so the avatar is left waiting and is in no list when its
  // player drops.
  world::TransferMember(yard, leaving, core::PackedName::FromText("arena"));
  ASSERT_EQ(world::CountPendingTransfers(yard), 1);
  net::DropPeer(5);
  EXPECT_EQ(world::CountPendingTransfers(yard), 0);
  // Flushing after the drop would deliver the avatar to "arena" if its pending entry had survived.
  world::FlushPendingTransfers(yard);
  world::Zone* arena = world::FindOrLoadZone("arena", false);
  ASSERT_NE(arena, nullptr);
  EXPECT_TRUE(arena->GetArrivalList()->IsEmpty()) << "no avatar anywhere";
  EXPECT_EQ(yard->MemberTable()->Find(0x50000001, 0), nullptr);
}

TEST_F(ZoneHostTest, ThreatReportsGoOutOncePerSecondWithTheSmallestDistance) {
  world::Zone* yard = MakeZone("yard");
  net::RequestNameAddress(core::PackedName::FromText("yard"));
  // The three distances leave the smallest one, with its fraction cut off, so 30.2 becomes 30.
  world::ReportPlayerDistance(yard, 0, 50.7f);
  world::ReportPlayerDistance(yard, 0, 30.2f);
  world::ReportPlayerDistance(yard, 0, 90.0f);
  // Slots 16 and -1 are outside the table and must leave the report of slot 0 unchanged, even
  // though their distance is smaller.
  world::ReportPlayerDistance(yard, 16, 1.0f);
  world::ReportPlayerDistance(yard, -1, 1.0f);
  // The top bit marks a report as present, the count of 3 starts at bit 16 and the distance is in
  // the low bits, which gives 0x8003001E.
  EXPECT_EQ(world::GetPlayerReport(yard, 0), 0x80000000u | (3u << 16) | 30u);
  world::ReportPlayerThreats(yard, 600);
  EXPECT_TRUE(Received(net::kMsgThreatReport).empty());
  EXPECT_EQ(world::GetPlayerReport(yard, 0), 0u) << "cleared every call";
  world::ReportPlayerDistance(yard, 0, 12.0f);
  // The time adds up over the calls: 600 ms was not enough, but 600 + 500 = 1100 ms passes one
  // second. The message holds only what was reported since the last call, one report at distance
  // 12, and leaves out the top bit.
  world::ReportPlayerThreats(yard, 500);
  auto reports = Received(net::kMsgThreatReport);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(net::GetU32(reports[0].data() + 4), (1u << 16) | 12u);
  world::ReportPlayerThreats(yard, 500);
  EXPECT_EQ(Received(net::kMsgThreatReport).size(), 1u) << "nothing reported since";
}

// A part whose state is `size` bytes of its number, read back the same way.
class BytePart : public world::ObjectRef {
 public:
  BytePart(int number, int size) : number(number), size(size) {}
  // Writes as many bytes as its size says, even when that is more than the zone will keep, so it
  // can stand for a part that goes over its share.
  int32_t PackState(uint8_t* out) override {
    std::memset(out, number, static_cast<size_t>(size));
    return size;
  }
  // Returns its size as the number of bytes used, whatever remains in the message. The next part
  // starts reading after them, so the size must match what was really sent.
  int32_t UnpackState(const uint8_t* in, int32_t) override {
    read = in[0];
    ++reads;
    return size;
  }
  int number, size;
  int read = -1, reads = 0;
};

TEST_F(ZoneHostTest, PartStatesStayInsideTheirBuffer) {
  world::Zone* yard = MakeZone("yard");
  net::RequestNameAddress(core::PackedName::FromText("yard"));
  OwnAvatar(yard);
  // Without parts: only the name (length 15). Slot 0 is the host's own
  // player, which gets no part states: use a remote-looking session address.
  net::GetPlayerSlot(0)->sessionAddress = 0x0002;
  std::vector<uint8_t> sub = Subscribe(yard->Address(), 0x0001, 0);
  world::AddSubscriber(yard, sub.data(), 16);
  // Marks the player as having sent input, since no input message is sent in this test. It is set
  // again before the second send.
  net::GetPlayerSlot(0)->inputSeen = 1;
  world::SendStateToSubscribers(yard);
  auto states = Received(net::kMsgZoneSubObjectStates);
  ASSERT_EQ(states.size(), 1u);
  // The low nine bits of the second header word hold the message length.
  EXPECT_EQ(net::GetU16(states[0].data() + 2) & 0x1FF, 15);
  // Parts that write too much are cut; no more parts are asked past 200.
  std::vector<BytePart*> parts;
  for (int i = 0; i < 8; ++i) {
    auto part = std::make_unique<BytePart>(i + 1, i == 0 ? 250 : 39);
    // The zone owns the part from here on. The raw pointer was taken before the move and stays
    // valid as long as the zone keeps the part.
    parts.push_back(part.get());
    yard->AddPart(std::move(part));
  }
  net::GetPlayerSlot(0)->inputSeen = 1;
  world::SendStateToSubscribers(yard);
  states = Received(net::kMsgZoneSubObjectStates);
  ASSERT_EQ(states.size(), 2u);
  int length = net::GetU16(states[1].data() + 2) & 0x1FF;
  EXPECT_LE(length, 255);
  // The first part asks for 250 bytes and is cut to the limit. Five more add 39 bytes each, 195
  // together, which takes the total past the stopping point, so the last two of the eight parts
  // are not asked.
  EXPECT_EQ(length - 15, world::kMaxPartStateBytes + 39 * 5) << "parts after 200 bytes are not asked";

  // Reading back: each part reads from what remains; a message that claims
  // more than it holds is read only as far as it goes.
  parts[0]->size = world::kMaxPartStateBytes;
  // The first part's size was lowered to what was actually sent. With 250 it would claim to have
  // used more than its share, and the second part would not start at its own bytes, which hold the
  // number 2.
  world::ApplySubObjectState(yard, states[1].data(), static_cast<int>(states[1].size()));
  EXPECT_EQ(parts[1]->read, 2);
  // After the 15 bytes of an empty message, 5 are left, all of them from the first part. The
  // header still gives the full length, so the real size passed to the call has to set the limit.
  std::vector<uint8_t> shortMessage(states[1].begin(), states[1].begin() + 20);
  // The full message has already been read once, so the counters are cleared to show only what the
  // short one causes.
  for (BytePart* p : parts) p->reads = 0;
  world::ApplySubObjectState(yard, shortMessage.data(), static_cast<int>(shortMessage.size()));
  EXPECT_EQ(parts[0]->reads, 1);
  EXPECT_EQ(parts[1]->reads, 0) << "the limit is the bytes the message holds";
}

TEST(ZoneNetRulesTest, ThinningChanceFallsWithDistanceAndBudget) {
  // The last input is a squared distance. The function returns the chance itself and makes no
  // random choice, so exact values can be compared.
  struct Case {
    uint16_t subscriber;
    int sent;
    float d2;
    float expected;
  } cases[] = {
      {0x0001, 0, 1.0e6f, 1.0f},                        // the host's own client is never thinned
      {0x0001, world::kActorBudget, 1.0e6f, 1.0f},
      {0x2001, 0, 100.0f, 1.0f},                        // near and nothing sent yet
      {0x2001, world::kActorBudget, 100.0f, 0.0f},      // budget used up
      {0x2001, world::kActorBudget / 2, 100.0f, 0.5f},
      {0x2001, 0, world::kThinningDistanceSq * 4, 0.25f},
  };
  // Two factors show in the cases. Half the budget spent at close range leaves 0.5, and four times
  // the squared thinning distance with nothing sent leaves 1/4. Address 0x0001 gets 1 even with
  // the budget used up.
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(world::ActorSendChance(c.subscriber, c.sent, c.d2), c.expected)
        << std::hex << c.subscriber << " " << std::dec << c.sent << " " << c.d2;
  }
}

TEST_F(ZoneHostTest, PlayerSlotsInTurnFromTheSharedCursor) {
  world::Zone* yard = MakeZone("yard");
  for (int s : {2, 5, 9}) ASSERT_EQ(net::AddPlayerSlot(s), s);  // slot 0 is the host's
  // The search starts above slot 0, so the first slot found is 2. The call also moves the cursor
  // there for the next caller.
  int first = world::FirstPlayerSlot(yard);
  EXPECT_EQ(first, 2);
  std::vector<int> seen{first};
  // The walk goes upwards, wraps round to slot 0 and ends with -1 when it comes back to the first
  // slot.
  for (int s = world::NextPlayerSlot(yard, first, first); s != -1; s = world::NextPlayerSlot(yard, first, s)) {
    seen.push_back(s);
    // Stops the test if the walk never returns to its start, which would otherwise loop without
    // end.
    ASSERT_LT(seen.size(), 10u);
  }
  EXPECT_EQ(seen, (std::vector<int>{2, 5, 9, 0}));
  // The walk itself did not move the cursor. It still stood at 2, so the next first slot is 5.
  EXPECT_EQ(world::FirstPlayerSlot(yard), 5) << "the cursor moves on";
}

}  // namespace

namespace {

// An object of a zone's active list that counts its updates and files its
// mesh as the world update asks.
class Counted : public world::PlacedObject {
 public:
  // The flag belongs to the test and must outlive the object, because the destructor writes to it.
  // It is the only way to see the deletion without touching freed memory.
  explicit Counted(bool* deleted) : deleted_(deleted) {}
  ~Counted() override { *deleted_ = true; }
  void Update(int32_t, float) override { ++updates; }
  int updates = 0;

 private:
  bool* deleted_;
};

TEST_F(ZoneHostTest, RemovedMembersAreDeletedTwoUpdatesLaterAndUnloadsRefileTheWorld) {
  world::Zone* yard = MakeZone("yard");
  net::RequestNameAddress(core::PackedName::FromText("yard"));
  bool deleted = false;
  auto* member = new Counted(&deleted);
  world::AddMember(yard, member);
  world::UpdateWorld(33, 0.033f);
  EXPECT_EQ(member->updates, 1) << "members are updated every frame";
  world::DiscardMember(yard, member);  // removed from the world at update N
  // The object passes through two lists: the first update moves it from the removed list to the
  // list of those to delete, and the second deletes it. Until then the pointer is still valid.
  EXPECT_EQ(member->List(), yard->GetRemovedList());
  world::UpdateWorld(33, 0.033f);
  EXPECT_FALSE(deleted);
  EXPECT_EQ(member->List(), yard->GetToDeleteList());
  world::UpdateWorld(33, 0.033f);
  EXPECT_TRUE(deleted);

  // A deleted zone makes the next update refile the static world.
  world::SetZoneUnloadedFlag(true);
  EXPECT_EQ(world::IsWorldChanged(), 0);
  // The update turns the unloaded flag into the mark for a changed world and clears the flag, so
  // one unload is not handled again in later updates.
  world::UpdateWorld(33, 0.033f);
  EXPECT_EQ(world::IsWorldChanged(), 1);
  EXPECT_FALSE(world::IsZoneUnloadedFlagSet());
}

}  // namespace

namespace {

TEST_F(ZoneHostTest, SubscribersAreKeptOncePerAddress) {
  world::Zone* yard = MakeZone("yard");
  net::RequestNameAddress(core::PackedName::FromText("yard"));
  auto* crate = new FakeThing(false, -1);
  // The zone needs a member, or a client that leaves would have nothing to delete and the last
  // check could not tell the two kinds of subscriber apart.
  world::AddMember(yard, crate);
  // Two subscriptions from one address: one record, answered twice.
  std::vector<uint8_t> sub = Subscribe(yard->Address(), 0x0001, 0);
  world::AddSubscriber(yard, sub.data(), 16);
  world::AddSubscriber(yard, sub.data(), 16);
  EXPECT_EQ(world::CountSubscribers(yard), 1);
  EXPECT_EQ(Received(net::kMsgZoneSubscribed).size(), 2u);
  // A subscriber that is not a client leaves without deletion messages; a
  // client that leaves is told to delete what it holds.
  std::vector<uint8_t> other = Subscribe(yard->Address(), 0x0005, 0);
  // The address 0x0005 has the same slot as the first subscriber but does not end in 1, so it is
  // kept as a separate record and is not treated as a client.
  world::AddSubscriber(yard, other.data(), 16);
  world::RemoveSubscriber(yard, 0x0005, 1);
  EXPECT_EQ(world::CountSubscribers(yard), 1);
  EXPECT_TRUE(Received(net::kMsgDeleteReplica).empty());
  world::RemoveSubscriber(yard, 0x0001, 1);
  EXPECT_EQ(world::CountSubscribers(yard), 0);
  auto deletions = Received(net::kMsgDeleteReplica);
  // One deletion for the one member. It carries the crate's id and the cause that was passed to
  // RemoveSubscriber.
  ASSERT_EQ(deletions.size(), 1u);
  EXPECT_EQ(net::GetI32(deletions[0].data() + 4), crate->GetNetId());
  EXPECT_EQ(net::GetU32(deletions[0].data() + 8), 1u);
}

}  // namespace
