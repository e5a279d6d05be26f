// Fuzzes the game messages a session receives, as the host from its players
// and as a client from its host: names, look-ups, welcomes, input, purchases
// and chat, from every connection index.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/log.h"
#include "net/connection.h"
#include "net/detail/net_context.h"
#include "net/net_message.h"
#include "net/player_slot.h"
#include "net/session.h"
#include "net/session_dispatch.h"
#include "net/transport.h"

namespace {

int fakeZone;
int fakeAvatar;
volatile uint32_t sink;

struct Contexts {
  net::NetContext* host;
  net::NetContext* client;
};

Contexts& Get() {
  static Contexts contexts = [] {
    core::SetLogSink([](std::string_view, std::string_view) {});
    net::SessionServices s;
    // Names starting with 'z' are zones; every avatar is found.
    s.findZone = [](const core::PackedName& n, int) -> world::Zone* {
      return (n.second >> 24) == 'z' ? reinterpret_cast<world::Zone*>(&fakeZone) : nullptr;
    };
    s.zoneMessage = [](world::Zone*, const net::ReceivedMessage& m) {
      uint32_t sum = 0;
      for (int i = 0; i < m.length; ++i) sum += m.data[i];
      sink = sum;
    };
    s.findAvatar = [](const core::PackedName&, net::NetAddress) -> world::PlacedObject* {
      return reinterpret_cast<world::PlacedObject*>(&fakeAvatar);
    };
    s.chatCommand = [](world::PlacedObject*, int, const char* text) { sink = static_cast<uint32_t>(std::strlen(text)); };
    s.chatLine = [](world::PlacedObject*, const char* text) { sink = static_cast<uint32_t>(std::strlen(text)); };
    s.upgradePrice = [](int category, int level) { return category < 8 ? level : -1; };
    net::SetSessionServices(s);
    return Contexts{net::CreateNetContext(), net::CreateNetContext()};
  }();
  return contexts;
}

// A host with players in slots 0-2, or a client in slot 1; no socket is
// opened, so sends fail quietly.
void Prepare(net::NetContext& c, bool host) {
  {
    std::lock_guard<std::recursive_mutex> lock(c.lock);
    for (int i = 0; i < net::kConnectionSlots; ++i) c.table[i].reset();
    c.localIndex = 0;
    c.table[0] = std::make_unique<net::LoopbackConnection>();
  }
  net::EndSession();
  net::StartSession();
  if (host) {
    net::RequestNameAddress(core::PackedName::FromText("zyard"));
    for (int slot : {1, 2}) {
      net::WelcomePeer(static_cast<net::NetAddress>(slot << 12), slot);
    }
    for (int slot : {0, 1, 2}) {
      if (net::PlayerSlot* p = net::GetPlayerSlot(slot)) p->zoneName = core::PackedName::FromText("zyard");
    }
  } else {
    std::lock_guard<std::recursive_mutex> lock(c.lock);
    c.table[1] = std::move(c.table[0]);
    c.table[0] = std::make_unique<net::SocketConnection>();
    c.localIndex = 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Contexts& contexts = Get();
  bool host = data[0] & 1;
  net::NetContext* c = host ? contexts.host : contexts.client;
  net::SelectNetContext(c);
  Prepare(*c, host);
  int index = data[1] % 17;  // 0..16
  // The rest is one or more messages as a packet would hold them; the
  // session destination is forced so that every message reaches the session.
  uint8_t buffer[512] = {};
  size_t n = size - 2 > sizeof buffer ? sizeof buffer : size - 2;
  std::memcpy(buffer, data + 2, n);
  if (n >= 2 && (data[0] & 2)) buffer[0] = buffer[1] = 0;
  net::DispatchGameMessage(buffer, static_cast<int>(n), index);
  net::UpdateUnloadTimers(100, (data[0] >> 4) * 0.5f);
  net::NetPoll();
  net::SelectNetContext(nullptr);
  return 0;
}
