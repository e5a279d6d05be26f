// Scratch blocks on a global list; a generation count makes every slot that
// still holds a freed block read as empty.
#include "core/thread_scratch.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#include "core/log.h"
#include "core/trace.h"
#include "platform/tls_slot.h"

namespace core {

namespace {

std::atomic<int> scratchSlot{-1};
std::once_flag slotOnce;
std::mutex listLock;
ThreadScratch* blockList = nullptr;
std::atomic<uint32_t> generation{1};
thread_local uint32_t myGeneration = 0;

int Slot() {
  std::call_once(slotOnce, [] { scratchSlot.store(platform::TlsAlloc()); });
  return scratchSlot.load();
}

}  // namespace

void InitThreadScratch() {
  if (Slot() < 0) Log(Channel::kCore, Level::kError, "no thread-local slot for the scratch blocks");
}

ThreadScratch* GetThreadScratch() {
  TraceScope scope("GetThreadScratch");
  const int slot = Slot();
  if (slot < 0) return nullptr;
  const uint32_t gen = generation.load();
  auto* block = static_cast<ThreadScratch*>(platform::TlsGet(slot));
  if (block && myGeneration == gen) return block;
  block = new (std::nothrow) ThreadScratch{};
  if (!block) {
    Log(Channel::kCore, Level::kError, "no memory for a scratch block");
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> hold(listLock);
    block->next = blockList;
    blockList = block;
    // Read under the lock that FreeThreadScratch holds while it counts up.
    myGeneration = generation.load();
  }
  platform::TlsSet(slot, block);
  return block;
}

void FreeThreadScratch() {
  ThreadScratch* list;
  {
    std::lock_guard<std::mutex> hold(listLock);
    list = blockList;
    blockList = nullptr;
    generation.fetch_add(1);
  }
  while (list) {
    ThreadScratch* next = list->next;
    delete list;
    list = next;
  }
  const int slot = scratchSlot.load();
  if (slot >= 0) platform::TlsSet(slot, nullptr);
}

}  // namespace core
