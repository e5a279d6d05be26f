// Fuzzes the packet decoder: whole received packets split into messages
// (single messages, bundles, control records), and the run decoding of both
// modes against a reference, inside fixed 512-byte buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/log.h"
#include "net/detail/net_context.h"
#include "net/packet.h"
#include "net/transport.h"

namespace {

net::NetContext* Context() {
  static net::NetContext* context = [] {
    core::SetLogSink([](std::string_view, std::string_view) {});
    net::NetContext* c = net::CreateNetContext();
    net::SelectNetContext(c);
    net::NetObserver o;
    // Touches every delivered byte, so an overread shows up.
    o.onDispatch = [](net::Route, const net::ReceivedMessage& m) {
      volatile uint8_t sum = 0;
      for (int i = 0; i < m.length; ++i) sum = static_cast<uint8_t>(sum + m.data[i]);
      (void)sum;
    };
    net::SetNetObserver(o);
    return c;
  }();
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Context();
  if (size < 1) return 0;
  uint8_t selector = data[0];
  const uint8_t* body = data + 1;
  size_t n = size - 1;
  if (n > 600) n = 600;
  switch (selector % 3) {
    case 0: {
      // A received packet, exactly as long as the input.
      uint8_t packet[600];
      std::memcpy(packet, body, n);
      net::PacketSource source;
      source.connectionIndex = selector >> 3;
      source.viaDatagram = (selector & 4) != 0;
      net::DeliverPacket(packet, static_cast<int>(n), source);
      break;
    }
    case 1:
    case 2: {
      // Run decoding: the first half of the input is the reference.
      int mode = (selector % 3 == 1) ? 1 : 2;
      uint8_t buffer[net::kMaxPacketBytes] = {};
      size_t half = n / 2;
      std::memcpy(buffer, body, half > sizeof buffer ? sizeof buffer : half);
      int capacity = mode == 1 ? net::kMaxPacketBytes : net::kMaxPacketBytes - net::kPacketHeaderBytes;
      uint8_t coded[600];
      std::memcpy(coded, body + half, n - half);
      int r = net::DeltaDecode(buffer, capacity, coded, static_cast<int>(n - half), mode);
      if (r > (mode == 1 ? static_cast<int>(n - half) : capacity)) __builtin_trap();
      break;
    }
  }
  return 0;
}
