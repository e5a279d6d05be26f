// The reference registry's table: entries keyed by the target object whose
// values are the registered pointer fields.
// TODO(issue 3): key it by the shared two-key hash map once that is merged;
// until then a local chained table with the same multi-entry behaviour.
#include "core/object_ref_registry.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace core {

namespace {
using Table = std::unordered_map<const void*, std::vector<void**>>;
std::unique_ptr<Table> registry;
}  // namespace

void CreateObjectRefRegistry() { registry = std::make_unique<Table>(256); }
void DeleteObjectRefRegistry() { registry.reset(); }
bool ObjectRefRegistryExists() { return registry != nullptr; }

void RegisterObjectRef(void** field, const void* target) {
  if (!registry || !field) return;
  (*registry)[target].push_back(field);
}

void UnregisterObjectRef(void** field, const void* target) {
  if (!registry) return;
  auto it = registry->find(target);
  if (it == registry->end()) return;
  auto& fields = it->second;
  auto f = std::find(fields.begin(), fields.end(), field);
  if (f != fields.end()) fields.erase(f);
  if (fields.empty()) registry->erase(it);
}

void RedirectObjectRefs(const void* oldTarget, void* newTarget) {
  if (!registry || oldTarget == newTarget) return;
  auto it = registry->find(oldTarget);
  if (it == registry->end()) return;
  std::vector<void**> fields = std::move(it->second);
  registry->erase(it);
  for (void** field : fields) {
    std::memcpy(field, &newTarget, sizeof newTarget);  // the field may be any T*
    if (newTarget) (*registry)[newTarget].push_back(field);
  }
}

int CountObjectRefs(const void* target) {
  if (!registry) return 0;
  auto it = registry->find(target);
  return it == registry->end() ? 0 : static_cast<int>(it->second.size());
}

}  // namespace core
