// One second of a match controller's frames on a territory of 200 nodes in a
// ring with cross links, every one of its 32 slots occupied: the contents
// broadcast, the defence pass's breadth-first counts and the pending spawns.
#include <benchmark/benchmark.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/log.h"
#include "game/match_controller.h"
#include "net/message_bytes.h"
#include "net/net_message.h"
#include "world/named_ref.h"
#include "world/zone_graph.h"

namespace {

// Times the updates of a controller that was filled through its own message handler. Territory
// builds the node graph, and Contents builds the two messages that place slots on it. The services
// are installed first, then the controller begins on the territory and takes three messages, and
// only then does the timed loop start. The controller is not rebuilt between iterations, so each
// measured second carries on from the state the one before it left.
constexpr int kNodes = 200;

struct Territory {
  world::SpawnZoneNode home;
  world::ZoneGraph graph;
  Territory() {
    home.SetReference(new world::PathNamedRef("terr"));
    std::vector<std::vector<int32_t>> links(kNodes);
    std::vector<std::pair<int, int>> ends;
    for (int i = 0; i < kNodes; ++i) {
      ends.emplace_back(i, (i + 1) % kNodes);
      // Both ends of such a pair are multiples of ten, so the pair is joined twice: 0 to 100 and
      // 100 to 0.
      if (i % 10 == 0) ends.emplace_back(i, (i + kNodes / 2) % kNodes);
    }
    // A link's index is its place in ends, and the links are added to the graph below in this same
    // order; the two must stay in step. Node 0 gets links 0 and 1, link 111 from node 100 and link
    // 219 from node 199.
    for (size_t l = 0; l < ends.size(); ++l) {
      links[static_cast<size_t>(ends[l].first)].push_back(static_cast<int32_t>(l));
      links[static_cast<size_t>(ends[l].second)].push_back(static_cast<int32_t>(l));
    }
    for (int i = 0; i < kNodes; ++i) {
      auto n = std::make_unique<world::NamedZoneNode>();
      const std::string name = "n" + std::to_string(i);
      n->SetReference(new world::PathNamedRef(name.c_str()));
      n->SetNameText(name.c_str());
      n->SetValues(1, 1.0f);
      if (i % 3 == 0) n->PathNames().push_back(core::PackedName::FromText("route"));
      n->SetLinkIndices(links[static_cast<size_t>(i)]);
      graph.AddNode(std::move(n));
    }
    for (const auto& [a, b] : ends) {
      auto link = std::make_unique<world::ZoneLink>();
      link->SetEndIndices(a, b);
      graph.AddLink(std::move(link));
    }
    graph.SetOwnRef(new world::PathNamedRef("terr"));
    graph.Bind(&home);
  }
};

// Slots 0..15 of one kind at nodes spread over the ring.
std::vector<uint8_t> Contents(bool primary) {
  const int n = primary ? 16 : 17;
  // Twelve bytes precede the records of 24 bytes each, which gives 396 bytes for 16 records and
  // 420 for 17.
  std::vector<uint8_t> m(static_cast<size_t>(12 + 24 * n), 0);
  net::WriteNetMessageHeader(m.data(), {0x0101, static_cast<int>(m.size()), net::kMsgSlotGroupContents, false});
  net::PutU16(m.data() + 4, static_cast<uint16_t>(n));
  net::PutU16(m.data() + 6, static_cast<uint16_t>(primary ? 16 : 1));
  net::PutU32(m.data() + 8, primary ? 0xFFFFu : 0x1FFFEu);
  for (int r = 0; r < n; ++r) {
    uint8_t* o = m.data() + 12 + 24 * r;
    // The second kind carries slot 0 twice, in records 0 and 1, so its 17 records still cover 16
    // slots.
    const int slot = primary ? r : (r == 0 ? 0 : r - 1);
    o[0] = static_cast<uint8_t>(slot);
    net::PutI32(o + 16, r);
    // Steps of 13 keep the nodes distinct: the first kind takes 0, 13 and so on to 195, the second
    // 7, 20 and so on to 189, then 202 wrapped to 2. The two kinds share no node.
    net::PutI32(o + 20, (slot * 13 + (primary ? 0 : 7)) % kNodes);
  }
  return m;
}

void BM_MatchControllerSecond(benchmark::State& state) {
  core::SetLogSink([](std::string_view, std::string_view) {});
  game::MatchServices s;
  s.zoneLive = [](const core::PackedName& zone) { return (zone.first & 3u) != 0; };
  s.send = [](std::span<const uint8_t> m) { return static_cast<int>(m.size()); };
  s.spawnTemplate = [](game::MatchController&, const char*, const core::PackedName&, int32_t) { return false; };
  s.localIndex = [] { return 0; };
  game::SetMatchServices(s);
  // Declared before the controller, which is given pointers into it, so that it is destroyed after
  // the controller.
  Territory t;
  game::MatchController c;
  c.SetName("terr");
  c.Begin(&t.home, &t.graph, nullptr);
  std::vector<uint8_t> subscribe(12, 0);
  net::WriteNetMessageHeader(subscribe.data(), {0x0101, 12, net::kMsgSlotGroupRegisters, false});
  net::PutU16(subscribe.data() + 4, 0x0203);
  c.HandleNetMessage(subscribe.data(), 12, 0);
  const auto primary = Contents(true);
  const auto secondary = Contents(false);
  c.HandleNetMessage(primary.data(), static_cast<int>(primary.size()), 0);
  c.HandleNetMessage(secondary.data(), static_cast<int>(secondary.size()), 0);
  for (auto _ : state) {
    // 60 frames of 17 ms make 1020 ms of game time per iteration.
    for (int frame = 0; frame < 60; ++frame) c.Update(17, 0.017f);
    benchmark::DoNotOptimize(c.Pending().size());
  }
  game::ResetMatchServices();
}
BENCHMARK(BM_MatchControllerSecond)->Unit(benchmark::kMicrosecond);

}  // namespace
