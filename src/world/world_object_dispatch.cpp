// The world-object dispatcher. Until zones and match controllers take
// messages, a message is logged and dropped.
// TODO(issue world update): find the world object by address and hand it over.
#include "world/world_object_dispatch.h"

#include "core/log.h"

namespace world {

void WorldObjectDispatch(const uint8_t* message, int length, int connectionIndex) {
  if (!message || length < 4) return;
  int address = message[0] | (message[1] << 8);
  int kind = (message[3] >> 1) & 0x3F;
  core::Log(core::Channel::kWorld, core::Level::kDebug, "world object 0x%04x: kind %d, %d bytes from index %d dropped",
            address, kind, length, connectionIndex);
}

}  // namespace world
