// World BSP files: reading a tree of split nodes from an archive stream, and
// writing one (the sample-world builder and the tests write with this).
//
// After the stream header:
//   int32 present (0: no tree, nothing follows)
//   framed FragmentTable object (the vertices that splitting made)
//   root node record
// Node record:
//   0   normal (3 floats)
//   12  d (float)
//   16  level-0 bounds min (3 floats)
//   28  level-0 bounds max (3 floats)
//   40  fragment list: int32 count, then that many fragment records
//       int32 legacy value, only before version 62 (ignored)
//       int32 child code: 3 back then front record follow, 1 back, 2 front,
//             anything else none
//       the child records, each with its whole subtree
//       int32 area bits, only from version 47 (else -1)
// Nodes nest without bound in a file, so both directions walk with an
// explicit stack and a file deeper than kMaxBspDepth is refused.
#include <unordered_map>
#include <vector>

#include "core/log.h"
#include "world/bsp_tree.h"
#include "world/class_ids.h"
#include "world/detail/stream_io.h"
#include "world/mesh.h"

namespace world {

namespace {

bool ReadNodeHeader(core::Stream& s, BspSplitNode* node, FragmentTable* table, Mesh* mesh, int32_t* childCode) {
  if (!detail::ReadVec(s, &node->normal) || !detail::ReadF32(s, &node->d)) return false;
  BspLevelList* level0 = AllocLevelList();
  if (!level0) {
    core::Log(core::Channel::kWorld, core::Level::kError, "BSP load: no pool set selected");
    s.SetFailed();
    return false;
  }
  node->levels[0] = level0;
  if (!detail::ReadVec(s, &level0->min) || !detail::ReadVec(s, &level0->max)) return false;
  if (!level0->fragments->Load(s, table, mesh)) return false;
  if (s.Version() < 62) {
    int32_t legacy = 0;
    if (!detail::ReadI32(s, &legacy)) return false;
  }
  return detail::ReadI32(s, childCode);
}

struct LoadFrame {
  BspSplitNode* node;
  int32_t code;
  int stage;  // 0: back child next, 1: front child next, 2: area bits
};

bool WantsBack(int32_t code) { return code == 3 || code == 1; }
bool WantsFront(int32_t code) { return code == 3 || code == 2; }

}  // namespace

bool BspSplitNode::Load(core::Stream& s, FragmentTable* table, Mesh* mesh) {
  ClearFields();
  int32_t nodes = 1;
  int32_t code = 0;
  if (!ReadNodeHeader(s, this, table, mesh, &code)) return false;
  std::vector<LoadFrame> stack;
  stack.push_back({this, code, 0});
  while (!stack.empty()) {
    LoadFrame& top = stack.back();
    BspNode** slot = nullptr;
    if (top.stage == 0) {
      top.stage = 1;
      if (WantsBack(top.code)) slot = &top.node->back;
    } else if (top.stage == 1) {
      top.stage = 2;
      if (WantsFront(top.code)) slot = &top.node->front;
    } else {
      top.node->areaBits = -1;
      if (s.Version() >= 47 && !detail::ReadI32(s, &top.node->areaBits)) return false;
      stack.pop_back();
      continue;
    }
    if (!slot) continue;
    if (static_cast<int>(stack.size()) >= kMaxBspDepth) {
      core::Log(core::Channel::kWorld, core::Level::kError, "BSP file %s nests nodes deeper than %d", s.Name(),
                kMaxBspDepth);
      s.SetFailed();
      return false;
    }
    if (++nodes > kMaxBspNodes) {
      core::Log(core::Channel::kWorld, core::Level::kError, "BSP file %s holds more than %d nodes", s.Name(),
                kMaxBspNodes);
      s.SetFailed();
      return false;
    }
    BspSplitNode* child = AllocSplitNode();
    if (!child) {
      s.SetFailed();
      return false;
    }
    *slot = child;
    int32_t childCode = 0;
    if (!ReadNodeHeader(s, child, table, mesh, &childCode)) return false;
    stack.push_back({child, childCode, 0});
  }
  return detail::StreamGood(s);
}

bool BspOwner::Load(core::Stream& s, Mesh* mesh) {
  for (auto& set : sets_) set->Reset();
  root_ = nullptr;
  table_.reset();
  BspPoolScope scope(sets_[0].get());
  const auto fail = [&] {
    core::Log(core::Channel::kWorld, core::Level::kError, "world BSP file %s could not be read", s.Name());
    s.SetFailed();
    root_ = nullptr;
    table_.reset();
    sets_[0]->Reset();
    return false;
  };
  int32_t present = 0;
  if (!detail::ReadI32(s, &present)) return fail();
  if (present == 0) return detail::StreamGood(s);
  std::unique_ptr<core::PersistentObject> object =
      detail::ReadObjectOfKind(s, kFragmentTableClassId, true, "world BSP fragment table");
  if (!object) return fail();
  table_.reset(static_cast<FragmentTable*>(object.release()));
  // The tree's fragments point into the table: it lives with the tree, not
  // in a list that could delete it first.
  table_->AttachToList(nullptr);
  BspSplitNode* root = AllocSplitNode();
  if (!root || !root->Load(s, table_.get(), mesh)) return fail();
  root->AfterLoad(table_.get());
  root_ = root;
  return detail::StreamGood(s);
}

// ---------------------------------------------------------------- writing

namespace {

struct WriteContext {
  Mesh* mesh;
  std::unordered_map<const core::Vertex*, int32_t> tableIndex;
  std::vector<std::pair<const core::Vertex*, const TexCoord*>> entries;
};

bool IsMeshVertex(const WriteContext& ctx, const core::Vertex* v, int32_t* index) {
  if (!ctx.mesh || ctx.mesh->VertexCount() <= 0) return false;
  const core::Vertex* base = ctx.mesh->GetVertex(0);
  if (v < base || v >= base + ctx.mesh->VertexCount()) return false;
  *index = static_cast<int32_t>(v - base);
  return true;
}

void CollectSplitVertices(WriteContext& ctx, BspSplitNode* node) {
  if (!node->levels[0]) return;
  for (FragmentNode* n = node->levels[0]->fragments->head; n; n = n->next) {
    const PolyFragment* f = n->fragment;
    for (int i = 0; i < f->count; ++i) {
      int32_t index;
      if (IsMeshVertex(ctx, f->vertices[i], &index)) continue;
      if (ctx.tableIndex.emplace(f->vertices[i], static_cast<int32_t>(ctx.entries.size())).second) {
        ctx.entries.emplace_back(f->vertices[i], f->uvs[i]);
      }
    }
  }
}

bool WriteFragment(core::Stream& s, const WriteContext& ctx, const PolyFragment& f) {
  Polygon* source = f.source;
  if (!source || source->Owner() != ctx.mesh || source->Index() < 0 || source->Index() >= ctx.mesh->PolygonCount()) {
    core::Log(core::Channel::kWorld, core::Level::kError, "BSP save: a fragment's polygon is not in the zone mesh");
    return false;
  }
  detail::WriteI32(s, f.count);
  detail::WriteI32(s, source->Index());
  for (int i = 0; i < f.count; ++i) {
    int32_t index;
    if (IsMeshVertex(ctx, f.vertices[i], &index)) {
      int32_t pair = -1;
      for (int k = 0; k < source->VertexCount(); ++k) {
        if (source->UVPtr(k) == f.uvs[i]) pair = k;
      }
      if (pair < 0) {
        core::Log(core::Channel::kWorld, core::Level::kError, "BSP save: a mesh vertex without its polygon's pair");
        return false;
      }
      detail::WriteI32(s, ~index);
      detail::WriteI32(s, pair);
    } else {
      detail::WriteI32(s, ctx.tableIndex.at(f.vertices[i]) + 1);
    }
  }
  const uint32_t markers = static_cast<uint32_t>(f.markers[0]) | (static_cast<uint32_t>(f.markers[1]) << 8) |
                           (static_cast<uint32_t>(f.markers[2]) << 16) | (static_cast<uint32_t>(f.markers[3]) << 24);
  detail::WriteI32(s, static_cast<int32_t>(markers));
  return true;
}

bool WriteNodeHeader(core::Stream& s, const WriteContext& ctx, BspSplitNode* node) {
  detail::WriteVec(s, node->normal);
  detail::WriteF32(s, node->d);
  const BspLevelList* level0 = node->levels[0];
  const core::Vec3 zero(0.0f, 0.0f, 0.0f);
  detail::WriteVec(s, level0 ? level0->min : zero);
  detail::WriteVec(s, level0 ? level0->max : zero);
  const FragmentList* list = level0 ? level0->fragments : nullptr;
  int32_t count = 0;
  for (FragmentNode* n = list ? list->head : nullptr; n; n = n->next) ++count;
  detail::WriteI32(s, count);
  for (FragmentNode* n = list ? list->head : nullptr; n; n = n->next) {
    if (!WriteFragment(s, ctx, *n->fragment)) return false;
  }
  BspSplitNode* back = node->back ? node->back->AsSplitNode() : nullptr;
  BspSplitNode* front = node->front ? node->front->AsSplitNode() : nullptr;
  const int32_t code = back && front ? 3 : (back ? 1 : (front ? 2 : 0));
  detail::WriteI32(s, code);
  return detail::StreamGood(s);
}

// The nodes of a subtree in file order (each node before its back subtree,
// then its front subtree), without recursion.
std::vector<BspSplitNode*> PreOrder(BspSplitNode* root) {
  std::vector<BspSplitNode*> order;
  std::vector<BspSplitNode*> pending{root};
  while (!pending.empty()) {
    BspSplitNode* node = pending.back();
    pending.pop_back();
    order.push_back(node);
    BspSplitNode* back = node->back ? node->back->AsSplitNode() : nullptr;
    BspSplitNode* front = node->front ? node->front->AsSplitNode() : nullptr;
    if (front) pending.push_back(front);
    if (back) pending.push_back(back);
  }
  return order;
}

}  // namespace

bool BspOwner::Save(core::Stream& s, Mesh* mesh) {
  if (!root_) {
    detail::WriteI32(s, 0);
    return detail::StreamGood(s);
  }
  WriteContext ctx{mesh, {}, {}};
  const std::vector<BspSplitNode*> nodes = PreOrder(root_);
  for (BspSplitNode* node : nodes) CollectSplitVertices(ctx, node);
  FragmentTable table;
  table.Resize(static_cast<int32_t>(ctx.entries.size()));
  for (size_t i = 0; i < ctx.entries.size(); ++i) {
    table.RecordAt(static_cast<int>(i))->position = ctx.entries[i].first->position;
    *table.PairAt(static_cast<int>(i)) = *ctx.entries[i].second;
  }
  detail::WriteI32(s, 1);
  if (!detail::WriteObject(s, table)) return false;
  // Area bits close a node's record after its subtree: keep the nodes whose
  // subtrees are still open and close them as the walk leaves them.
  struct Open {
    BspSplitNode* node;
    int childrenLeft;
  };
  std::vector<Open> open;
  for (BspSplitNode* node : nodes) {
    if (!WriteNodeHeader(s, ctx, node)) {
      s.SetFailed();
      return false;
    }
    const int children = (node->back && node->back->AsSplitNode() ? 1 : 0) +
                         (node->front && node->front->AsSplitNode() ? 1 : 0);
    open.push_back({node, children});
    while (!open.empty() && open.back().childrenLeft == 0) {
      detail::WriteI32(s, open.back().node->areaBits);
      open.pop_back();
      if (!open.empty()) --open.back().childrenLeft;
    }
  }
  return detail::StreamGood(s);
}

}  // namespace world
