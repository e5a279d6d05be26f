// ObjectList: a named node that owns a ring of named nodes, with an optional
// recursive lock shared by the loader thread and the main thread; and the
// fixed table of default lists (indices 0..21, index 3 never created) that
// static registrars fill before main.
#pragma once

#include <cstdint>
#include "core/mutex_lock.h"
#include "core/named_node.h"

namespace core {

inline constexpr int32_t kClassIdObjectList = 4;

class ObjectList : public NamedNode {
 public:
  DECLARE_PERSISTENT_CLASS();

  ObjectList();
  // Deletes every member, then drops the lock.
  ~ObjectList() override;

  // The list's Load and Save are its members' (LoadChildren, SaveChildren).
  bool Load(Stream& stream) override { return LoadChildren(stream); }
  bool Save(Stream& stream) override { return SaveChildren(stream); }

  // Replaces the lock by a new one; a list without a lock works unlocked.
  void CreateLock();
  bool HasLock() const { return lock_ != nullptr; }
  // Recursive for the owning thread; nothing without a lock.
  void Lock();
  void Unlock();

  // The first member whose name equals `name` ignoring case; null for none
  NamedNode* FindByName(const char* name);
  // The same on a list that may be null.
  static NamedNode* FindIn(ObjectList* list, const char* name);
  // Deletes every member through its virtual destructor.
  void DeleteAll();
  // Moves every member of `source` to the end of this list, in order.
  void MoveAllTo(ObjectList* source);
  // Count, then that many named objects, each attached to this list at the
  // head; members read before a failure are kept. Data that ends before the
  // count is reached fails the stream.
  bool LoadChildren(Stream& stream);
  // Count, then the members from the last to the first, so that loading
  // restores their order.
  bool SaveChildren(Stream& stream);

  NamedNode* FirstMember() { return Next() == this ? nullptr : Next(); }
  NamedNode* LastMember() { return Previous() == this ? nullptr : Previous(); }
  // The member after `node`, null after the last.
  NamedNode* MemberAfter(NamedNode* node) { return node->Next() == this ? nullptr : node->Next(); }
  int32_t CountMembers();
  bool IsEmpty() { return Next() == this; }

 private:
  friend class NamedNode;
  // Links `node` (not in any list) between `after` and after's next.
  void LinkAfter(NamedNode* after, NamedNode* node);
  void Unlink(NamedNode* node);

  // One sentinel for "no lock": the null handle.
  MutexHandle lock_ = nullptr;
};

// Locks a list for a walk over its members.
class ObjectListLock {
 public:
  explicit ObjectListLock(ObjectList* list) : list_(list) {
    if (list_) list_->Lock();
  }
  ~ObjectListLock() {
    if (list_) list_->Unlock();
  }
  ObjectListLock(const ObjectListLock&) = delete;
  ObjectListLock& operator=(const ObjectListLock&) = delete;

 private:
  ObjectList* list_;
};

// Default lists by index.
inline constexpr int32_t kListZones = 0;
inline constexpr int32_t kListWorldRemoved = 1;  // removed outside a zone; moved to 2 by the client frame
inline constexpr int32_t kListPendingDelete = 2;  // deleted one frame later
inline constexpr int32_t kListDecals = 4;
inline constexpr int32_t kListEffects = 5;
inline constexpr int32_t kListClientObjects = 6;
inline constexpr int32_t kListSpare7 = 7;
inline constexpr int32_t kListPropNames = 8;
inline constexpr int32_t kListAnimPlayers = 9;
inline constexpr int32_t kListSpawners = 10;
inline constexpr int32_t kListSpawnerRefs = 11;
inline constexpr int32_t kListMeshes = 12;
inline constexpr int32_t kListAnimTextures = 13;
inline constexpr int32_t kListNamedNodes = 14;
inline constexpr int32_t kListSpritePrototypes = 15;
inline constexpr int32_t kListPaths = 16;
inline constexpr int32_t kListGameVariables = 17;
inline constexpr int32_t kListSpriteSets = 18;
inline constexpr int32_t kListTaskKinds = 19;
inline constexpr int32_t kListTextures = 20;
inline constexpr int32_t kListSpare21 = 21;
inline constexpr int32_t kDefaultListCount = 22;

// The default list of that index, null for index 3, an index outside the
// table, or after DestroyObjectLists.
ObjectList* DefaultObjectList(int32_t index);

// The registrar each default list is made by: creates the list, stores it in
// *global, names it, gives it a lock when asked and enters it in the table
// when the index is in range and its entry still empty.
struct ObjectListRegistrar {
  ObjectListRegistrar(ObjectList** global, const char* name, int32_t index, bool withLock);
};

// Shut-down: deletes every list of the table with its members and frees the
// table. Lists that got no table entry are not deleted.
void DestroyObjectLists();
// Start-up: makes the lists again as the registrars did when a shut-down
// earlier in this process destroyed them (a start-up that found none would
// file its task kinds, textures and the rest nowhere); nothing while they
// exist.
void CreateObjectLists();
// Tests: deletes the lists and makes them again as the registrars did.
void ResetObjectListsForTests();

}  // namespace core
