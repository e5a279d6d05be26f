// Fuzzes the match controller's messages: a controller on a small territory
// of four linked nodes takes a series of messages, each as
//   byte: connection (bit 0: the host's own, else a peer) and frames to run
//   byte: length n, then n bytes (a message, its header included)
// with its update run in between (broadcast, defence pass, pending spawns).
// A release deletes it; the next message finds a new one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/object_list.h"
#include "fuzz_memory_fs.h"
#include "game/match_controller.h"
#include "platform/file_system.h"
#include "world/named_ref.h"
#include "world/zone_graph.h"

namespace {

constexpr int kNodes = 4;

struct Territory {
  world::SpawnZoneNode home;
  world::ZoneGraph graph;
  Territory() {
    home.SetReference(new world::PathNamedRef("terr"));
    for (int i = 0; i < kNodes; ++i) {
      auto n = std::make_unique<world::NamedZoneNode>();
      const char name[3] = {'n', static_cast<char>('0' + i), 0};
      n->SetReference(new world::PathNamedRef(name));
      n->SetNameText(name);
      n->SetValues(i == 0 ? -1 : i, i == 1 ? -1.0f : 0.5f);
      if (i % 2 == 0) n->PathNames().push_back(core::PackedName::FromText("route"));
      if (i > 1) n->SpawnTableNames().push_back(core::PackedName::FromText("guards"));
      std::vector<int32_t> links;
      if (i > 0) links.push_back(i - 1);
      if (i + 1 < kNodes) links.push_back(i);
      n->SetLinkIndices(links);
      graph.AddNode(std::move(n));
    }
    for (int i = 0; i + 1 < kNodes; ++i) {
      auto link = std::make_unique<world::ZoneLink>();
      link->SetEndIndices(i, i + 1);
      graph.AddLink(std::move(link));
    }
    graph.SetOwnRef(new world::PathNamedRef("terr"));
    graph.Bind(&home);
  }
};

game::MatchController* NewController(Territory& t) {
  auto* c = new game::MatchController();
  c->SetName("terr");
  c->Begin(&t.home, &t.graph, nullptr);
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzFileSystem();
  static Territory* territory = [] {
    game::MatchServices s;
    s.zoneLive = [](const core::PackedName& zone) { return (zone.first & 1u) == 0; };
    s.send = [](std::span<const uint8_t>) { return 1; };
    s.spawnTemplate = [](game::MatchController&, const char*, const core::PackedName&, int32_t) { return false; };
    s.localIndex = [] { return 0; };
    game::SetMatchServices(s);
    return new Territory();
  }();
  game::MatchController* c = nullptr;
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t control = data[at];
    const size_t n = data[at + 1];
    at += 2;
    if (at + n > size) break;
    if (!c) c = NewController(*territory);
    std::vector<uint8_t> m(data + at, data + at + n);
    at += n;
    c->HandleNetMessage(m.data(), static_cast<int>(m.size()), (control & 1) ? 5 : 0);
    // A release deletes the controller: it is then no longer in the list.
    bool alive = false;
    core::ObjectList* list = game::MatchControllerList();
    for (core::NamedNode* node = list->FirstMember(); node; node = list->MemberAfter(node)) {
      if (node == c) alive = true;
    }
    if (!alive) {
      c = nullptr;
      continue;
    }
    for (int f = 0; f < (control >> 1); ++f) c->Update(250, 0.25f);
  }
  delete c;
  return 0;
}
