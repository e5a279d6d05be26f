// The socket transport as start-up and shut-down see it.
// Stand-in with the least behaviour that keeps start-up, the frame loop and
// shut-down running; the real one replaces this whole file (its includers
// then include the real header).
#pragma once

namespace net {

void InitNetwork();
// Sends the leaving text to every peer, then closes every connection.
void ShutdownNetwork();
// Bit 0: TCP/IP may be used, bit 1: IPX/SPX; set from the command line.
void SetTransportMask(int mask);
int GetTransportMask();

}  // namespace net
