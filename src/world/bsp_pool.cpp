// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "world/bsp_pool.h"

namespace world {

void InitBspPools() {}
void FreeBspPools() {}

}  // namespace world
