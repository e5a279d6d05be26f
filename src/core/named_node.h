// NamedNode: a persistent object with a name of its own that lives in one
// ObjectList at a time, and the loaded flag that background loading clears
// while the object's data is being read on the loader thread (the node is
// the loader's Loadable).
#pragma once

#include <cstdint>

#include "core/loader.h"
#include "core/persistent_object.h"

namespace core {

class ObjectList;

inline constexpr int32_t kClassIdNamedNode = 1;

class NamedNode : public PersistentObject, public Loadable {
 public:
  DECLARE_PERSISTENT_CLASS();

  // With attach set the node joins default list 14 (named nodes without a
  // list of their own).
  explicit NamedNode(bool attach = false);
  // Leaves the list under its lock, then frees the name.
  ~NamedNode() override;
  NamedNode(const NamedNode&) = delete;
  NamedNode& operator=(const NamedNode&) = delete;

  // Frees the name, then reads it as a stream string.
  bool Load(Stream& stream) override;
  // Writes the name as a stream string.
  bool Save(Stream& stream) override;

  // A heap copy of the text replaces the name (null clears it).
  virtual void SetName(const char* text);
  // The default list loaded objects of this class join: list 14 here.
  virtual ObjectList* DefaultList();
  // Sets the loaded flag (the loader wakes the thread waiting for it).
  void MarkLoaded() override;
  // Run by the deferred-call queue for objects handed back by the loader.
  virtual void OnLoaded();

  // Leaves the current list, then joins `list` first (null only leaves).
  // Logs when a removed object is taken out of the removal lists.
  void AttachToList(ObjectList* list);
  // As AttachToList, joining last and without the logging.
  void MoveToList(ObjectList* list);

  const char* Name() const { return name_; }
  ObjectList* List() const { return list_; }
  NamedNode* Next() const { return next_; }
  NamedNode* Previous() const { return prev_; }

  bool IsLoaded() const { return loadFlags_.IsLoaded(); }
  void ClearLoaded() { loadFlags_.ClearLoaded(); }
  // Returns once the loaded flag is set: at once when it is, or on the
  // loader thread; otherwise through the loader's wait.
  void WaitUntilLoaded();
  void SetSkipLoad() { loadFlags_.SetSkipLoad(); }
  bool SkipLoad() const { return loadFlags_.SkipLoad(); }

  // The loader's view of the node.
  LoadFlags& GetLoadFlags() override { return loadFlags_; }
  const char* GetLoadName() const override { return name_; }
  void CopyLoadName(char* out, size_t size) const override;
  const char* GetLoadClassName() const override { return ClassName(); }
  PersistentObject* GetLoadObject() override { return this; }

 protected:
  friend class ObjectList;
  // Unlinks from the current list under its lock; self-links.
  void LeaveList();
  // Used by ObjectList for its own ring head.
  void SetLinks(NamedNode* next, NamedNode* prev, ObjectList* list) {
    next_ = next;
    prev_ = prev;
    list_ = list;
  }

 private:
  // Takes text (a stream string) as the name. The same text keeps the old
  // one; another is swapped in under the list's lock.
  void ReplaceName(char* text);

  NamedNode* next_;
  NamedNode* prev_;
  ObjectList* list_ = nullptr;
  LoadFlags loadFlags_;  // loaded from the start; queueing a load clears it
  char* name_ = nullptr;
};

}  // namespace core
