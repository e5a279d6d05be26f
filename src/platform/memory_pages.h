// Whole pages straight from the system, and locking them in memory within the
// process's limit (platform::LockableMemoryLimit).
#pragma once

#include <cstddef>

namespace platform {

// Readable and writable pages, zero-filled; null on failure. The size is
// rounded up to whole pages internally; pass the same size to FreePages.
void* AllocatePages(size_t bytes);
void FreePages(void* pages, size_t bytes);
// Keeps the pages resident; false when the system refuses (over the limit).
bool LockPages(void* pages, size_t bytes);
void UnlockPages(void* pages, size_t bytes);

}  // namespace platform
