// Thread-local slots: a small table of per-thread pointers, allocated once by
// index (the trace stack, the scratch block, the current BSP pool set).
#pragma once

namespace platform {

inline constexpr int kMaxTlsSlots = 32;

// Returns a new slot index, or -1 when the table is full. Call before other
// threads use the slot.
int TlsAlloc();
void* TlsGet(int slot);  // null for an unset or invalid slot
bool TlsSet(int slot, void* value);

}  // namespace platform
