// The navigation graph that creatures follow: a hierarchy of zone graphs,
// each holding nodes (places) and links (passages between two nodes). Every
// node carries a path reference that names it in the hierarchy; a node's
// reference can name a nested graph, kept in a file of its own, that refines
// the node. The root graph is read at start-up, nested graphs when a
// reference is resolved, and every loaded graph stays in the graph table
// under its reference's id until shut-down. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/packed_name.h"
#include "core/persistent_object.h"
#include "core/vec3.h"
#include "world/named_ref.h"
#include "world/passage.h"
#include "world/placement.h"
#include "world/region.h"

namespace core {
class ObjectList;
}  // namespace core

namespace world {

class PlacedObject;
class RouteStep;
class TaskLink;
class ZoneLink;

// Counts of nodes, links, link and exit entries and name lists above this are
// refused on reading.
inline constexpr int32_t kMaxGraphEntries = 1 << 16;
// The free distance of a node without a region: no bound known.
inline constexpr float kPlainNodeDistance = 10000.0f;
// The region height of a node whose region is not a convex region.
inline constexpr float kDefaultRegionHeight = 8.0f;
// The file name asked for a null reference.
inline constexpr const char* kDefaultZoneGraphFileName = "DEFAULT.zx";
// Graph files end with this after the reference's path.
inline constexpr const char* kZoneGraphFileSuffix = ".zx";
// The companion file of a spawn node's tables, below the node's path.
inline constexpr const char* kSpawnTableFileName = "SPAWNTAB";
// Spawn tables above this count are refused.
inline constexpr int32_t kMaxSpawnTables = 1024;
// Nested graphs deeper than this are not searched for region nodes.
inline constexpr int32_t kMaxGraphNesting = 16;
// Buckets of the graph table: 2^10.
inline constexpr int kGraphTableExponent = 10;

// Deletes a reference with its chain (for owned reference members).
struct NamedRefDeleter {
  void operator()(NamedRef* r) const {
    if (r) r->DeleteChain();
  }
};
using OwnedRef = std::unique_ptr<NamedRef, NamedRefDeleter>;

// A place. Stored form (after the root part):
//   int32          linkCount, then linkCount link indices (int32, into the graph's links)
//   int32          exitCount, then exitCount exit codes (int32)
//   object         the reference
// Exit codes name the owner node's entries once the graph is bound: c >= 0
// the owner's link c, c < 0 the owner's exit -c-1.
class ZoneNode : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();

  ZoneNode() = default;
  ~ZoneNode() override = default;
  ZoneNode(const ZoneNode&) = delete;
  ZoneNode& operator=(const ZoneNode&) = delete;

  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;

  // The free distance the mover (may be null) has from `from` along
  // `direction` inside the node.
  virtual float Distance(const core::Vec3& from, const core::Vec3& direction, const PlacedObject* mover) const;

  int32_t LinkCount() const { return static_cast<int32_t>(linkIndices_.size()); }
  int32_t ExitCount() const { return static_cast<int32_t>(exitCodes_.size()); }
  // Link i once bound; null outside the range or before binding.
  ZoneLink* GetLink(int32_t i) const;
  // Exit i once bound (a link of an upper graph); null outside the range.
  ZoneLink* GetExit(int32_t i) const;
  void SetLink(int32_t i, ZoneLink* link);
  void SetExit(int32_t i, ZoneLink* value);
  // The owner's entry for an exit code; null for a code outside its arrays.
  ZoneLink* ResolveExit(int32_t code) const;
  // The stored link indices and exit codes (writers and tests).
  const std::vector<int32_t>& LinkIndices() const { return linkIndices_; }
  const std::vector<int32_t>& ExitCodes() const { return exitCodes_; }
  void SetLinkIndices(std::vector<int32_t> indices);
  void SetExitCodes(std::vector<int32_t> codes);

  NamedRef* Reference() const { return reference_.get(); }
  // Takes the reference over; the old one is deleted with its chain.
  void SetReference(NamedRef* reference) { reference_.reset(reference); }

 private:
  friend class ZoneGraph;
  std::vector<int32_t> linkIndices_;
  std::vector<ZoneLink*> links_;  // filled by ZoneGraph::Bind
  std::vector<int32_t> exitCodes_;
  std::vector<ZoneLink*> exits_;  // filled by ZoneGraph::Bind
  OwnedRef reference_;
};

