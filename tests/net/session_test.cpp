// The session layer and the player table: slots, names with their reference
// counts and release timers, network ids, the welcome over real loopback
// connections, and forged messages from a client that change nothing for
// other players.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/message_bytes.h"
#include "net/player_slot.h"
#include "net/session.h"
#include "net/session_dispatch.h"
#include "net/transport.h"
#include "net_harness.h"
#include "support/log_capture.h"
#include "world/named_ref.h"

namespace {

using nettest::NetHarness;
using nettest::TestPeer;

// What the fake neighbours of the session saw.
struct Seen {
  // Holds each name asked of findZone, recorded before the check whether the zone exists, so a
  // refused look-up appears here too.
  std::vector<std::string> zonesFound;
  std::vector<std::pair<std::string, int>> bound;  // zone, address
  std::vector<std::vector<uint8_t>> zoneMessages;
  // Each number is the peer plus 1, so peer 0 shows as 1 and peer 4 as 5.
  std::vector<int> damaged;                        // fake avatar numbers
  std::vector<std::pair<int, std::string>> commands;  // host rights, text
  std::vector<std::string> lines;
  std::vector<net::PlayerSlot*> droppedEverywhere;
};
// One record for the whole process: in the loopback tests the host's and the clients' callbacks
// all write here, so its counts are sums over the machines. InstallFakes empties it at the start
// of each test.
Seen seen;

// Zones that exist in the fake world.
bool IsZone(const core::PackedName& n) {
  std::string s = n.ToString();
  return s == "yard" || s == "works" || s == "arena";
}
// A name that is neither "yard" nor "works" gets the pointer of "arena", so callers must pass a
// known name. findZone asks IsZone first, and bindZoneAddress uses only the three fixed names. The
// array is static, which keeps the three pointers distinct and the same for the whole run.
world::Zone* FakeZone(const core::PackedName& n) {
  // Any non-null pointer stands for the zone; it is never followed.
  static int zones[3];
  std::string s = n.ToString();
  return reinterpret_cast<world::Zone*>(&zones[s == "yard" ? 0 : s == "works" ? 1 : 2]);
}

// Avatars: slot records whose zone is "yard" have avatar (avatar address >> 12) + 1.
int avatarNumbers[16];

// The lambdas capture nothing and touch only globals and static data, so they stay valid after
// this function returns, for as long as the session layer holds them.
void InstallFakes() {
  seen = Seen{};
  net::SessionServices s;
  s.findZone = [](const core::PackedName& n, int) -> world::Zone* {
    seen.zonesFound.push_back(n.ToString());
    return IsZone(n) ? FakeZone(n) : nullptr;
  };
  s.bindZoneAddress = [](world::Zone* z, net::NetAddress a) {
    // The callback gets only a pointer, and the name is recovered by comparing it with the pointer
    // of each fake zone. Nothing is recorded for a pointer that matches none of them.
    for (const char* name : {"yard", "works", "arena"})
      if (FakeZone(core::PackedName::FromText(name)) == z) seen.bound.emplace_back(name, a);
  };
  s.zoneMessage = [](world::Zone*, const net::ReceivedMessage& m) {
    // The bytes are copied, so that a test can inspect the message after the callback has
    // returned.
    seen.zoneMessages.emplace_back(m.data, m.data + m.length);
  };
  s.findAvatar = [](const core::PackedName& zone, net::NetAddress address) -> world::PlacedObject* {
    if (std::string(zone.ToString()) != "yard") return nullptr;
    int peer = net::PeerOfAddress(address);
    // The number is written into the array and its address is handed out as the avatar;
    // damageAvatar casts it back and reads the number. The peer is used as an index unchecked, so
    // it must lie in 0 to 15.
    avatarNumbers[peer] = peer + 1;
    return reinterpret_cast<world::PlacedObject*>(&avatarNumbers[peer]);
  };
  s.damageAvatar = [](world::PlacedObject* a, int amount, int forced) {
    // A call with another amount or without the forced flag leaves no trace, so the tests of
    // killing also check these two arguments.
    if (amount == 2000 && forced == 1) seen.damaged.push_back(*reinterpret_cast<int*>(a));
  };
  s.chatCommand = [](world::PlacedObject*, int rights, const char* text) { seen.commands.emplace_back(rights, text); };
  s.chatLine = [](world::PlacedObject*, const char* text) { seen.lines.emplace_back(text); };
  // Only category 2 has a price: level 3 costs 40 + 3 = 43. The other categories give -1.
  s.upgradePrice = [](int category, int level) { return category == 2 ? 40 + level : -1; };
  s.dropPlayerEverywhere = [](net::PlayerSlot* slot) { seen.droppedEverywhere.push_back(slot); };
  net::SetSessionServices(s);
}

core::PackedName Name(const char* text) { return core::PackedName::FromText(text); }

// One machine on its own: a transport context with its loopback connection.
class SessionTest : public ::testing::Test {
 protected:
  // The order matters: the fakes are in place before the session starts and can call them, and the
  // context is selected first because the session functions work on the selected one.
  void SetUp() override {
    InstallFakes();
    context_ = net::CreateNetContext();
    net::SelectNetContext(context_);
    net::StartSession();
  }
  // Undoes SetUp backwards: the session ends while its context is still selected, and the context
  // is deselected before it is destroyed, so no dead context stays current.
  void TearDown() override {
    net::EndSession();
    net::SelectNetContext(nullptr);
    net::DestroyNetContext(context_);
    net::ResetSessionServices();
  }
  net::NetContext* context_ = nullptr;
};

// The returned index is the peer number itself and not the next free entry, which is why peer 3 is
// added before peer 2. Peers outside 0 to 15 get -1.
TEST_F(SessionTest, SlotsFollowPeerNumbersAndTheTableHoldsSixteen) {
  ASSERT_NE(net::GetPlayerSlot(0), nullptr);  // the host's own, made by the start
  EXPECT_EQ(net::AddPlayerSlot(1), 1);
  EXPECT_EQ(net::AddPlayerSlot(3), 3);
  EXPECT_EQ(net::AddPlayerSlot(2), 2);
  EXPECT_EQ(net::AddPlayerSlot(3), 3) << "a peer with a record keeps its slot";
  struct Case {
    int peer;
    int expected;
  } cases[] = {{-1, -1}, {16, -1}, {400, -1}};
  for (const Case& c : cases) EXPECT_EQ(net::AddPlayerSlot(c.peer), c.expected) << c.peer;
  // Peers 0 to 3 already have records, so these twelve bring the table to its sixteen.
  for (int p = 4; p < 16; ++p) EXPECT_EQ(net::AddPlayerSlot(p), p);
  // Removal frees the entry without moving the others: the look-up gives null, and the same peer
  // then gets number 5 back.
  net::RemovePlayerSlot(5);
  EXPECT_EQ(net::GetPlayerSlot(5), nullptr);
  EXPECT_EQ(net::AddPlayerSlot(5), 5);
  EXPECT_EQ(net::GetPlayerSlot(-1), nullptr);
  EXPECT_EQ(net::GetPlayerSlot(16), nullptr);
  EXPECT_EQ(net::CreatePlayerSlots(), 0) << "the table exists already";
}

TEST_F(SessionTest, SlotsAreFoundByEitherAddressAndKillingReachesOnlyFoundAvatars) {
  ASSERT_EQ(net::AddPlayerSlot(2), 2);
  ASSERT_EQ(net::AddPlayerSlot(4), 4);
  // Both addresses of a pair carry the peer in the bits from 12 up: 0x2001 and 0x2000 belong to
  // peer 2. Address 0x3001 below belongs to peer 3, which has no slot, so the look-up gives null.
  net::GetPlayerSlot(2)->SetAddresses(0x2001, 0x2000);
  net::GetPlayerSlot(4)->SetAddresses(0x4001, 0x4000);
  EXPECT_EQ(net::FindPlayerSlotByAddress(0x2001), net::GetPlayerSlot(2));
  EXPECT_EQ(net::FindPlayerSlotByAddress(0x4000), net::GetPlayerSlot(4));
  EXPECT_EQ(net::FindPlayerSlotByAddress(0x3001), nullptr);
  EXPECT_EQ(net::FindPlayerSlotByPeer(4), net::GetPlayerSlot(4));

  net::GetPlayerSlot(0)->zoneName = Name("yard");
  net::GetPlayerSlot(2)->zoneName = Name("works");  // a zone without avatars here
  net::GetPlayerSlot(4)->zoneName = Name("yard");
  // The argument -1 means every player. Slots 0 and 4 are in "yard" and yield avatars 1 and 5; for
  // slot 2 the fake finds no avatar in "works", and it must be passed over without a damage call
  // on null.
  net::KillPlayers(-1);
  EXPECT_EQ(seen.damaged, (std::vector<int>{1, 5}));
  seen.damaged.clear();
  // A slot number limits the kill to that slot: slot 4 is avatar 5, while slot 0 in the same zone
  // is spared.
  net::KillPlayers(4);
  EXPECT_EQ(seen.damaged, (std::vector<int>{5}));
  seen.damaged.clear();
  // Numbers outside the table hit nobody. In particular -2 is not taken for "everyone" as -1 is.
  net::KillPlayers(17);
  net::KillPlayers(-2);
  EXPECT_TRUE(seen.damaged.empty());

  // The record keeps a copy of the node under the player, not the node.
  world::NamedRef node;
  // The node lives on this test's stack, so a record that kept the pointer itself would be left
  // with a dangling one. Passing null drops the copy.
  net::GetPlayerSlot(2)->SetCurrentNode(&node);
  ASSERT_NE(net::GetPlayerSlot(2)->currentNode, nullptr);
  EXPECT_NE(net::GetPlayerSlot(2)->currentNode.get(), &node);
  net::GetPlayerSlot(2)->SetCurrentNode(nullptr);
  EXPECT_EQ(net::GetPlayerSlot(2)->currentNode, nullptr);
}

// An id is the session stamp plus a counter that starts at 1, so with stamp 0 the first two ids
// are plain 1 and 2.
TEST_F(SessionTest, HostIdsCarryStampZero) {
  EXPECT_EQ(net::GetSessionStamp(), 0u);
  EXPECT_EQ(net::NewNetId(), 1);
  EXPECT_EQ(net::NewNetId(), 2);
}

TEST_F(SessionTest, ReleasedNameUnloadsAfterItsTimerUnlessTakenBackOrLookedUp) {
  test_support::LogCapture log;
  log.Start();
  net::RequestNameAddress(Name("yard"));
  net::NetAddress yard = net::LookupNameAddress(Name("yard"));
  ASSERT_NE(yard, net::kNoAddress);
  ASSERT_EQ(seen.bound.size(), 1u);
  EXPECT_EQ(seen.bound[0].second, yard);

  int refs = 0;
  float timer = 0;
  bool released = false;
  // The request above made the entry but counted no reference: the count is 1 only after this
  // acquisition.
  net::AcquireName(Name("yard"));
  ASSERT_TRUE(net::GetNameEntryState(Name("yard"), &refs, &timer, &released));
  EXPECT_EQ(refs, 1);
  EXPECT_FALSE(released);

  // Released and taken back within the time: stays.
  net::ReleaseName(Name("yard"));
  ASSERT_TRUE(net::GetNameEntryState(Name("yard"), &refs, &timer, &released));
  EXPECT_TRUE(released);
  EXPECT_FLOAT_EQ(timer, 5.0f);
  // The two arguments give the same span in milliseconds and in seconds. Of the 5 seconds 1 is
  // left, so the entry is still there to be taken back.
  net::UpdateUnloadTimers(4000, 4.0f);
  net::AcquireName(Name("yard"));
  ASSERT_TRUE(net::GetNameEntryState(Name("yard"), &refs, &timer, &released));
  EXPECT_FALSE(released);

  // Released again: a look-up near the end keeps it two more seconds.
  net::ReleaseName(Name("yard"));
  // The second release started again from 5 seconds, and 0.5 are left here. The look-up below
  // raises that to 2.0, the update by 1.9 leaves 0.1, and the one by 0.2 runs the timer out and
  // removes the entry.
  net::UpdateUnloadTimers(4500, 4.5f);
  EXPECT_EQ(net::LookupNameAddress(Name("yard")), yard);
  ASSERT_TRUE(net::GetNameEntryState(Name("yard"), &refs, &timer, &released));
  EXPECT_FLOAT_EQ(timer, 2.0f);
  net::UpdateUnloadTimers(1900, 1.9f);
  // Null may be passed for the outputs; the return value alone tells whether the entry exists.
  EXPECT_TRUE(net::GetNameEntryState(Name("yard"), nullptr, nullptr, nullptr));
  net::UpdateUnloadTimers(200, 0.2f);
  EXPECT_FALSE(net::GetNameEntryState(Name("yard"), nullptr, nullptr, nullptr)) << "timed out and forgotten";
  EXPECT_EQ(net::LookupNameAddress(Name("yard")), net::kNoAddress);

  // A release by this machine of a name it does not hold changes nothing.
  net::RequestNameAddress(Name("works"));
  net::AcquireName(Name("works"));
  net::ReleaseName(Name("works"));
  // The first release brought the count from 1 to 0. This one finds nothing held and must leave it
  // at 0 instead of taking it to -1.
  net::ReleaseName(Name("works"));
  ASSERT_TRUE(net::GetNameEntryState(Name("works"), &refs, &timer, &released));
  EXPECT_TRUE(released);
  EXPECT_EQ(refs, 0);
  // Acquiring does not create an entry: a name that was never requested is only logged.
  net::AcquireName(Name("nowhere"));
  EXPECT_TRUE(log.Has("nowhere has no entry"));
}

TEST_F(SessionTest, UnloadMessageGoesToTheZoneWithTheSaveBit) {
  std::vector<std::vector<uint8_t>> unloads;
  net::NetObserver o;
  // Only unload messages routed to world objects are kept, copied out of the received buffer so
  // that they can be checked after the poll.
  o.onDispatch = [&](net::Route r, const net::ReceivedMessage& m) {
    if (r == net::Route::kWorldObject && m.header.kind == net::kMsgUnload) unloads.emplace_back(m.data, m.data + m.length);
  };
  net::SetNetObserver(o);
  net::RequestNameAddress(Name("arena"));
  // The address is read before the timer runs out, because the entry is forgotten with the unload
  // and a later look-up would give no address.
  net::NetAddress arena = net::LookupNameAddress(Name("arena"));
  net::AcquireName(Name("arena"));
  net::ReleaseName(Name("arena"));
  // 5.1 seconds is just past the 5 second timer. The update only sends the message; the poll after
  // it delivers it, and then the observer sees it.
  net::UpdateUnloadTimers(5100, 5.1f);
  net::NetPoll();
  // The observer holds a reference to the local vector, so it is taken out before that vector goes
  // out of scope.
  net::SetNetObserver({});
  ASSERT_EQ(unloads.size(), 1u);
  // The message has the receiver's address in bytes 0 and 1, the zone's name from byte 4 and the
  // save flag in bit 0 of byte 12.
  EXPECT_EQ(net::GetU16(unloads[0].data()), arena);
  EXPECT_EQ(std::string(net::GetName(unloads[0].data() + 4).ToString()), "arena");
  EXPECT_EQ(unloads[0][12] & 1, 1);
}

// Host and clients over loopback TCP, each with a session of its own.
class SessionNetTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kHostIp = 0x0A000001;

