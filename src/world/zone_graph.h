// Zone graphs and their table.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace world {

// 1 when the zone graphs are ready.
int InitZoneGraphs();
void FreeZoneGraphTable();

}  // namespace world
