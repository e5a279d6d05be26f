// The dispatcher of messages to world objects (destination ids 100..4095):
// the zone or match controller with that address on the host. A message for
// an address without an entry is dropped silently. Main thread.
#pragma once

#include <cstdint>

namespace world {

// message: the whole game message (header included) of `length` bytes, as
// checked by the router; connectionIndex: the connection it arrived on.
void WorldObjectDispatch(const uint8_t* message, int length, int connectionIndex);

// Whether a message to a zone may act: long enough for its kind, and naming
// only its sender's own player slot and client address (kind 34 only from the
// host's own session). Refusals are logged.
bool SenderMayAct(const uint8_t* message, int length, int connectionIndex);

}  // namespace world
