// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "core/pending_loader.h"

namespace core {

namespace {
bool loadWaitLog = true;
}
int InitLoader() { return 1; }
void StopLoader() {}
void DisableLoadWaitLog() { loadWaitLog = false; }
void EnableLoadWaitLog() { loadWaitLog = true; }
bool IsLoadWaitLogEnabled() { return loadWaitLog; }

}  // namespace core
