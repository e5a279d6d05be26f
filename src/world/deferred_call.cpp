// The deferred-call queue.
#include "world/deferred_call.h"

#include "core/log.h"
#include "core/mutex_lock.h"
#include "core/named_node.h"

namespace world {

namespace {

// Keeps a singly linked stack of objects whose OnLoaded is still to run. The push, pop, removal
// and count take gLock around gHead, so InitDeferredCalls has to run before a second thread queues
// anything. RunDeferredCalls pops until the chain is empty, so a call queued by an OnLoaded runs
// in the same drain.
struct DeferredNode {
  core::NamedNode* object;
  DeferredNode* next;
};

DeferredNode* gHead = nullptr;
core::MutexHandle gLock = nullptr;

}  // namespace

void InitDeferredCalls() {
  if (gLock) return;
  if (!core::CreateMutexLock(&gLock)) {
    gLock = nullptr;
    core::Log(core::Channel::kWorld, core::Level::kError, "deferred calls: no mutex, the queue runs unlocked");
  }
}

void QueueDeferredCall(core::NamedNode* object) {
  if (!object) return;
  auto* node = new DeferredNode{object, nullptr};
  core::ScopedMutexLock hold(gLock);
  node->next = gHead;
  gHead = node;
}

void RunDeferredCalls() {
  for (;;) {
    core::NamedNode* object = nullptr;
    {
      // The lock ends with this block, so an OnLoaded that queues or removes calls does not meet a
      // mutex its own thread holds.
      core::ScopedMutexLock hold(gLock);
      DeferredNode* node = gHead;
      if (!node) return;
      gHead = node->next;
      object = node->object;
      delete node;
    }
    object->OnLoaded();
  }
}

void RemoveDeferredCalls(core::NamedNode* object) {
  core::ScopedMutexLock hold(gLock);
  DeferredNode** link = &gHead;
  while (*link) {
    DeferredNode* node = *link;
    // An object queued twice has two nodes, so the walk goes on after a match.
    if (node->object == object) {
      *link = node->next;
      delete node;
    } else {
      link = &node->next;
    }
  }
}

int CountDeferredCalls() {
  core::ScopedMutexLock hold(gLock);
  int n = 0;
  for (DeferredNode* node = gHead; node; node = node->next) ++n;
  return n;
}

}  // namespace world
