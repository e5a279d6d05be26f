// Fuzzes a socket connection's stream side as a host and as a joining client
// read it: the two-byte framing, the hello and its identification check, and
// every frame after it handed on to the packet and control handling, with the
// stream cut into reads of any size and ended by the peer at the input's end.
#include <cstddef>
#include <cstdint>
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
  layer.SetReadLimit((data[0] >> 1) & 15);
  layer.SetStream(100, std::vector<uint8_t>(data + 1, data + size));
  net::NetContext* c = host ? contexts.host : contexts.client;
  net::SelectNetContext(c);
  fuzznet::PrepareContext(*c, host, 1);
  for (int poll = 0; poll < 8; ++poll) net::NetPoll();
  fuzznet::ClearContext(*c);
  net::SelectNetContext(nullptr);
  return 0;
}