  void SetUp() override { InstallFakes(); }
  void TearDown() override {
    // Each session is ended under its own context, before the harness clears the peers. The list
    // must therefore hold only peers that still exist, and a test that removes one also takes it
    // off the list.
    for (TestPeer* p : peers_) {
      NetHarness::Select(*p);
      net::EndSession();
    }
    net::SelectNetContext(nullptr);
    h_.Clear();
    net::ResetSessionServices();
  }

  // The session starts with the new peer selected, and afterwards no context is selected, so a
  // session call made outside On does not silently act on the peer added last.
  TestPeer& Add(uint32_t ip) {
    TestPeer& p = h_.AddPeer(ip);
    NetHarness::Select(p);
    net::StartSession();
    net::SelectNetContext(nullptr);
    peers_.push_back(&p);
    return p;
  }

  // Runs f with the peer's context selected.
  template <typename F>
  auto On(TestPeer& p, F f) {
    NetHarness::Select(p);
    // The result is stored so that the context can be deselected before returning. A void result
    // cannot be stored, which is why lambdas without a value end in "return 0".
    auto result = f();
    net::SelectNetContext(nullptr);
    return result;
  }

  void SendFrom(TestPeer& p, std::vector<uint8_t> m, bool unreliable = false) { nettest::Send(p, m, unreliable); }

