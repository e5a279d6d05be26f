// Object lists: the ring of members, its lock, and loading and saving of
// the members as framed named objects.
#include "core/object_list.h"

#include "core/log.h"
#include "core/stream.h"
#include "core/string_util.h"

namespace core {

IMPLEMENT_PERSISTENT_CLASS(ObjectList, NamedNode, kClassIdObjectList);

ObjectList::ObjectList() : NamedNode(false) { SetLinks(this, this, this); }

ObjectList::~ObjectList() {
  DeleteAll();
  // The list's own links describe its ring, not a membership to leave.
  SetLinks(this, this, nullptr);
  DestroyMutexLock(&lock_);
}

void ObjectList::CreateLock() {
  DestroyMutexLock(&lock_);
  if (!CreateMutexLock(&lock_)) {
    Log(Channel::kCore, Level::kError, "object list %s: no lock; it works unlocked", Name() ? Name() : "");
    lock_ = nullptr;
  }
}

void ObjectList::Lock() {
  LockMutex(lock_);
}

void ObjectList::Unlock() {
  UnlockMutex(lock_);
}

void ObjectList::LinkAfter(NamedNode* after, NamedNode* node) {
  NamedNode* next = after->next_;
  node->prev_ = after;
  node->next_ = next;
  after->next_ = node;
  next->prev_ = node;
  node->list_ = this;
}

void ObjectList::Unlink(NamedNode* node) {
  node->prev_->next_ = node->next_;
  node->next_->prev_ = node->prev_;
  node->next_ = node;
  node->prev_ = node;
  node->list_ = nullptr;
}

NamedNode* ObjectList::FindByName(const char* name) {
  if (!name) return nullptr;
  ObjectListLock guard(this);
  for (NamedNode* n = Next(); n != this; n = n->Next()) {
    if (n->Name() && StrEqualNoCase(n->Name(), name)) return n;
  }
  return nullptr;
}

NamedNode* ObjectList::FindIn(ObjectList* list, const char* name) {
  return list ? list->FindByName(name) : nullptr;
}

void ObjectList::DeleteAll() {
  ObjectListLock guard(this);
  while (Next() != this) delete Next();
}

void ObjectList::MoveAllTo(ObjectList* source) {
  if (!source || source == this) return;
  ObjectListLock guard(source);
  while (source->Next() != source) source->Next()->MoveToList(this);
}

int32_t ObjectList::CountMembers() {
  ObjectListLock guard(this);
  int32_t n = 0;
  for (NamedNode* m = Next(); m != this; m = m->Next()) ++n;
  return n;
}

bool ObjectList::LoadChildren(Stream& stream) {
  int32_t count = 0;
  if (!stream.ReadInt(&count)) return false;
  for (int32_t i = 0; i < count && !stream.Failed(); ++i) {
    NamedNode* node = nullptr;
    stream.ReadNamedObject(&node);
    if (!node) {
      // The data ended before the count was reached: a cut list is not a
      // whole one.
      if (!stream.Failed()) {
        Log(Channel::kCore, Level::kError, "object list %s: %s ended after %d of %d members", Name() ? Name() : "",
            stream.Name(), i, count);
        stream.SetFailed();
      }
      break;
    }
    if (node->List() == node) {
      Log(Channel::kCore, Level::kError, "object list %s: a list cannot be a member; refused",
          Name() ? Name() : "");
      delete node;
      stream.SetFailed();
      break;
    }
    node->AttachToList(this);
  }
  return !stream.Failed();
}

bool ObjectList::SaveChildren(Stream& stream) {
  // One hold over the count and the members, so a member joining or leaving
  // from another thread cannot make the count disagree with what follows.
  ObjectListLock guard(this);
  int32_t count = CountMembers();
  stream.WriteInt(count);
  // Written last to first: loading attaches each at the head.
  for (NamedNode* n = Previous(); n != this && !stream.Failed(); n = n->Previous()) stream.WriteObject(n);
  return !stream.Failed();
}

}  // namespace core
