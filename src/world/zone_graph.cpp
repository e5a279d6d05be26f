// The zone graph: nodes, links, their stored forms, binding a graph under the
// node it refines, the look-ups, and the table of loaded graphs.
#include "world/zone_graph.h"

#include <cstring>

#include "core/class_registry.h"
#include "core/log.h"
#include "core/pair_hash_map.h"
#include "core/stream.h"
#include "core/thread_scratch.h"
#include "world/class_ids.h"

namespace world {

using core::Channel;
using core::Level;
using core::Log;

// The class ids given here are what FindRegionNodeAt tests nodes against. Named, region and spawn
// nodes each derive straight from ZoneNode, so a named node is not a region node and the other way
// round.
IMPLEMENT_PERSISTENT_CLASS(ZoneNode, core::PersistentObject, kZoneNodeClassId);
IMPLEMENT_PERSISTENT_CLASS(RegionZoneNode, ZoneNode, kRegionZoneNodeClassId);
IMPLEMENT_PERSISTENT_CLASS(NamedZoneNode, ZoneNode, kNamedZoneNodeClassId);
IMPLEMENT_PERSISTENT_CLASS(SpawnZoneNode, ZoneNode, kSpawnZoneNodeClassId);
IMPLEMENT_PERSISTENT_CLASS(ZoneLink, core::PersistentObject, kZoneLinkClassId);
IMPLEMENT_PERSISTENT_CLASS(ZoneLinkRefs, ZoneLink, kZoneLinkRefsClassId);
IMPLEMENT_PERSISTENT_CLASS(ZoneGraph, core::PersistentObject, kZoneGraphClassId);

namespace {

// Versions at which the named node's stored form grew.
constexpr int32_t kNodeBoxVersion = 31;
// At exactly this version a placement is read with LoadPointsAndRefs. Later versions go through
// Placement::Load, and earlier ones hold no placements.
constexpr int32_t kNodeOldPlacementVersion = 42;
constexpr int32_t kNodePackedNameVersion = 64;
constexpr int32_t kNodeThirdListVersion = 66;
constexpr int32_t kNodeNameListsVersion = 72;
constexpr int32_t kNodeIntValueVersion = 80;
constexpr int32_t kNodeFloatValueVersion = 81;
// The fewest bytes a framed object takes (number and class id).
constexpr int64_t kMinObjectBytes = 8;

// Null before InitZoneGraphs and again after FreeZoneGraphTable; Bind, LeaveTable and the look-up
// all test for that. The graphs in it are deleted by FreeZoneGraphTable, not by the map.
core::PairHashMap* gTable = nullptr;
// Does not own the graph. The graph's destructor clears it, so it cannot outlast the root graph.
ZoneGraph* gRootGraph = nullptr;
bool gMissingIdLogged = false;

// The node that the root graph refines; it lives for the whole run and owns
// the root reference.
ZoneNode& RootNode() {
  // Built on first use and not deleted, so no destructor runs for it at exit. Its reference also
  // survives FreeZoneGraphTable, and a later InitZoneGraphs takes it up again.
  static ZoneNode* node = new ZoneNode();
  return *node;
}

// A count read from the stream: 0..kMaxGraphEntries and, when the stream
// knows its size, no more entries of `minBytes` each than it still holds.
bool ReadCount(core::Stream& s, int64_t minBytes, const char* what, int32_t* out) {
  int32_t n = 0;
  if (!s.ReadInt(&n)) return false;
  // A negative hint means the size is unknown, and then just the fixed limit applies. Otherwise
  // 100 entries of 8 bytes need 800 bytes and are refused when 500 are left, before a caller sizes
  // a vector from a damaged count.
  const int64_t left = s.BytesLeftHint();
  if (n < 0 || n > kMaxGraphEntries || (left >= 0 && static_cast<int64_t>(n) * minBytes > left)) {
    Log(Channel::kWorld, Level::kError, "%s: %s count %d refused", s.Name(), what, n);
    s.SetFailed();
    return false;
  }
  *out = n;
  return true;
}

bool ReadNameList(core::Stream& s, const char* what, std::vector<core::PackedName>* out) {
  out->clear();
  int32_t n = 0;
  if (!ReadCount(s, 8, what, &n)) return false;
  out->resize(static_cast<size_t>(n));
  for (core::PackedName& name : *out) {
    if (!name.Read(s)) return false;
  }
  return true;
}

void WriteNameList(core::Stream& s, const std::vector<core::PackedName>& names) {
  s.WriteInt(static_cast<int32_t>(names.size()));
  for (const core::PackedName& name : names) name.Write(s);
}

// One framed object of the expected kind; a missing object (the data ended)
// fails the stream as well.
template <typename T>
bool ReadRequired(core::Stream& s, const char* what, std::unique_ptr<T>* out) {
  T* object = nullptr;
  // The object goes into `out` before the result is looked at, so one handed back by a failed read
  // is still owned and freed.
  const bool ok = s.ReadObjectAs<T>(&object);
  out->reset(object);
  if (ok && !object) {
    Log(Channel::kWorld, Level::kError, "%s: %s missing", s.Name(), what);
    s.SetFailed();
    return false;
  }
  return ok && !s.Failed();
}

// Unlike ReadRequired, this accepts a missing object: `out` is then null and the result still
// true. A node or graph can therefore load without a reference, and later users must test for it.
bool ReadRef(core::Stream& s, OwnedRef* out) {
  NamedRef* ref = nullptr;
  const bool ok = s.ReadObjectAs<NamedRef>(&ref);
  out->reset(ref);
  return ok && !s.Failed();
}

const char* EntryText(const std::vector<core::PackedName>& names, int32_t i) {
  if (i < 0 || i >= static_cast<int32_t>(names.size())) return nullptr;
  return names[static_cast<size_t>(i)].ToString();
}

}  // namespace

// ----------------------------------------------------------------- ZoneNode

bool ZoneNode::Load(core::Stream& s) {
  if (!core::PersistentObject::Load(s)) return false;
  // The old pointers go before anything is read. If the load then fails, GetLink and GetExit
  // return null, because they check against these arrays and not against the stored indices.
  links_.clear();
  exits_.clear();
  int32_t n = 0;
  if (!ReadCount(s, 4, "node link", &n)) return false;
  linkIndices_.assign(static_cast<size_t>(n), 0);
  for (int32_t& index : linkIndices_) {
    if (!s.ReadInt(&index)) return false;
  }
  if (!ReadCount(s, 4, "node exit", &n)) return false;
  exitCodes_.assign(static_cast<size_t>(n), 0);
  for (int32_t& code : exitCodes_) {
    if (!s.ReadInt(&code)) return false;
  }
  // Each pointer array must be as long as its index array: Bind writes links_[j] and exits_[j] for
  // every stored entry without a further check. The entries stay null until then.
  links_.assign(linkIndices_.size(), nullptr);
  exits_.assign(exitCodes_.size(), nullptr);
  return ReadRef(s, &reference_);
}

bool ZoneNode::Save(core::Stream& s) {
  if (!core::PersistentObject::Save(s)) return false;
  s.WriteInt(LinkCount());
  // The stored indices are written, not the bound pointers, so a node saves the same before and
  // after Bind.
  for (int32_t index : linkIndices_) s.WriteInt(index);
  s.WriteInt(ExitCount());
  for (int32_t code : exitCodes_) s.WriteInt(code);
  // Load lets a node without a reference through, but Save does not. The counts and entries are
  // already out by now, so the stream is marked failed to show that the data is incomplete.
  if (!reference_) {
    Log(Channel::kWorld, Level::kError, "%s: a graph node without a reference cannot be written", s.Name());
    s.SetFailed();
    return false;
  }
  return s.WriteObject(reference_.get());
}

float ZoneNode::Distance(const core::Vec3& from, const core::Vec3& direction, const PlacedObject* mover) const {
  (void)from;
  (void)direction;
  (void)mover;
  return kPlainNodeDistance;
}

ZoneLink* ZoneNode::GetLink(int32_t i) const {
  // Null can mean an index out of range or an entry that Bind has not filled yet; callers cannot
  // tell the two apart.
  return i >= 0 && i < static_cast<int32_t>(links_.size()) ? links_[static_cast<size_t>(i)] : nullptr;
}

ZoneLink* ZoneNode::GetExit(int32_t i) const {
  return i >= 0 && i < static_cast<int32_t>(exits_.size()) ? exits_[static_cast<size_t>(i)] : nullptr;
}

void ZoneNode::SetLink(int32_t i, ZoneLink* link) {
  if (i >= 0 && i < static_cast<int32_t>(links_.size())) links_[static_cast<size_t>(i)] = link;
}

void ZoneNode::SetExit(int32_t i, ZoneLink* value) {
  if (i >= 0 && i < static_cast<int32_t>(exits_.size())) exits_[static_cast<size_t>(i)] = value;
}

// ~code equals -code-1: code 2 is link 2, -1 is exit 0 and -3 is exit 2. The complement cannot
// overflow, even for the lowest int32, and the getters turn an index that is too large into null.
ZoneLink* ZoneNode::ResolveExit(int32_t code) const { return code >= 0 ? GetLink(code) : GetExit(~code); }

void ZoneNode::SetLinkIndices(std::vector<int32_t> indices) {
  linkIndices_ = std::move(indices);
  // Replacing the indices drops the bound pointers, so the graph has to be bound again before
  // GetLink gives anything but null.
  links_.assign(linkIndices_.size(), nullptr);
}

void ZoneNode::SetExitCodes(std::vector<int32_t> codes) {
  exitCodes_ = std::move(codes);
  exits_.assign(exitCodes_.size(), nullptr);
}

// ----------------------------------------------------------- RegionZoneNode

bool RegionZoneNode::Load(core::Stream& s) {
  if (!ZoneNode::Load(s)) return false;
  return ReadRequired(s, "node region", &region_);
}

bool RegionZoneNode::Save(core::Stream& s) {
  if (!ZoneNode::Save(s)) return false;
  if (!region_) {
    s.SetFailed();
    return false;
  }
  return s.WriteObject(region_.get());
}

float RegionZoneNode::Distance(const core::Vec3& from, const core::Vec3& direction,
                               const PlacedObject* mover) const {
  return region_ ? region_->Distance(from, direction, mover) : kRegionBoundaryDistance;
}

float RegionZoneNode::GetRegionHeight() const {
  // The cast below is valid only after this kind test. Any other region, or none, gets the default
  // height.
  if (region_ && core::ClassRegistry::IsKindOfName(region_.get(), "ConvexRegion")) {
    return static_cast<const ConvexRegion*>(region_.get())->Height();
  }
  return kDefaultRegionHeight;
}

NamedRef* RegionZoneNode::FindAt(const core::Vec3& point) const {
  // Null can also come from a node that has no reference although its region contains the point.
  // FindRegionNodeAt takes that as a miss and goes on searching.
  return region_ && region_->Contains(point) ? Reference() : nullptr;
}

// ------------------------------------------------------------ NamedZoneNode

bool NamedZoneNode::Load(core::Stream& s) {
  if (!ZoneNode::Load(s)) return false;
  const int32_t v = s.Version();
  int32_t ignored = 0;
  // The value is dropped, but it must be read to keep the stream in step with the fields after it.
  // Save writes a 0 in its place.
  if (!s.ReadInt(&ignored)) return false;
  // Emptied first because older versions skip some of these sections; without this a reloaded node
  // would keep entries from its earlier contents.
  placements_.clear();
  thirdNames_.clear();
  pathNames_.clear();
  spawnTableNames_.clear();
  if (v >= kNodeBoxVersion) {
    if (!s.ReadVector(&boxMin_) || !s.ReadVector(&boxMax_)) return false;
    if (v >= kNodePackedNameVersion) {
      if (!name_.Read(s)) return false;
    } else {
      // The older string form is cut to 8 characters before packing: "NORTHGATE1" becomes
      // "NORTHGAT".
      char text[16] = {};
      s.ReadStringInto(text, sizeof text);
      if (s.Failed()) return false;
      text[8] = '\0';
      name_.Set(text);
    }
  } else {
    boxMin_ = core::Vec3(0.0f, 0.0f, 0.0f);
    boxMax_ = core::Vec3(1.0f, 1.0f, 1.0f);
    name_.Clear();
  }
  if (v >= kNodeOldPlacementVersion) {
    // The floor per placement is 24 bytes for two points of three floats plus 2 * 28 for the
    // handle bodies, 80 in all. With 800 bytes left, at most 10 placements are accepted.
    int32_t n = 0;
    // Two points and two handle bodies at the least.
    if (!ReadCount(s, 24 + 2 * 28, "placement", &n)) return false;
    for (int32_t i = 0; i < n; ++i) {
      auto placement = std::make_unique<Placement>();
      const bool ok =
          v == kNodeOldPlacementVersion ? placement->LoadPointsAndRefs(s) : placement->Load(s);
      placements_.push_back(std::move(placement));
      if (!ok) return false;
    }
  }
  // The sections add up by version. At 70, for example, a node has a box, a packed name,
  // placements and this list, but neither the path and spawn-table names nor the two values.
  if (v >= kNodeThirdListVersion && !ReadNameList(s, "name list", &thirdNames_)) return false;
  if (v >= kNodeNameListsVersion) {
    if (!ReadNameList(s, "path name", &pathNames_)) return false;
    if (!ReadNameList(s, "spawn table name", &spawnTableNames_)) return false;
  }
  // In older versions the two values are left as they were, which is -1 in a new node. The results
  // of these reads are not tested here because the final Failed() check covers both.
  if (v >= kNodeIntValueVersion) s.ReadInt(&intValue_);
  if (v >= kNodeFloatValueVersion) s.ReadFloat(&floatValue_);
  return !s.Failed();
}

bool NamedZoneNode::Save(core::Stream& s) {
  if (!ZoneNode::Save(s)) return false;
  // All sections are written whatever the stream's version is. This is the layout that Load
  // expects from kNodeFloatValueVersion upward, so the order here must match the order there.
  s.WriteInt(0);
  s.WriteVector(boxMin_);
  s.WriteVector(boxMax_);
  name_.Write(s);
  s.WriteInt(PlacementCount());
  for (const auto& placement : placements_) {
    if (!placement->Save(s)) {
      s.SetFailed();
      return false;
    }
  }
  WriteNameList(s, thirdNames_);
  WriteNameList(s, pathNames_);
  WriteNameList(s, spawnTableNames_);
  s.WriteInt(intValue_);
  return s.WriteFloat(floatValue_);
}

const char* NamedZoneNode::GetPathName(int32_t i) const { return EntryText(pathNames_, i); }
const char* NamedZoneNode::GetSpawnTableName(int32_t i) const { return EntryText(spawnTableNames_, i); }

bool NamedZoneNode::ContainsPoint(const core::Vec3& p) const {
  // Both bounds count as inside, so a point on a face shared by two boxes lies in both, and
  // FindRegionNodeAt tries them in node order. A NaN coordinate fails the comparisons and is
  // outside.
  return boxMin_.x <= p.x && p.x <= boxMax_.x && boxMin_.y <= p.y && p.y <= boxMax_.y && boxMin_.z <= p.z &&
         p.z <= boxMax_.z;
}

Placement* NamedZoneNode::GetPlacement(int32_t i) const {
  return i >= 0 && i < PlacementCount() ? placements_[static_cast<size_t>(i)].get() : nullptr;
}

// ----------------------------------------------------------------- ZoneLink

bool ZoneLink::Load(core::Stream& s) {
  if (!core::PersistentObject::Load(s)) return false;
  if (!s.ReadInt(&end0Index_) || !s.ReadInt(&end1Index_)) return false;
  // Pointers from an earlier binding may name nodes of another graph, so they are dropped until
  // Bind fills them from the new indices.
  end0_ = end1_ = nullptr;
  return ReadRequired(s, "link passage", &passage_);
}

bool ZoneLink::Save(core::Stream& s) {
  if (!core::PersistentObject::Save(s)) return false;
  s.WriteInt(end0Index_);
  s.WriteInt(end1Index_);
  if (!passage_) {
    s.SetFailed();
    return false;
  }
  return s.WriteObject(passage_.get());
}

void ZoneLink::GetLeg(const ZoneNode* from, const core::Vec3& fromPoint, const core::Vec3& goal,
                      core::Vec3* crossing, core::Vec3* exit, float* extraCost) {
  // Without a passage the outputs are still set, so callers do not read stale values. Each output
  // pointer may be null here.
  if (!passage_) {
    const core::Vec3 zero(0.0f, 0.0f, 0.0f);
    if (crossing) *crossing = zero;
    if (exit) *exit = zero;
    if (extraCost) *extraCost = 0.0f;
    return;
  }
  // Only end0 is compared: any other node, null included, is treated as end1 on a bound link. The
  // caller must pass one of the two ends.
  passage_->GetLeg(from == end0_ ? kLegFromEnd0 : kLegFromEnd1, fromPoint, goal, crossing, exit, extraCost);
}

void ZoneLink::GetNearEnd(const ZoneNode* node, core::Vec3* out) {
  if (!out) return;
  *out = core::Vec3(0.0f, 0.0f, 0.0f);
  // The output is already zero at this point, so a link without a passage reports the origin and
  // gives no sign of failure.
  if (!passage_) return;
  if (node == end0_) {
    passage_->GetFirstEnd(out);
  } else {
    passage_->GetSecondEnd(out);
  }
}

void ZoneLink::GetFarEnd(const ZoneNode* node, core::Vec3* out) {
  if (!out) return;
  *out = core::Vec3(0.0f, 0.0f, 0.0f);
  if (!passage_) return;
  // The opposite choice to GetNearEnd; the two must stay mirrored, or a link would report the same
  // point for both ends.
  if (node == end0_) {
    passage_->GetSecondEnd(out);
  } else {
    passage_->GetFirstEnd(out);
  }
}

int32_t ZoneLink::IsPassable(PlacedObject* mover, int32_t stepCode) {
  return passage_ ? passage_->IsPassable(mover, stepCode) : 0;
}

TaskLink* ZoneLink::ComputeCrossing(const core::Vec3& moverPosition, const core::Vec3& crossing,
                                    const core::Vec3& next, RouteStep* step, PlacedObject* mover, int32_t flag1,
                                    int32_t flag2) {
  return passage_ ? passage_->MakeCrossingTasks(moverPosition, crossing, next, step, mover, flag1, flag2) : nullptr;
}

// ------------------------------------------------------------- ZoneLinkRefs

bool ZoneLinkRefs::Load(core::Stream& s) {
  if (!ZoneLink::Load(s)) return false;
  // The member owns the handle before the body is read, so a failed read leaks nothing. The bodies
  // carry no object frame, which is why the type is fixed here and not taken from the stream.
  auto* a = new ObjectHandle();
  refA_.reset(a);
  if (!a->ReadBody(s)) return false;
  auto* b = new ObjectHandle();
  refB_.reset(b);
  return b->ReadBody(s);
}

bool ZoneLinkRefs::Save(core::Stream& s) {
  if (!ZoneLink::Save(s)) return false;
  // The order refA, refB must match Load, which reads two bodies in every case. A null reference
  // is therefore written as an empty handle, and after loading it is a handle object and no longer
  // null.
  for (NamedRef* ref : {refA_.get(), refB_.get()}) {
    if (ref) {
      ref->WriteBody(s);
    } else {
      ObjectHandle empty;
      empty.SetParent(nullptr, false);
      empty.WriteBody(s);
    }
  }
  return !s.Failed();
}

int32_t ZoneLinkRefs::FindRefNode(const NamedRef* reference, const ZoneNode* node, ZoneNode** out,
                                  int32_t which) {
  // A place of a finer graph (the node a route step beyond an upper link
  // leads to) stands for the end of this link that it lies in.
  const ZoneNode* end = node;
  if (node && node != End0() && node != End1()) {
    end = nullptr;
    // The walk starts at the node's own reference and climbs, so the nearest match decides. If no
    // ancestor matches, `end` stays null and, on a bound link, nothing is picked.
    for (const NamedRef* r = node->Reference(); r && !end; r = r->Parent()) {
      if (End0() && NamedRef::Equals(r, End0()->Reference())) end = End0();
      else if (End1() && NamedRef::Equals(r, End1()->Reference())) end = End1();
    }
  }
  NamedRef* picked = nullptr;
  // refA goes with end0 and refB with end1. A `which` of 0 takes the reference of the opposite
  // end, 1 that of the end itself; other values pick nothing and return 0.
  if (which == 0) {
    picked = end == End0() ? refB_.get() : (end == End1() ? refA_.get() : nullptr);
  } else if (which == 1) {
    picked = end == End0() ? refA_.get() : (end == End1() ? refB_.get() : nullptr);
  }
  // Climbing can only make the picked reference shallower. One that lies two levels too deep
  // matches on the third try; four levels too deep runs out of tries, and one that starts too
  // shallow cannot match.
  for (int tries = 0; tries < 4 && picked; ++tries) {
    if (NamedRef::SameDepth(picked, reference)) {
      // The return value 1 reports that the depths agree. The resolved node is stored without a
      // test, so callers should check it for null.
      if (out) *out = picked->ResolveNode(nullptr);
      return 1;
    }
    picked = picked->Parent();
  }
  return 0;
}

// ---------------------------------------------------------------- ZoneGraph

ZoneGraph::~ZoneGraph() {
  // Comes first so that the table holds no pointer to a graph being destroyed.
  LeaveTable();
  if (gRootGraph == this) gRootGraph = nullptr;
}

void ZoneGraph::LeaveTable() {
  // Removal uses the key saved at insertion, not the current id: Bind recomputes the id before
  // calling this, and the entry still sits under the old one.
  if (inTable_ && gTable) gTable->RemoveValue(this, tableKey_, 0);
  inTable_ = false;
}

bool ZoneGraph::Load(core::Stream& s) {
  if (!core::PersistentObject::Load(s)) return false;
  nodes_.clear();
  links_.clear();
  ownRef_.reset();
  int32_t nodeCount = 0;
  int32_t linkCount = 0;
  // Both counts come before the first object. Node and link indices are positions in these arrays,
  // so the reading order has to be kept. The pointers between nodes and links stay unset until
  // Bind.
  if (!ReadCount(s, kMinObjectBytes, "graph node", &nodeCount)) return false;
  if (!ReadCount(s, kMinObjectBytes, "graph link", &linkCount)) return false;
  for (int32_t i = 0; i < nodeCount; ++i) {
    std::unique_ptr<ZoneNode> node;
    const bool ok = ReadRequired(s, "graph node", &node);
    if (node) nodes_.push_back(std::move(node));
    if (!ok) return false;
  }
  for (int32_t i = 0; i < linkCount; ++i) {
    std::unique_ptr<ZoneLink> link;
    const bool ok = ReadRequired(s, "graph link", &link);
    if (link) links_.push_back(std::move(link));
    if (!ok) return false;
  }
  return ReadRef(s, &ownRef_);
}

bool ZoneGraph::Save(core::Stream& s) {
  if (!core::PersistentObject::Save(s)) return false;
  s.WriteInt(NodeCount());
  s.WriteInt(LinkCount());
  // Nodes and links are written in array order because the stored indices refer to these
  // positions.
  for (const auto& node : nodes_) {
    if (!s.WriteObject(node.get())) return false;
  }
  for (const auto& link : links_) {
    if (!s.WriteObject(link.get())) return false;
  }
  if (!ownRef_) {
    s.SetFailed();
    return false;
  }
  return s.WriteObject(ownRef_.get());
}

int32_t ZoneGraph::Bind(ZoneNode* owner) {
  if (!owner) return 0;
  if (!ownRef_) {
    Log(Channel::kWorld, Level::kError, "a zone graph without its own reference cannot be bound");
    return 0;
  }
  // Kept as a plain pointer; the owner belongs to the graph above or is the static root node, and
  // must outlive its use here.
  owner_ = owner;
  NamedRef* ownerRef = owner->Reference();
  // The own reference becomes a sibling of the owner's reference, not its child. The parent is set
  // first, then the id is computed, and only then is the id used as the table key.
  ownRef_->SetParent(ownerRef ? ownerRef->Parent() : nullptr, false);
  ownRef_->ComputeId();
  // Must run before tableKey_ is overwritten. Otherwise binding a second time would leave an entry
  // under the old key that the destructor could no longer remove.
  LeaveTable();
  if (gTable) {
    tableKey_ = ownRef_->Id();
    gTable->Insert(this, tableKey_, 0);
    inTable_ = true;
  }
  const int32_t linkCount = LinkCount();
  for (const auto& node : nodes_) {
    if (NamedRef* ref = node->Reference()) {
      ref->SetParent(ownerRef, false);
      ref->ComputeId();
    }
    for (size_t j = 0; j < node->linkIndices_.size(); ++j) {
      const int32_t index = node->linkIndices_[j];
      // A bad index ends the binding with 0 when the graph is already in the table and some nodes
      // are already linked. The graph stays in the table until it is bound again or destroyed.
      // With 5 links, index 4 is the last one accepted.
      if (index < 0 || index >= linkCount) {
        Log(Channel::kWorld, Level::kError, "zone graph node %d names link %d of %d", IndexOfNode(node.get()), index,
            linkCount);
        return 0;
      }
      node->links_[j] = links_[static_cast<size_t>(index)].get();
    }
    // Exits are looked up in the owner's own arrays, so the owner's graph must be bound first or
    // they come out null. Code 2 gives the owner's link 2, code -1 its exit 0. Unlike a bad link
    // index, a bad exit code gives null and does not fail the binding.
    for (size_t j = 0; j < node->exitCodes_.size(); ++j) node->exits_[j] = owner->ResolveExit(node->exitCodes_[j]);
  }
  const int32_t nodeCount = NodeCount();
  for (const auto& link : links_) {
    if (link->end0Index_ < 0 || link->end0Index_ >= nodeCount || link->end1Index_ < 0 ||
        link->end1Index_ >= nodeCount) {
      Log(Channel::kWorld, Level::kError, "zone graph link joins nodes %d and %d of %d", link->end0Index_,
          link->end1Index_, nodeCount);
      return 0;
    }
    link->end0_ = nodes_[static_cast<size_t>(link->end0Index_)].get();
    link->end1_ = nodes_[static_cast<size_t>(link->end1Index_)].get();
  }
  return 1;
}

ZoneNode* ZoneGraph::GetEntry(int32_t i) const {
  return i >= 0 && i < NodeCount() ? nodes_[static_cast<size_t>(i)].get() : nullptr;
}

ZoneLink* ZoneGraph::GetLinkAt(int32_t i) const {
  return i >= 0 && i < LinkCount() ? links_[static_cast<size_t>(i)].get() : nullptr;
}

int32_t ZoneGraph::IndexOfNode(const ZoneNode* node) const {
  for (size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].get() == node) return static_cast<int32_t>(i);
  }
  return -1;
}

