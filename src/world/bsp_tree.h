// BSP trees: split nodes holding polygon fragments in up to three levels, leaves
// holding meshes filed whole at a point, the per-level bounds, and the owner
// that keeps a tree's three pool sets and reads world BSP files. Level 0 is
// static content, levels 1 and 2 are refilled every frame; levels are filled
// in rising order after each prune.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/class_registry.h"
#include "core/persistent_object.h"
#include "core/stream.h"
#include "core/vec3.h"
#include "core/vertex.h"
#include "world/bsp_pools.h"
#include "world/poly_fragment.h"

namespace world {

class Mesh;
class BspSplitNode;
class FiledDecal;

inline constexpr int kBspLevelCount = 3;
// Deepest node nesting a world BSP file may hold, and deepest a tree is grown
// at run time: deeper input is refused so no walk can exhaust the stack.
inline constexpr int kMaxBspDepth = 1024;
// Most node records a world BSP file may hold.
inline constexpr int kMaxBspNodes = 1 << 20;

// Bounds and fragments of one node at one level.
struct BspLevelList {
  core::Vec3 min;
  core::Vec3 max;
  FragmentList* fragments;

  // Coordinates outside -12000..12000 are logged a limited number of times
  // and still enter the bounds.
  void Grow(const core::Vec3& minPoint, const core::Vec3& maxPoint);
  void GrowByPoint(const core::Vec3& p) { Grow(p, p); }
};

// Records come from pools and are built in place; their destructors never run.
class BspNode : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();

  using core::PersistentObject::Load;
  virtual bool Load(core::Stream& stream, FragmentTable* table, Mesh* mesh);
  virtual void AfterLoad(FragmentTable* table);
  // The node that replaces this one after dropping levels k..2 (itself or null).
  virtual BspNode* PruneLevels(int k);
  virtual void ClearDecals();
  virtual void InsertMesh(int level, Mesh* mesh, core::Vertex* vertices, int leaveOut, int cull);
  virtual void InsertMeshAtLevel(int level, Mesh* mesh, int cull);
  virtual void InsertFragments(int level, FragmentList* list, PolyFragment* skip, int depth);
  virtual void FileAtPoint(Mesh* mesh, const core::Vec3& centre, const core::Vec3& min,
                           const core::Vec3& max, core::Vertex* vertices, int depth);
  virtual void FileMeshAtCentre(Mesh* mesh);
  // ---- Decals (bsp_decal.cpp): only split nodes hold them ----
  virtual void FileDecalMesh(Mesh* mesh, core::Vertex* vertices, FiledDecal* decal, int depth);
  virtual void FileDecal(Mesh* mesh, FiledDecal* decal);
  virtual void PassFragments(FragmentList* list, FiledDecal* decal, int depth);
  virtual int GetHighestLevel() const { return 2; }
  virtual int GetLowestLevel() const { return 2; }

  // ---- Drawing (bsp_tree_render.cpp) ----
  // Draws the subtree near to far through the installed BspRenderer; inside
  // 1 when the subtree is known to lie wholly in the view.
  virtual void Render(int inside);
  // -1 outside the view, 0 partly inside, 1 wholly inside; 0 here and for
  // leaves (they hold no bounds).
  virtual int ClassifySphere();

  virtual BspSplitNode* AsSplitNode() { return nullptr; }
  virtual BspLeaf* AsLeaf() { return nullptr; }

  // Segment walks (bsp_tree_trace.cpp): 1 when the segment from start to end
  // passes through a polygon from its front to its back, with the point where
  // it meets the first one and that polygon (written only on a hit). all 0
  // passes through water (material 17). TraceSegment tests the level-0
  // fragments, TraceAreaSegment the same on a zone's area and portal trees,
  // TraceSegmentAllLevels the fragments of levels 0, 1 and 2. A node without
  // fragments (a leaf) finds nothing.
  virtual int TraceSegment(const core::Vec3& start, const core::Vec3& end, core::Vec3* hit, Polygon** polygon,
                           int all);
  virtual int TraceAreaSegment(const core::Vec3& start, const core::Vec3& end, core::Vec3* hit, Polygon** polygon,
                               int all);
  virtual int TraceSegmentAllLevels(const core::Vec3& start, const core::Vec3& end, core::Vec3* hit,
                                    Polygon** polygon, int all);
};

