// The real world behind the actors: the collision world, the zone's
// navigation graph and player slots, the slot groups, sounds, effects and
// debris, and the projectile layer's launcher.
#include "game/actor_world.h"

#include <cmath>

#include "core/random.h"
#include "core/sound_system.h"
#include "game/actor.h"
#include "game/game_variable.h"
#include "net/player_slot.h"
#include "net/slot_group.h"
#include "render/debris.h"
#include "render/effect_object.h"
#include "world/collision_query.h"
#include "world/damage_info.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace game {

namespace {

// Passes each request of an actor on to the collision, zone, player slot, sound or effect layer,
// filling in the arguments an actor does not care about. Callers reach it through GetActorWorld,
// which answers with the installed world or else gRealWorld. FireShot has two ways out: the
// installed launcher, or StraightHit, which casts its line through GetActorWorld again and so
// follows an installed world too.
ActorWorld gRealWorld;
ActorWorld* gWorld = nullptr;
// Only ActorWorld::FireShot looks at this, so a world that overrides FireShot bypasses the
// launcher.
ActorShotLauncher gLauncher = nullptr;

// Until the projectile layer installs its launcher, a shot hits the first
// box along its line at once.
void StraightHit(Actor* actor, const ActorShot& shot) {
  core::Vec3 hit;
  // The shooter is passed as the ignored object, so a line starting inside its own box does not
  // hit it.
  world::CollidableObject* target = GetActorWorld().CastSegment(shot.start, shot.target, actor, &hit);
  if (!target) return;
  world::DamageInfo info;
  info.damage = shot.damage;
  core::Vec3 d(shot.target.x - shot.start.x, shot.target.y - shot.start.y, shot.target.z - shot.start.z);
  const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // Scales to unit length: an offset of (3, 4, 0) has length 5 and gives (0.6, 0.8, 0). When start
  // and target coincide the direction stays zero instead of dividing by 0.
  if (len > 0.0f) d = core::Vec3(d.x / len, d.y / len, d.z / len);
  info.direction = d;
  // The info lives on this stack frame. The receiver may write into it, as BreakableObject does
  // with damageDone, but must not keep the pointer.
  target->HandleMessage(world::kMessageDamage, actor, &info);
}

}  // namespace

// Chosen anew on each call, so a reference kept across SetActorWorld may name the wrong world.
ActorWorld& GetActorWorld() { return gWorld ? *gWorld : gRealWorld; }
void SetActorWorld(ActorWorld* world) { gWorld = world; }
void SetActorShotLauncher(ActorShotLauncher launcher) { gLauncher = launcher; }

int ActorWorld::MoveCollide(Actor* actor, core::Vec3* delta, int32_t flags) {
  // The qualified name calls the base class method directly, even where Actor has its own, so an
  // Actor method that comes through here is not entered again.
  return actor->world::CollidableObject::MoveCollide(delta, actor->Position(), nullptr, flags, nullptr);
}

int ActorWorld::TraceSegment(Actor* actor, const core::Vec3& from, const core::Vec3& to, core::Vec3* hit) {
  // The polygon met is needed for the call but dropped; the caller gets the result and the hit
  // point.
  world::Polygon* polygon = nullptr;
  return actor->world::CollidableObject::TraceSegment(nullptr, 0, from, to, hit, &polygon, 1);
}

void ActorWorld::Translate(Actor* actor, const core::Vec3& delta) { actor->world::CollidableObject::Translate(delta); }

float ActorWorld::FreeDistance(Actor* actor, world::ZoneNode* node, const core::Vec3& from,
                               const core::Vec3& direction) {
  return node ? node->Distance(from, direction, actor) : 0.0f;
}

world::CollidableObject* ActorWorld::CastSegment(const core::Vec3& from, const core::Vec3& to,
                                                 world::CollidableObject* ignored, core::Vec3* hit) {
  // Owner, axis and fraction are outputs the query asks for; they are not passed on.
  world::CollidableObject* owner = nullptr;
  int axis = 0;
  float fraction = 1.0f;
  return world::TraceCollisionSegment(nullptr, from, to, hit, &owner, &axis, &fraction, ignored);
}

void ActorWorld::ForEachInSphere(const core::Vec3& centre, float radius, world::CollisionCallback callback) {
  world::ForEachInSphere(nullptr, centre, radius, callback);
}

world::NamedRef* ActorWorld::FindNodeAt(Actor* actor, const core::Vec3& point) {
  world::Zone* zone = actor ? actor->GetZone() : nullptr;
  return zone ? zone->FindNodeAt(point) : nullptr;
}

// The world:: is needed: without it the name would find this method and call itself without end.
int ActorWorld::FirstPlayerSlot(world::Zone* zone) { return world::FirstPlayerSlot(zone); }

int ActorWorld::NextPlayerSlot(world::Zone* zone, int first, int current) {
  return world::NextPlayerSlot(zone, first, current);
}

// Pass a fresh PlayerSighting: elsewhere is only ever set to true here, and a false return leaves
// out as it was.
bool ActorWorld::GetPlayerSlot(world::Zone* zone, int slot, PlayerSighting* out) {
  const net::PlayerSlot* record = net::GetPlayerSlot(slot);
  if (!record) return false;
  out->position = record->position;
  out->velocity = record->controllerPoint;
  // A borrowed pointer into the slot record, to be used only while the slot keeps this node.
  out->node = record->currentNode.get();
  out->mode = record->spriteSet;
  out->hiding = record->controllerValue;
  // A player of another zone is nowhere to be seen here.
  if (zone && !record->zoneName.Equals(zone->GetNameId())) {
    // The distance from any finite point becomes infinite, so range tests fail. The velocity,
    // node, mode and hiding values remain those of the record. A null zone skips this test and
    // gives the recorded position.
    out->position = core::Vec3(INFINITY, INFINITY, INFINITY);
    out->elsewhere = true;
  }
  return true;
}

const core::Vec3* ActorWorld::GetPlayerSlotPosition(int slot) { return net::GetPlayerSlotPosition(slot); }

void ActorWorld::ReportPlayerDistance(world::Zone* zone, int slot, float distance) {
  // The finite test also drops the infinite distance that a player of another zone produces.
  if (zone && std::isfinite(distance)) world::ReportPlayerDistance(zone, slot, distance);
}

net::SlotGroup* ActorWorld::FindSlotGroup(int16_t ownerAddress) {
  return net::FindSlotGroup(static_cast<net::NetAddress>(ownerAddress));
}

void ActorWorld::PlaySound(int32_t id, const core::Vec3& at) {
  const float p[3] = {at.x, at.y, at.z};
  core::PlaySoundAt(id, p);
}

void ActorWorld::SendEffectWithCue(world::Zone* zone, float value, const core::Vec3& at, int32_t cue,
                                   const char* effectName) {
  render::SendEffectWithCue(zone, value, at, cue, effectName, 0);
}

void ActorWorld::SpawnDebris(world::Zone* zone, int32_t material, const core::Vec3& at, int32_t count,
                             const char* spriteSet) {
  render::SpawnDebris(zone, material, at, count, spriteSet);
}

void ActorWorld::FireShot(Actor* actor, const ActorShot& shot) {
  if (gLauncher) {
    gLauncher(actor, shot);
  } else {
    StraightHit(actor, shot);
  }
}

int ActorWorld::Random() { return core::RandomNext(); }

void ActorWorld::CountUp(const char* variable) {
  // An unknown variable name is passed over silently; a known one at 4 becomes 5.
  if (GameVariable* v = GetGameVariable(variable)) v->SetValue(v->GetValue() + 1);
}

}  // namespace game
