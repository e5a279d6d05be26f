// The deferred-call queue that hands loaded objects back to the main thread.
// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#pragma once

namespace world {

void InitDeferredCalls();
// Runs the calls queued since the last frame (main thread).
void RunDeferredCalls();

}  // namespace world
