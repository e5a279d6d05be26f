// The run-time class registry: one static ClassInfo record per persistent
// class, registered by static registrars before main, a table of 205 entries
// by class id, lookup by name, creation by id, and the kind-of tests that walk
// the base links. Class ids are fixed numbers written into archive streams
// and level files; a class keeps its id for ever.
//
// To make a class persistent:
//   // in the class body (public):
//   DECLARE_PERSISTENT_CLASS();
//   // in its .cpp, inside the class's namespace:
//   IMPLEMENT_PERSISTENT_CLASS(MyClass, BaseClass, 123)
//   // or, for a class that must not be created from a stream:
//   IMPLEMENT_ABSTRACT_CLASS(MyClass, BaseClass, 124)
// The registry is complete before main and read-only afterwards; no lock.
//
// Registrars live in static libraries: a class whose object file nothing
// references is not linked into the program, so code that only ever creates
// a class from a stream must reference it (for example its ClassInfo).
#pragma once

#include <cstdint>

namespace core {

class PersistentObject;

inline constexpr int32_t kClassTableSize = 205;  // ids 0..204

struct ClassInfo {
  const char* name;                 // static text
  int32_t nameLength;               // set at registration
  int32_t reserved;                 // kept in the record, read by nothing
  int32_t classId;                  // 0..204
  PersistentObject* (*create)();    // new default-constructed object; may be null
  ClassInfo* next;                  // next record on the registry list
  const ClassInfo* base;            // the base class's record; null at the root
};

class ClassRegistry {
 public:
  // Called by registrar constructors: sets the name length, pushes the record
  // on the head of the list and stores it at table[class id] (a later record
  // with the same id replaces the entry). Records with an id outside 0..204
  // go on the list only.
  static void Register(ClassInfo* info);

  // Exact, case-sensitive, first match on the list (most recent first).
  static const ClassInfo* FindByName(const char* name);
  // Null for an id outside 0..204 or an empty entry.
  static const ClassInfo* GetById(int32_t id);
  // A new object, or null for a bad or unregistered id or a class without a
  // create function. The caller owns it.
  static PersistentObject* Create(int32_t id);

  static bool IsKindOf(const PersistentObject* object, int32_t id);
  static bool IsKindOfName(const PersistentObject* object, const char* name);
  static bool IsExactly(const PersistentObject* object, int32_t id);
  static bool NameEquals(const PersistentObject* object, const char* name);
  static bool SameClass(const PersistentObject* a, const PersistentObject* b);
  // The record-level kind test behind IsKindOf: walks from `info` up the base
  // links looking for `ancestor`.
  static bool InfoIsKindOf(const ClassInfo* info, const ClassInfo* ancestor);

  static int32_t Count();
  static const ClassInfo* First();  // head of the list
};

// The registrar object each class defines at namespace scope.
struct ClassRegistrar {
  explicit ClassRegistrar(ClassInfo* info) { ClassRegistry::Register(info); }
};

}  // namespace core

#define DECLARE_PERSISTENT_CLASS()                              \
  static ::core::ClassInfo kClassInfo;                          \
  static ::core::PersistentObject* CreateInstance();            \
  const ::core::ClassInfo* GetClassInfo() const override

#define GAME_IMPLEMENT_CLASS_(Class, Base, id, createExpr)                            \
  ::core::ClassInfo Class::kClassInfo{#Class, 0, 0, (id), &Class::CreateInstance,     \
                                      nullptr, &Base::kClassInfo};                    \
  ::core::PersistentObject* Class::CreateInstance() { return createExpr; }            \
  const ::core::ClassInfo* Class::GetClassInfo() const { return &Class::kClassInfo; } \
  static ::core::ClassRegistrar classRegistrar_##Class(&Class::kClassInfo)

#define IMPLEMENT_PERSISTENT_CLASS(Class, Base, id) GAME_IMPLEMENT_CLASS_(Class, Base, id, new Class())
#define IMPLEMENT_ABSTRACT_CLASS(Class, Base, id) GAME_IMPLEMENT_CLASS_(Class, Base, id, nullptr)