// A node that covers a region. Stored form: the node part; the region (one
// object).
class RegionZoneNode : public ZoneNode {
 public:
  DECLARE_PERSISTENT_CLASS();

  RegionZoneNode() = default;
  ~RegionZoneNode() override = default;

  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  // The region's distance (the base region's answer without a region).
  float Distance(const core::Vec3& from, const core::Vec3& direction, const PlacedObject* mover) const override;

  // The height of a convex region, else kDefaultRegionHeight.
  float GetRegionHeight() const;
  // The node's reference when its region contains the point, else null.
  NamedRef* FindAt(const core::Vec3& point) const;

  Region* GetRegion() const { return region_.get(); }
  void SetRegion(Region* region) { region_.reset(region); }

 private:
  std::unique_ptr<Region> region_;
};

// A node that stands for a named area (a zone) with a box, placements, path
// names and spawn-table names. Stored form, v = stream version:
//   node part; int32 (ignored)
//   v >= 31:  boxMin, boxMax (3 floats each); name: v >= 64 packed name,
//             else a string (at most 8 characters kept)
//   v < 31:   nothing (box (0,0,0)-(1,1,1), empty name)
//   v >= 42:  int32 placementCount; v = 42 each two points and two handle
//             bodies, v >= 43 each a placement record
//   v >= 66:  int32 count, packed names (the third list)
//   v >= 72:  int32 count, packed names (path names); the same for the
//             spawn-table names
//   v >= 80:  int32 value;  v >= 81: float value
class NamedZoneNode : public ZoneNode {
 public:
  DECLARE_PERSISTENT_CLASS();

  NamedZoneNode() = default;
  ~NamedZoneNode() override = default;

  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;

  const core::PackedName* GetNameId() const { return &name_; }
  void SetNameText(const char* text) { name_.Set(text); }
  // Entry i unpacked into this thread's name area; null outside the range.
  const char* GetPathName(int32_t i) const;
  const char* GetSpawnTableName(int32_t i) const;
  // boxMin <= point <= boxMax on all three axes.
  bool ContainsPoint(const core::Vec3& point) const;

  const core::Vec3& BoxMin() const { return boxMin_; }
  const core::Vec3& BoxMax() const { return boxMax_; }
  void SetBox(const core::Vec3& lo, const core::Vec3& hi) {
    boxMin_ = lo;
    boxMax_ = hi;
  }
  int32_t PlacementCount() const { return static_cast<int32_t>(placements_.size()); }
  Placement* GetPlacement(int32_t i) const;
  void AddPlacement(std::unique_ptr<Placement> placement) { placements_.push_back(std::move(placement)); }
  std::vector<core::PackedName>& ThirdNames() { return thirdNames_; }
  std::vector<core::PackedName>& PathNames() { return pathNames_; }
  std::vector<core::PackedName>& SpawnTableNames() { return spawnTableNames_; }
  int32_t PathNameCount() const { return static_cast<int32_t>(pathNames_.size()); }
  int32_t SpawnTableNameCount() const { return static_cast<int32_t>(spawnTableNames_.size()); }
  // Kept for the node's users: a count (-1 = the users' default) and a time
  // in seconds (-1 = the users' default).
  int32_t IntValue() const { return intValue_; }
  float FloatValue() const { return floatValue_; }
  void SetValues(int32_t i, float f) {
    intValue_ = i;
    floatValue_ = f;
  }

 private:
  core::Vec3 boxMin_{0.0f, 0.0f, 0.0f};
  core::Vec3 boxMax_{1.0f, 1.0f, 1.0f};
  core::PackedName name_;
  std::vector<core::PackedName> thirdNames_;
  std::vector<std::unique_ptr<Placement>> placements_;
  std::vector<core::PackedName> pathNames_;
  std::vector<core::PackedName> spawnTableNames_;
  int32_t intValue_ = -1;
  float floatValue_ = -1.0f;
};

// A node that owns spawn tables, read from a companion file by their own
// module. Stored form: the node part only.
class SpawnZoneNode : public ZoneNode {
 public:
  DECLARE_PERSISTENT_CLASS();

  SpawnZoneNode() = default;
  ~SpawnZoneNode() override = default;

