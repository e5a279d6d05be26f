// The per-frame world update and the zone list.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace world {

void InitWorld();
void ShutdownWorld();
// One frame of every zone: ms whole milliseconds, seconds the same as float.
void UpdateWorld(int ms, float seconds);
void ClearBspMovers();

}  // namespace world
