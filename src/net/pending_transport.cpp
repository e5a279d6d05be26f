// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "net/pending_transport.h"

namespace net {

namespace {
int transportMask = 3;
}
void InitNetwork() {}
void ShutdownNetwork() {}
void SetTransportMask(int mask) { transportMask = mask; }
int GetTransportMask() { return transportMask; }

}  // namespace net
