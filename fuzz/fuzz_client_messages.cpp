// Fuzzes the zone confirmations and zone change orders a client takes from
// its host, after a travel that the first byte chooses, over the zones of the
// sample world's layout made in memory. The rest of the input is a packet's
// worth of game messages, all addressed to the client.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/log.h"
#include "core/object_list.h"
#include "core/packed_name.h"
#include "net/client.h"
#include "net/client_zones.h"
#include "net/net_message.h"
#include "net/session.h"
#include "net/transport.h"
#include "world/bsp_pools.h"
#include "world/deferred_call.h"
#include "world/world_update.h"
#include "world/zone.h"

namespace {

const char* const kZones[] = {"yard", "works", "arena"};
const char* const kNeighbours[][2] = {{"works", nullptr}, {"yard", "arena"}, {"works", nullptr}};

net::NetContext* Setup() {
  static net::NetContext* context = [] {
    core::SetLogSink([](std::string_view, std::string_view) {});
    core::ResetObjectListsForTests();
    world::InitBspPools();
    world::InitDeferredCalls();
    world::ResetWorldForTests();
    for (int i = 0; i < 3; ++i) {
      auto* zone = new world::Zone(true);
      zone->SetName(kZones[i]);
      std::vector<core::PackedName> names;
      for (const char* n : kNeighbours[i])
        if (n) names.push_back(core::PackedName::FromText(n));
      auto set = std::make_unique<core::NameIdSet>();
      set->SetFromNames(names);
      zone->SetNeighbourZones(std::move(set));
      zone->MarkLoaded();
    }
    world::RunDeferredCalls();
    return net::CreateNetContext();
  }();
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  net::SelectNetContext(Setup());
  net::ResetClientForTests();
  net::EndSession();
  net::InitClient();
  net::StartSession();
  // The host's zones as a client would know them: some named, some not.
  for (int i = 0; i < 3; ++i) {
    if (data[0] & (1 << i)) net::StoreNameAddress(core::PackedName::FromText(kZones[i]), static_cast<uint16_t>(0x100 + i));
  }
  net::TravelToZone(core::PackedName::FromText(kZones[(data[0] >> 3) % 3]), 1, false, core::Vec3(), 0, 0,
                    (data[0] & 0x40) != 0);
  uint8_t buffer[512] = {};
  size_t n = size - 1 > sizeof buffer ? sizeof buffer : size - 1;
  std::memcpy(buffer, data + 1, n);
  // Every message of the packet goes to the client (destination id 1).
  for (size_t at = 0; at + 4 <= n;) {
    buffer[at] = 1;
    buffer[at + 1] = 0;
    int length = (buffer[at + 2] | buffer[at + 3] << 8) & 0x1FF;
    if (length < 4) break;
    at += static_cast<size_t>(length);
  }
  net::DispatchGameMessage(buffer, static_cast<int>(n), 0);
  net::SubscribePendingZones();
  net::ResetClient();
  net::SelectNetContext(nullptr);
  return 0;
}
