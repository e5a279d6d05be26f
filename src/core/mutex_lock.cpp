// Lock handles over the platform's recursive mutex.
#include "core/mutex_lock.h"

#include <new>

#include "core/log.h"

namespace core {

int CreateMutexLock(MutexHandle* handle) {
  if (!handle) return 0;
  *handle = new (std::nothrow) platform::RecursiveMutex;
  // The nothrow form gives null instead of throwing, and the other functions take null as no lock.
  if (!*handle) {
    Log(Channel::kCore, Level::kError, "could not create a lock");
    return 0;
  }
  return 1;
}

void LockMutex(MutexHandle handle) {
  if (handle) handle->Lock();
}

void UnlockMutex(MutexHandle handle) {
  if (handle) handle->Unlock();
}

void DestroyMutexLock(MutexHandle* handle) {
  // A second call finds null and does nothing. No thread may still hold the lock here.
  if (!handle || !*handle) return;
  delete *handle;
  *handle = nullptr;
}

}  // namespace core