  NetHarness h_;
  std::vector<TestPeer*> peers_;
};

TEST_F(SessionNetTest, WelcomeStampsClientsApartAndNamesReachThem) {
  TestPeer& host = Add(kHostIp);
  TestPeer& ann = Add(0x0A000011);
  TestPeer& bob = Add(0x0A000012);
  // Requested before any client joins, so the clients can learn this name only from what the host
  // sends them on or after joining.
  On(host, [] { net::RequestNameAddress(Name("yard")); return 0; });
  int port = h_.Host(host, 8, "");
  ASSERT_NE(port, 0);
  int a = h_.Join(ann, host, port, "Ann", "");
  ASSERT_EQ(a, 1);
  // The join's return value is not enough to go on: the client counts as host of its own session
  // until the welcome is handled, and its stamp and address are checked only after that.
  ASSERT_TRUE(h_.PollUntil([&] { return On(ann, [] { return net::IsSessionHost() == 0; }); }));
  int b = h_.Join(bob, host, port, "Bob", "");
  ASSERT_EQ(b, 2);
  ASSERT_TRUE(h_.PollUntil([&] { return On(bob, [] { return net::IsSessionHost() == 0; }); }));

  // The stamp is the peer number in the top four bits: 1 gives 0x10000000 and 2 gives 0x20000000.
  // Ids counted up from different stamps therefore stay apart without asking the host.
  EXPECT_EQ(On(ann, [] { return net::GetSessionStamp(); }), 0x10000000u);
  EXPECT_EQ(On(bob, [] { return net::GetSessionStamp(); }), 0x20000000u);
  EXPECT_EQ(On(ann, [] { return net::NewNetId(); }), 0x10000001);
  EXPECT_EQ(On(ann, [] { return net::GetOwnClientAddress(); }), 0x1001);
  EXPECT_EQ(On(bob, [] { return net::GetLocalPlayerSlotIndex(); }), 2);
  // Only the two clients have peer nodes; the host itself is not counted.
  EXPECT_EQ(On(host, [] { return net::CountPeerNodes(); }), 2);
  EXPECT_EQ(On(host, [] { return net::GetPlayerSlot(2)->avatarAddress; }), 0x2001);

  // The name the host knew before the welcome reached both.
  net::NetAddress yard = On(host, [] { return net::LookupNameAddress(Name("yard")); });
  EXPECT_TRUE(h_.PollUntil([&] { return On(bob, [] { return net::LookupNameAddress(Name("yard")); }) == yard; }));

  // A client's acquisition and release travel to the host as kinds 21 and 20.
  On(ann, [] { net::AcquireName(Name("yard")); return 0; });
  On(bob, [] { net::AcquireName(Name("yard")); return 0; });
  int refs = 0;
  // The host took no reference itself, so a count of 2 means that both clients' messages have
  // arrived.
  ASSERT_TRUE(h_.PollUntil([&] {
    return On(host, [&] { return net::GetNameEntryState(Name("yard"), &refs, nullptr, nullptr) && refs == 2; });
  }));
  // Leaves Bob as the only holder, so that his drop further down takes the count from 1 to 0 and
  // starts the release.
  On(ann, [] { net::ReleaseName(Name("yard")); return 0; });
  ASSERT_TRUE(h_.PollUntil([&] {
    return On(host, [&] { return net::GetNameEntryState(Name("yard"), &refs, nullptr, nullptr) && refs == 1; });
  }));

  // A client's look-up of a zone gives it an address; the host announces it.
  On(bob, [] { net::RequestNameAddress(Name("works")); return 0; });
  ASSERT_TRUE(h_.PollUntil([&] { return On(ann, [] { return net::LookupNameAddress(Name("works")) != net::kNoAddress; }); }));

  // Bob drops: his slot, peer node and reference go; the world hears of it.
  h_.Remove(bob);
  ASSERT_TRUE(h_.PollUntil([&] { return On(host, [] { return net::GetPlayerSlot(2) == nullptr; }); }));
  EXPECT_EQ(On(host, [] { return net::CountPeerNodes(); }), 1);
  EXPECT_EQ(seen.droppedEverywhere.size(), 1u);
  bool released = false;
  ASSERT_TRUE(On(host, [&] { return net::GetNameEntryState(Name("yard"), &refs, nullptr, &released); }));
  EXPECT_TRUE(released) << "the last holder left";
  // Bob was added last, so this removes him from the list; otherwise TearDown would select a peer
  // the harness has already removed.
  peers_.pop_back();
}

