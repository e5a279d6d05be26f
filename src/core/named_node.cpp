// Named nodes: names, list membership under the lists' locks, and the
// loaded flag.
#include "core/named_node.h"

#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/object_list.h"
#include "core/stream.h"

namespace core {

IMPLEMENT_PERSISTENT_CLASS(NamedNode, PersistentObject, kClassIdNamedNode);

NamedNode::NamedNode(bool attach) : next_(this), prev_(this) {
  if (attach) AttachToList(DefaultObjectList(kListNamedNodes));
}

NamedNode::~NamedNode() {
  // Out of the list first: a walk on another thread (a find by name, a
  // save) holds the list's lock and reads the name, which must not be freed
  // while the node can still be reached.
  LeaveList();
  FreeStreamString(name_);
  name_ = nullptr;
}

bool NamedNode::Load(Stream& stream) {
  char* read = nullptr;
  stream.ReadString(&read);
  ReplaceName(read);
  return !stream.Failed();
}

// A node loaded or renamed on the loader thread is already reachable: finds
// by name and a waiter's log line read its name meanwhile. The same name kept
// keeps the text they may be reading; another one is swapped in under the
// list's lock, which the finds and the waiter's copy hold.
void NamedNode::ReplaceName(char* text) {
  if (name_ && text && std::strcmp(name_, text) == 0) {
    FreeStreamString(text);
    return;
  }
  ObjectList* list = list_;
  const bool locked = list && list != this;
  if (locked) list->Lock();
  char* old = name_;
  name_ = text;
  if (locked) list->Unlock();
  FreeStreamString(old);
}

void NamedNode::CopyLoadName(char* out, size_t size) const {
  if (!out || size == 0) return;
  ObjectList* list = list_;
  const bool locked = list && list != this;
  if (locked) list->Lock();
  std::snprintf(out, size, "%s", name_ ? name_ : "");
  if (locked) list->Unlock();
}

bool NamedNode::Save(Stream& stream) {
  stream.WriteString(name_);
  return !stream.Failed();
}

void NamedNode::SetName(const char* text) { ReplaceName(CopyStreamString(text)); }

ObjectList* NamedNode::DefaultList() { return DefaultObjectList(kListNamedNodes); }

void NamedNode::MarkLoaded() { loadFlags_.SetLoaded(); }

void NamedNode::OnLoaded() {}

void NamedNode::WaitUntilLoaded() {
  if (IsLoaded()) return;
  core::WaitUntilLoaded(this);
}

void NamedNode::LeaveList() {
  ObjectList* list = list_;
  if (!list || list == this) return;
  list->Lock();
  list->Unlink(this);
  list->Unlock();
}

void NamedNode::AttachToList(ObjectList* list) {
  // A list heads its own ring and never becomes a member of another.
  if (list_ == this) return;
  if (list_ && list_ == DefaultObjectList(kListPendingDelete)) {
    Log(Channel::kCore, Level::kWarn, "an object of class %s waiting for deletion was taken back", ClassName());
  } else if (list_ && list_ == DefaultObjectList(kListWorldRemoved) &&
             list != DefaultObjectList(kListPendingDelete)) {
    Log(Channel::kCore, Level::kWarn, "a removed object of class %s was attached elsewhere", ClassName());
  }
  LeaveList();
  if (!list) return;
  list->Lock();
  list->LinkAfter(list, this);
  list->Unlock();
}

void NamedNode::MoveToList(ObjectList* list) {
  if (list_ == this) return;
  LeaveList();
  if (!list) return;
  list->Lock();
  list->LinkAfter(list->Previous(), this);
  list->Unlock();
}

}  // namespace core
