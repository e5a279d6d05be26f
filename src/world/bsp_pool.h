// The BSP record pools.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace world {

void InitBspPools();
void FreeBspPools();

}  // namespace world
