// BSP trees: node records, building a tree from a mesh, filing meshes at a
// point into leaves, pruning levels, walking a node's fragments, per-level
// bounds and the owner of a tree's pool sets.
#include "world/bsp_tree.h"

#include <atomic>

#include "core/log.h"
#include "core/trace.h"
#include "world/class_ids.h"
#include "world/detail/geom.h"
#include "world/filed_decal.h"
#include "world/mesh.h"
#include "world/world_services.h"

namespace world {

using detail::Dot;
using detail::Sub;

namespace {

// Turns mesh polygons into fragments and sends them down from the root, where the first polygon of
// the first mesh gives the plane. A node keeps a separate fragment list and box for each of three
// levels, and the owner selects the matching pool set before anything is allocated. That pairing
// lets a level be dropped by unlinking its records and then resetting its set, in that order.
// Meshes filed at a point go to level 2 and end in a leaf. Walks over a node's fragments keep
// their position in the lists themselves.
constexpr float kBoundsLimit = 12000.0f;
// Warnings about coordinates beyond the limit, for min and max points.
constexpr int kBoundsWarnings = 10;
std::atomic<int> gMinWarnings{kBoundsWarnings};
std::atomic<int> gMaxWarnings{kBoundsWarnings};

// A coordinate of exactly 12000 is still in range, and a NaN compares false everywhere, so it
// passes as in range too.
bool OutOfRange(const core::Vec3& p) {
  return p.x < -kBoundsLimit || p.x > kBoundsLimit || p.y < -kBoundsLimit || p.y > kBoundsLimit ||
         p.z < -kBoundsLimit || p.z > kBoundsLimit;
}

// Logs until the counter reaches zero, so each of the two counters allows ten warnings, not one.
void WarnOnce(std::atomic<int>& counter, const char* which, const core::Vec3& p) {
  if (counter.load() > 0) {
    counter.fetch_sub(1);
    core::Log(core::Channel::kWorld, core::Level::kWarn, "BSP bounds %s point (%g, %g, %g) beyond +-12000", which, p.x,
              p.y, p.z);
  }
}

}  // namespace

// BspNode and BspLeaf share one record; split nodes have their own.
IMPLEMENT_PERSISTENT_CLASS(BspNode, core::PersistentObject, kBspNodeClassId);
IMPLEMENT_PERSISTENT_CLASS(BspSplitNode, BspNode, kBspSplitNodeClassId);

void ResetBspBoundsWarningsForTests() {
  gMinWarnings.store(kBoundsWarnings);
  gMaxWarnings.store(kBoundsWarnings);
}

// ---------------------------------------------------------------- level list

void BspLevelList::Grow(const core::Vec3& minPoint, const core::Vec3& maxPoint) {
  // The warnings do not clamp anything: a point beyond the limit still widens the box below.
  if (OutOfRange(minPoint)) WarnOnce(gMinWarnings, "min", minPoint);
  if (OutOfRange(maxPoint)) WarnOnce(gMaxWarnings, "max", maxPoint);
  if (minPoint.x < min.x) min.x = minPoint.x;
  if (minPoint.y < min.y) min.y = minPoint.y;
  if (minPoint.z < min.z) min.z = minPoint.z;
  if (maxPoint.x > max.x) max.x = maxPoint.x;
  if (maxPoint.y > max.y) max.y = maxPoint.y;
  if (maxPoint.z > max.z) max.z = maxPoint.z;
}

// ---------------------------------------------------------------- base node

bool BspNode::Load(core::Stream&, FragmentTable*, Mesh*) { return false; }
void BspNode::AfterLoad(FragmentTable*) {}
// A parent stores this result in its child slot, so a node type that keeps this default is
// unlinked whenever pruning reaches it.
BspNode* BspNode::PruneLevels(int) { return nullptr; }
void BspNode::ClearDecals() {}
void BspNode::InsertMesh(int, Mesh*, core::Vertex*, int, int) {}
void BspNode::InsertMeshAtLevel(int, Mesh*, int) {}
void BspNode::InsertFragments(int, FragmentList*, PolyFragment*, int) {}
void BspNode::FileAtPoint(Mesh*, const core::Vec3&, const core::Vec3&, const core::Vec3&, core::Vertex*, int) {}
void BspNode::FileMeshAtCentre(Mesh*) {}

// ---------------------------------------------------------------- leaf

BspLeaf::BspLeaf() { fragments.Clear(); }

// The fragments are ordered by distance from the centre of the mesh being filed. If the pool runs
// out, the ones already filed stay.
void BspLeaf::FileAtPoint(Mesh* mesh, const core::Vec3& centre, const core::Vec3&, const core::Vec3&,
                          core::Vertex* vertices, int) {
  if (!mesh || !vertices) return;
  // The first mesh fixes the leaf's point and later ones leave it alone. InitFromFragments reads
  // it to choose the side of a new split node on which the leaf hangs.
  if (!hasPoint) {
    point = centre;
    hasPoint = true;
  }
  for (int i = 0; i < mesh->PolygonCount(); ++i) {
    PolyFragment* fragment = AllocPolyFragment();
    if (!fragment) return;
    if (!fragment->InitFromPolygon(mesh->GetPolygon(i), vertices, mesh->VertexCount())) continue;
    fragments.InsertByDistance(fragment, centre);
  }
}

// ---------------------------------------------------------------- split node

BspSplitNode::BspSplitNode() { ClearFields(); }

// Both Init methods call this before their checks, so a node that is set up again carries over no
// children, levels or decals.
void BspSplitNode::ClearFields() {
  normal = core::Vec3(0.0f, 0.0f, 1.0f);
  d = 0.0f;
  levels = {nullptr, nullptr, nullptr};
  decals = nullptr;
  front = nullptr;
  back = nullptr;
  areaBits = -1;
}

// Positive in front of the plane, negative behind. With normal (0, 0, 1) and d = -2, a point at z
// = 5 gives 3 and one at z = 0 gives -2.
float BspSplitNode::Side(const core::Vec3& p) const { return Dot(normal, p) + d; }

// Also 0 when the node has no level at all, so callers must still check the list for null.
int BspSplitNode::GetHighestLevel() const {
  if (levels[2]) return 2;
  if (levels[1]) return 1;
  return 0;
}

int BspSplitNode::GetLowestLevel() const {
  for (int k = 0; k < kBspLevelCount; ++k) {
    if (levels[k]) return k;
  }
  return 0;
}

// The highest level's box stands for the whole node. The reference points into the live list, so
// it follows later growth and must not be kept past a reset of that level's pool set.
const core::Vec3& BspSplitNode::GetBoundsMin() const {
  static const core::Vec3 kNone(0.0f, 0.0f, 0.0f);
  const BspLevelList* list = levels[GetHighestLevel()];
  return list ? list->min : kNone;
}

const core::Vec3& BspSplitNode::GetBoundsMax() const {
  static const core::Vec3 kNone(0.0f, 0.0f, 0.0f);
  const BspLevelList* list = levels[GetHighestLevel()];
  return list ? list->max : kNone;
}

// Returns the existing list or makes one from the current pool set, and null if the pool gives
// none. The seed matters only for the node's first level.
BspLevelList* BspSplitNode::EnsureLevel(int level, const core::Vec3* seed) {
  if (levels[level]) return levels[level];
  BspLevelList* list = AllocLevelList();
  if (!list) return nullptr;
  const BspLevelList* highest = nullptr;
  for (int k = kBspLevelCount - 1; k >= 0; --k) {
    if (levels[k]) {
      highest = levels[k];
      break;
    }
  }
  // The new level may become the highest, whose box GetBoundsMin and GetBoundsMax report, so it
  // starts from the box known so far. Adding level 2 to a node with only level 0 copies the level
  // 0 box.
  if (highest) {
    list->min = highest->min;
    list->max = highest->max;
  } else if (seed) {
    list->min = *seed;
    list->max = *seed;
  }
  levels[level] = list;
  return list;
}

bool BspSplitNode::InitFromMesh(Mesh* mesh, int level, int cull) {
  ClearFields();
  if (!mesh || mesh->PolygonCount() < 1 || level < 0 || level >= kBspLevelCount) return false;
  core::Vertex* vertices = mesh->UpdateForView();
  Polygon* first = mesh->GetPolygon(0);
  // The indices are checked before the first one is used to read the seed vertex.
  if (!vertices || !first || first->VertexCount() < 1 || !first->IndicesWithin(mesh->VertexCount())) return false;
  const core::Vec3 seed = vertices[first->VertexIndex(0)].position;
  BspLevelList* list = EnsureLevel(level, &seed);
  PolyFragment* fragment = AllocPolyFragment();
  if (!list || !fragment || !fragment->InitFromPolygon(first, vertices, mesh->VertexCount())) return false;
  // Polygon 0 defines the plane, so it is put in this node directly, without classification and
  // without culling. InsertMesh is then told to leave out index 0, or it would be filed twice.
  if (!list->fragments->PushFront(fragment)) return false;
  for (int i = 0; i < fragment->count; ++i) list->GrowByPoint(fragment->vertices[i]->position);
  normal = first->Normal();
  d = first->PlaneD();
  InsertMesh(level, mesh, vertices, 0, cull);
  return true;
}

void BspSplitNode::InsertMeshAtLevel(int level, Mesh* mesh, int cull) {
  core::TraceScope trace("BspSplitNode::InsertMeshAtLevel");
  if (!mesh) {
    core::Log(core::Channel::kWorld, core::Level::kWarn, "BSP: no mesh to insert");
    return;
  }
  // No polygon of this mesh is in the node yet, so -1 leaves none out.
  InsertMesh(level, mesh, mesh->UpdateForView(), -1, cull);
}

// Collects the usable polygons into one list and sends it down in a single pass from depth 0. When
// the pool runs out the loop stops, but what was gathered is still filed.
void BspSplitNode::InsertMesh(int level, Mesh* mesh, core::Vertex* vertices, int leaveOut, int cull) {
  core::TraceScope trace("BspSplitNode::InsertMesh");
  if (!mesh) {
    core::Log(core::Channel::kWorld, core::Level::kWarn, "BSP: no mesh to insert");
    return;
  }
  if (!vertices || level < 0 || level >= kBspLevelCount) return;
  FragmentList list;
  list.Clear();
  core::Vec3 camera(0.0f, 0.0f, 0.0f);
  bool haveViewers = false;
  core::Vec3 eye(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < mesh->PolygonCount(); ++i) {
    if (i == leaveOut) continue;
    Polygon* polygon = mesh->GetPolygon(i);
    if (!polygon || polygon->VertexCount() < 1 || !polygon->IndicesWithin(mesh->VertexCount())) continue;
    // Only level 2 is culled. The two viewer positions are fetched once, at the first polygon that
    // needs them.
    if (cull && level == 2) {
      if (!haveViewers) {
        GetCameraPosition(&camera);
        GetLocalEyePoint(&eye);
        haveViewers = true;
      }
      const core::Vec3& w = vertices[polygon->VertexIndex(0)].position;
      // A polygon is skipped only if it faces away from both viewers, and edge-on counts as away.
      // With normal (0, 0, 1) and w at z = 0, a viewer at z = 5 gives -5 and keeps it, while one
      // at z = -5 gives 5.
      if (Dot(Sub(w, camera), polygon->Normal()) >= 0.0f && Dot(Sub(w, eye), polygon->Normal()) >= 0.0f) continue;
    }
    PolyFragment* fragment = AllocPolyFragment();
    if (!fragment) break;
    if (!fragment->InitFromPolygon(polygon, vertices, mesh->VertexCount())) continue;
    if (!list.Append(fragment)) break;
  }
  if (list.head) InsertFragments(level, &list, nullptr, 0);
}

void BspSplitNode::FileMeshAtCentre(Mesh* mesh) {
  if (!mesh) return;
  core::Vertex* vertices = mesh->UpdateForView();
  core::Vec3 centre, min, max;
  // A mesh without vertices has no place to be filed at.
  if (!mesh->GetBounds(&centre, &min, &max)) return;
  FileAtPoint(mesh, centre, min, max, vertices, 0);
}

// Each node passed gets a level 2 list grown by the whole mesh box, not just its centre, so the
// boxes above the leaf cover the mesh even where it crosses a plane. Past kMaxBspDepth the mesh is
// not filed, though the boxes have grown.
void BspSplitNode::FileAtPoint(Mesh* mesh, const core::Vec3& centre, const core::Vec3& min, const core::Vec3& max,
                               core::Vertex* vertices, int depth) {
  // The walk down is a loop: only the leaf at the end is called.
  BspSplitNode* node = this;
  while (node) {
    BspLevelList* list = node->EnsureLevel(2, &centre);
    if (!list) return;
    list->Grow(min, max);
    // A centre exactly on the plane goes to the front, as in LocatePoint and InitFromFragments;
    // the three must agree for a filed leaf to be found again.
    BspNode** slot = node->Side(centre) < 0.0f ? &node->back : &node->front;
    if (!*slot) {
      BspLeaf* leaf = AllocBspLeaf();
      if (!leaf) return;
      *slot = leaf;
    }
    if (BspSplitNode* split = (*slot)->AsSplitNode()) {
      node = split;
      if (++depth > kMaxBspDepth) return;
      continue;
    }
    (*slot)->FileAtPoint(mesh, centre, min, max, vertices, depth + 1);
    return;
  }
}

// Removes level k and above, and returns what the parent should keep in its slot. With k = 1, a
// node holding levels 0 and 2 stays with level 0, while one holding only 1 and 2 gives null and
// takes its whole subtree with it.
BspNode* BspSplitNode::PruneLevels(int k) {
  // Filing creates the level's list in each node it passes through, so a node without level k or
  // higher has none beneath it and the descent can stop.
  if (k > GetHighestLevel()) return this;
  if (k <= GetLowestLevel()) return nullptr;
  for (int level = k; level < kBspLevelCount; ++level) levels[level] = nullptr;
  if (front) front = front->PruneLevels(k);
  if (back) back = back->PruneLevels(k);
  return this;
}

void BspSplitNode::ClearDecals() {
  decals = nullptr;
  if (front) front->ClearDecals();
  if (back) back->ClearDecals();
}

// Empty levels are passed over. The list's tail serves as the cursor and is put back on the head
// here; level is written only when a fragment is found.
PolyFragment* BspSplitNode::FirstOfLevel(int from, int* level) {
  for (int k = from; k < kBspLevelCount; ++k) {
    BspLevelList* list = levels[k];
    if (list && list->fragments && list->fragments->head) {
      list->fragments->tail = list->fragments->head;
      *level = k;
      return list->fragments->head->fragment;
    }
  }
  return nullptr;
}

PolyFragment* BspSplitNode::FirstPolygon(int* level) { return FirstOfLevel(0, level); }

// Needs the level left by the previous call. With two fragments on level 0 and one on level 2, a
// walk reports levels 0, 0, 2 and then null. Two walks over one node cannot be interleaved, since
// they share the cursor.
PolyFragment* BspSplitNode::NextPolygon(int* level) {
  const int k = *level;
  if (k < 0 || k >= kBspLevelCount) return nullptr;
  BspLevelList* list = levels[k];
  if (list && list->fragments && list->fragments->tail && list->fragments->tail->next) {
    list->fragments->tail = list->fragments->tail->next;
    return list->fragments->tail->fragment;
  }
  return FirstOfLevel(k + 1, level);
}

// Uses the same cursor as FirstPolygon and NextPolygon, so it restarts any walk standing on level
// 0. A walk run to its end leaves tail on the last node; one stopped early leaves it partway.
PolyFragment* BspSplitNode::FirstLevel0Fragment() {
  BspLevelList* list = levels[0];
  if (!list || !list->fragments || !list->fragments->head) return nullptr;
  list->fragments->tail = list->fragments->head;
  return list->fragments->head->fragment;
}

PolyFragment* BspSplitNode::NextLevel0Fragment() {
  BspLevelList* list = levels[0];
  if (!list || !list->fragments || !list->fragments->tail || !list->fragments->tail->next) return nullptr;
  list->fragments->tail = list->fragments->tail->next;
  return list->fragments->tail->fragment;
}

// ---------------------------------------------------------------- owner

BspOwner::BspOwner() {
  for (auto& set : sets_) set = std::make_unique<BspPoolSet>();
}

// The body runs before the members are destroyed, so the pool sets still exist while the decal
// side lets go of this tree.
BspOwner::~BspOwner() { ForgetDecalTree(this); }

// The caller receives the owner as a raw pointer and gives it up through Release. On failure the
// scope closes first, then the unique_ptr frees the owner with its pool sets.
BspOwner* BspOwner::BspOwnerFromMesh(Mesh* mesh, int level) {
  if (!mesh || level < 0 || level >= kBspLevelCount || mesh->PolygonCount() < 1) return nullptr;
  auto owner = std::make_unique<BspOwner>();
  {
    BspPoolScope scope(owner->sets_[level].get());
    BspSplitNode* root = AllocSplitNode();
    if (!root || !root->InitFromMesh(mesh, level, 0)) return nullptr;
    owner->root_ = root;
  }
  return owner.release();
}

// Answers 1 when this call destroyed the object, after which the pointer is dead. From a count of
// 2, the first call returns 0 and the second deletes.
int BspOwner::Release() {
  if (refCount_ > 1) {
    --refCount_;
    return 0;
  }
  delete this;
  return 1;
}

// The tree must be unlinked before the sets are reset, or nodes would point at recycled records.
// With k = 1, sets 2 and 1 are emptied and set 0 remains; k = 0 empties the whole tree.
void BspOwner::PruneLevels(int k) {
  if (root_) {
    BspNode* kept = root_->PruneLevels(k);
    root_ = kept ? kept->AsSplitNode() : nullptr;
  }
  if (k <= 2) sets_[2]->Reset();
  if (k <= 1) sets_[1]->Reset();
  if (k <= 0) sets_[0]->Reset();
}

void BspOwner::ClearDecals() {
  if (root_) root_->ClearDecals();
}

void BspOwner::InsertMeshAtLevel(int level, Mesh* mesh, int cull) {
  if (level < 0 || level >= kBspLevelCount) return;
  // The scope has to cover the whole insertion, because nodes, lists and fragments made further
  // down all come from the selected set, the one PruneLevels later resets for this level.
  BspPoolScope scope(sets_[level].get());
  if (root_) {
    root_->InsertMeshAtLevel(level, mesh, cull);
    return;
  }
  if (!mesh) {
    core::Log(core::Channel::kWorld, core::Level::kWarn, "BSP: no mesh to insert");
    return;
  }
  BspSplitNode* root = AllocSplitNode();
  // The root is stored only after it was set up, so a mesh that fails leaves the owner empty and a
  // later one can still found the tree.
  if (root && root->InitFromMesh(mesh, level, cull)) root_ = root;
}

void BspOwner::FileMeshAtCentre(Mesh* mesh) {
  if (!root_) return;
  // Point filing writes to level 2 lists, so its leaves and fragments must come from set 2.
  BspPoolScope scope(sets_[2].get());
  root_->FileMeshAtCentre(mesh);
}

// Unlike the scoped selection used above, this one lasts until another selection, and Deselect
// leaves no set selected.
void BspOwner::Select() { SelectBspPoolSet(sets_[2].get()); }
void BspOwner::Deselect() { SelectBspPoolSet(nullptr); }

// Descends to the last split node on the point's path. The child reported with it is then a leaf
// or null, and depth counts the split nodes visited; without a root the defaults come back.
BspLocation BspOwner::LocatePoint(const core::Vec3& p) const {
  BspLocation at;
  BspSplitNode* node = root_;
  while (node) {
    at.parent = node;
    at.front = node->Side(p) >= 0.0f;
    at.child = at.front ? node->front : node->back;
    ++at.depth;
    node = at.child ? at.child->AsSplitNode() : nullptr;
  }
  return at;
}

}  // namespace world
