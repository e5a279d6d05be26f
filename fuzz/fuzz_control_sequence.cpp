// Fuzzes sequences of control records as a peer sends them, to a host (on a
// connection waiting for its slot) and to a joining client (from its host):
// the hello, then any run of join requests, refusals, slot assignments,
// welcomes, joined notices and texts, over the stream or as datagrams from
// the peer's address, with the host's answers moving the connection between
// entries as they go.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_net_script.h"

namespace {

struct Contexts {
  net::NetContext* host;
  net::NetContext* client;
};

Contexts& Get() {
  static Contexts contexts = [] {
    fuzznet::Layer();
    return Contexts{net::CreateNetContext(), net::CreateNetContext()};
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
  // The peer's address: a pending host entry's, or the client's host.
  const platform::SocketEndpoint peer = host ? platform::SocketEndpoint{fuzznet::kPeerIp, fuzznet::kPeerPorts[2]}
                                             : platform::SocketEndpoint{fuzznet::kPeerIp, fuzznet::kGamePort};
  std::vector<uint8_t> stream;
  if ((data[0] & 2) == 0) stream = fuzznet::HelloRecord(0);
  for (const fuzznet::Piece& p : fuzznet::SplitPieces(data + 1, size - 1, 32)) {
    // A record of the selector's type; its byte 3 and body from the piece.
    uint8_t record[net::kControlRecordBytes];
    const bool datagram = (p.selector & 0x80) != 0;
    net::InitControlRecord(record, ((p.selector >> 1) % 10) | (datagram ? net::kControlDatagramBit : 0), 0);
    size_t n = p.size < sizeof record - 3 ? p.size : sizeof record - 3;
    std::memcpy(record + 3, p.data, n);
    if (datagram) {
      layer.AddDatagram((p.selector & 0x40) ? fuzznet::SenderOf(p.selector) : peer, record, sizeof record);
    } else {
      stream.insert(stream.end(), record, record + sizeof record);
    }
  }
  layer.SetStream(100, std::move(stream));
  layer.SetReadLimit((data[0] >> 2) & 7);
  net::NetContext* c = host ? contexts.host : contexts.client;
  net::SelectNetContext(c);
  fuzznet::PrepareContext(*c, host, 1);
  for (int poll = 0; poll < 8; ++poll) net::NetPoll();
  fuzznet::ClearContext(*c);
  net::SelectNetContext(nullptr);
  return 0;
}
