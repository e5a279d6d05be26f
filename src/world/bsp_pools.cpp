// BSP record pools: the eleven pools of a set, per-thread selection of the
// current set, in-place construction of pooled records, the shared set and the
// decal pools.
#include "world/bsp_pools.h"

#include <new>

#include "core/log.h"
#include "world/bsp_tree.h"
#include "world/poly_fragment.h"

namespace world {

namespace {

// Hands out BSP records from chained blocks, with one block list per kind of record. The Alloc
// functions for tree records take raw memory from the set the calling thread has selected, then
// construct or clear it before returning it. Decal records come from two global lists instead and
// ignore that selection. Without a selected set, or before InitBspPools for the global lists, the
// result is null, so callers have to test it.
struct PoolShape {
  int32_t elementSize;
  int32_t perBlock;
};

// Indexed by BspPoolSet::Pool, so the rows must keep the enum's order. Two swapped rows would hand
// out items of the wrong size, which the count check below cannot notice.
constexpr PoolShape kShapes[BspPoolSet::kPoolCount] = {
    {static_cast<int32_t>(sizeof(void*)), BspPoolSet::kPointersPerBlock},
    {static_cast<int32_t>(sizeof(void*)), BspPoolSet::kPointersPerBlock},
    {static_cast<int32_t>(sizeof(void*)), BspPoolSet::kPointersPerBlock},
    {static_cast<int32_t>(sizeof(void*)), BspPoolSet::kPointersPerBlock},
    {static_cast<int32_t>(sizeof(BspSplitNode)), 50},
    {static_cast<int32_t>(sizeof(BspLeaf)), 50},
    {static_cast<int32_t>(sizeof(PolyFragment)), 100},
    {static_cast<int32_t>(sizeof(SplitVertex)), 100},
    {static_cast<int32_t>(sizeof(BspLevelList)), 100},
    {static_cast<int32_t>(sizeof(FragmentList)), 100},
    {static_cast<int32_t>(sizeof(FragmentNode)), 100},
};
static_assert(sizeof(kShapes) / sizeof(kShapes[0]) == BspPoolSet::kPoolCount, "one shape per pool");
static_assert(sizeof(SplitVertex) == sizeof(core::Vertex) + 2 * sizeof(float),
              "a split vertex is a Vertex followed by its pair");

constexpr int32_t kDecalPerBlock = 256;

// Each thread's current-set cell.
thread_local BspPoolSet* tCurrentSet = nullptr;

struct GlobalPools {
  std::unique_ptr<BspPoolSet> shared;
  std::unique_ptr<core::BlockPoolList> decalLists;
  std::unique_ptr<core::BlockPoolList> decalFragments;
};
GlobalPools gPools;

void* TakeFrom(core::BlockPoolList* list, int32_t elementSize, int32_t perBlock, int n) {
  // A request is served as one run inside a single block, so perBlock is its upper limit: with 256
  // pointers per block, 256 is accepted and 257 gives null.
  if (!list || n < 1 || n > perBlock) return nullptr;
  // The new pool is given its list on construction, which is why the result of new is not kept
  // here.
  if (!list->First()) new core::BlockPool(elementSize, perBlock, list);
  return list->Allocate(n);
}

}  // namespace

BspPoolSet::BspPoolSet() {
  for (int i = 0; i < kPoolCount; ++i) {
    lists_[i] = std::make_unique<core::BlockPoolList>();
    new core::BlockPool(kShapes[i].elementSize, kShapes[i].perBlock, lists_[i].get());
  }
}

// The cell is thread-local, so this clears the destroying thread's selection alone. Another thread
// that has the set selected must deselect it before the set is destroyed.
BspPoolSet::~BspPoolSet() {
  // A thread must not keep a set that is gone as its current one.
  if (tCurrentSet == this) tCurrentSet = nullptr;
}

void BspPoolSet::Reset() {
  for (auto& list : lists_) list->Reset();
}

void* BspPoolSet::Take(int pool, int n) {
  if (pool < 0 || pool >= kPoolCount) return nullptr;
  return TakeFrom(lists_[pool].get(), kShapes[pool].elementSize, kShapes[pool].perBlock, n);
}

void BspPoolSet::Give(int pool, int n) {
  if (pool < 0 || pool >= kPoolCount || n <= 0) return;
  // Slots go back to the first block by count, not by address. A caller must therefore release
  // before anything else is taken from the same pool, or it gives back the later taker's slots.
  if (core::BlockPool* first = lists_[pool]->First()) first->Release(n);
}

int BspPoolSet::BlockCount(int pool) const {
  if (pool < 0 || pool >= kPoolCount) return 0;
  return lists_[pool]->Count();
}

void** BspPoolSet::AllocPointers(int pool, int n) {
  // Pools 0 to 3 hold bare pointers; from kSplitNodes (4) on they hold records, which must not be
  // handed out as pointer arrays.
  if (!tCurrentSet || pool < 0 || pool > kBackUvPointers) return nullptr;
  return static_cast<void**>(tCurrentSet->Take(pool, n));
}

void BspPoolSet::ReleasePointers(int pool, int n) {
  if (!tCurrentSet || pool < 0 || pool > kBackUvPointers) return;
  tCurrentSet->Give(pool, n);
}

BspPoolSet* CurrentBspPoolSet() { return tCurrentSet; }
void SelectBspPoolSet(BspPoolSet* set) { tCurrentSet = set; }

BspSplitNode* AllocSplitNode() {
  if (!tCurrentSet) return nullptr;
  void* memory = tCurrentSet->Take(BspPoolSet::kSplitNodes, 1);
  // The memory holds no object yet, so the constructor runs in place. The node must never be
  // deleted; its memory returns with the set's Reset.
  return memory ? new (memory) BspSplitNode() : nullptr;
}

BspLeaf* AllocBspLeaf() {
  if (!tCurrentSet) return nullptr;
  void* memory = tCurrentSet->Take(BspPoolSet::kLeaves, 1);
  return memory ? new (memory) BspLeaf() : nullptr;
}

PolyFragment* AllocPolyFragment() {
  if (!tCurrentSet) return nullptr;
  auto* fragment = static_cast<PolyFragment*>(tCurrentSet->Take(BspPoolSet::kFragments, 1));
  if (fragment) fragment->Clear();
  return fragment;
}

bool AllocSplitVertex(core::Vertex** vertex, TexCoord** uv) {
  *vertex = nullptr;
  *uv = nullptr;
  if (!tCurrentSet) return false;
  void* memory = tCurrentSet->Take(BspPoolSet::kSplitVertices, 1);
  if (!memory) return false;
  // Both results point into one record, so they stay valid for the same time.
  auto* split = new (memory) SplitVertex();
  *vertex = &split->vertex;
  *uv = &split->uv;
  return true;
}

FragmentList* AllocFragmentList() {
  if (!tCurrentSet) return nullptr;
  auto* list = static_cast<FragmentList*>(tCurrentSet->Take(BspPoolSet::kListHeads, 1));
  if (list) list->Clear();
  return list;
}

BspLevelList* AllocLevelList() {
  if (!tCurrentSet) return nullptr;
  // The list head is taken first, so a level that is returned has a fragment list; the BSP file
  // reader uses it without a test.
  FragmentList* fragments = AllocFragmentList();
  if (!fragments) return nullptr;
  auto* level = static_cast<BspLevelList*>(tCurrentSet->Take(BspPoolSet::kLevelLists, 1));
  if (!level) return nullptr;
  level->min = core::Vec3(0.0f, 0.0f, 0.0f);
  level->max = core::Vec3(0.0f, 0.0f, 0.0f);
  level->fragments = fragments;
  return level;
}

FragmentNode* AllocFragmentListNode() {
  if (!tCurrentSet) return nullptr;
  auto* node = static_cast<FragmentNode*>(tCurrentSet->Take(BspPoolSet::kListNodes, 1));
  if (node) *node = FragmentNode{nullptr, nullptr, 0.0f};
  return node;
}

DecalFragmentList* AllocDecalFragmentList() {
  auto* list = static_cast<DecalFragmentList*>(
      TakeFrom(gPools.decalLists.get(), static_cast<int32_t>(sizeof(DecalFragmentList)), kDecalPerBlock, 1));
  if (list) list->Clear();
  return list;
}

DecalFragment* AllocDecalFragment() {
  auto* link = static_cast<DecalFragment*>(
      TakeFrom(gPools.decalFragments.get(), static_cast<int32_t>(sizeof(DecalFragment)), kDecalPerBlock, 1));
  if (link) link->Clear();
  return link;
}

void InitBspPools() {
  // A repeated call keeps the existing pools, since replacing them would leave earlier records
  // dangling.
  if (gPools.shared) return;
  gPools.shared = std::make_unique<BspPoolSet>();
  gPools.decalLists = std::make_unique<core::BlockPoolList>();
  new core::BlockPool(static_cast<int32_t>(sizeof(DecalFragmentList)), kDecalPerBlock, gPools.decalLists.get());
  gPools.decalFragments = std::make_unique<core::BlockPoolList>();
  new core::BlockPool(static_cast<int32_t>(sizeof(DecalFragment)), kDecalPerBlock, gPools.decalFragments.get());
}

void FreeBspPools() {
  // Emptying the shared pointer also lets a later InitBspPools build the pools again.
  gPools.shared.reset();
  gPools.decalLists.reset();
  gPools.decalFragments.reset();
}

// The three are emptied together because a filed decal link points at a fragment from the shared
// set; resetting one side alone would leave links to reused memory. Decals must be unlinked
// beforehand, as their chains still point at these links.
void ResetBspPools() {
  if (gPools.shared) gPools.shared->Reset();
  if (gPools.decalLists) gPools.decalLists->Reset();
  if (gPools.decalFragments) gPools.decalFragments->Reset();
}

BspPoolSet* SharedBspPoolSet() { return gPools.shared.get(); }

}  // namespace world
