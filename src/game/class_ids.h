// Class ids of the game-logic classes. They are written into archive streams
// and unit files, so a number never changes once files exist.
#pragma once

namespace game {

inline constexpr int kSequenceTaskKindClassId = 7;
inline constexpr int kTaskSequenceClassId = 6;

// Actors and creatures. Ids of actor classes that other code tests.
inline constexpr int kActorClassId = 56;
inline constexpr int kCreatureClassId = 57;
inline constexpr int kPlayerAvatarClassId = 50;
inline constexpr int kPropClassId = 100;
// Actor classes with a rule of their own in the built-in tasks: a patrolling
// mover of this class is not stopped by the chase rule of the move tasks,
// and attackers of the second class take the creature's attack variant.
// The leaf classes that carry them are registered with these ids.
inline constexpr int kPatrolKeepingActorClassId = 185;
inline constexpr int kVolleyAttackerClassId = 188;

// The creature and unit classes. Level files, unit files and spawn tables
// store these numbers; every one is fixed. The route units' approach code
// tests the range-mode class, the escort creature switches on the hunting
// flag of the counted class, and the counted creatures hunt the escort.
inline constexpr int kRangeModeCreatureClassId = 18;
inline constexpr int kRocketCreatureClassId = 58;
inline constexpr int kRocketCreatureBClassId = 59;
inline constexpr int kBurstCreatureClassId = 60;
inline constexpr int kCreatureTypeBClassId = 61;
inline constexpr int kCreatureTypeCClassId = 62;
inline constexpr int kWanderingCreatureClassId = 63;
inline constexpr int kWanderingCreatureBClassId = 65;
inline constexpr int kWanderingCreatureCClassId = 66;
inline constexpr int kWanderingCreatureDClassId = 69;
inline constexpr int kWanderingCreatureEClassId = 83;
inline constexpr int kActorVariantClassId = kPatrolKeepingActorClassId;
inline constexpr int kActorVariantBClassId = 98;
inline constexpr int kVariableCreatureClassId = 193;
inline constexpr int kVariableCreatureBClassId = 103;
inline constexpr int kZoneSpawnerCreatureClassId = 194;
inline constexpr int kPathCreatureClassId = 105;
inline constexpr int kHardpointCreatureClassId = 157;
inline constexpr int kTwoLauncherCreatureClassId = 159;
inline constexpr int kTwoLauncherCreatureBClassId = 179;
inline constexpr int kAimingCreatureClassId = kVolleyAttackerClassId;
inline constexpr int kFleeingCreatureClassId = 184;
// The heavy creature and its second form.
inline constexpr int kHeavyCreatureClassId = 19;
inline constexpr int kHeavyCreatureBClassId = 20;
// The dropping creature and the scripted final creature.
inline constexpr int kDroppingCreatureClassId = 27;
inline constexpr int kScriptedCreatureClassId = 28;

// Spawners and the zone part that carries one.
inline constexpr int kSpawnerClassId = 187;
inline constexpr int kSpawnerRefClassId = 189;

// Task kinds and instances.
inline constexpr int kTaskKindClassId = 134;
inline constexpr int kTaskInstanceClassId = 135;
inline constexpr int kTaskKindCClassId = 136;             // attack a point
inline constexpr int kTaskInstanceCClassId = 137;
inline constexpr int kTaskKindBClassId = 156;
inline constexpr int kTaskInstanceBClassId = 139;
inline constexpr int kJumpTaskInstanceClassId = 140;      // TaskInstanceE
inline constexpr int kTaskInstanceDClassId = 141;
inline constexpr int kMoveTaskInstanceClassId = 142;      // TaskInstanceG
inline constexpr int kTaskInstanceFClassId = 143;
inline constexpr int kTaskKindDClassId = 144;
inline constexpr int kTaskKindEClassId = 145;             // die
inline constexpr int kTaskKindFClassId = 146;             // jump
inline constexpr int kTaskKindGClassId = 154;             // move to a point
inline constexpr int kSteeringTaskKindClassId = 155;      // pass a doorway
inline constexpr int kRouteTaskKindClassId = 160;
inline constexpr int kTaskKindHClassId = 164;             // approach chain
inline constexpr int kRouteOrderClassId = 165;
inline constexpr int kTaskKindIClassId = 166;             // face the danger
inline constexpr int kPassageTaskInstanceClassId = 168;   // TwoPointTaskInstance
inline constexpr int kTaskInstanceHClassId = 176;
inline constexpr int kDirectionTaskInstanceClassId = 183;

}  // namespace game