TEST_F(SessionNetTest, ForgedClaimsFromAClientChangeNothingForOthers) {
  TestPeer& host = Add(kHostIp);
  TestPeer& ann = Add(0x0A000011);
  TestPeer& eve = Add(0x0A000013);
  int port = h_.Host(host, 8, "");
  ASSERT_NE(port, 0);
  ASSERT_EQ(h_.Join(ann, host, port, "Ann", ""), 1);
  ASSERT_EQ(h_.Join(eve, host, port, "Eve", ""), 2);
  ASSERT_TRUE(h_.PollUntil([&] { return On(eve, [] { return net::IsSessionHost() == 0; }); }));
  On(host, [] {
    net::RequestNameAddress(Name("yard"));
    net::AcquireName(Name("yard"));
    // All three players are put in a zone that exists, so a forged input or purchase that got
    // through would show up in zoneMessages and not just fail for want of a zone.
    for (int s : {0, 1, 2}) net::GetPlayerSlot(s)->zoneName = Name("yard");
    return 0;
  });
  On(ann, [] { net::AcquireName(Name("yard")); return 0; });
  int refs = 0;
  ASSERT_TRUE(h_.PollUntil([&] {
    return On(host, [&] { return net::GetNameEntryState(Name("yard"), &refs, nullptr, nullptr) && refs == 2; });
  }));

  test_support::LogCapture log;
  log.Start();
  // Builds a zeroed message with a valid header in its first four bytes, so each forgery below
  // differs from a proper message only in the fields it sets.
  auto message = [](int kind, int length) {
    std::vector<uint8_t> m(static_cast<size_t>(length), 0);
    net::WriteNetMessageHeader(m.data(), {0, length, kind, false});
    return m;
  };
  // Input and a purchase in Ann's name, chat with the host's rights.
  auto input = message(net::kMsgPlayerInput, 36);
  // Bytes 4 to 7 name the player the input is for. Eve is peer 2 and claims 1, and the host must
  // go by the connection the message came over.
  net::PutI32(input.data() + 4, 1);
  SendFrom(eve, input, true);
  auto buy = message(net::kMsgBuyUpgrade, 12);
  net::PutI32(buy.data() + 4, 1);
  // Category 2 is the one with a price, so a missing price cannot be what stops this purchase.
  buy[8] = 2;
  SendFrom(eve, buy);
  auto chat = message(net::kMsgChatLine, 12);
  // Byte 4 claims slot 0, the host's own. The five bytes copied next are the four characters and
  // their terminating zero.
  chat[4] = 0;
  std::memcpy(chat.data() + 5, ".god", 5);
  SendFrom(eve, chat, true);
  // Releases of a name Eve never took, and the host's own kinds.
  auto release = message(net::kMsgReleaseName, 12);
  net::PutName(release.data() + 4, Name("yard"));
  // Sent twice on purpose: if both were accepted, the count of 2 held by the host and Ann would
  // fall to 0 and start the unload.
  SendFrom(eve, release);
  SendFrom(eve, release);
  auto announce = message(net::kMsgNameAddress, 16);
  net::PutName(announce.data() + 4, Name("evil"));
  net::PutU16(announce.data() + 12, 0x0123);
  SendFrom(eve, announce);
  auto welcome = message(net::kMsgWelcome, 20);
  SendFrom(eve, welcome);
  auto lookup = message(net::kMsgLookupName, 16);
  // "etc" is not one of the fake zones, so the look-up must not earn it an address; otherwise
  // clients could fill the host's name table.
  net::PutName(lookup.data() + 4, Name("etc"));
  SendFrom(eve, lookup);
  // A truncated input message.
  SendFrom(eve, message(net::kMsgPlayerInput, 8), true);
  // Eve's own purchase, with her own price.
  auto own = message(net::kMsgBuyUpgrade, 12);
  net::PutI32(own.data() + 4, 2);
  own[8] = 2;
  // Byte 9 is the level and bytes 10 and 11 the price. The claimed price of 1 must be replaced by
  // the host's 40 + 3 = 43.
  own[9] = 3;
  net::PutU16(own.data() + 10, 1);
  SendFrom(eve, own);
  auto ownChat = message(net::kMsgChatLine, 12);
  ownChat[4] = 2;
  std::memcpy(ownChat.data() + 5, ".god", 5);
  SendFrom(eve, ownChat, true);
  ASSERT_TRUE(h_.PollUntil([&] { return seen.commands.size() == 1 && seen.zoneMessages.size() == 1; }));
  // The two proper messages have arrived, but some forgeries went unreliably and may come later.
  // The extra rounds give them time to do harm before the checks.
  h_.PollRounds(30);

  ASSERT_EQ(seen.zoneMessages.size(), 1u) << "only Eve's own purchase reaches a zone";
  const auto& forwarded = seen.zoneMessages[0];
  EXPECT_EQ(net::GetI32(forwarded.data() + 4) & 0xF, 2);
  EXPECT_EQ(net::GetU16(forwarded.data() + 10), 43) << "the host's price, not the client's";
  ASSERT_EQ(seen.commands.size(), 1u);
  EXPECT_EQ(seen.commands[0].first, 0) << "a client's command never has the host's rights";
  EXPECT_EQ(seen.commands[0].second, ".god");
  ASSERT_TRUE(On(host, [&] { return net::GetNameEntryState(Name("yard"), &refs, nullptr, nullptr); }));
  EXPECT_EQ(refs, 2) << "Eve cannot release what Ann and the host hold";
  EXPECT_EQ(On(host, [] { return net::LookupNameAddress(Name("evil")); }), net::kNoAddress);
  EXPECT_EQ(On(host, [] { return net::LookupNameAddress(Name("etc")); }), net::kNoAddress);
  EXPECT_EQ(On(host, [] { return net::IsSessionHost(); }), 1);
  // Three messages name a slot that is not Eve's: the input, the purchase and the chat line.
  EXPECT_GE(log.Count("names slot"), 3);
  EXPECT_TRUE(log.Has("without holding it"));
  EXPECT_TRUE(log.Has("not from the host"));
  EXPECT_TRUE(log.Has("which is no zone"));
  EXPECT_TRUE(log.Has("too short"));
}