  std::vector<std::unique_ptr<core::PersistentObject>>& SpawnTables() { return spawnTables_; }
  int32_t SpawnTableCount() const { return static_cast<int32_t>(spawnTables_.size()); }

  // Reads the tables from the companion file next to the node (the node's
  // path, then kSpawnTableFileName and ".zx", in the zone-graph data
  // source), replacing the tables held before. A node without a reference, a
  // missing file or a count below 1 leaves no tables; a bad file is logged
  // and leaves none. Any thread (the path is built in a buffer of the call).
  void LoadSpawnTables();
  // While the spawning switch is on: every table whose name does not begin
  // with '^' (a table without a name runs), in order.
  void RunAllSpawnTables(core::ObjectList* target, int32_t argument);
  // While the switch is on: every table whose name equals `name` exactly.
  void RunSpawnTableByName(core::ObjectList* target, int32_t argument, const char* name);
  // While the switch is on: table number `index`; -1 and indices outside
  // the tables run nothing.
  void RunSpawnTable(core::ObjectList* target, int32_t argument, int32_t index);
  // The index of the first table whose name equals `name` exactly; -1.
  int32_t FindSpawnTable(const char* name) const;
  // The companion file's name made from the node's reference; false when
  // the node has no reference or the name is not a safe one.
  bool MakeSpawnTableFileName(char* out, int32_t size) const;

 private:
  [[maybe_unused]] int32_t unused_ = 0;  // kept in the record, read by nothing
  std::vector<std::unique_ptr<core::PersistentObject>> spawnTables_;
};

// A passage between two nodes of one graph. Stored form (after the root
// part): int32 end0; int32 end1 (node indices); the passage (one object).
class ZoneLink : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();

  ZoneLink() = default;
  ~ZoneLink() override = default;
  ZoneLink(const ZoneLink&) = delete;
  ZoneLink& operator=(const ZoneLink&) = delete;

  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;

  // The passage's leg with leg code 1 when `from` is end0, else 2; zeros
  // without a passage.
  virtual void GetLeg(const ZoneNode* from, const core::Vec3& fromPoint, const core::Vec3& goal,
                      core::Vec3* crossing, core::Vec3* exit, float* extraCost);
  // The passage's first end for end0 (second otherwise); the far end is the
  // opposite choice. (0, 0, 0) without a passage.
  virtual void GetNearEnd(const ZoneNode* node, core::Vec3* out);
  virtual void GetFarEnd(const ZoneNode* node, core::Vec3* out);

  ZoneNode* End0() const { return end0_; }
  ZoneNode* End1() const { return end1_; }
  int32_t End0Index() const { return end0Index_; }
  int32_t End1Index() const { return end1Index_; }
  void SetEndIndices(int32_t e0, int32_t e1) {
    end0Index_ = e0;
    end1Index_ = e1;
  }
  // end1 when node is end0, else end0.
  ZoneNode* GetOtherNode(const ZoneNode* node) const { return node == end0_ ? end1_ : end0_; }
  // The step code: 2 when node is end0, else 1.
  int32_t SideOf(const ZoneNode* node) const { return node == end0_ ? kStepFromEnd0 : kStepFromEnd1; }
  int32_t Stamp() const { return stamp_; }
  void SetStamp(int32_t value) { stamp_ = value; }
  // The passage's passable test (0 without a passage).
  int32_t IsPassable(PlacedObject* mover, int32_t stepCode);
  // The passage's crossing tasks (null without a passage).
  TaskLink* ComputeCrossing(const core::Vec3& moverPosition, const core::Vec3& crossing, const core::Vec3& next,
                            RouteStep* step, PlacedObject* mover, int32_t flag1, int32_t flag2);

  NullPassage* GetPassage() const { return passage_.get(); }
  void SetPassage(NullPassage* passage) { passage_.reset(passage); }

 private:
  friend class ZoneGraph;
  int32_t end0Index_ = 0;
  int32_t end1Index_ = 0;
  ZoneNode* end0_ = nullptr;  // filled by ZoneGraph::Bind
  ZoneNode* end1_ = nullptr;
  std::unique_ptr<NullPassage> passage_;
  int32_t stamp_ = -1;
};

// A link that also names places inside the nested graphs at its two ends.
// Stored form: the link part; refA and refB as handle bodies.
class ZoneLinkRefs : public ZoneLink {
 public:
  DECLARE_PERSISTENT_CLASS();

