// NamedNode: a persistent object with a name of its own that lives in one
// ObjectList at a time, and the loaded flag that background loading clears
// while the object's data is being read on the loader thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/persistent_object.h"

namespace core {

class ObjectList;

inline constexpr int32_t kClassIdNamedNode = 1;

class NamedNode : public PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();

  // With attach set the node joins default list 14 (named nodes without a
  // list of their own).
  explicit NamedNode(bool attach = false);
  // Frees the name and leaves the list under its lock.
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
  // Sets the loaded flag and wakes threads waiting for it.
  virtual void MarkLoaded();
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

  bool IsLoaded() const { return loaded_.load(std::memory_order_acquire) != 0; }
  void ClearLoaded() { loaded_.store(0, std::memory_order_release); }
  // Returns once the loaded flag is set (at once when it is): through the
  // loader's wait when one is installed, else by waiting on the flag.
  void WaitUntilLoaded();
  void SetSkipLoad() { skipLoad_.store(1, std::memory_order_release); }
  bool SkipLoad() const { return skipLoad_.load(std::memory_order_acquire) != 0; }
  // The flag itself, for the loader's wait protocol.
  std::atomic<int32_t>* LoadedFlag() { return &loaded_; }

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
  NamedNode* next_;
  NamedNode* prev_;
  ObjectList* list_ = nullptr;
  std::atomic<int32_t> loaded_{1};
  std::atomic<int32_t> skipLoad_{0};
  char* name_ = nullptr;
};

// The loader installs its wait (which logs slow waits and can detect a dead
// loader); null restores the plain wait on the flag.
using LoadWaitFunction = void (*)(NamedNode* node, std::atomic<int32_t>* loadedFlag);
void SetLoadWaitFunction(LoadWaitFunction fn);

}  // namespace core
