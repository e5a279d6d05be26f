// Fuzzes the messages a zone on the host takes from its players (subscribe,
// leave, input, arrival, placement, describe, kill, purchase, unload) through
// the world-object dispatcher, from every connection index, followed by a
// world update; and the part states a client applies to its zone.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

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
#include "world/object_ref.h"
#include "world/placed_object.h"
#include "world/world_object_dispatch.h"
#include "world/world_update.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace {

class Thing : public world::PlacedObject {
 public:
  void SetNetId(int32_t v) override { id = v; }
  int32_t GetNetId() const override { return id; }
  int32_t id = -1;
  net::NetAddress client = net::kNoAddress;
  int slot = -1;
  uint8_t record[64] = {};
};
Thing* T(world::PlacedObject* o) { return static_cast<Thing*>(o); }

// A part that reads a length byte and that many bytes (at most 40).
class LengthPart : public world::ObjectRef {
 public:
  int32_t PackState(uint8_t* out) override {
    out[0] = 3;
    std::memset(out + 1, 7, 3);
    return 4;
  }
  int32_t UnpackState(const uint8_t* in, int32_t) override {
    int n = in[0] % 40;
    uint32_t sum = 0;
    for (int i = 0; i < n; ++i) sum += in[1 + i];
    last = sum;
    return n + 1;
  }
  uint32_t last = 0;
};

world::Zone* zone = nullptr;
net::NetContext* context = nullptr;

void Setup() {
  core::SetLogSink([](std::string_view, std::string_view) {});
  world::InitBspPools();
  world::InitDeferredCalls();
  world::InitWorld();
  world::ZoneNetServices s;
  s.avatarClientAddress = [](world::PlacedObject* a) { return T(a)->client; };
  s.avatarSlot = [](world::PlacedObject* a) { return T(a)->slot; };
  s.setAvatarIdentity = [](world::PlacedObject* a, net::NetAddress c, int slot, int32_t) {
    T(a)->client = c;
    T(a)->slot = slot;
  };
  s.dueOwnerRecord = [](world::PlacedObject* a) { return T(a)->record; };
  s.duePublicRecord = [](world::PlacedObject* a) { return T(a)->record; };
  s.readFullAvatar = [](const uint8_t* m, int, net::NetAddress, int) -> world::PlacedObject* {
    auto* a = new Thing();
    a->id = net::GetI32(m + 4);
    return a;
  };
  s.describe = [](world::PlacedObject* o, net::NetAddress, int* length) -> uint8_t* {
    *length = 43;
    net::PutU16(T(o)->record + 2, net::MakeHeaderWord1(43, 26, true));
    return T(o)->record;
  };
  world::SetZoneNetServices(s);
  context = net::CreateNetContext();
  net::SelectNetContext(context);
  net::StartSession();
  for (int slot : {1, 2}) {
    net::AddPlayerSlot(slot);
    net::GetPlayerSlot(slot)->SetAddresses(static_cast<net::NetAddress>((slot << 12) | 1),
                                           static_cast<net::NetAddress>(slot << 12));
  }
  zone = new world::Zone(true);
  zone->SetName("zyard");
  zone->AddPart(std::make_unique<LengthPart>());
  zone->AddPart(std::make_unique<LengthPart>());
  zone->MarkLoaded();
  world::RunDeferredCalls();
  net::RequestNameAddress(core::PackedName::FromText("zyard"));
}

// Everything made for one input goes with it, so that no state carries over.
void Teardown() {
  net::EndSession();
  net::SelectNetContext(nullptr);
  net::DestroyNetContext(context);
  world::ShutdownWorld();
  world::ResetZoneNetForTests();
  core::ResetObjectListsForTests();
  world::FreeBspPools();
  zone = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Setup();
  struct End {
    ~End() { Teardown(); }
  } end;
  uint8_t buffer[512] = {};
  size_t n = size - 2 > sizeof buffer ? sizeof buffer : size - 2;
  std::memcpy(buffer, data + 2, n);
  if (data[0] & 1) {
    world::ApplySubObjectState(zone, buffer, static_cast<int>(n));
    return 0;
  }
  if (n >= 2) net::PutU16(buffer, zone->Address());
  int index = data[1] % 4;  // the host's own, two players, a stranger
  // The host's own unload would end the zone this harness keeps.
  int kind = n >= 4 ? (buffer[3] >> 1) & 0x3F : 0;
  if (kind == net::kMsgUnload && index == 0) return 0;
  if (n >= 4) world::WorldObjectDispatch(buffer, static_cast<int>(n), index);
  world::UpdateWorld(33, 0.033f);
  net::NetPoll();
  return 0;
}
