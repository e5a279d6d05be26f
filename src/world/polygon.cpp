// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "world/polygon.h"

namespace world {

void InitMaterialTables() {}

}  // namespace world
