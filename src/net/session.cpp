// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "net/session.h"

namespace net {

void StartSession() {}
void EndSession() {}
void UpdateUnloadTimers(int, float) {}

}  // namespace net
