// Named references: chains of small reference objects that name a place in
// the tree of navigation graphs, from the thing named up to the one shared
// root reference. Each link carries an eight-character name or an index; the
// chain prints as a backslash-separated path (also the file name of a node's
// sub-graph) and carries an integer id (its parent's id plus its own name or
// index) that keys the table of loaded graphs. Main thread only.
#pragma once

#include <cstdint>

#include "core/packed_name.h"
#include "core/persistent_object.h"

namespace core {
class Stream;
}

namespace world {

class ZoneGraph;
class ZoneNode;

// The text the root reference writes at the start of every path. Path names
// are converted to upper case. Graph files are named accordingly.
inline constexpr const char* kRootPathText = "WORLD";
// A reference chain deeper than this is refused where it is walked (reading,
// depth, path), so a hostile or cyclic chain cannot run away.
inline constexpr int32_t kMaxRefDepth = 32;

// The plain reference: a parent and an id. A reference owns its parent chain
// when it was read or cloned (up to, not including, the root); a parent set
// by SetParent(parent, false) (a bound graph's node references) is borrowed.
class NamedRef : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();

  NamedRef() = default;
  // Deletes an owned parent chain (never the root).
  ~NamedRef() override;
  NamedRef(const NamedRef&) = delete;
  NamedRef& operator=(const NamedRef&) = delete;

  // Root part, then the id.
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;

  // Deletes the owned parent chain, then this reference.
  virtual void DeleteChain();
  // The reference's own fields without the object framing; each returns
  // whether the stream is still good. The plain reference has none.
  virtual bool ReadBody(core::Stream& stream);
  virtual bool WriteBody(core::Stream& stream);
  // Writes the path from `position` into buffer (size bytes, never past
  // size - 1 and always terminated there); returns the new position, or -1
  // when the path does not fit, the chain is too deep or a name in it is
  // not a safe file name (letters, digits, blank, '_', '-', '.', no "..",
  // not starting with '.'). Writes nothing here.
  virtual int32_t AppendPath(char* buffer, int32_t size, int32_t position) const;
  // A new reference of the same class, id and name or index, whose parent
  // chain is cloned (the root is shared). The caller owns it.
  virtual NamedRef* Clone() const;
  // Recomputes the id from the parent's id.
  virtual void ComputeId();
  // 1 when the reference's own name equals the text.
  virtual bool MatchesName(const char* text) const;
  // Same-class comparison: names or indices equal and parents match.
  virtual bool Matches(const NamedRef& other) const;
  // The loaded graph that holds the nodes this reference's children name;
  // null for the plain reference.
  virtual ZoneGraph* GetContainer(ZoneNode* node);

  NamedRef* Parent() const { return parent_; }
  // Replaces the parent (deleting an owned old one); `owned` says whether the
  // new parent chain belongs to this reference.
  void SetParent(NamedRef* parent, bool owned);
  bool OwnsParent() const { return ownsParent_; }
  int32_t Id() const { return id_; }
  void SetId(int32_t id) { id_ = id; }
  // Parents between this reference and the root (0 for the root, and for a
  // reference without parent); -1 for a chain deeper than kMaxRefDepth.
  int32_t Depth() const;
  bool IsRoot() const;

  // 1 when a and b are the same object, or of the same class and a's Matches
  // accepts b.
  static bool Equals(const NamedRef* a, const NamedRef* b);
  // 1 when both lie at the same depth below the root.
  static bool SameDepth(const NamedRef* a, const NamedRef* b);
  // Reads the graph file that the reference names, binds it to `node` (or,
  // without one, to the node of the parent's container that this reference
  // names) and returns it; null at the first missing step.
  static ZoneGraph* ResolveContainer(NamedRef* reference, ZoneNode* node);
  // The node of `graph` (or, without one, of the parent's container) whose
  // reference equals this one; null when there is none.
  ZoneNode* ResolveNode(ZoneGraph* graph);

 protected:
  // Parents match when both are null, the same object, or of the same class
  // and matching by their own Matches.
  bool ParentsMatch(const NamedRef& other) const;
  // Copies id and parent chain into a new clone.
  void CopyBaseInto(NamedRef* clone) const;
  int32_t ParentId() const;

 private:
  NamedRef* parent_ = nullptr;
  bool ownsParent_ = false;
  int32_t id_ = -1;
};

// A reference with a packed name of up to eight characters.
class PathNamedRef : public NamedRef {
 public:
  DECLARE_PERSISTENT_CLASS();

  // Parent the root reference (borrowed), id -1, empty name.
  PathNamedRef();
  // The name is kept only when it has at most eight characters.
  explicit PathNamedRef(const char* name);

  // Root part; id; name.
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  // Name; id.
  bool ReadBody(core::Stream& stream) override;
  bool WriteBody(core::Stream& stream) override;
  int32_t AppendPath(char* buffer, int32_t size, int32_t position) const override;
  NamedRef* Clone() const override;
  void ComputeId() override;
  bool MatchesName(const char* text) const override;
  bool Matches(const NamedRef& other) const override;
  ZoneGraph* GetContainer(ZoneNode* node) override;

  // Name, then id, then the parent becomes the root reference.
  bool ReadTopLevel(core::Stream& stream);

  const core::PackedName& Name() const { return name_; }
  void SetName(const char* text);
  // The unpacked name in this thread's name area.
  const char* GetName() const { return name_.ToString(); }

 private:
  core::PackedName name_;
};

// A reference with an index: always read and written with a fixed
// three-level path (root, an area name, a node name) above it.
class ObjectHandle : public NamedRef {
 public:
  DECLARE_PERSISTENT_CLASS();

  ObjectHandle() = default;
  explicit ObjectHandle(int32_t index) : index_(index) {}

  // Root part; id; index.
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  // Index; id; the parent's body; the grandparent's body (both path
  // references, made here and owned).
  bool ReadBody(core::Stream& stream) override;
  // Recomputes the ids first; a missing path level is written as an empty
  // name with id 0.
  bool WriteBody(core::Stream& stream) override;
  // The parent's path: a handle names a place inside the node its parent
  // names.
  int32_t AppendPath(char* buffer, int32_t size, int32_t position) const override;
  NamedRef* Clone() const override;
  void ComputeId() override;
  bool Matches(const NamedRef& other) const override;

  int32_t Index() const { return index_; }
  void SetIndex(int32_t index) { index_ = index; }

 private:
  int32_t index_ = 0;
};

// The root reference: id 0, no parent. Exactly one lives for the run (owned
// by the graph module); graph files may hold others as a root graph's own
// reference.
class NamedRefC : public NamedRef {
 public:
  DECLARE_PERSISTENT_CLASS();

  NamedRefC() { SetId(0); }

  int32_t AppendPath(char* buffer, int32_t size, int32_t position) const override;
  NamedRef* Clone() const override;
  void ComputeId() override { SetId(0); }
  bool Matches(const NamedRef& other) const override;
  ZoneGraph* GetContainer(ZoneNode* node) override;
};

// A new top-level path reference (parent the root), id computed; a name
// longer than eight characters gives an empty name.
PathNamedRef* MakeNamedRef(const char* name);

}  // namespace world
