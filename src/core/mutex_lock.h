// The thin lock and thread-local functions every subsystem uses. A lock is a
// handle to a recursive system mutex; a null handle means "no lock" and every
// lock function then does nothing, so optional locks cost one test.
#pragma once

#include "platform/mutex.h"
#include "platform/tls_slot.h"

namespace core {

using MutexHandle = platform::RecursiveMutex*;

// Creates an unowned lock into *handle; 1 on success, else 0 with *handle null.
int CreateMutexLock(MutexHandle* handle);
// Waits without time limit. Recursive for the owning thread.
void LockMutex(MutexHandle handle);
void UnlockMutex(MutexHandle handle);
// Closes the lock and nulls the caller's handle, so it cannot be used again.
void DestroyMutexLock(MutexHandle* handle);

// Holds a lock (or nothing, for a null handle) for a scope.
class ScopedMutexLock {
 public:
  explicit ScopedMutexLock(MutexHandle handle) : handle_(handle) { LockMutex(handle_); }
  ~ScopedMutexLock() { UnlockMutex(handle_); }
  ScopedMutexLock(const ScopedMutexLock&) = delete;
  ScopedMutexLock& operator=(const ScopedMutexLock&) = delete;

 private:
  MutexHandle handle_;
};

inline void* TlsGet(int slot) { return platform::TlsGet(slot); }
inline void TlsSet(int slot, void* value) { platform::TlsSet(slot, value); }

}  // namespace core
