// The host's world update with sixteen players in one zone and two hundred
// members (actors and props), with the replication pass that sends each
// client its state, the others' views and the members' records; reports the
// game-message bytes each remote client is sent per second at 30 frames per
// second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/app_state.h"
#include "core/log.h"
#include "core/object_list.h"
#include "net/connection.h"
#include "net/detail/net_context.h"
#include "net/message_bytes.h"
#include "net/player_slot.h"
#include "net/session.h"
#include "net/transport.h"
#include "world/bsp_pools.h"
#include "world/deferred_call.h"
#include "world/placed_object.h"
#include "world/world_update.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace {

constexpr int kPlayers = 16;
constexpr int kActors = 150;
constexpr int kProps = 50;
constexpr float kFrameSeconds = 0.033f;

// A replicated object of the benchmark: its records are due every frame (an
// upper bound of what the game's objects send), a prop's keep-alive every
// thirtieth frame.
class BenchThing : public world::PlacedObject {
 public:
  BenchThing() { std::memset(record, 0, sizeof record); }
  void SetNetId(int32_t v) override { id = v; }
  int32_t GetNetId() const override { return id; }
  void Update(int32_t, float seconds) override {
    core::Vec3 p = Position();
    p.x += seconds * speed;
    if (p.x > 100.0f) p.x = -100.0f;
    SetPosition(p);
    ++frames;
  }
  int32_t id = -1;
  float speed = 3.0f;
  int frames = 0;
  net::NetAddress client = net::kNoAddress;
  int slot = -1;
  uint8_t record[64];
};

class BenchActor : public BenchThing {
 public:
  DECLARE_PERSISTENT_CLASS();
};
IMPLEMENT_PERSISTENT_CLASS(BenchActor, world::PlacedObject, world::kActorClassId);

class BenchProp : public BenchThing {
 public:
  DECLARE_PERSISTENT_CLASS();
};
IMPLEMENT_PERSISTENT_CLASS(BenchProp, world::PlacedObject, world::kPropClassId);

BenchThing* Thing(world::PlacedObject* o) { return static_cast<BenchThing*>(o); }

void InstallBenchGame() {
  world::ZoneNetServices s;
  s.avatarClientAddress = [](world::PlacedObject* a) { return Thing(a)->client; };
  s.avatarSlot = [](world::PlacedObject* a) { return Thing(a)->slot; };
  s.dueOwnerRecord = [](world::PlacedObject* a) { return Thing(a)->record; };
  s.dueStatusRecord = [](world::PlacedObject* a) { return Thing(a)->record; };
  s.duePublicRecord = [](world::PlacedObject* a) { return Thing(a)->record; };
  s.actorDueRecord = [](world::PlacedObject* m) { return Thing(m)->record; };
  s.netTimer = [](world::PlacedObject* m) { return Thing(m)->frames % 30 == 0 ? -1 : 1; };
  s.updateRecord = [](world::PlacedObject* m) { return Thing(m)->record; };
  s.describe = [](world::PlacedObject* o, net::NetAddress, int* length) -> uint8_t* {
    *length = 43;
    net::PutU16(Thing(o)->record + 2, net::MakeHeaderWord1(43, 26, true));
    return Thing(o)->record;
  };
  world::SetZoneNetServices(s);
}

struct Host {
  net::NetContext* context = nullptr;
  world::Zone* zone = nullptr;
  std::vector<int64_t> bytesTo = std::vector<int64_t>(kPlayers, 0);
};

