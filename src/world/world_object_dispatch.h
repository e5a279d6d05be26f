// The dispatcher of messages to world objects (destination ids 100..4095):
// the zone or match controller with that address on the host. Main thread.
#pragma once

#include <cstdint>

namespace world {

// message: the whole game message (header included) of `length` bytes, as
// checked by the router; connectionIndex: the connection it arrived on.
void WorldObjectDispatch(const uint8_t* message, int length, int connectionIndex);

}  // namespace world
