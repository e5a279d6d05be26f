// Class ids of the game-logic classes. They are written into archive streams
// and unit files, so a number never changes once files exist.
#pragma once

namespace game {

inline constexpr int kSequenceTaskKindClassId = 7;
inline constexpr int kTaskSequenceClassId = 6;
inline constexpr int kTaskKindClassId = 134;
inline constexpr int kTaskInstanceClassId = 135;
inline constexpr int kJumpTaskInstanceClassId = 140;
inline constexpr int kMoveTaskInstanceClassId = 142;
inline constexpr int kPassageTaskInstanceClassId = 168;

}  // namespace game
