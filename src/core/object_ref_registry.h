// The reference registry: code registers the address of a pointer field
// that points at an object, so that every such field can be redirected when
// the object is replaced or deleted. Main thread only; no lock.
//
// The field must hold the target's address as registered: with the single
// inheritance the game uses, a pointer to any class of the object's chain
// holds the same address.
#pragma once

namespace core {

// Start-up and shut-down. Registering before or after does nothing.
void CreateObjectRefRegistry();
void DeleteObjectRefRegistry();
bool ObjectRefRegistryExists();

// Several fields may point at one target; one field may be registered more
// than once (each registration is one entry).
void RegisterObjectRef(void** field, const void* target);
// Removes one entry holding that field under that target.
void UnregisterObjectRef(void** field, const void* target);
// Stores newTarget into every field registered under oldTarget; with a
// non-null newTarget the fields are registered under it afterwards, with null
// they are forgotten. Nothing when oldTarget equals newTarget.
void RedirectObjectRefs(const void* oldTarget, void* newTarget);
// Number of fields registered under a target, for tests.
int CountObjectRefs(const void* target);

template <typename T>
void RegisterObjectRefField(T** field, const T* target) {
  RegisterObjectRef(reinterpret_cast<void**>(field), target);
}
template <typename T>
void UnregisterObjectRefField(T** field, const T* target) {
  UnregisterObjectRef(reinterpret_cast<void**>(field), target);
}

}  // namespace core
