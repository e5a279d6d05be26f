// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "core/pending_thread.h"

namespace core {

void InitThreadScratch() {}
void FreeThreadScratch() {}

}  // namespace core
