// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "world/zone_graph.h"

namespace world {

int InitZoneGraphs() { return 1; }
void FreeZoneGraphTable() {}

}  // namespace world
