// The session layer: peers, named zone addresses and their release timers.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace net {

void StartSession();
void EndSession();
void UpdateUnloadTimers(int ms, float seconds);

}  // namespace net
