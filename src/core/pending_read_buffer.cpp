// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "core/pending_read_buffer.h"

namespace core {

void InitReadBuffers() {}
void FreeReadBuffers() {}

}  // namespace core