ZoneNode* ZoneGraph::FindNodeByRef(const NamedRef* reference) const {
  if (!reference) return nullptr;
  for (const auto& node : nodes_) {
    if (NamedRef::Equals(node->Reference(), reference)) return node.get();
  }
  return nullptr;
}

int32_t ZoneGraph::IndexOfNodeByRef(const NamedRef* reference) const {
  // A null reference gives 0, which is also the index of the first node, so callers that need to
  // tell them apart must test the reference beforehand.
  if (!reference) return 0;
  for (size_t i = 0; i < nodes_.size(); ++i) {
    if (NamedRef::Equals(nodes_[i]->Reference(), reference)) return static_cast<int32_t>(i);
  }
  return -1;
}

ZoneNode* ZoneGraph::FindNodeMatching(const char* text) const {
  for (const auto& node : nodes_) {
    if (node->Reference() && node->Reference()->MatchesName(text)) return node.get();
  }
  return nullptr;
}

NamedRef* ZoneGraph::FindRegionNode(const core::Vec3& point) { return FindRegionNodeAt(point, 0); }

NamedRef* ZoneGraph::FindRegionNodeAt(const core::Vec3& point, int32_t depth) {
  for (const auto& node : nodes_) {
    if (core::ClassRegistry::IsKindOf(node.get(), kNamedZoneNodeClassId)) {
      auto* named = static_cast<NamedZoneNode*>(node.get());
      // The search starts at depth 0 and goes down from depths 0 to 15, so the deepest graph
      // searched is at 16. This limit also ends longer cycles, since the test against `this` stops
      // only a graph nested directly in itself.
      if (depth < kMaxGraphNesting && named->ContainsPoint(point) && named->Reference()) {
        ZoneGraph* nested = named->Reference()->GetContainer(nullptr);
        if (nested && nested != this) {
          // A box that holds the point does not settle the search: if the nested graph finds
          // nothing, the later nodes are still tried. The first hit in node order wins.
          if (NamedRef* found = nested->FindRegionNodeAt(point, depth + 1)) return found;
        }
      }
    } else if (core::ClassRegistry::IsKindOf(node.get(), kRegionZoneNodeClassId)) {
      if (NamedRef* found = static_cast<RegionZoneNode*>(node.get())->FindAt(point)) return found;
    }
  }
  return nullptr;
}

