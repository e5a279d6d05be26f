// The path unit: a creature carried along one of its controller's paths by a
// path follower at the speeds stored in the path, easing toward each; it
// takes damage but never fights, leaves the world at the path's end or when
// it dies and then frees its node's slot with the controller (once), and
// keeps its place on the path in its unit record.
#include <cmath>
#include <memory>
#include <string>

#include "core/log.h"
#include "core/loader.h"
#include "core/stream.h"
#include "core/trace.h"
#include "game/actor_replication.h"
#include "game/actor_world.h"
#include "game/leaf_creatures.h"
#include "game/route_units.h"
#include "render/anim_player.h"
#include "render/sprite_object.h"
#include "render/sprite_set.h"
#include "world/damage_info.h"
#include "world/path.h"
#include "world/path_follower.h"

namespace game {

namespace {

using core::Channel;
using core::Level;
using core::Log;

// Written for the look of a unit that has no animation player.
constexpr const char* kNoLookText = "nolook";

render::AnimPlayer* AnimOf(const Actor& actor) {
  core::NamedNode* p = actor.GetAnimPlayer();
  return p && core::ClassRegistry::IsKindOf(p, render::kAnimPlayerClassId) ? static_cast<render::AnimPlayer*>(p)
                                                                           : nullptr;
}

}  // namespace

PathCreature::PathCreature() : follower_(std::make_unique<world::PathFollower>()) { hitPoints = 2250.0f; }

PathCreature::~PathCreature() = default;

void PathCreature::PlaceOnFollower() {
  core::Vec3 at = Position();
  core::Vec3 along(0.0f, 1.0f, 0.0f);
  float bank = 0.0f;
  follower_->Evaluate(&at, &along, &bank, moveSpeed);
  SetPosition(at);
  AimAlong(along);
}

bool PathCreature::StartOnPath(world::Path* path, int16_t owner, int32_t node, const core::PackedName& zone) {
  if (!path) return false;
  ownerAddress = owner;
  slotGroup = GetActorWorld().FindSlotGroup(owner);
  halfHeight = GetBodyHeight() / 2.0f;
  halfWidth = GetBodyWidth() * 0.5f;
  SetSize(GetBodyHeight(), halfWidth * 1.5f, halfWidth * 1.5f);
  follower_->SetPath(path);
  zoneName = zone;
  PlaceOnFollower();
  nodeIndex = node;
  return true;
}

void PathCreature::EaseSpeed(float& target, float dt) {
  // A frame of no time (or a broken clock) keeps the speed.
  if (!(dt > 0.0f) || !std::isfinite(dt) || !std::isfinite(target)) {
    target = moveSpeed;
    return;
  }
  moveSpeed += (1.0f - std::exp(-dt)) * (target - moveSpeed);
  target = moveSpeed;
}

void PathCreature::Update(int32_t ms, float dt) {
  core::TraceScope trace("PathCreature::Update");
  RunContained(*this, ms, [&] { UpdateBody(ms, dt); }, true, true, false);
}

void PathCreature::UpdateBody(int32_t ms, float dt) {
  // A killed unit dies here; the rest of the frame still runs, and the
  // removal at the path's end that may follow sends no second release.
  if (hitPoints <= 0.0f) Die(0);
  if (dt == 0.0f) {
    thinkTimer = 0.0f;
  } else {
    thinkTimer += dt;
  }
  Think(dt);
  float speed = follower_->GetSpeed();
  EaseSpeed(speed, dt);
  const float step = moveSpeed * dt;
  if (step > 0.0f && std::isfinite(step)) follower_->Advance(step, this);
  PlaceOnFollower();
  if (follower_->IsAtEnd()) {
    RemoveFromWorld();
    return;
  }
  if (GetAnimPlayer()) {
    PackNetUpdate(updateRecord.get() + kActorViewStateOffset, ms);
    const uint32_t id = static_cast<uint32_t>(netId);
    for (int i = 0; i < 4; ++i) updateRecord[4 + i] = static_cast<uint8_t>(id >> (8 * i));
  }
}

int PathCreature::HandleMessage(int message, core::PersistentObject*, void* data) {
  if (message != kMessageDamage || !data) return 0;
  if (subState == kAiDying || subState == kAiDyingB) return 0;
  auto* info = static_cast<world::DamageInfo*>(data);
  if (!std::isfinite(info->damage)) {
    Log(Channel::kGame, Level::kWarn, "path unit: damage that is not finite, ignored");
    return 0;
  }
  // A unit already at no hit points reports no damage done, and a negative
  // amount heals nobody's record.
  info->damageDone = std::max(0.0f, std::min(hitPoints, info->damage));
  hitPoints -= info->damage;
  EmitWoundDebris(info->damage);
  return 0;
}

void PathCreature::RemoveFromWorld() {
  // A unit can die and reach its path's end in one frame: it leaves once.
  if (released_) return;
  released_ = true;
  uint8_t m[kSlotReleaseBytes];
  BuildSlotRelease(m, ownerAddress, nodeIndex);
  SendUnitMessage(m);
  Creature::RemoveFromWorld();
}

void PathCreature::WriteState(core::Stream& s) {
  follower_->Save(s);
  render::AnimPlayer* anim = AnimOf(*this);
  render::SpriteSet* set = anim ? anim->GetSpriteSet() : nullptr;
  const char* look = set && set->Name() ? set->Name() : nullptr;
  if (!anim) Log(Channel::kGame, Level::kWarn, "path unit without an animation player: written as %s", kNoLookText);
  s.WriteString(look ? look : kNoLookText);
  zoneName.Write(s);
  s.WriteInt(nodeIndex);
}

int PathCreature::ReadState(core::Stream& s, int16_t owner, const char*) {
  const bool followed = follower_->Load(s);
  std::string look;
  const bool gotLook = s.ReadStdString(&look);
  core::PackedName zone;
  const bool gotZone = zone.Read(s);
  int32_t node = -1;
  const bool gotNode = s.ReadInt(&node);
  const char* refusal = nullptr;
  if (!followed || s.Failed() || !gotZone || !gotNode || (!gotLook && s.AtEnd())) {
    refusal = "record cut short";
  } else if (!follower_->GetPath()) {
    refusal = "no path";
  } else if (look.size() > static_cast<size_t>(kMaxUnitNameLength) || !core::IsSafeLoadName(look.c_str())) {
    refusal = "a look that is not a safe name";
  }
  render::SpriteSet* set = refusal ? nullptr : render::FindOrLoadSpriteSet(look.c_str(), 0);
  render::SpriteObject* prototype = set ? render::FindOrLoadSpritePrototype(look.c_str()) : nullptr;
  if (!refusal && !prototype) refusal = "no sprite set or prototype";
  if (refusal) {
    Log(Channel::kGame, Level::kWarn, "path unit record refused: %s", refusal);
    // The caller must not touch the unit after a 0.
    delete this;
    return 0;
  }
  auto player = std::make_unique<render::AnimPlayer>(false);
  render::AnimPlayer* anim = player.get();
  anim->SetSpriteSet(set);
  anim->StartSequence(0);
  render::SpriteObject* sprite = render::SpriteObject::CloneFrom(*prototype);
  sprite->SetPlayer(anim);
  SetModel(sprite);
  SetAnimPlayer(std::move(player));
  ownerAddress = owner;
  slotGroup = GetActorWorld().FindSlotGroup(owner);
  halfHeight = GetBodyHeight() / 2.0f;
  halfWidth = GetBodyWidth() * 0.5f;
  SetSize(GetBodyHeight(), halfWidth * 1.5f, halfWidth * 1.5f);
  zoneName = zone;
  nodeIndex = node;
  PlaceOnFollower();
  return 1;
}

}  // namespace game
