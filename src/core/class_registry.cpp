// The registry's list and id table. Filled by static registrars before main;
// every structure here is constant-initialised, so registration order across
// translation units does not matter.
#include "core/class_registry.h"

#include <cstring>

#include "core/persistent_object.h"

namespace core {

namespace {
// Holds the class records in two shared structures, a linked list threaded through the records
// themselves and an array indexed by class id. Register feeds both; FindByName walks the list,
// GetById reads the array, and Create and the kind tests build on those lookups. The kind tests
// ask an object for its own record and compare record addresses up the base links, so a class must
// have a single record. Nothing here locks, so registration has to be over before other threads
// look anything up.
struct RegistryState {
  ClassInfo* head;
  int32_t count;
  const ClassInfo* table[kClassTableSize];
  bool tableCleared;
};
constinit RegistryState registry{};
}  // namespace

void ClassRegistry::Register(ClassInfo* info) {
  if (!info) return;
  info->nameLength = info->name ? static_cast<int32_t>(std::strlen(info->name)) : 0;
  // The record is its own list node, so it must stay alive as long as the registry is used and be
  // registered once. A second registration would relink it to the head and turn the list into an
  // endless loop.
  info->next = registry.head;
  registry.head = info;
  ++registry.count;
  if (!registry.tableCleared) {
    for (auto& e : registry.table) e = nullptr;
    registry.tableCleared = true;
  }
  // An id outside the table is kept off it rather than written past its end.
  if (info->classId >= 0 && info->classId < kClassTableSize) registry.table[info->classId] = info;
}

const ClassInfo* ClassRegistry::FindByName(const char* name) {
  if (!name) return nullptr;
  for (const ClassInfo* c = registry.head; c; c = c->next) {
    if (c->name && std::strcmp(c->name, name) == 0) return c;
  }
  return nullptr;
}

const ClassInfo* ClassRegistry::GetById(int32_t id) {
  if (id < 0 || id >= kClassTableSize) return nullptr;
  return registry.table[id];
}

PersistentObject* ClassRegistry::Create(int32_t id) {
  const ClassInfo* c = GetById(id);
  if (!c || !c->create) return nullptr;
  return c->create();
}

bool ClassRegistry::InfoIsKindOf(const ClassInfo* info, const ClassInfo* ancestor) {
  if (!info || !ancestor) return false;
  // The walk starts at the record itself, so a class counts as its own kind.
  for (const ClassInfo* c = info; c; c = c->base) {
    if (c == ancestor) return true;
  }
  return false;
}

bool ClassRegistry::IsKindOf(const PersistentObject* object, int32_t id) {
  if (!object) return false;
  // An id without a record gives a null ancestor, which tests as false.
  return InfoIsKindOf(object->GetClassInfo(), GetById(id));
}

bool ClassRegistry::IsKindOfName(const PersistentObject* object, const char* name) {
  if (!object) return false;
  return InfoIsKindOf(object->GetClassInfo(), FindByName(name));
}

bool ClassRegistry::IsExactly(const PersistentObject* object, int32_t id) {
  if (!object) return false;
  const ClassInfo* c = object->GetClassInfo();
  // Compares ids rather than records, so the table plays no part in the answer.
  return c && c->classId == id;
}

bool ClassRegistry::NameEquals(const PersistentObject* object, const char* name) {
  if (!object || !name) return false;
  const ClassInfo* c = object->GetClassInfo();
  return c && c->name && std::strcmp(c->name, name) == 0;
}

bool ClassRegistry::SameClass(const PersistentObject* a, const PersistentObject* b) {
  if (!a || !b) return false;
  const ClassInfo* ca = a->GetClassInfo();
  const ClassInfo* cb = b->GetClassInfo();
  return ca && cb && ca == cb;
}

int32_t ClassRegistry::Count() { return registry.count; }
const ClassInfo* ClassRegistry::First() { return registry.head; }

}  // namespace core