// ------------------------------------------------------------ graph table

int InitZoneGraphs() {
  // The table must exist before the root graph is resolved, because Bind enters a graph only when
  // there is one. Each step is skipped if already done, so a repeated call just retries a root
  // graph that is still null.
  if (!gTable) gTable = new core::PairHashMap(kGraphTableExponent);
  ZoneNode& root = RootNode();
  if (!root.Reference()) root.SetReference(new NamedRefC());
  if (!gRootGraph) {
    gRootGraph = NamedRef::ResolveContainer(root.Reference(), &root);
    if (!gRootGraph) Log(Channel::kWorld, Level::kWarn, "no root zone graph: creatures have no routes");
  }
  return 1;
}

void FreeZoneGraphTable() {
  if (!gTable) return;
  std::vector<ZoneGraph*> graphs;
  core::PairHashCursor cursor;
  // The pointers are collected first because deleting a graph removes its entry, which would
  // change the table under the cursor.
  for (void* v = gTable->First(&cursor); v; v = gTable->Next(&cursor)) graphs.push_back(static_cast<ZoneGraph*>(v));
  for (ZoneGraph* graph : graphs) delete graph;  // each leaves the table itself
  // Deleted after the graphs, whose destructors still use the table to remove themselves.
  delete gTable;
  gTable = nullptr;
  gRootGraph = nullptr;
  gMissingIdLogged = false;
}

