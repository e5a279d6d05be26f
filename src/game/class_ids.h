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
// 176 and 183 are taken by the decal and the simple shadow, which files
// already store; the approach chain's and the danger's instances take these.
inline constexpr int kTaskInstanceHClassId = 167;
inline constexpr int kDirectionTaskInstanceClassId = 169;

}  // namespace game