  ZoneLinkRefs() = default;
  ~ZoneLinkRefs() override = default;

  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;

  // Picks refB (which 0, node end0), refA (which 0, node end1), refA (which
  // 1, node end0) or refB (which 1, node end1); then up to four times: when
  // the picked reference lies as deep as `reference`, stores the node it
  // resolves to and returns 1, else moves to its parent. 0 after four tries.
  int32_t FindRefNode(const NamedRef* reference, const ZoneNode* node, ZoneNode** out, int32_t which);

  NamedRef* RefA() const { return refA_.get(); }
  NamedRef* RefB() const { return refB_.get(); }
  void SetRefs(NamedRef* a, NamedRef* b) {
    refA_.reset(a);
    refB_.reset(b);
  }

 private:
  OwnedRef refA_;
  OwnedRef refB_;
};

// A graph. Stored form (after the root part):
//   int32 nodeCount; int32 linkCount
//   nodeCount node objects; linkCount link objects; the own reference (one object)
class ZoneGraph : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();

  ZoneGraph() = default;
  // Leaves the graph table; deletes the reference, the nodes and the links.
  ~ZoneGraph() override;
  ZoneGraph(const ZoneGraph&) = delete;
  ZoneGraph& operator=(const ZoneGraph&) = delete;

  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;

  // Puts the graph under `owner`: the own reference takes the owner's
  // reference's parent, the graph enters the table under its id, node
  // references hang below the owner's reference, and indices become
  // pointers. 0 for a null owner or an index out of range.
  int32_t Bind(ZoneNode* owner);

  int32_t NodeCount() const { return static_cast<int32_t>(nodes_.size()); }
  int32_t LinkCount() const { return static_cast<int32_t>(links_.size()); }
  // Node i; null outside the range.
  ZoneNode* GetEntry(int32_t i) const;
  ZoneLink* GetLinkAt(int32_t i) const;
  int32_t IndexOfNode(const ZoneNode* node) const;
  ZoneNode* FindNodeByRef(const NamedRef* reference) const;
  // -1 for none, 0 for a null reference.
  int32_t IndexOfNodeByRef(const NamedRef* reference) const;
  // The first node whose reference's name test accepts the text.
  ZoneNode* FindNodeMatching(const char* text) const;
  // The reference of the region node that contains the point, searching
  // nested graphs of named nodes whose box holds it; null for none.
  NamedRef* FindRegionNode(const core::Vec3& point);

  NamedRef* OwnRef() const { return ownRef_.get(); }
  void SetOwnRef(NamedRef* reference) { ownRef_.reset(reference); }
  ZoneNode* Owner() const { return owner_; }
  void AddNode(std::unique_ptr<ZoneNode> node) { nodes_.push_back(std::move(node)); }
  void AddLink(std::unique_ptr<ZoneLink> link) { links_.push_back(std::move(link)); }

 private:
  NamedRef* FindRegionNodeAt(const core::Vec3& point, int32_t depth);
  void LeaveTable();

  std::vector<std::unique_ptr<ZoneNode>> nodes_;
  std::vector<std::unique_ptr<ZoneLink>> links_;
  OwnedRef ownRef_;
  ZoneNode* owner_ = nullptr;
  bool inTable_ = false;
  int32_t tableKey_ = 0;
};

// Start-up: creates the graph table and the root reference, gives the
// reference to the static root node and reads the root graph. 1 on success
// (a missing root graph is logged and leaves the root graph null).
int InitZoneGraphs();
// Shut-down: deletes every graph in the table, then the table.
void FreeZoneGraphTable();
NamedRef* GetRootGraphRef();
ZoneGraph* GetRootZoneGraph();
ZoneNode* GetRootZoneNode();
// The loaded graph whose own reference equals the given one (looked up under
// its id); null for none. A reference with id -1 is logged once per run.
ZoneGraph* FindLoadedZoneGraph(const NamedRef* reference);
// Lets the next lookup under id -1 log again.
void ClearMissingIdLogFlag();
// The reference's path followed by ".zx", in this thread's scratch block
// (valid until the thread's next call); kDefaultZoneGraphFileName for a null
// reference; null (logged) when the path does not fit.
const char* MakeZoneGraphFileName(const NamedRef* reference);

}  // namespace world
