// Class ids of the game-logic classes. They are written into archive streams
// and unit files, so a number never changes once files exist.
#pragma once

namespace game {

inline constexpr int kSequenceTaskKindClassId = 5;
inline constexpr int kTaskSequenceClassId = 6;
inline constexpr int kTaskKindClassId = 132;
inline constexpr int kTaskInstanceClassId = 133;
inline constexpr int kJumpTaskInstanceClassId = 140;
inline constexpr int kMoveTaskInstanceClassId = 142;
inline constexpr int kPassageTaskInstanceClassId = 168;

}  // namespace game
