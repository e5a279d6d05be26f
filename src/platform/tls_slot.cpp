// Per-thread pointer table behind the slot indices.
#include "platform/tls_slot.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<int> nextSlot{0};
// Each thread starts with its own all-null table.
thread_local void* slots[kMaxTlsSlots] = {};
}  // namespace

int TlsAlloc() {
  int s = nextSlot.fetch_add(1);
  if (s >= kMaxTlsSlots) {
    // Pulls the counter back so repeated failed calls cannot run it up to overflow. Slots are
    // never given back.
    nextSlot.store(kMaxTlsSlots);
    return -1;
  }
  return s;
}

void* TlsGet(int slot) {
  if (slot < 0 || slot >= kMaxTlsSlots) return nullptr;
  return slots[slot];
}

bool TlsSet(int slot, void* value) {
  if (slot < 0 || slot >= kMaxTlsSlots) return false;
  slots[slot] = value;
  return true;
}

}  // namespace platform