NamedRef* GetRootGraphRef() { return RootNode().Reference(); }
ZoneGraph* GetRootZoneGraph() { return gRootGraph; }
ZoneNode* GetRootZoneNode() { return &RootNode(); }

ZoneGraph* FindLoadedZoneGraph(const NamedRef* reference) {
  if (!reference) return nullptr;
  // The flag limits the warning to one; the look-up itself still goes ahead with -1 as the key.
  if (reference->Id() == -1 && !gMissingIdLogged) {
    gMissingIdLogged = true;
    Log(Channel::kWorld, Level::kWarn, "zone graph asked for by a reference whose id was never computed");
  }
  if (!gTable) return nullptr;
  core::PairHashCursor cursor;
  // The id is just the key, and different references may share one. Each graph under it is
  // therefore compared by its own reference until one is equal.
  for (void* v = gTable->FindFirst(reference->Id(), 0, &cursor); v; v = gTable->FindNext(reference->Id(), 0, &cursor)) {
    auto* graph = static_cast<ZoneGraph*>(v);
    if (NamedRef::Equals(graph->OwnRef(), reference)) return graph;
  }
  return nullptr;
}

void ClearMissingIdLogFlag() { gMissingIdLogged = false; }

const char* MakeZoneGraphFileName(const NamedRef* reference) {
  if (!reference) return kDefaultZoneGraphFileName;
  core::ThreadScratch* scratch = core::GetThreadScratch();
  if (!scratch) return nullptr;
  char* buffer = scratch->reserve;
  const auto size = static_cast<int32_t>(sizeof scratch->reserve);
  // Terminated up front so that the error message below has a valid string to print even if no
  // path was appended.
  buffer[0] = '\0';
  int32_t end = reference->AppendPath(buffer, size, 0);
  const auto suffixLength = static_cast<int32_t>(std::strlen(kZoneGraphFileSuffix));
  // Using >= keeps one byte for the terminator. In a block of 256 bytes and with the 3-character
  // suffix, a path of 252 characters fits and one of 253 is refused.
  if (end < 0 || end + suffixLength >= size) {
    Log(Channel::kWorld, Level::kError, "zone graph path too long: %.64s...", buffer);
    buffer[0] = '\0';
    return nullptr;
  }
  // The extra byte copies the suffix's terminating zero, which ends the finished name.
  std::memcpy(buffer + end, kZoneGraphFileSuffix, static_cast<size_t>(suffixLength) + 1);
  return buffer;
}

}  // namespace world