class BspLeaf : public BspNode {
 public:
  BspLeaf();
  // Shares the class information of BspNode.
  void FileAtPoint(Mesh* mesh, const core::Vec3& centre, const core::Vec3& min, const core::Vec3& max,
                   core::Vertex* vertices, int depth) override;
  BspNode* PruneLevels(int) override { return nullptr; }
  BspLeaf* AsLeaf() override { return this; }
  // Every fragment in list order, always clipped.
  void Render(int inside) override;

  // Ascending squared distance from the camera to each mesh's filing point.
  FragmentList fragments;
  // Where the leaf's first mesh was filed: a split node made later in the
  // leaf's slot hangs the leaf on this point's side of its plane, so that
  // the walk by the planes still finds it.
  core::Vec3 point;
  bool hasPoint = false;
};

class BspSplitNode : public BspNode {
 public:
  BspSplitNode();

  DECLARE_PERSISTENT_CLASS();
  using BspNode::Load;
  // One node record and, as its child code says, its subtree (read without
  // recursion). Fails on a truncated or malformed record.
  bool Load(core::Stream& stream, FragmentTable* table, Mesh* mesh) override;
  BspNode* PruneLevels(int k) override;
  void ClearDecals() override;
  void InsertMesh(int level, Mesh* mesh, core::Vertex* vertices, int leaveOut, int cull) override;
  void InsertMeshAtLevel(int level, Mesh* mesh, int cull) override;
  void InsertFragments(int level, FragmentList* list, PolyFragment* skip, int depth) override;
  void FileAtPoint(Mesh* mesh, const core::Vec3& centre, const core::Vec3& min, const core::Vec3& max,
                   core::Vertex* vertices, int depth) override;
  void FileMeshAtCentre(Mesh* mesh) override;
  // Decals: a square is filed where it lies wholly in a node's plane and is
  // passed on whole to the side it lies on; one that spans a plane is not
  // shown below that node. Fragments are never split.
  void FileDecalMesh(Mesh* mesh, core::Vertex* vertices, FiledDecal* decal, int depth) override;
  void FileDecal(Mesh* mesh, FiledDecal* decal) override;
  void PassFragments(FragmentList* list, FiledDecal* decal, int depth) override;
  int GetHighestLevel() const override;
  int GetLowestLevel() const override;
  BspSplitNode* AsSplitNode() override { return this; }
  // The camera's side first, the node's own polygons between the children
  // (none when the camera lies on the plane); children outside the view are
  // skipped.
  void Render(int inside) override;
  // The box of the highest level as a sphere in view space.
  int ClassifySphere() override;

  // Returns false (node left cleared) when the records could not be taken.
  bool InitFromMesh(Mesh* mesh, int level, int cull);
  // hang: a leaf that was in the slot this node takes; it becomes the new
  // node's child on the side of its filing point, so its meshes stay filed
  // and are found there.
  bool InitFromFragments(FragmentList* list, int level, int depth, BspLeaf* hang = nullptr);

  const core::Vec3& GetBoundsMin() const;
  const core::Vec3& GetBoundsMax() const;

  // All fragments of levels 0, 1, 2 in turn; each list's tail is its cursor.
  PolyFragment* FirstPolygon(int* level);
  PolyFragment* NextPolygon(int* level);
  PolyFragment* FirstLevel0Fragment();
  PolyFragment* NextLevel0Fragment();

  // Signed distance of p from the node's plane.
  float Side(const core::Vec3& p) const;

  // Segment walks (bsp_tree_trace.cpp).
  int TraceSegment(const core::Vec3& start, const core::Vec3& end, core::Vec3* hit, Polygon** polygon,
                   int all) override;
  int TraceAreaSegment(const core::Vec3& start, const core::Vec3& end, core::Vec3* hit, Polygon** polygon,
                       int all) override;
  int TraceSegmentAllLevels(const core::Vec3& start, const core::Vec3& end, core::Vec3* hit, Polygon** polygon,
                            int all) override;

  core::Vec3 normal;
  float d;
  std::array<BspLevelList*, kBspLevelCount> levels;
  DecalFragmentList* decals;
  BspNode* front;
  BspNode* back;
  int32_t areaBits;

