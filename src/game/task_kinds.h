// The creature task kinds: the route kinds and the built-in ones.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace game {

void CreateRouteTaskKinds();
void CreateBuiltinTaskKinds();

}  // namespace game
