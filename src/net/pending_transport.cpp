// Stand-in with the least behaviour that keeps start-up, the frame loop and
// shut-down running; the real one replaces this whole file (its includers
// then include the real header).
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