// A host whose fifteen remote players sit behind loopback connections, so
// that every message sent to them is delivered back and counted.
void SetUpHost(Host* h) {
  core::SetLogSink([](std::string_view, std::string_view) {});
  core::ResetObjectListsForTests();
  world::InitBspPools();
  world::InitDeferredCalls();
  world::ResetWorldForTests();
  InstallBenchGame();
  h->context = net::CreateNetContext();
  net::SelectNetContext(h->context);
  net::StartSession();
  {
    std::lock_guard<std::recursive_mutex> lock(h->context->lock);
    for (int i = 1; i < kPlayers; ++i) h->context->table[i] = std::make_unique<net::LoopbackConnection>();
  }
  net::NetObserver o;
  o.onDispatch = [h](net::Route route, const net::ReceivedMessage& m) {
    if (route == net::Route::kClient) h->bytesTo[net::PeerOfAddress(m.header.address)] += m.length;
  };
  net::SetNetObserver(o);

  h->zone = new world::Zone(true);
  h->zone->SetName("yard");
  h->zone->MarkLoaded();
  world::RunDeferredCalls();
  net::RequestNameAddress(core::PackedName::FromText("yard"));
  for (int slot = 0; slot < kPlayers; ++slot) {
    if (slot > 0) {
      net::AddPlayerSlot(slot);
      net::GetPlayerSlot(slot)->SetAddresses(static_cast<net::NetAddress>((slot << 12) | 1),
                                             static_cast<net::NetAddress>(slot << 12));
    }
    uint8_t subscribe[16] = {};
    net::WriteNetMessageHeader(subscribe, {h->zone->Address(), 16, net::kMsgSubscribeZone, false});
    net::PutU16(subscribe + 4, static_cast<uint16_t>((slot << 12) | 1));
    net::PutU16(subscribe + 6, static_cast<uint16_t>(slot));
    world::AddSubscriber(h->zone, subscribe, 16);
    auto* avatar = new BenchThing();
    avatar->client = static_cast<net::NetAddress>((slot << 12) | 1);
    avatar->slot = slot;
    avatar->SetNetId(static_cast<int32_t>(0x10000000u * static_cast<uint32_t>(slot) + 1u));
    avatar->SetPosition(core::Vec3(-80.0f + slot * 10.0f, 0.0f, 0.0f));
    world::AddArrivingAvatar(h->zone, avatar);
    net::GetPlayerSlot(slot)->position = avatar->Position();
  }
  world::AdmitArrivingAvatars(h->zone);
  for (int i = 0; i < kActors + kProps; ++i) {
    BenchThing* member = i < kActors ? static_cast<BenchThing*>(new BenchActor()) : new BenchProp();
    member->SetPosition(core::Vec3(-100.0f + (i % 20) * 10.0f, -100.0f + (i / 20) * 20.0f, 0.0f));
    world::AddMember(h->zone, member);
  }
  net::NetPoll();
  for (auto& b : h->bytesTo) b = 0;
}

void TearDownHost(Host* h) {
  net::SetNetObserver({});
  net::EndSession();
  net::SelectNetContext(nullptr);
  net::DestroyNetContext(h->context);
  world::ShutdownWorld();
  world::ResetZoneNetForTests();
  core::ResetObjectListsForTests();
  world::ResetZoneNetServices();
  world::ResetWorldForTests();
  world::FreeBspPools();
  core::SetLogSink(nullptr);
}

void BM_WorldUpdateSixteenPlayers(benchmark::State& state) {
  Host h;
  SetUpHost(&h);
  int64_t frames = 0;
  for (auto _ : state) {
    // Every player's input arrived this frame, as at 30 inputs a second.
    for (int slot = 0; slot < kPlayers; ++slot) net::GetPlayerSlot(slot)->inputSeen = 1;
    // The frame statistics close a second every thirty frames, which
    // restarts each subscriber's actor budget.
    core::SetSecondCompleted(frames % 30 == 29);
    world::UpdateWorld(33, kFrameSeconds);
    net::NetPoll();
    ++frames;
  }
  int64_t remote = 0;
  for (int slot = 1; slot < kPlayers; ++slot) remote += h.bytesTo[slot];
  double seconds = static_cast<double>(frames) * kFrameSeconds;
  state.counters["bytes_per_client_per_s"] = seconds > 0 ? static_cast<double>(remote) / (kPlayers - 1) / seconds : 0;
  state.counters["frames"] = static_cast<double>(frames);
  core::SetSecondCompleted(false);
  TearDownHost(&h);
}
BENCHMARK(BM_WorldUpdateSixteenPlayers)->Unit(benchmark::kMicrosecond);

}  // namespace
