// Fuzzes the control records as a host and as a client receives them: every
// record type from every kind of sender, over the stream and as a datagram.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/log.h"
#include "net/connection.h"
#include "net/control.h"
#include "net/detail/net_context.h"
#include "net/transport.h"

namespace {

struct Contexts {
  net::NetContext* host;
  net::NetContext* client;
};

Contexts& Get() {
  static Contexts contexts = [] {
    core::SetLogSink([](std::string_view, std::string_view) {});
    return Contexts{net::CreateNetContext(), net::CreateNetContext()};
  }();
  return contexts;
}

// Puts the context into a known state: a host with a few players and pending
// connections, or a client that is joining. No socket is opened: sends on
// these connections fail quietly.
void Prepare(net::NetContext& c, bool host) {
  std::lock_guard<std::recursive_mutex> lock(c.lock);
  for (int i = 0; i < net::kConnectionSlots; ++i) c.table[i].reset();
  c.hosting = host;
  c.description.maxPlayers = 4;
  c.description.playerCount = 2;
  std::strcpy(c.description.password, host ? "pw" : "");
  if (host) {
    c.localIndex = 0;
    c.table[0] = std::make_unique<net::LoopbackConnection>();
    c.table[1] = std::make_unique<net::SocketConnection>();
    c.table[16] = std::make_unique<net::SocketConnection>();
    c.table[17] = std::make_unique<net::SocketConnection>();
  } else {
    c.localIndex = 1;
    c.table[1] = std::make_unique<net::LoopbackConnection>();
    c.table[0] = std::make_unique<net::SocketConnection>();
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
  uint8_t record[net::kControlRecordBytes] = {};
  size_t n = size - 2 > sizeof record ? sizeof record : size - 2;
  std::memcpy(record, data + 2, n);
  net::ControlSource source;
  source.connectionIndex = static_cast<int>(data[1] % 23) - 1;  // -1..21
  source.viaDatagram = (data[0] & 2) != 0;
  source.fromIp = 0x7F000001;
  source.fromPort = 4000;
  // Whole records, and records as the framing would cut them.
  net::HandleControlPacket(record, (data[0] & 4) ? static_cast<int>(n) : net::kControlRecordBytes, source);
  net::NetPoll();
  net::SelectNetContext(nullptr);
  return 0;
}
