// The reference registry's table: a pair hash map of 2^8 buckets whose
// entries are keyed by the target object and hold the registered pointer
// fields. A 64-bit address is split into the two 32-bit keys (low word,
// high word), so every target keeps a key of its own.
#include "core/object_ref_registry.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "core/pair_hash_map.h"

namespace core {

namespace {
constexpr int kRegistryBucketExponent = 8;
std::unique_ptr<PairHashMap> registry;

int32_t Key1(const void* target) {
  return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(target)));
}
int32_t Key2(const void* target) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(target)) >> 32));
}
}  // namespace

void CreateObjectRefRegistry() { registry = std::make_unique<PairHashMap>(kRegistryBucketExponent); }
void DeleteObjectRefRegistry() { registry.reset(); }
bool ObjectRefRegistryExists() { return registry != nullptr; }

void RegisterObjectRef(void** field, const void* target) {
  if (!registry || !field) return;
  registry->Insert(field, Key1(target), Key2(target));
}

void UnregisterObjectRef(void** field, const void* target) {
  if (!registry || !field) return;
  registry->RemoveValue(field, Key1(target), Key2(target));
}

void RedirectObjectRefs(const void* oldTarget, void* newTarget) {
  if (!registry || oldTarget == newTarget) return;
  while (void* value = registry->Remove(Key1(oldTarget), Key2(oldTarget))) {
    auto** field = static_cast<void**>(value);
    std::memcpy(field, &newTarget, sizeof newTarget);  // the field may be any T*
    if (newTarget) registry->Insert(field, Key1(newTarget), Key2(newTarget));
  }
}

int CountObjectRefs(const void* target) {
  if (!registry) return 0;
  int n = 0;
  PairHashCursor cursor;
  for (void* v = registry->FindFirst(Key1(target), Key2(target), &cursor); v;
       v = registry->FindNext(Key1(target), Key2(target), &cursor)) {
    ++n;
  }
  return n;
}

}  // namespace core
