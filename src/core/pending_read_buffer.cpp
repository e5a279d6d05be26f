// Stand-in with the least behaviour that keeps start-up, the frame loop and
// shut-down running; the real one replaces this whole file (its includers
// then include the real header).
#include "core/pending_read_buffer.h"

namespace core {

void InitReadBuffers() {}
void FreeReadBuffers() {}

}  // namespace core
