// The sample's unit file and sprite prototypes: one match's three units
// (each as an actor writes its unit record, class id first, -1 last), their
// routes named in the yard's graph, and the prototypes of the avatar's and
// the units' sprites that descriptions and unit records look up. The yard's
// two halves each own a sub-graph in a file of its own whose nodes are the
// units' route posts, so a unit's route resolves through three files.
#include <string>

#include "core/packed_name.h"
#include "core/stream.h"
#include "game/actor_replication.h"
#include "game/class_ids.h"
#include "platform/file_system.h"
#include "render/net_avatar.h"
#include "render/sprite_object.h"
#include "avatar_course.h"
#include "passage_samples.h"
#include "sample_writer.h"
#include "sample_zone_layout.h"
#include "world/named_ref.h"

namespace {

using core::Vec3;

// A route handle: the yard's area, one of its halves, an index there.
world::ObjectHandle* Route(const char* half, int32_t index) {
  auto* handle = new world::ObjectHandle(index);
  auto* node = new world::PathNamedRef(half);
  node->SetParent(new world::PathNamedRef("yard"), true);
  handle->SetParent(node, true);
  return handle;
}

bool WritePrototype(const std::string& dir, const char* name, const Vec3& size, float texel, int32_t shape) {
  render::SpriteObject sprite(false);
  sprite.SetName(name);
  sprite.SetSize(size);
  sprite.SetTexelScale(texel);
  sprite.SetShape(shape);
  core::Stream s;
  if (!s.OpenWrite((dir + "/" + name + ".spr").c_str())) return false;
  s.WriteObject(&sprite);
  return s.CloseWrite();
}

}  // namespace

SAMPLE_WRITER(unit_samples, 340) {
  const std::string protos = outDir + "/protos";
  const std::string save = outDir + "/save";
  for (const std::string& d : {protos, save}) platform::GetFileSystem().MakeDirectory(d);
  // The avatar's look is also the own player's display's default model.
  if (!WritePrototype(protos, render::kDefaultAvatarModel, Vec3(2.5f, 2.5f, 6.5f), sample::course::kAvatarTexelScale, 1) ||
      // The units' look: the compressed spark set, whose pictures are taken
      // from one side only, so the sprite faces the screen.
      !WritePrototype(protos, "spark", Vec3(1.0f, 1.0f, 1.0f), 0.05f, 1) ||
      // The plain creature stands the actor's 6.5 tall: 16 texels of 0.40625.
      !WritePrototype(protos, "grunt", Vec3(2.6f, 2.6f, 6.5f), 6.5f / 16.0f, 1)) {
    return false;
  }
  struct Unit {
    Vec3 feet;
    Vec3 facing;
    const char* half;
    int32_t index;
    bool patrol;
  };
  const Unit units[] = {
      {Vec3(sample::Scaled(3), sample::Scaled(3), 0), Vec3(0, 1, 0), "west", 0, false},
      {Vec3(sample::Scaled(6), sample::Scaled(5), 0), Vec3(1, 0, 0), "west", 1, true},
      {Vec3(sample::Scaled(15), sample::Scaled(5), 0), Vec3(-1, 0, 0), "east", 0, false},
  };
  // The posts these units name are written with the yard's graph.
  static_assert(sample::kPostsPerHalf >= 2);
  core::Stream s;
  if (!s.OpenWrite((save + "/guards.unt").c_str())) return false;
  for (const Unit& u : units) {
    world::ObjectHandle* route = Route(u.half, u.index);
    s.WriteInt(game::kActorClassId);
    game::WriteUnitRecord(s, sample::WorldAt(u.feet), u.facing, "spark", route, u.patrol, 0, "loop", core::PackedName::FromText("yard"));
    route->DeleteChain();
  }
  s.WriteInt(-1);
  return s.CloseWrite();
}
