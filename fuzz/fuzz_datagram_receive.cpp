// Fuzzes the datagram receive path as a host and as a client run it: the
// sender check against the connections' addresses (exact, same machine at
// another port, another machine), the sequence distance and loss figures,
// and bundles coded against the reference of the one before, over a run of
// datagrams in one input.
#include <cstddef>
#include <cstdint>

#include "fuzz_net_script.h"

namespace {

struct Contexts {
  net::NetContext* host;
  net::NetContext* client;
};

Contexts& Get() {
  static Contexts contexts = [] {
    fuzznet::Layer();
    net::NetContext* host = net::CreateNetContext();
    net::NetContext* client = net::CreateNetContext();
    // Touches every delivered byte, so an overread shows up.
    for (net::NetContext* c : {host, client}) {
      net::SelectNetContext(c);
      net::NetObserver o;
      o.onDispatch = [](net::Route, const net::ReceivedMessage& m) {
        volatile uint8_t sum = 0;
        for (int i = 0; i < m.length; ++i) sum = static_cast<uint8_t>(sum + m.data[i]);
        (void)sum;
      };
      net::SetNetObserver(o);
    }
    net::SelectNetContext(nullptr);
    return Contexts{host, client};
  }();
  return contexts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Contexts& contexts = Get();
  fuzznet::ScriptedSocketLayer& layer = fuzznet::Layer();
  layer.Reset();
  const bool host = (data[0] & 1) != 0;
  for (const fuzznet::Piece& p : fuzznet::SplitPieces(data + 1, size - 1, 64)) {
    layer.AddDatagram(fuzznet::SenderOf(static_cast<uint8_t>(p.selector >> 1)), p.data, p.size);
  }
  net::NetContext* c = host ? contexts.host : contexts.client;
  net::SelectNetContext(c);
  // No stream data: the connections wait (their scripted streams are
  // absent, so reads would block), and the datagrams are all there is.
  fuzznet::PrepareContext(*c, host, 2);
  {
    std::lock_guard<std::recursive_mutex> lock(c->lock);
    for (auto& entry : c->table) {
      if (entry && !entry->IsLoopback()) static_cast<net::SocketConnection*>(entry.get())->helloPending = 0;
    }
  }
  net::NetPoll();
  net::NetPoll();
  fuzznet::ClearContext(*c);
  net::SelectNetContext(nullptr);
  return 0;
}
