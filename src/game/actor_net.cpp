// What the zone's replication and the unit files read of an actor: the send
// countdown and the view state of its update record, its kind-26
// description and its unit record. The layouts live with the record code
// (actor_replication.h, net/object_records.h).
#include <cstring>
#include <memory>

#include "core/class_registry.h"
#include "core/loader.h"
#include "core/log.h"
#include "core/stream.h"
#include "game/actor.h"
#include "game/actor_replication.h"
#include "game/class_ids.h"
#include "render/anim_player.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "world/class_ids.h"
#include "world/mesh.h"
#include "world/named_ref.h"
#include "world/path.h"
#include "world/zone_graph.h"
#include "world/zone_net.h"

namespace game {

namespace {

using core::Channel;
using core::Level;
using core::Log;

// The one description every actor refills (valid until the next call).
uint8_t gDescription[net::kDescribeCompactSpriteBytes] = {};

// Yields null both for no mesh and for a mesh of another class, so one test at the call site
// covers both cases.
render::SpriteObject* AsSprite(world::Mesh* mesh) {
  return mesh && core::ClassRegistry::IsKindOf(mesh, render::kSpriteObjectClassId)
             ? static_cast<render::SpriteObject*>(mesh)
             : nullptr;
}

render::AnimPlayer* AnimOf(const Actor& actor) {
  core::NamedNode* p = actor.GetAnimPlayer();
  return p && core::ClassRegistry::IsKindOf(p, render::kAnimPlayerClassId) ? static_cast<render::AnimPlayer*>(p)
                                                                           : nullptr;
}

// Gathers position, angles and animation state for both PackNetUpdate and BuildNetRecord, so the
// update and the description are drawn from the same values.
ActorView ViewOf(const Actor& actor) {
  ActorView v;
  v.position = actor.Position();
  // The model's angles when it is a movable mesh, else the actor's own.
  if (actor.model && core::ClassRegistry::IsKindOf(actor.model, world::kMovableMeshClassId)) {
    auto* m = static_cast<world::MovableMesh*>(actor.model);
    v.angles = {m->YawAngle(), m->PitchAngle(), m->RollAngle()};
  } else {
    v.angles = {actor.YawAngle(), actor.PitchAngle(), actor.RollAngle()};
  }
  // Without an animation player, sequence and frame keep whatever defaults ActorView gives them.
  if (render::AnimPlayer* anim = AnimOf(actor)) {
    v.sequence = anim->GetSequence();
    v.frame = anim->GetFrame();
  }
  return v;
}

}  // namespace

// Time is charged to the countdown before viewState is looked at, so a caller passing null still
// moves the actor towards its next send.
void Actor::PackNetUpdate(uint8_t* viewState, int32_t ms) {
  sendCountdown = StepSendCountdown(sendCountdown, ms);
  if (!viewState) return;
  // Packing goes into a local buffer first; the caller's bytes are replaced only once the whole
  // view has been encoded.
  uint8_t packed[net::kViewStateBytes];
  // A view that cannot be encoded keeps the last one (logged once in a while).
  if (PackActorViewState(ViewOf(*this), packed)) std::memcpy(viewState, packed, sizeof packed);
}

// The pointer is borrowed: updateRecord keeps ownership, and the caller must not free it. Null
// means there is nothing to send now.
uint8_t* Actor::GetDueNetRecord() { return IsNetRecordDue(sendCountdown) ? updateRecord.get() : nullptr; }

// Success returns the shared gDescription, so a caller must use or copy it before describing
// another actor, and must not free it.
uint8_t* Actor::BuildNetRecord(uint16_t value) {
  render::AnimPlayer* anim = AnimOf(*this);
  render::SpriteSet* set = anim ? anim->GetSpriteSet() : nullptr;
  if (!anim || !set) {
    Log(Channel::kGame, Level::kWarn, "actor %s %d: %s, not described", ClassName(), netId,
        anim ? "no sprite set" : "no animation player");
    return nullptr;
  }
  ActorLook look;
  look.setName = set->Name() ? set->Name() : "";
  if (render::SpriteObject* sprite = AsSprite(model)) {
    look.heightScale = sprite->Size().z;
    look.widthScale = sprite->Size().y;
    look.alpha = sprite->TexelScale();
    // The shape type sits in the low bits and the elevation row is shifted above it by
    // kSpriteRowShift; both are made unsigned before they are combined.
    look.lookWord = static_cast<uint32_t>(sprite->ShapeType()) |
                    static_cast<uint32_t>(sprite->ElevationRowIndex()) << render::kSpriteRowShift;
  }
  look.unmarked = core::ClassRegistry::IsKindOf(this, kUnmarkedActorClassId);
  // The view state as the update packs it, with no time passing.
  uint8_t scratch[net::kViewStateBytes];
  PackNetUpdate(scratch, 0);
  if (!BuildActorDescription(look, ViewOf(*this), static_cast<uint32_t>(netId), value, gDescription)) return nullptr;
  return gDescription;
}

void Actor::WriteState(core::Stream& s) {
  core::Vec3 feet = Position();
  // The record holds the point at the feet, not the centre: with z = 100 and halfHeight = 36, 64
  // is written.
  feet.z -= halfHeight;
  // An actor without a forward node is written as facing along +y, so the record still gets a unit
  // direction.
  core::Vec3 facing{0, 1, 0};
  if (Forward()) facing = Forward()->position;
  render::AnimPlayer* anim = AnimOf(*this);
  render::SpriteSet* set = anim ? anim->GetSpriteSet() : nullptr;
  const char* look = set && set->Name() ? set->Name() : nullptr;
  world::NamedRef* route = const_cast<world::NamedRef*>(routeNode.get());
  const char* pathName = patrolPath ? patrolPath->Name() : nullptr;
  // Having a path and having its name are passed separately, since a patrol path may exist with a
  // null name.
  WriteUnitRecord(s, feet, facing, look, route, patrolPath != nullptr, patrolIndex, pathName, zoneName);
}

// Rebuilds the actor from a unit record. It must have been allocated with plain new, because
// failure deletes it and returns 0; success returns 1 with the actor placed.
int Actor::ReadState(core::Stream& s, int16_t owner, const char* prefix) {
  UnitRecord r;
  const UnitReadResult result = ReadUnitRecord(s, &r);
  // Each lookup runs only if the one before it succeeded, so a failure anywhere leaves prototype
  // null and the single test below catches them all.
  const world::ZoneNode* node = result == UnitReadResult::kRead ? ResolveUnitRoute(r) : nullptr;
  render::SpriteSet* set = node ? render::FindOrLoadSpriteSet(r.look.c_str(), 0) : nullptr;
  render::SpriteObject* prototype = set ? render::FindOrLoadSpritePrototype(r.look.c_str()) : nullptr;
  if (!prototype) {
    // Only a missing look is reported here; an unread record or an unresolved route reaches the
    // delete without this message.
    if (result == UnitReadResult::kRead && node) {
      Log(Channel::kGame, Level::kWarn, "unit %s: no sprite set or prototype %s", ClassName(), r.look.c_str());
    }
    // The caller must not touch the actor after a 0.
    delete this;
    return 0;
  }
  auto player = std::make_unique<render::AnimPlayer>(false);
  // The raw pointer is kept because ownership moves to the actor in SetAnimPlayer, after the
  // sprite has been given the same player.
  render::AnimPlayer* anim = player.get();
  anim->SetSpriteSet(set);
  anim->StartSequence(0);
  // The actor gets its own clone, so the position, orientation and player set below are not
  // applied to the prototype that was looked up.
  render::SpriteObject* sprite = render::SpriteObject::CloneFrom(*prototype);
  sprite->SetPlayer(anim);
  // The qualified name calls MovableMesh's own SetPosition directly, bypassing any override
  // further down the class chain.
  sprite->world::MovableMesh::SetPosition(r.feet);
  sprite->SetOrientation(r.facing, nullptr);
  SetModel(sprite);
  SetAnimPlayer(std::move(player));
  patrolIndex = r.hasPatrol ? r.patrolIndex : 0;
  if (r.hasPatrol) {
    char name[core::kMaxLoadNameLength + 1];
    // An unusable path name is not fatal: the path is not loaded, but the unit is still placed and
    // keeps its patrolIndex.
    if (FormatPatrolResourceName(prefix ? prefix : "", r.patrolPath.c_str(), name, sizeof name)) {
      LoadResource(name);
    } else {
      Log(Channel::kGame, Level::kWarn, "unit %s: patrol path %s has no usable name", ClassName(),
          r.patrolPath.c_str());
    }
  }
  ActorPlacement placement;
  placement.position = r.feet;
  placement.direction = r.facing;
  placement.ownerAddress = owner;
  // The route is lent from r, which holds it until this function returns.
  placement.routeNode = r.route.get();
  PlaceAt(placement);
  zoneName = r.zone;
  return 1;
}

// ---------------------------------------------------------------- services

namespace {

// The services that were in place before InstallActorNetServices ran; they answer for objects that
// are not actors.
world::ZoneNetServices gOtherNet;

Actor* AsActor(world::PlacedObject* m) {
  return m && core::ClassRegistry::IsKindOf(m, kActorClassId) ? static_cast<Actor*>(m) : nullptr;
}

// An actor that cannot be described gives null without trying the earlier service, and length is
// then left untouched.
uint8_t* DescribeActor(world::PlacedObject* m, net::NetAddress zoneAddress, int* length) {
  if (Actor* a = AsActor(m)) {
    uint8_t* record = a->BuildNetRecord(zoneAddress);
    if (record && length) *length = net::kDescribeCompactSpriteBytes;
    return record;
  }
  return gOtherNet.describe ? gOtherNet.describe(m, zoneAddress, length) : nullptr;
}

// For an actor, null is the final answer (nothing due); the earlier service is asked only about
// other objects.
uint8_t* ActorDueRecord(world::PlacedObject* m) {
  if (Actor* a = AsActor(m)) return a->GetDueNetRecord();
  return gOtherNet.actorDueRecord ? gOtherNet.actorDueRecord(m) : nullptr;
}

}  // namespace

void InstallActorNetServices() {
  world::ZoneNetServices net = world::GetZoneNetServices();
  // A second install must stop here. Otherwise gOtherNet would hold DescribeActor itself, and
  // describing a non-actor would recurse without end.
  if (net.describe == &DescribeActor) return;
  gOtherNet = net;
  // Only these two entries are replaced in the copied table; the others go back as they were.
  net.describe = &DescribeActor;
  net.actorDueRecord = &ActorDueRecord;
  world::SetZoneNetServices(net);
}

}  // namespace game
