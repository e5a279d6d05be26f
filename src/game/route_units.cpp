// The route units: the base that reports its route node changes to its match
// controller, evades and approaches along routes; the burst unit; the unit
// that rolls between a close burst and a single long shot before every
// attack and guards against incoming projectiles.
#include "game/route_units.h"

#include <cmath>

#include "core/class_registry.h"
#include "core/log.h"
#include "game/actor_world.h"
#include "game/class_ids.h"
#include "game/detail/actor_math.h"
#include "game/leaf_creatures.h"
#include "game/task_kinds.h"
#include "net/message_bytes.h"
#include "net/net_message.h"
#include "render/anim_player.h"
#include "world/named_ref.h"
#include "world/zone_graph.h"

namespace game {

namespace {

using detail::Add;
using detail::Scale;
using detail::Sub;
using detail::Unit;

// Moves units along routes, keeps their match controller's unit count per territory current and
// fires two kinds of weapon. SetRoute turns the stored route node into an index in leafIndex and
// reports a change of it through gSender, and the destructor reports the last index as left.
// Attack decides between turning, evading, approaching and patrolling, and ApproachTarget falls
// back to free fighting when no route is found. For the range-mode unit, RollRangeMode sets the
// distance, CanAttack turns and fixes the aim, FireCycle shoots by mode, and EndAttack reloads and
// rolls again.
int RealSend(std::span<const uint8_t> m) { return net::SendReliable(m); }
UnitMessageSender gSender = &RealSend;

// Looks of the range-mode unit's two shots and the shell impact they share
// with the burst creature's fan.
constexpr const char* kCloseShotLook = "rmshell";
constexpr const char* kLongShotLook = "rmbolt";
constexpr const char* kShellImpactEffect = "shellhit";
constexpr int32_t kCloseShotSound = 70;
constexpr int32_t kLongShotSound = 187;
constexpr int32_t kFireSequence = 4;

}  // namespace

void BuildSlotChange(uint8_t out[kSlotChangeBytes], int16_t owner, int32_t oldIndex, int32_t newIndex) {
  net::WriteNetMessageHeader(
      out, {static_cast<net::NetAddress>(owner), kSlotChangeBytes, net::kMsgMovePlayerBetweenNodes, false});
  net::PutI32(out + 4, oldIndex);
  net::PutI32(out + 8, newIndex);
}

void BuildSlotRelease(uint8_t out[kSlotReleaseBytes], int16_t owner, int32_t node) {
  net::WriteNetMessageHeader(out,
                             {static_cast<net::NetAddress>(owner), kSlotReleaseBytes, net::kMsgClearItemFlag, false});
  // Indexes that differ by a multiple of 65536 look alike to the receiver: 65537 goes out as 1.
  net::PutU16(out + 4, static_cast<uint16_t>(node & 0xFFFF));
}

// Null puts the real sender back, so gSender is never null and SendUnitMessage can call it without
// a test.
void SetUnitMessageSender(UnitMessageSender sender) { gSender = sender ? sender : &RealSend; }
int SendUnitMessage(std::span<const uint8_t> message) { return gSender(message); }

// ---------------------------------------------------------------- ActorVariant

ActorVariant::ActorVariant() {
  moveSpeed = 15.0f;
  engageRange = 500.0f;
  leashRadius = 500.0f;
  stimulusThreshold = 0.005f;
  jumpHeight = 5.0f;
}

ActorVariant::~ActorVariant() {
  // A unit that was last at index 7 sends 7 to -1 here. This has to come before leafIndex is
  // cleared, and a unit without an index or an owner has nothing to take back.
  if (leafIndex != -1 && ownerAddress != -1) {
    uint8_t m[kSlotChangeBytes];
    BuildSlotChange(m, ownerAddress, leafIndex, -1);
    SendUnitMessage(m);
  }
  leafIndex = -1;
  routeNode.reset();
}

int32_t ActorVariant::RouteNodeIndex(const world::NamedRef* node) {
  if (!node) return -1;
  // The route node is a place inside a territory node: the territory's graph
  // holds that node, and the controller counts its units by its index there.
  world::NamedRef* parent = node->Parent();
  world::NamedRef* grand = parent ? parent->Parent() : nullptr;
  world::ZoneGraph* graph = grand ? grand->GetContainer(nullptr) : nullptr;
  if (!graph) return -1;
  // The parent is looked up, not the place itself, so two places in one territory give the same
  // index. A missing parent, grandparent or graph and an unresolved node all end as -1.
  world::ZoneNode* resolved = parent->ResolveNode(graph);
  return resolved ? graph->IndexOfNode(resolved) : -1;
}

void ActorVariant::SetRoute(const world::NamedRef* node) {
  // The old index is read before the base class changes the route, and the new one comes from
  // RouteNode(), the route as stored, not from the argument. A move within one territory leaves
  // the index equal and sends nothing. Without an owner the index is still kept up to date.
  const int32_t old = leafIndex;
  Actor::SetRoute(node);
  leafIndex = RouteNodeIndex(RouteNode());
  if (leafIndex != old && ownerAddress != -1) {
    uint8_t m[kSlotChangeBytes];
    BuildSlotChange(m, ownerAddress, old, leafIndex);
    SendUnitMessage(m);
  }
}

// The elapsed time is ignored: the turns below get a fixed budget of 100. The branches run in
// order of urgency, and the first that applies returns, so patrolling is left for a unit with
// neither awareness 1 nor a target.
void ActorVariant::Attack(float) {
  PlayAnimation(GetIdleAnimation());
  if (IsNearXY(goalPoint.get(), 25.0f) && awareness != 1) {
    // The sighting was not where it was reported: step aside.
    ClearGroupSlot();
    Evade();
  }
  if (awareness == 1) {
    float budget = 100.0f;
    RotateToward(*goalPoint, &budget);
    // PlanTask gets the first try. The unit approaches if that planned nothing and the target is
    // not close.
    if (!PlanTask(0.0f) && !IsTargetClose()) ApproachTarget();
    return;
  }
  if (hasTarget) {
    float budget = 100.0f;
    RotateToward(*goalPoint, &budget);
    if (pursuit && !IsTargetClose()) ApproachTarget();
    return;
  }
  if (patrolling) FollowPatrol();
}

void ActorVariant::Evade() {
  core::Vec3 ahead(0.0f, 1.0f, 0.0f);
  if (Forward()) ahead = Forward()->position;
  // SetTask takes the instance over when it accepts it. When it refuses, the instance is still
  // ours and is deleted below, and awareness stays as it was.
  auto* instance = new DirectionTaskInstance(Position(), Scale(ahead, kEvadeLength));
  if (SetTask(DangerTaskKind(), instance, aiState == kAiReaction ? 0 : 1)) {
    awareness = 2;
  } else {
    delete instance;
  }
}

void ActorVariant::ApproachTarget() {
  auto* order = new RouteOrder(1, 1);
  if (!SetTask(RouteFollowKind(), order, 1)) delete order;
  // The goal reference is tested first, so no route is requested without one. If the request
  // fails, the task set above is cleared again and the unit goes back to the free state.
  if (goalRef && RequestRouteTo(*goalPoint, goalRef.get())) {
    SetStates(kAiTask, kAiTask);
    return;
  }
  SetTask(nullptr, nullptr, 1);
  SetStates(kAiFree, kAiFree);
  // With no route to the target, closing to 15 units cannot be counted on, so the roll is forced
  // to long mode with its range of 500. The class test must stay in front of the cast, as other
  // kinds of unit run this method too.
  if (core::ClassRegistry::IsKindOf(this, kRangeModeCreatureClassId)) {
    static_cast<RangeModeCreature*>(this)->RollRangeMode(1);
  }
}

// ---------------------------------------------------------------- ActorVariantB

ActorVariantB::ActorVariantB() {
  hitPoints = 500.0f;
  shotSpeed = 200.0f;
  burstLength = 75;
  aimMode = 1;
  SetPartOffset(muzzle, -1.08f, 3.65f, 1.43f);
}

int ActorVariantB::FireCycle(int32_t ms) {
  const bool finished = RunBurstLoop(*this, ms, 0.001f, [&](float) {
    PlayAnimation(GetAttackAnimation());
    Actor::Fire(ms);
  });
  // An unfinished burst keeps its counters for the next call, which is why the reload waits for
  // the last shot. The state goes back to the task in both cases.
  if (finished) ReloadBurst();
  SetAiState(kAiTask);
  return finished ? 1 : 0;
}

// ---------------------------------------------------------------- RangeModeCreature

RangeModeCreature::RangeModeCreature() {
  hitPoints = 500.0f;
  moveSpeed = 11.0f;
  turnRate = 10.0f;
  stimulusThreshold = 0.01f;
  timerA = 0;
  timerB = 0;
  burstLength = 30;
  leashRadius = 500.0f;
  attackInterval = 2.0f;
  shotsLeft = 15;
  SetPartOffset(muzzle, 0.302f, 3.023f, 0.226f);
  RollRangeMode(0);
}

void RangeModeCreature::RollRangeMode(int forced) {
  const int r = GetActorWorld().Random() % 10;
  // Of the remainders 0 to 9, the values 7, 8 and 9 give the long shot, three in ten. A forced
  // call still draws a number but ignores it.
  if (r > 6 || forced) {
    SetEngageRange(500.0f);
    rangeMode = kLongMode;
  } else {
    SetEngageRange(15.0f);
    rangeMode = kCloseMode;
  }
  aimMode = 2;
}

int RangeModeCreature::CanAttack(const core::Vec3& point, float* budget) {
  if (!TurnToward(point, budget)) return 0;
  if (rangeMode == kCloseMode) {
    // Muzzle, aim point and direction are fixed here for the whole burst, as LaunchCloseShot reads
    // these members and does not aim again. The long shot aims when it is fired.
    launchPoint = muzzle ? muzzle->position : Position();
    ComputeAimPoint(&aimPoint);
    // Three shots a burst from here on; the constructor's 15 serve the first.
    Actor::ReloadBurst();
    leafPoint = Unit(Sub(aimPoint, launchPoint));
  }
  PlayAnimation(GetAttackAnimation());
  SetStates(kAiAttacking, kAiAttacking);
  return 1;
}

int RangeModeCreature::FireCycle(int32_t ms) {
  core::NamedNode* node = GetAnimPlayer();
  if (core::ClassRegistry::IsKindOf(node, render::kAnimPlayerClassId)) {
    static_cast<render::AnimPlayer*>(node)->StartSequence(kFireSequence);
  }
  if (rangeMode == kCloseMode) {
    const bool finished = RunBurstLoop(*this, ms, 0.001f, [&](float lateness) { LaunchCloseShot(lateness); });
    SetAiState(kAiTask);
    // The call that ends the burst makes no sound.
    if (!finished) GetActorWorld().PlaySound(kCloseShotSound, Position());
    return finished ? 1 : 0;
  }
  // Must be set before FireLongShot, which copies shotSpeed into the shot.
  shotSpeed = 150.0f;
  FireLongShot();
  SetAiState(kAiTask);
  return 1;
}

void RangeModeCreature::LaunchCloseShot(float lateness) {
  LeafShot shot;
  shot.kind = 0;
  shot.damage = 50.0f;
  shot.splashRadius = 0.0f;
  // A shot that was due before this call starts further along its path by its lateness times the
  // lead. With lateness 0 it starts at the muzzle point.
  shot.start = Add(launchPoint, Scale(leafPoint, lateness * kCloseShotLead));
  shot.target = aimPoint;
  shot.speed = 25.0f;
  shot.lifetime = 5.0f;
  shot.look = kCloseShotLook;
  shot.lookSize = 3.5f;
  shot.impactEffect = kShellImpactEffect;
  shot.impactValue = 4.0f;
  shot.flags = 8;
  if (GetLeafWorld().launch) GetLeafWorld().launch(this, shot);
}

void RangeModeCreature::FireLongShot() {
  core::Vec3 aim = *goalPoint;
  ComputeAimPoint(&aim);
  LeafShot shot;
  shot.kind = 0;
  shot.damage = 0.0f;
  shot.start = muzzle ? muzzle->position : Position();
  shot.target = aim;
  shot.speed = shotSpeed;
  shot.lifetime = 3.0f;
  shot.look = kLongShotLook;
  shot.lookSize = 2.5f;
  shot.impactEffect = kCommonHitEffect;
  shot.impactValue = 1.0f;
  shot.flags = 4;
  if (GetLeafWorld().launch) GetLeafWorld().launch(this, shot);
  GetActorWorld().PlaySound(kLongShotSound, Position());
}

int RangeModeCreature::EndAttack() {
  PlayAnimation(GetAttackAnimation(), 1);
  ReloadBurst();
  timeSinceAttack = 0.0f;
  // The next range is drawn as soon as an attack ends, so the unit already approaches to the
  // distance its next weapon needs.
  RollRangeMode(0);
  return 1;
}

void RangeModeCreature::React(float stimulus) {
  // Exactly the threshold is not enough.
  if (!(stimulus >= kLowBound && stimulus > stimulusThreshold)) return;
  PlayAnimation(GetGuardHitAnimation());
  // A second hit during a guard, reaction or attack must not overwrite the saved state, or the
  // state from before the first hit would be lost.
  if (aiState != kAiGuarding && aiState != kAiReaction && aiState != kAiAttacking && aiState != kAiGuardHit) {
    savedAiState = aiState;
  }
  SetStates(kAiGuarding, kAiFree);
}

}  // namespace game
