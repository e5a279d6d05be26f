// Named references: their stored forms, paths, ids, comparison and the
// resolution of a reference to a loaded graph and to a node.
#include "world/named_ref.h"

#include <cctype>
#include <cstring>
#include <string>

#include "core/class_registry.h"
#include "core/data_sources.h"
#include "core/loader.h"
#include "core/log.h"
#include "core/stream.h"
#include "world/class_ids.h"
#include "world/zone_graph.h"

namespace world {

using core::Channel;
using core::Level;
using core::Log;

// Builds chains of references up to one shared root and turns a chain into a path, an integer id,
// a loaded graph or a node in one. Paths and ids both run from the root down: a link's path text
// follows its parent's, and ComputeId adds to the id stored in the parent, so the ids above must
// be right first. A path link's GetContainer asks for an already loaded graph before it reads a
// file, and reading one may climb the chain to find the node it is bound to. A link deletes its
// parent only when it owns it, and the root is left alone.
IMPLEMENT_PERSISTENT_CLASS(NamedRef, core::PersistentObject, kNamedRefClassId);
IMPLEMENT_PERSISTENT_CLASS(PathNamedRef, NamedRef, kPathNamedRefClassId);
IMPLEMENT_PERSISTENT_CLASS(ObjectHandle, NamedRef, kObjectHandleClassId);
IMPLEMENT_PERSISTENT_CLASS(NamedRefC, NamedRef, kNamedRefCClassId);

namespace {

// Names are stored as their two packed words from this version on, as eight
// raw characters before it.
constexpr int32_t kPackedNameVersion = 52;
// Handles keep their stored ids from this version on.
constexpr int32_t kStoredHandleIdVersion = 59;

bool ReadRefName(core::Stream& s, core::PackedName* name) {
  if (s.Version() >= kPackedNameVersion) return name->Read(s);
  // The ninth byte stays zero, so a name that fills all eight stored bytes still has an end.
  char raw[9] = {};
  if (!s.ReadBytes(raw, 8)) return false;
  name->Set(raw);  // stops at the first zero, at most eight characters
  return !s.Failed();
}

// Sum of the eight name characters taken as signed bytes.
// Ids are sums that wrap round 32 bits, as stored ids were made: read from
// hostile files, a parent's id may be anything.
int32_t WrappingSum(int32_t a, int32_t b) {
  // The addition is unsigned because signed overflow is undefined in C++; 2147483647 + 1 gives
  // -2147483648 here.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Characters count as signed whatever the platform's plain char is: "AB" gives 65 + 66 = 131,
// while a byte of 0xE9 adds -23. The order of letters has no effect, so "AB" and "BA" under one
// parent share an id.
int32_t NameSum(const core::PackedName& name) {
  char text[9];
  name.ToBuffer(text);
  int32_t sum = 0;
  for (int i = 0; i < 8 && text[i]; ++i) sum += static_cast<signed char>(text[i]);
  return sum;
}

// Needs room for the text and its terminator: at position 5, six characters fit a buffer of 12 (11
// used plus the zero) and are refused in one of 11. A refusal returns -1, and a negative position
// is itself refused, so one failure carries through the rest of a path.
int32_t AppendText(char* buffer, int32_t size, int32_t position, const char* text, int32_t length) {
  if (position < 0 || !buffer || position + length >= size) {
    if (buffer && size > 0) buffer[size - 1] = '\0';
    return -1;
  }
  std::memcpy(buffer + position, text, static_cast<size_t>(length));
  buffer[position + length] = '\0';
  return position + length;
}

}  // namespace

// ------------------------------------------------------------------ NamedRef

NamedRef::~NamedRef() {
  // Deleting the parent runs this same destructor on it, so an owned chain unwinds link by link up
  // to a borrowed parent or the root.
  if (ownsParent_ && parent_ && !parent_->IsRoot()) delete parent_;
}

bool NamedRef::Load(core::Stream& s) {
  if (!core::PersistentObject::Load(s)) return false;
  s.ReadInt(&id_);
  return !s.Failed();
}

bool NamedRef::Save(core::Stream& s) {
  if (!core::PersistentObject::Save(s)) return false;
  return s.WriteInt(id_);
}

void NamedRef::DeleteChain() { delete this; }

bool NamedRef::ReadBody(core::Stream& s) { return !s.Failed(); }
bool NamedRef::WriteBody(core::Stream& s) { return !s.Failed(); }

int32_t NamedRef::AppendPath(char* buffer, int32_t size, int32_t position) const {
  (void)buffer;
  (void)size;
  return position;
}

NamedRef* NamedRef::Clone() const {
  auto* clone = new NamedRef();
  CopyBaseInto(clone);
  return clone;
}

void NamedRef::ComputeId() { id_ = ParentId(); }

bool NamedRef::MatchesName(const char* text) const {
  (void)text;
  return false;
}

bool NamedRef::Matches(const NamedRef& other) const { return ParentsMatch(other); }

ZoneGraph* NamedRef::GetContainer(ZoneNode* node) {
  (void)node;
  return nullptr;
}

void NamedRef::SetParent(NamedRef* parent, bool owned) {
  // Setting the same parent again must not reach the delete below, which would free the very
  // object being kept; only the ownership changes.
  if (parent == parent_) {
    ownsParent_ = owned && parent && !parent->IsRoot();
    return;
  }
  if (ownsParent_ && parent_ && !parent_->IsRoot()) delete parent_;
  parent_ = parent;
  // A null or root parent is never marked as owned, even when the caller asks for it.
  ownsParent_ = owned && parent && !parent->IsRoot();
}

int32_t NamedRef::Depth() const {
  int32_t depth = 0;
  // Counts steps up to the root or a link without a parent: a handle below two names below the
  // root gives 3. The limit ends the walk on a chain that loops back on itself.
  for (const NamedRef* r = this; r->parent_ && !r->IsRoot(); r = r->parent_) {
    if (++depth > kMaxRefDepth) return -1;
  }
  return depth;
}

bool NamedRef::IsRoot() const { return core::ClassRegistry::IsExactly(this, kNamedRefCClassId); }

bool NamedRef::Equals(const NamedRef* a, const NamedRef* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return core::ClassRegistry::SameClass(a, b) && a->Matches(*b);
}

bool NamedRef::SameDepth(const NamedRef* a, const NamedRef* b) {
  if (!a || !b) return false;
  const int32_t da = a->Depth();
  // A chain that is too deep gives -1 and so matches no depth, not even that of another such
  // chain.
  return da >= 0 && da == b->Depth();
}

// Works with Matches as a recursion: each Matches compares its own name or index, then comes back
// here for the next pair up. Meeting the same parent object on both sides, such as the shared
// root, ends it early.
bool NamedRef::ParentsMatch(const NamedRef& other) const {
  const NamedRef* p = parent_;
  const NamedRef* q = other.parent_;
  if (p == q) return true;
  if (!p || !q) return false;
  return core::ClassRegistry::SameClass(p, q) && p->Matches(*q);
}

void NamedRef::CopyBaseInto(NamedRef* clone) const {
  clone->id_ = id_;
  if (!parent_) {
    clone->SetParent(nullptr, false);
  } else if (parent_->IsRoot()) {
    clone->SetParent(parent_, false);
  } else {
    // The clone owns the copied parents even where this reference only borrows its own, so it does
    // not depend on the lifetime of the source chain.
    clone->SetParent(parent_->Clone(), true);
  }
}

int32_t NamedRef::ParentId() const { return parent_ ? parent_->id_ : 0; }

ZoneNode* NamedRef::ResolveNode(ZoneGraph* graph) {
  if (!graph) {
    if (!parent_) return nullptr;
    graph = parent_->GetContainer(nullptr);
    if (!graph) {
      ClearMissingIdLogFlag();
      return nullptr;
    }
  }
  return graph->FindNodeByRef(this);
}

ZoneGraph* NamedRef::ResolveContainer(NamedRef* reference, ZoneNode* node) {
  if (!reference) return nullptr;
  // Without a node the parent's container is needed first, and asking for it may read that graph
  // and the ones above it in turn. The climb ends at the root, whose graph comes from
  // GetRootZoneGraph.
  if (!node) {
    NamedRef* parent = reference->Parent();
    if (!parent) return nullptr;
    ZoneGraph* container = parent->GetContainer(nullptr);
    if (!container) return nullptr;
    node = container->FindNodeByRef(reference);
    if (!node) return nullptr;
  }
  const char* made = MakeZoneGraphFileName(reference);
  if (!made) return nullptr;
  const std::string fileName = made;  // the scratch block is reused while reading
  core::FileSource* source = core::GetDataSource(core::kSourceMisc);
  if (!source || !source->Exists(fileName.c_str())) return nullptr;
  core::PersistentObject* object = source->LoadObject(fileName.c_str());
  if (!object) return nullptr;
  // The file decides which class of object is made, so the exact class is checked before the cast.
  // An object rejected here or by Bind is deleted before null is returned.
  if (!core::ClassRegistry::IsExactly(object, kZoneGraphClassId)) {
    Log(Channel::kWorld, Level::kError, "zone graph file %s holds a %s, not a zone graph", fileName.c_str(),
        object->ClassName());
    delete object;
    return nullptr;
  }
  auto* graph = static_cast<ZoneGraph*>(object);
  if (!graph->Bind(node)) {
    Log(Channel::kWorld, Level::kError, "zone graph file %s does not fit its node and is dropped", fileName.c_str());
    delete graph;
    return nullptr;
  }
  return graph;
}

// -------------------------------------------------------------- PathNamedRef

PathNamedRef::PathNamedRef() { SetParent(GetRootGraphRef(), false); }

// The id stays -1 until ComputeId runs; MakeNamedRef does both steps.
PathNamedRef::PathNamedRef(const char* name) : PathNamedRef() { SetName(name); }

// A name of nine characters becomes empty instead of being cut to eight, where it could pass for
// another name.
void PathNamedRef::SetName(const char* text) {
  if (text && std::strlen(text) <= 8) {
    name_.Set(text);
  } else {
    name_.Clear();
  }
}

bool PathNamedRef::Load(core::Stream& s) {
  if (!NamedRef::Load(s)) return false;
  ReadRefName(s, &name_);
  return !s.Failed();
}

bool PathNamedRef::Save(core::Stream& s) {
  if (!NamedRef::Save(s)) return false;
  return name_.Write(s);
}

bool PathNamedRef::ReadBody(core::Stream& s) {
  ReadRefName(s, &name_);
  int32_t id = -1;
  // A failed read keeps the id the reference had.
  if (s.ReadInt(&id)) SetId(id);
  return !s.Failed();
}

bool PathNamedRef::WriteBody(core::Stream& s) {
  name_.Write(s);
  return s.WriteInt(Id());
}

bool PathNamedRef::ReadTopLevel(core::Stream& s) {
  const bool ok = ReadBody(s);
  SetParent(GetRootGraphRef(), false);
  return ok;
}

// Parents write first, so the text grows from the root down: for "area1" directly below the root,
// the root writes WORLD and returns 5, then this link adds \AREA1 and returns 11. Depth is tested
// before the recursion, because a looping chain would never come back from it.
int32_t PathNamedRef::AppendPath(char* buffer, int32_t size, int32_t position) const {
  if (Parent()) {
    if (Depth() < 0) return -1;
    position = Parent()->AppendPath(buffer, size, position);
    if (position < 0) return -1;
  }
  // At most nine bytes are used, the backslash and eight characters; AppendText is given the
  // length and adds the terminator itself.
  char text[10];
  char name[9];
  name_.ToBuffer(name);
  // Each part of the path is a part of a file name: a name that could leave
  // its directory or is no file name at all gives no path.
  if (name[0] && !core::IsSafeLoadName(name)) return -1;
  int32_t n = 0;
  text[n++] = '\\';
  for (int i = 0; i < 8 && name[i]; ++i) {
    // toupper is defined only for unsigned char values and EOF, so a negative char must be
    // converted first.
    text[n++] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  }
  return AppendText(buffer, size, position, text, n);
}

NamedRef* PathNamedRef::Clone() const {
  auto* clone = new PathNamedRef();
  CopyBaseInto(clone);
  clone->name_ = name_;
  return clone;
}

void PathNamedRef::ComputeId() { SetId(WrappingSum(ParentId(), NameSum(name_))); }

bool PathNamedRef::MatchesName(const char* text) const {
  if (!text) return false;
  char name[9];
  name_.ToBuffer(name);
  // text[8] is read only after eight equal characters that are not zero, so a shorter text is not
  // read past its end. Case matters here, although paths are written in upper case.
  for (int i = 0; i < 8; ++i) {
    if (name[i] != text[i]) return false;
    if (name[i] == '\0') return true;
  }
  return text[8] == '\0';
}

bool PathNamedRef::Matches(const NamedRef& other) const {
  if (!core::ClassRegistry::SameClass(this, &other)) return false;
  const auto& o = static_cast<const PathNamedRef&>(other);
  return name_.Equals(o.name_) && ParentsMatch(other);
}

ZoneGraph* PathNamedRef::GetContainer(ZoneNode* node) {
  // Asking for the loaded graph first keeps a graph already in memory from being read a second
  // time.
  if (ZoneGraph* loaded = FindLoadedZoneGraph(this)) return loaded;
  return ResolveContainer(this, node);
}

// -------------------------------------------------------------- ObjectHandle

bool ObjectHandle::Load(core::Stream& s) {
  if (!NamedRef::Load(s)) return false;
  s.ReadInt(&index_);
  return !s.Failed();
}

bool ObjectHandle::Save(core::Stream& s) {
  if (!NamedRef::Save(s)) return false;
  return s.WriteInt(index_);
}

bool ObjectHandle::ReadBody(core::Stream& s) {
  int32_t id = -1;
  s.ReadInt(&index_);
  if (s.ReadInt(&id)) SetId(id);
  auto* parent = new PathNamedRef();
  // Each new level is attached as owned before it is read, so after a failed read the destructor
  // still frees it.
  SetParent(parent, true);
  parent->ReadBody(s);
  auto* grandparent = new PathNamedRef();
  parent->SetParent(grandparent, true);
  grandparent->ReadBody(s);
  grandparent->SetParent(GetRootGraphRef(), false);
  // Ids from older streams are replaced, top level first, since each sum starts from the id above.
  // With the root at 0, names "AB" and "AC" and index 2, the ids become 131, 131 + 132 = 263 and
  // 265.
  if (s.Version() < kStoredHandleIdVersion) {
    grandparent->ComputeId();
    parent->ComputeId();
    ComputeId();
  }
  return !s.Failed();
}

bool ObjectHandle::WriteBody(core::Stream& s) {
  auto* parent = Parent() && core::ClassRegistry::IsExactly(Parent(), kPathNamedRefClassId)
                     ? static_cast<PathNamedRef*>(Parent())
                     : nullptr;
  auto* grandparent = parent && parent->Parent() &&
                              core::ClassRegistry::IsExactly(parent->Parent(), kPathNamedRefClassId)
                          ? static_cast<PathNamedRef*>(parent->Parent())
                          : nullptr;
  // The new ids are stored in the chain itself, in borrowed links too, from the top down.
  if (grandparent) grandparent->ComputeId();
  if (parent) parent->ComputeId();
  ComputeId();
  s.WriteInt(index_);
  s.WriteInt(Id());
  const core::PackedName empty;
  // ReadBody reads two levels without any marker for a missing one, so a gap has to be filled to
  // keep the stream in step.
  for (PathNamedRef* level : {parent, grandparent}) {
    if (level) {
      level->WriteBody(s);
    } else {
      empty.Write(s);
      s.WriteInt(0);
    }
  }
  return !s.Failed();
}

int32_t ObjectHandle::AppendPath(char* buffer, int32_t size, int32_t position) const {
  if (!Parent()) return position;
  if (Depth() < 0) return -1;
  return Parent()->AppendPath(buffer, size, position);
}

NamedRef* ObjectHandle::Clone() const {
  auto* clone = new ObjectHandle(index_);
  CopyBaseInto(clone);
  return clone;
}

void ObjectHandle::ComputeId() { SetId(WrappingSum(ParentId(), index_)); }

bool ObjectHandle::Matches(const NamedRef& other) const {
  if (!core::ClassRegistry::SameClass(this, &other)) return false;
  return index_ == static_cast<const ObjectHandle&>(other).index_ && ParentsMatch(other);
}

// ----------------------------------------------------------------- NamedRefC

int32_t NamedRefC::AppendPath(char* buffer, int32_t size, int32_t position) const {
  return AppendText(buffer, size, position, kRootPathText, static_cast<int32_t>(std::strlen(kRootPathText)));
}

NamedRef* NamedRefC::Clone() const {
  auto* clone = new NamedRefC();
  clone->SetId(Id());
  return clone;
}

// Two roots match whatever their ids or addresses, so a root read from a file equals the shared
// one.
bool NamedRefC::Matches(const NamedRef& other) const { return core::ClassRegistry::SameClass(this, &other); }

ZoneGraph* NamedRefC::GetContainer(ZoneNode* node) {
  (void)node;
  return GetRootZoneGraph();
}

// The caller owns the result. With the root's id at 0 the new id is the plain name sum, 131 for
// "AB".
PathNamedRef* MakeNamedRef(const char* name) {
  auto* ref = new PathNamedRef(name);
  ref->ComputeId();
  return ref;
}

}  // namespace world
