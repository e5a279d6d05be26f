// The collision tree: the global root, filing and unfiling entries by their
// min corner, pruning emptied nodes, the moves of an entry with its swept
// bounds, and the open-walk rule that defers tidying while a search calls
// back.
#include "world/collision_tree.h"

#include <cmath>

#include "core/log.h"

namespace world {

namespace {

// sqrt(3)/2: with the axis cycle x, y, z a node's z extent is never below its
// others, so this factor of the grown z extent gives a sphere around every
// grown node (the cone search culls by it).
constexpr float kRadiusFactor = 0.8660254f;
constexpr int kRangeWarningLimit = 20;

float& At(core::Vec3& v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }
float At(const core::Vec3& v, int k) { return k == 0 ? v.x : (k == 1 ? v.y : v.z); }

// One tree for the process, with the count of open walks that decides whether a removal tidies at
// once or is queued.
struct TreeState {
  CollisionTreeNode root;
  int walkDepth = 0;
  // Leaves holding empty cells, tidied when the outermost walk ends.
  std::vector<CollisionTreeNode*> untidy;
  // Counts down over the whole run; resetting the root does not refill it.
  int rangeWarnings = kRangeWarningLimit;

  TreeState() { InitRoot(kCollisionWorldHalf); }
  void InitRoot(float h) {
    root.FreeContents();
    root.Init(core::Vec3(-h, -h, -h), core::Vec3(h, h, h), 1);
    // Set after Init, which clears the mark; Prune stops at a marked node.
    root.rootMark = 1;
  }
};

TreeState& State() {
  // Built on first use, so an entry filed during static initialisation already finds a root.
  static TreeState state;
  return state;
}

// The lower bound is inclusive and the upper exclusive: with a half edge of 8192, a corner at
// -8192 is inside and one at 8192 is outside. The entry is filed either way.
void WarnOutOfRange(const CollisionTreeNode& root, const core::Vec3& min) {
  bool inside = true;
  for (int k = 0; k < 3; ++k) {
    // Written so that NaN counts as outside.
    if (!(At(min, k) >= At(root.min, k) && At(min, k) < At(root.max, k))) inside = false;
  }
  TreeState& state = State();
  if (inside || state.rangeWarnings <= 0) return;
  --state.rangeWarnings;
  core::Log(core::Channel::kWorld, core::Level::kWarn,
            "collision entry at (%g, %g, %g) lies outside the collision world (+-%g): no query will find it", min.x,
            min.y, min.z, static_cast<double>(At(root.max, 0)));
}

// Deletes emptied nodes from `node` upward; stops at the first node that is
// not empty, at a root or at `stop`.
void Prune(CollisionTreeNode* node, CollisionTreeNode* stop) {
  while (node && node != stop && !node->rootMark && node->IsEmpty() && node->parent) {
    // Read before the reset below, which destroys the node.
    CollisionTreeNode* parent = node->parent;
    if (parent->low.get() == node) {
      parent->low.reset();
    } else if (parent->high.get() == node) {
      parent->high.reset();
    } else {
      return;
    }
    node = parent;
  }
}

void Unlink(CollisionTreeNode* leaf, CollisionCell* cell) {
  // Walks the links rather than the cells, so removing the head needs no special case.
  for (CollisionCell** at = &leaf->entries; *at; at = &(*at)->next) {
    if (*at == cell) {
      *at = cell->next;
      delete cell;
      return;
    }
  }
}

void Tidy() {
  TreeState& state = State();
  std::vector<CollisionTreeNode*> leaves;
  // Swapped out first, so the queue is empty again before any leaf can be freed by pruning.
  leaves.swap(state.untidy);
  for (CollisionTreeNode* leaf : leaves) {
    leaf->holdsEmptyCells = false;
    for (CollisionCell** at = &leaf->entries; *at;) {
      if (!(*at)->entry) {
        CollisionCell* dead = *at;
        *at = dead->next;
        delete dead;
      } else {
        at = &(*at)->next;
      }
    }
    // Runs only after this leaf's dead cells are gone. Leaves later in the list still hold theirs,
    // so they do not count as empty and cannot be pruned before their turn.
    Prune(leaf, nullptr);
  }
}

}  // namespace

int32_t NextCollisionAxis(int32_t axis) {
  // Index 0 and values out of range both lead to x; 1, 2, 3 go to 2, 3, 1.
  static constexpr int32_t kNext[4] = {1, 2, 3, 1};
  return axis >= 0 && axis <= 3 ? kNext[axis] : 1;
}

// ---------------------------------------------------------------- nodes

CollisionTreeNode::~CollisionTreeNode() { FreeContents(); }

void CollisionTreeNode::Init(const core::Vec3& minCorner, const core::Vec3& maxCorner, int32_t splitAxis) {
  FreeContents();
  rootMark = 0;
  min = minCorner;
  max = maxCorner;
  axis = splitAxis;
  parent = nullptr;
  ComputeBounds();
}

// An entry is filed by its min corner, so its box may reach past the node's max; the extra cell
// size covers boxes up to 32 units long on each axis. A leaf spanning 0 to 32 gets a grown max of
// 64, a grown centre of 32 and a radius of about 55.4, the half diagonal of a 64-unit cube.
void CollisionTreeNode::ComputeBounds() {
  centre = core::Vec3((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f);
  grownMax = core::Vec3(max.x + kCollisionCellSize, max.y + kCollisionCellSize, max.z + kCollisionCellSize);
  grownCentre = core::Vec3((min.x + grownMax.x) * 0.5f, (min.y + grownMax.y) * 0.5f, (min.z + grownMax.z) * 0.5f);
  radius = (grownMax.z - min.z) * kRadiusFactor;
  leaf = (max.x - min.x <= kCollisionCellSize && max.y - min.y <= kCollisionCellSize &&
          max.z - min.z <= kCollisionCellSize)
             ? 1
             : 0;
}

void CollisionTreeNode::FreeContents() {
  while (entries) {
    CollisionCell* cell = entries;
    entries = cell->next;
    // Without this the entry would still count as filed, and its destructor would reach into freed
    // nodes.
    if (cell->entry) cell->entry->Forget();
    delete cell;
  }
  low.reset();
  high.reset();
  holdsEmptyCells = false;
}

// ---------------------------------------------------------------- entries

CollisionEntry::~CollisionEntry() {
  if (IsFiled()) CollisionTree::Remove(nullptr, this);
}

// Does not touch the filing, so call it before the entry is inserted.
void CollisionEntry::Init(const core::Vec3& c, const core::Vec3& h, CollidableObject* o) {
  active = 1;
  centre = c;
  halfSize = h;
  swept = {c.x - h.x, c.x + h.x, c.y - h.y, c.y + h.y, c.z - h.z, c.z + h.z};
  lastMove = core::Vec3(0.0f, 0.0f, 0.0f);
  inverseLastMove = core::Vec3(0.0f, 0.0f, 0.0f);
  owner = o;
}

// The min corner depends on the half size, so the leaf may change: at centre 40, growing from 4 to
// 16 moves the corner from 36 to 24, into the next lower cell. Refiling is always below the global
// root.
void CollisionEntry::SetHalfSize(const core::Vec3& h) {
  const bool filed = IsFiled();
  if (filed) CollisionTree::Remove(nullptr, this);
  halfSize = h;
  if (filed) CollisionTree::Insert(nullptr, this);
}

// Sweeps the box over the whole move on each axis. From 10 to 16 with half size 2, the move is
// stored as -6 and the swept bounds are 8 to 18; the way back stores 6 with the same bounds.
void CollisionEntry::Record(const core::Vec3& from, const core::Vec3& to) {
  for (int k = 0; k < 3; ++k) {
    const float move = At(from, k) - At(to, k);
    const float h = At(halfSize, k);
    At(lastMove, k) = move;
    At(inverseLastMove, k) = move != 0.0f ? 1.0f / move : 0.0f;
    if (move > 0.0f) {
      swept[2 * k] = At(to, k) - h;
      swept[2 * k + 1] = At(from, k) + h;
    } else {
      swept[2 * k] = At(from, k) - h;
      swept[2 * k + 1] = At(to, k) + h;
    }
  }
}

namespace {
// Whether a min corner moving from a to b changes cell on some axis.
bool ChangesCell(const core::Vec3& a, const core::Vec3& b) {
  for (int k = 0; k < 3; ++k) {
    const float x = At(a, k), y = At(b, k);
    if ((x < 0.0f) != (y < 0.0f)) return true;
    // NaN compares unequal, so a NaN corner is always refiled.
    if (std::floor(x / kCollisionCellSize) != std::floor(y / kCollisionCellSize)) return true;
  }
  return false;
}
}  // namespace

void CollisionEntry::MoveTo(const core::Vec3& newCentre) { MoveFromTo(centre, newCentre); }

void CollisionEntry::MoveFromTo(const core::Vec3& from, const core::Vec3& to) {
  const core::Vec3 newMin(to.x - halfSize.x, to.y - halfSize.y, to.z - halfSize.z);
  // Compares against the corner of the current centre, not of `from`, because that is where the
  // entry is filed.
  const bool refile = IsFiled() && ChangesCell(Min(), newMin);
  if (refile) CollisionTree::Remove(nullptr, this);
  // Must come before the centre is assigned: MoveTo passes the centre itself as `from`, and
  // assigning first would record a zero move.
  Record(from, to);
  centre = to;
  if (refile) CollisionTree::Insert(nullptr, this);
}

// ---------------------------------------------------------------- tree

void CollisionTree::Init(float h) {
  TreeState& state = State();
  // Open walks hold pointers to nodes that a reset would free.
  if (state.walkDepth > 0) {
    core::Log(core::Channel::kWorld, core::Level::kError, "collision tree reset refused while a search runs");
    return;
  }
  state.untidy.clear();
  state.InitRoot(h);
}

CollisionTreeNode* CollisionTree::GetRoot() { return &State().root; }

// Descends from the root, creating missing nodes on the way, and puts the entry at the head of the
// leaf's list. From the default root, nine halvings per axis take 16384 units down to 32.
void CollisionTree::Insert(CollisionTreeNode* root, CollisionEntry* entry) {
  if (!entry) return;
  if (entry->IsFiled()) Remove(nullptr, entry);
  CollisionTreeNode* node = root ? root : GetRoot();
  const core::Vec3 min = entry->Min();
  WarnOutOfRange(*node, min);
  for (int depth = 0; !node->IsLeaf() && depth <= kCollisionTreeDepth; ++depth) {
    const int k = node->axis - 1;
    // A corner exactly on the split goes to the high side. NaN fails the comparison and goes low.
    const bool upper = At(min, k) >= At(node->centre, k);
    std::unique_ptr<CollisionTreeNode>& slot = upper ? node->high : node->low;
    if (!slot) {
      core::Vec3 lo = node->min, hi = node->max;
      if (upper) {
        At(lo, k) = At(node->centre, k);
      } else {
        At(hi, k) = At(node->centre, k);
      }
      slot = std::make_unique<CollisionTreeNode>();
      slot->Init(lo, hi, NextCollisionAxis(node->axis));
      // Set after Init, which clears the parent.
      slot->parent = node;
    }
    node = slot.get();
  }
  auto* cell = new CollisionCell{entry, node->entries};
  node->entries = cell;
  entry->cell_ = cell;
  entry->leaf_ = node;
}

// Works from the entry's stored cell and leaf, never from its position, so it stays correct after
// the centre or half size has changed.
void CollisionTree::Remove(CollisionTreeNode* root, CollisionEntry* entry) {
  if (!entry || !entry->cell_) return;
  CollisionCell* cell = entry->cell_;
  CollisionTreeNode* leaf = entry->leaf_;
  entry->cell_ = nullptr;
  entry->leaf_ = nullptr;
  // Marks the cell empty before anything else, so an open walk no longer reaches the entry and its
  // owner may free it.
  cell->entry = nullptr;
  TreeState& state = State();
  if (state.walkDepth > 0) {
    // The flag keeps a leaf from being queued twice when several of its entries leave during one
    // walk.
    if (!leaf->holdsEmptyCells) {
      leaf->holdsEmptyCells = true;
      state.untidy.push_back(leaf);
    }
    return;
  }
  Unlink(leaf, cell);
  Prune(leaf, root);
}

void CollisionTree::Clear() {
  TreeState& state = State();
  if (state.walkDepth > 0) {
    core::Log(core::Channel::kWorld, core::Level::kError, "collision tree clear refused while a search runs");
    return;
  }
  // Queued leaf pointers must not outlive the nodes freed next.
  state.untidy.clear();
  state.root.FreeContents();
}

CollisionTree::WalkScope::WalkScope() { ++State().walkDepth; }

CollisionTree::WalkScope::~WalkScope() {
  TreeState& state = State();
  // Nested searches only lower the count; tidying waits for zero, when no walk can still be
  // standing on a node.
  if (--state.walkDepth == 0 && !state.untidy.empty()) Tidy();
}

bool CollisionTree::WalkOpen() { return State().walkDepth > 0; }

namespace {
void Count(const CollisionTreeNode* node, int* nodes, int* entries) {
  if (!node) return;
  ++*nodes;
  for (const CollisionCell* c = node->entries; c; c = c->next) {
    // Cells emptied during an open walk are skipped, so a removed entry stops counting at once
    // while its node still counts until tidied.
    if (c->entry) ++*entries;
  }
  Count(node->low.get(), nodes, entries);
  Count(node->high.get(), nodes, entries);
}
}  // namespace

int CollisionTree::NodeCount() {
  int nodes = 0, entries = 0;
  Count(GetRoot(), &nodes, &entries);
  // Leaves out the root, so an empty tree gives 0.
  return nodes - 1;
}

int CollisionTree::EntryCount() {
  int nodes = 0, entries = 0;
  Count(GetRoot(), &nodes, &entries);
  return entries;
}

}  // namespace world
