// BSP record pools: every record of a BSP tree comes from block pools grouped
// in a BspPoolSet and is never freed one by one; a whole set is reset when the
// level it serves is thrown away. The set that receives new records is chosen
// per thread, so the loader thread can build a zone's trees while the main
// thread refiles objects into other trees. Also the process-wide shared set
// and the two decal pools.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/block_pool.h"
#include "core/vertex.h"
#include "world/polygon.h"

namespace world {

class BspSplitNode;
class BspLeaf;
class BspOwner;
class FiledDecal;
struct BspLevelList;
struct FragmentList;
struct FragmentNode;
struct PolyFragment;
struct DecalFragmentList;

// One filing place of a decal in a BSP node.
struct DecalFragment {
  DecalFragment* next;
  FiledDecal* decal;
  PolyFragment* fragment;
  DecalFragmentList* list;
  void Clear() { *this = DecalFragment{}; }
};

// A split node's list of decal links, newest first, with a walking cursor.
struct DecalFragmentList {
  DecalFragment* first;
  DecalFragment* cursor;
  void Clear() { *this = DecalFragmentList{}; }
  void PushFront(DecalFragment* link);
  // Unlinks the link when it is in the list.
  void Remove(DecalFragment* link);
  // The view's walk: each returns the fragment of the link at the cursor
  // (null at the end) and moves on; the link's decal first shows its own
  // frame (bsp_decal.cpp).
  PolyFragment* First();
  PolyFragment* Next();
};

// A split vertex: a Vertex immediately followed by its coordinate pair.
struct SplitVertex {
  core::Vertex vertex;
  TexCoord uv;
};

class BspPoolSet {
 public:
  enum Pool : int {
    kFrontVertexPointers = 0,
    kBackVertexPointers = 1,  // also the coordinate pointers of loaded fragments
    kFrontUvPointers = 2,     // also the coordinate pointers of fragments from polygons
    kBackUvPointers = 3,
    kSplitNodes = 4,
    kLeaves = 5,
    kFragments = 6,
    kSplitVertices = 7,
    kLevelLists = 8,
    kListHeads = 9,
    kListNodes = 10,
    kPoolCount = 11,
  };
  static constexpr int kPointersPerBlock = 256;

  BspPoolSet();
  ~BspPoolSet();
  BspPoolSet(const BspPoolSet&) = delete;
  BspPoolSet& operator=(const BspPoolSet&) = delete;

  // Every pool back to empty: all records handed out become free again.
  void Reset();

  // From the calling thread's current set; null when no set is current or n
  // is outside 1..256.
  static void** AllocPointers(int pool, int n);
  // Gives back the last n slots taken from the pool's serving block (never
  // below the block's start).
  static void ReleasePointers(int pool, int n);

  // Raw items of one pool of this set (null for a bad request).
  void* Take(int pool, int n);
  void Give(int pool, int n);
  // Pools in a chain (tests).
  int BlockCount(int pool) const;

 private:
  std::array<std::unique_ptr<core::BlockPoolList>, kPoolCount> lists_;
};

// The calling thread's current set (null: none). Selection is per thread.
BspPoolSet* CurrentBspPoolSet();
void SelectBspPoolSet(BspPoolSet* set);

// Makes a set current for the scope and restores the thread's earlier choice
// when it ends, so selections nest.
class BspPoolScope {
 public:
  explicit BspPoolScope(BspPoolSet* set) : previous_(CurrentBspPoolSet()) { SelectBspPoolSet(set); }
  ~BspPoolScope() { SelectBspPoolSet(previous_); }
  BspPoolScope(const BspPoolScope&) = delete;
  BspPoolScope& operator=(const BspPoolScope&) = delete;

 private:
  BspPoolSet* previous_;
};

// Allocation from the current set; each returns null when no set is current.
BspSplitNode* AllocSplitNode();
BspLeaf* AllocBspLeaf();
PolyFragment* AllocPolyFragment();
bool AllocSplitVertex(core::Vertex** vertex, TexCoord** uv);
BspLevelList* AllocLevelList();
FragmentList* AllocFragmentList();
FragmentNode* AllocFragmentListNode();

// From the global decal pools (independent of the current set); null before
// InitBspPools.
DecalFragmentList* AllocDecalFragmentList();
DecalFragment* AllocDecalFragment();

// Start-up on the main thread and shut-down. Each thread's current-set cell
// is thread-local storage of its own, so the loader thread needs no set-up.
void InitBspPools();
void FreeBspPools();
// Every pool of the shared set and both decal pools back to empty.
void ResetBspPools();
// The set used by decal filing (null before InitBspPools).
BspPoolSet* SharedBspPoolSet();

}  // namespace world
