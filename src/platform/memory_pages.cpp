// Pages over mmap and mlock.
#include "platform/memory_pages.h"

#include <sys/mman.h>

namespace platform {

// Hands out anonymous private mappings and pins them in memory, turning the system's error codes
// into null or false. A zero size gives null without asking the system, and null pages are
// accepted by the other calls.
void* AllocatePages(size_t bytes) {
  if (bytes == 0) return nullptr;
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void FreePages(void* pages, size_t bytes) {
  if (pages) munmap(pages, bytes);
}

bool LockPages(void* pages, size_t bytes) { return pages && mlock(pages, bytes) == 0; }

void UnlockPages(void* pages, size_t bytes) {
  if (pages) munlock(pages, bytes);
}

}  // namespace platform
