// Fuzzes the match controller's unit-file reader: the input is the unit file
// of a controller named "terr", read by LoadPlayerUnits (class ids made by
// the registry, each unit reading its own record: the actor's, or a path
// unit's with its path follower, look, zone and node), then written back.
// The path units' two paths and the look they wear are loaded once, so their
// records are read to the end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/object_list.h"
#include "fuzz_memory_fs.h"
#include "game/escort_creatures.h"
#include "game/match_controller.h"
#include "platform/file_system.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "world/hermite_path.h"
#include "world/path.h"

namespace {

void MakePath(const char* name) {
  auto* path = new world::Path();
  path->SetName(name);
  path->AttachToList(path->DefaultList());
  for (int i = 0; i < 3; ++i) {
    auto p = std::make_unique<world::PathPoint>();
    p->position = core::Vec3(8.0f * static_cast<float>(i), 0.0f, 1.0f);
    p->speed = 6.0f;
    path->AppendPoint(std::move(p));
  }
  for (int i = 0; i < 2; ++i) {
    auto s = std::make_unique<world::PathSegment>();
    s->start = world::PathLink(i > 0 ? i - 1 : -1, i);
    s->end = world::PathLink(i < 1 ? i + 1 : -1, i + 1);
    auto curve = std::make_unique<world::HermitePath>();
    curve->SetStraightLine(path->GetPoint(i)->position, path->GetPoint(i + 1)->position);
    s->SetCurve(std::move(curve));
    path->AppendSegment(std::move(s));
  }
  // Held for the whole run: the units read come and go.
  path->AddFollower();
}

void LoadWorldOnce() {
  static const bool done = [] {
    MakePath(game::kReinforcementPaths[0]);
    MakePath(game::kReinforcementPaths[1]);
    auto* set = new render::SpriteSequenceTable();
    set->SetName(game::kPathUnitLook);
    set->AttachToList(core::DefaultObjectList(core::kListSpriteSets));
    auto* prototype = new render::SpriteObject(false);
    prototype->SetName(game::kPathUnitLook);
    prototype->AttachToList(core::DefaultObjectList(core::kListSpritePrototypes));
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MemoryFileSystem* fs = FuzzFileSystem();
  LoadWorldOnce();
  fs->MakeDirectory("/save");
  fs->PutFile("/save/terr.unt", std::vector<uint8_t>(data, data + size));
  game::MatchController controller;
  controller.SetName("terr");
  controller.LoadPlayerUnits("/save");
  controller.SavePlayerUnits("/save");
  core::ObjectList* removed = core::DefaultObjectList(core::kListPendingDelete);
  if (removed) removed->DeleteAll();
  return 0;
}
