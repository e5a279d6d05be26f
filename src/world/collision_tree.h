// The collision world: one global tree of boxes that halves space along x, y
// and z in turn down to 32-unit cells, and the axis-aligned box every
// collidable object files in it (its collision entry). An entry is filed by
// its min corner and refiled only when that corner enters another cell; it
// remembers its last move for the swept queries.
//
// Main thread only; no lock. Queries that call back (the sphere, ellipsoid
// and cone searches) hold a walk open: while one is open, a removed entry
// leaves its cell empty in place and emptied nodes stay, so a callback may
// remove or free entries (area damage kills) without pulling the tree out
// from under the walk. The cells and nodes are tidied when the outermost walk
// ends.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/vec3.h"

namespace world {

class CollidableObject;
class CollisionEntry;

inline constexpr float kCollisionCellSize = 32.0f;
// Half the edge of the global root cube. Entries whose min corner lies
// outside it are filed in an edge cell where no query finds them; they are
// logged.
inline constexpr float kCollisionWorldHalf = 8192.0f;
// Deepest a node lies below the root: nine halvings on each of three axes.
inline constexpr int kCollisionTreeDepth = 27;
// Explicit node stack of the tree walks (far above what the depth needs).
inline constexpr int kCollisionStackSize = 100;

// One place of an entry in a leaf's list; an empty cell (entry null) is one
// whose entry left while a walk was open.
struct CollisionCell {
  CollisionEntry* entry = nullptr;
  CollisionCell* next = nullptr;
};

class CollisionTreeNode {
 public:
  CollisionTreeNode() = default;
  ~CollisionTreeNode();
  CollisionTreeNode(const CollisionTreeNode&) = delete;
  CollisionTreeNode& operator=(const CollisionTreeNode&) = delete;

  // A non-root node with these corners and split axis (1 x, 2 y, 3 z), no
  // children or list, derived fields computed.
  void Init(const core::Vec3& min, const core::Vec3& max, int32_t axis);
  // Centre, grown max, grown centre, radius and leaf flag from the corners.
  void ComputeBounds();
  // Frees both subtrees and the entry list (the entries themselves belong to
  // their owners and are only told they left).
  void FreeContents();

  bool IsLeaf() const { return leaf != 0; }
  bool IsEmpty() const { return !low && !high && !entries; }
  // Whether the box lo..hi overlaps the node's region: from its min corner
  // up to its grown max, both strictly.
  bool RegionOverlaps(const core::Vec3& lo, const core::Vec3& hi) const {
    return lo.x < grownMax.x && hi.x > min.x && lo.y < grownMax.y && hi.y > min.y && lo.z < grownMax.z &&
           hi.z > min.z;
  }

  int32_t rootMark = 0;
  int32_t leaf = 0;
  core::Vec3 min{};
  core::Vec3 max{};
  core::Vec3 centre{};
  core::Vec3 grownMax{};
  core::Vec3 grownCentre{};
  float radius = 0.0f;
  int32_t axis = 1;
  std::unique_ptr<CollisionTreeNode> low;
  std::unique_ptr<CollisionTreeNode> high;
  CollisionTreeNode* parent = nullptr;
  CollisionCell* entries = nullptr;  // owned list, newest first
  bool holdsEmptyCells = false;      // queued for tidying at the end of the walk
};

class CollisionEntry {
 public:
  CollisionEntry() = default;
  // An entry still filed leaves the tree first.
  ~CollisionEntry();
  CollisionEntry(const CollisionEntry&) = delete;
  CollisionEntry& operator=(const CollisionEntry&) = delete;

  // Active; swept bounds = the box; last move and its inverse 0.
  void Init(const core::Vec3& centre, const core::Vec3& halfSize, CollidableObject* owner);
  void Activate() { active = 1; }
  void Deactivate() { active = 0; }
  // Leaves the tree, takes the half size and is filed again (when it was);
  // the swept bounds stay until the next move.
  void SetHalfSize(const core::Vec3& halfSize);
  // Moves to a new centre and records the move from the old one.
  void MoveTo(const core::Vec3& newCentre);
  // Records a move from `from` to `to` and ends at `to`.
  void MoveFromTo(const core::Vec3& from, const core::Vec3& to);

  core::Vec3 Min() const { return core::Vec3(centre.x - halfSize.x, centre.y - halfSize.y, centre.z - halfSize.z); }
  core::Vec3 Max() const { return core::Vec3(centre.x + halfSize.x, centre.y + halfSize.y, centre.z + halfSize.z); }
  // The previous centre: the start of the last recorded move.
  core::Vec3 PreviousCentre() const {
    return core::Vec3(centre.x + lastMove.x, centre.y + lastMove.y, centre.z + lastMove.z);
  }
  bool IsFiled() const { return cell_ != nullptr; }

  int32_t active = 0;
  core::Vec3 centre{};
  core::Vec3 halfSize{};
  // min x, max x, min y, max y, min z, max z of the box over its last move.
  std::array<float, 6> swept{};
  core::Vec3 lastMove{};         // previous centre minus current centre
  core::Vec3 inverseLastMove{};  // 1 / last move per axis, 0 where it is 0
  CollidableObject* owner = nullptr;

 private:
  friend class CollisionTree;
  friend class CollisionTreeNode;
  // The tree let go of the entry (cleared or freed around it).
  void Forget() {
    cell_ = nullptr;
    leaf_ = nullptr;
  }
  void Record(const core::Vec3& from, const core::Vec3& to);

  CollisionCell* cell_ = nullptr;
  CollisionTreeNode* leaf_ = nullptr;
};

class CollisionTree {
 public:
  // Makes the global root the cube -h..h, axis x, no children or list, root
  // mark 1 (set up before the program starts with h = 8192).
  static void Init(float h);
  static CollisionTreeNode* GetRoot();
  // Files the entry below the root (null: the global root). An entry that is
  // already filed is taken out first.
  static void Insert(CollisionTreeNode* root, CollisionEntry* entry);
  // Takes the entry out and prunes emptied nodes up to the root (null: the
  // global root). Nothing happens for an entry that is not filed.
  static void Remove(CollisionTreeNode* root, CollisionEntry* entry);
  // Frees both subtrees of the global root and its list; the root stays.
  // Refused (logged) while a walk is open.
  static void Clear();
  // The swept test of the mover's recorded move (root null: the global
  // root). times holds the best entering and leaving times so far (callers
  // start them at 0 and 0); a better blocker replaces *blocker and *axis
  // (1 x, 2 y, 3 z). Mask as for collision moves (collision_query.h); boxes
  // of the ignored owner never block. Defined with the queries.
  static void SweepEntry(CollisionTreeNode* root, CollisionEntry* mover, float times[2], CollisionEntry** blocker,
                         int* axis, int32_t mask, CollidableObject* ignored);

  // Holds a walk open for its lifetime (the searches that call back).
  class WalkScope {
   public:
    WalkScope();
    ~WalkScope();
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;
  };
  static bool WalkOpen();

  // Nodes below the global root, and filed entries (tests and benchmarks).
  static int NodeCount();
  static int EntryCount();
};

// The next split axis after `axis` (the cycle x, y, z).
int32_t NextCollisionAxis(int32_t axis);

}  // namespace world