 private:
  void ClearFields();
  // The level list of `level`, created with the bounds of the highest
  // existing level (or at `seed`) when missing; null when out of records.
  BspLevelList* EnsureLevel(int level, const core::Vec3* seed);
  // Files a side list into a child, creating it from the list when missing.
  void FileIntoChild(BspNode** child, FragmentList* list, int level, int depth);
  PolyFragment* FirstOfLevel(int from, int* level);
};

// The place a point falls in: the last split node on the way down and which of
// its child slots (front or back) the point goes to.
struct BspLocation {
  BspSplitNode* parent = nullptr;
  bool front = true;
  BspNode* child = nullptr;  // what that slot holds (null, a leaf)
  int depth = 0;
};

class BspOwner : public core::PersistentObject {
 public:
  BspOwner();
  ~BspOwner() override;
  BspOwner(const BspOwner&) = delete;
  BspOwner& operator=(const BspOwner&) = delete;

  // A tree built from the mesh's polygons at the level, reference count 0
  // (the last Release deletes it); null when the mesh has no polygons or the level
  // is not 0..2.
  static BspOwner* BspOwnerFromMesh(Mesh* mesh, int level);

  void AddRef() { ++refCount_; }
  // Drops one reference; deletes the owner (returning 1) at the last one.
  int Release();
  int RefCount() const { return refCount_; }

  using core::PersistentObject::Load;
  using core::PersistentObject::Save;

  void PruneLevels(int k);
  void ClearDecals();
  // Reads a world BSP file whose fragments index the given zone mesh. A
  // stream that fails, runs short or holds bad records gives failure and an
  // empty tree.
  bool Load(core::Stream& stream, Mesh* mesh);
  // Writes the tree's level-0 content as a world BSP file over the mesh its
  // fragments came from (split vertices go into a new fragment table).
  bool Save(core::Stream& stream, Mesh* mesh);
  void InsertMeshAtLevel(int level, Mesh* mesh, int cull);
  void FileMeshAtCentre(Mesh* mesh);
  // Files the decal's mesh into the tree from the shared pool set; nothing
  // without a root or before the pools exist.
  void FileDecal(Mesh* mesh, FiledDecal* decal);

  // The thread's current set becomes this tree's level-2 set, or none.
  void Select();
  static void Deselect();

  // Walks from the root by the planes (a point on a plane goes to the front)
  // to the empty or leaf slot that holds p; parent null without a root.
  BspLocation LocatePoint(const core::Vec3& p) const;

  BspSplitNode* Root() const { return root_; }
  BspPoolSet* PoolSet(int level) const { return sets_[level].get(); }
  FragmentTable* Table() const { return table_.get(); }

 private:
  std::array<std::unique_ptr<BspPoolSet>, kBspLevelCount> sets_;
  BspSplitNode* root_ = nullptr;
  int32_t refCount_ = 0;
  // The world file's vertex table: the tree's fragments point into it, so the
  // owner keeps it for the tree's lifetime.
  std::unique_ptr<FragmentTable> table_;
};

// ---- Drawing ----
// What the tree walk asks of the 3-D view, which installs itself at start-up.
// Without a renderer Render draws nothing.
class BspRenderer {
 public:
  virtual ~BspRenderer() = default;
  virtual const core::Vec3& ViewCameraPosition() const = 0;
  virtual void TransformToView(const core::Vec3& world, core::Vec3* view) const = 0;
  // -1 outside, 0 partly inside, 1 wholly inside the view.
  virtual int ClassifySphereInView(const core::Vec3& centre, float radius) const = 0;
  virtual void DrawNodePolygons(BspSplitNode* node, int inside) = 0;
  // One fragment of a leaf: transformed, clipped and drawn.
  virtual void DrawLeafFragment(PolyFragment* fragment) = 0;
};
// Not owned; null removes it.
void SetBspRenderer(BspRenderer* renderer);
BspRenderer* GetBspRenderer();

// The render switches: level-0 content (the static world and its decals) is
// drawn only while RenderLevelZero is on; the walk turns it off inside a
// subtree whose area bits miss the current area mask. RenderLevelOne draws a
// node's level-1 and level-2 lists instead of level 2 alone. Both start on.
bool RenderLevelZero();
void SetRenderLevelZero(bool on);
bool RenderLevelOne();
void SetRenderLevelOne(bool on);

// The warnings about bounds beyond the coordinate limit are limited in number
// for the process; tests that count them start them again.
void ResetBspBoundsWarningsForTests();

}  // namespace world
