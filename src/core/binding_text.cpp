// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "core/binding_text.h"

namespace core {

void ForwardCaptureToControls(int, int, int, const char*) {}
const char* GetKeyDisplayName(int) { return nullptr; }

}  // namespace core
