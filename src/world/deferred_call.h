// The deferred-call queue that hands loaded objects back to the main thread:
// one process-wide chain of nodes pushed and taken at its head (last in,
// first out) under one mutex. The loader thread pushes (a zone's MarkLoaded);
// the frame loop drains it once per frame on the main thread, running each
// object's OnLoaded outside the mutex.
#pragma once

namespace core {
class NamedNode;
}

namespace world {

// Start-up: creates the queue's mutex; when that fails the failure is logged
// and the queue works without a lock.
void InitDeferredCalls();
// Runs the calls queued since the last frame (main thread). The node of each
// call is freed before the object's OnLoaded runs, so an object that deletes
// itself there is never touched again.
void RunDeferredCalls();
// Pushes the object onto the head of the chain (any thread).
void QueueDeferredCall(core::NamedNode* object);
// Takes every node of the object out of the chain (an object being deleted).
void RemoveDeferredCalls(core::NamedNode* object);
// Nodes waiting (tests).
int CountDeferredCalls();

}  // namespace world
