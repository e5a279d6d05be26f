// Fuzzes the LAN browse as it reads the replies to its query: any datagrams
// from any sender for the browse's second; every entry it lists must be a
// whole description with terminated texts and no password, and its line in
// the network page's server list a terminated text within the line.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frontend/network_page.h"
#include "fuzz_net_script.h"
#include "platform/clock.h"

namespace {

net::NetContext* Context() {
  static net::NetContext* context = [] {
    fuzznet::Layer();
    // The browse's second passes in its own sleeps.
    static platform::FakeClock clock;
    platform::SetClock(&clock);
    return net::CreateNetContext();
  }();
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  net::NetContext* c = Context();
  fuzznet::ScriptedSocketLayer& layer = fuzznet::Layer();
  layer.Reset();
  for (const fuzznet::Piece& p : fuzznet::SplitPieces(data, size, 96)) {
    layer.AddDatagram(fuzznet::SenderOf(static_cast<uint8_t>(p.selector >> 1)), p.data, p.size);
  }
  net::SelectNetContext(c);
  if (net::BrowseLan(net::kNetTypeTcp, fuzznet::kGamePort) != 1) __builtin_trap();
  int count = net::GetServerListCount();
  if (count < 0 || count > net::kMaxServerListEntries) __builtin_trap();
  for (int i = 0; i < count; ++i) {
    net::GameDescription d;
    if (!net::GetServerListEntry(i, &d)) __builtin_trap();
    if (strnlen(d.gameName, sizeof d.gameName) == sizeof d.gameName ||
        strnlen(d.hostName, sizeof d.hostName) == sizeof d.hostName || d.password[0] != '\0') {
      __builtin_trap();
    }
    char line[64];
    std::memset(line, 'x', sizeof line);
    frontend::ServerListLine(i, line, sizeof line);
    if (strnlen(line, sizeof line) == sizeof line) __builtin_trap();
  }
  char past[8] = "x";
  frontend::ServerListLine(count, past, sizeof past);
  if (past[0] != '\0') __builtin_trap();
  net::SelectNetContext(nullptr);
  return 0;
}
