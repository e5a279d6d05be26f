// Helpers of the passage and route tests: movement-task makers that record
// what they were asked for, a mover of a given size and jump height, and
// doorway passages between two edges.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/vec3.h"
#include "world/navigation_services.h"
#include "world/passage.h"
#include "world/placed_object.h"
#include "world/world_services.h"

namespace navtest {

using core::Vec3;

// One made task: 'M' move (a = the point), 'J' jump (a = landing), 'P' pass
// (a = aim, b = exit).
class RecordedTask : public core::PersistentObject {
 public:
  RecordedTask(char kind, const Vec3& a, const Vec3& b, int32_t code, world::ZoneNode* node)
      : kind(kind), a(a), b(b), code(code), node(node) {}
  char kind;
  Vec3 a, b;
  int32_t code;
  world::ZoneNode* node;
};

struct MoverBody {
  float radius = 0.5f;
  float height = 2.0f;
  float width = 1.0f;
  float jump = 0.0f;
};

inline MoverBody& Body() {
  static MoverBody body;
  return body;
}

inline void InstallRecordingServices() {
  Body() = MoverBody{};
  world::NavigationServices nav;
  nav.moverArrivalRadius = [](const world::PlacedObject*) { return Body().radius; };
  nav.moverBodyHeight = [](const world::PlacedObject*) { return Body().height; };
  nav.moverJumpHeight = [](const world::PlacedObject*) { return Body().jump; };
  nav.makeMoveTask = [](const Vec3& p, int32_t, int32_t) {
    return world::TaskPair{nullptr, new RecordedTask('M', p, p, 0, nullptr)};
  };
  nav.makeJumpTask = [](const Vec3& p, world::ZoneNode* node) {
    return world::TaskPair{nullptr, new RecordedTask('J', p, p, 0, node)};
  };
  nav.makePassageTask = [](core::PersistentObject*, world::ZoneNode* node, const Vec3& aim, const Vec3& exit,
                           world::ZoneLink*, int32_t code, int32_t, int32_t) {
    return world::TaskPair{nullptr, new RecordedTask('P', aim, exit, code, node)};
  };
  world::SetNavigationServices(nav);
  world::WorldServices services = world::GetWorldServices();
  services.moverBodyWidth = [](const world::PlacedObject*) { return Body().width; };
  world::SetWorldServices(services);
}

// The chain as text, one "K(x,y)" per link with the aim, then "->(x,y)" for
// the exit of a pass; coordinates rounded to 0.01.
inline std::string Describe(const world::TaskLink* chain) {
  std::string out;
  auto num = [](float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", static_cast<double>(v) + 0.0);
    std::string s(b);
    if (s == "-0.00") s = "0.00";
    return s;
  };
  for (const world::TaskLink* l = chain; l; l = l->next.get()) {
    const auto* t = static_cast<const RecordedTask*>(l->instance.get());
    if (!out.empty()) out += " ";
    out += t->kind;
    out += "(" + num(t->a.x) + "," + num(t->a.y) + ")";
    if (t->kind == 'P') out += "->(" + num(t->b.x) + "," + num(t->b.y) + ")";
  }
  return out;
}

inline std::unique_ptr<world::BoxPassage> Door(const Vec3& a, const Vec3& b, float height) {
  auto door = std::make_unique<world::BoxPassage>();
  door->SetDoor(a, b, height);
  return door;
}

}  // namespace navtest