// A client whose host is gone goes on sending its input to the host's
// session, which is now its own loopback: the messages are dropped without a
// log line each, while the same input from another connection is still
// refused with one.
TEST_F(SessionNetTest, AClientThatLostItsHostDropsItsOwnInputQuietly) {
  TestPeer& host = Add(kHostIp);
  TestPeer& ann = Add(0x0A000011);
  int port = h_.Host(host, 8, "");
  ASSERT_NE(port, 0);
  int a = h_.Join(ann, host, port, "Ann", "");
  ASSERT_EQ(a, 1);
  ASSERT_TRUE(h_.PollUntil([&] { return On(ann, [] { return net::IsSessionHost() == 0; }); }));
  On(host, [] { net::EndSession(); return 0; });
  // The host was added first. It leaves the list here because its session has ended and its peer
  // is removed next.
  peers_.erase(peers_.begin());
  h_.Remove(host);
  ASSERT_TRUE(h_.PollUntil([&] { return ann.SawText("host"); }));
  ASSERT_EQ(On(ann, [] { return net::GetLocalIndex(); }), 0) << "the loopback is back at 0";

  test_support::LogCapture log;
  log.Start();
  std::vector<uint8_t> input(36, 0);
  net::WriteNetMessageHeader(input.data(), {0, 36, net::kMsgPlayerInput, false});
  // The input still names slot 1 from the lost game, although Ann's local index is back at 0, so
  // the claim no longer fits the connection it arrives on.
  net::PutI32(input.data() + 4, a);
  for (int frame = 0; frame < 30; ++frame) SendFrom(ann, input, true);
  h_.PollRounds(30);
  EXPECT_FALSE(log.Has("not the host"));
  EXPECT_TRUE(seen.zoneMessages.empty()) << "nothing reaches a zone";

  // From another connection the same message is still refused aloud.
  net::ReceivedMessage stranger;
  stranger.data = input.data();
  stranger.length = static_cast<int>(input.size());
  stranger.header.kind = net::kMsgPlayerInput;
  // Index 3 is not Ann's local index 0, so the message counts as a stranger's. It is handed
  // straight to the dispatcher, with no real connection behind it.
  stranger.connectionIndex = 3;
  On(ann, [&] { net::SessionDispatch(stranger); return 0; });
  EXPECT_TRUE(log.Has("not the host"));
}

}  // namespace
