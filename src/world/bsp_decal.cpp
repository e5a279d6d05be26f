// Decals in BSP trees: filing a decal's square into the node whose plane it
// lies in, the per-node decal lists and their walk, each decal's chain of
// filing places, and the trees that hold decal lists.
#include <algorithm>
#include <mutex>
#include <vector>

#include "world/bsp_tree.h"
#include "world/filed_decal.h"
#include "world/mesh.h"
#include "world/polygon.h"

namespace world {

namespace {

struct DecalTrees {
  std::mutex lock;
  std::vector<BspOwner*> owners;
};

// Trees may be deleted on the loader thread (a zone whose load is dropped),
// so the set is locked.
DecalTrees& Trees() {
  static DecalTrees* trees = new DecalTrees();  // outlives static destructors
  return *trees;
}

// Appends the fragment to the side list; a fragment with no list node is
// dropped (the pools are out of records).
void AppendTo(FragmentList* list, PolyFragment* fragment) { (void)list->Append(fragment); }

}  // namespace

// ---------------------------------------------------------------- lists

void DecalFragmentList::PushFront(DecalFragment* link) {
  link->next = first;
  link->list = this;
  first = link;
}

void DecalFragmentList::Remove(DecalFragment* link) {
  for (DecalFragment** at = &first; *at; at = &(*at)->next) {
    if (*at != link) continue;
    if (cursor == link) cursor = link->next;
    *at = link->next;
    link->next = nullptr;
    return;
  }
}

PolyFragment* DecalFragmentList::First() {
  cursor = first;
  return Next();
}

PolyFragment* DecalFragmentList::Next() {
  DecalFragment* link = cursor;
  if (!link) return nullptr;
  cursor = link->next;
  if (link->decal) link->decal->ShowOwnFrame();
  return link->fragment;
}

// ---------------------------------------------------------------- decal chain

FiledDecal::~FiledDecal() { UnlinkAll(); }

void FiledDecal::AddLink(DecalFragment* link) { links_ = new LinkNode{links_, link}; }

void FiledDecal::UnlinkFragment(DecalFragment* link) {
  for (LinkNode** at = &links_; *at; at = &(*at)->next) {
    if ((*at)->link != link) continue;
    LinkNode* node = *at;
    *at = node->next;
    delete node;
    if (link->list) link->list->Remove(link);
    return;
  }
}

void FiledDecal::UnlinkAll() {
  while (links_) UnlinkFragment(links_->link);
}

int FiledDecal::LinkCount() const {
  int n = 0;
  for (const LinkNode* node = links_; node; node = node->next) ++n;
  return n;
}

// ---------------------------------------------------------------- trees

void NoteDecalTree(BspOwner* owner) {
  DecalTrees& trees = Trees();
  std::lock_guard<std::mutex> hold(trees.lock);
  if (std::find(trees.owners.begin(), trees.owners.end(), owner) == trees.owners.end()) {
    trees.owners.push_back(owner);
  }
}

void ForgetDecalTree(BspOwner* owner) {
  DecalTrees& trees = Trees();
  std::lock_guard<std::mutex> hold(trees.lock);
  trees.owners.erase(std::remove(trees.owners.begin(), trees.owners.end(), owner), trees.owners.end());
}

void ClearDecalsInEveryTree() {
  DecalTrees& trees = Trees();
  std::lock_guard<std::mutex> hold(trees.lock);
  for (BspOwner* owner : trees.owners) owner->ClearDecals();
  trees.owners.clear();
}

void BspOwner::FileDecal(Mesh* mesh, FiledDecal* decal) {
  if (!root_ || !mesh || !decal || !SharedBspPoolSet()) return;
  NoteDecalTree(this);
  BspPoolScope scope(SharedBspPoolSet());
  root_->FileDecal(mesh, decal);
}

// ---------------------------------------------------------------- nodes

void BspNode::FileDecalMesh(Mesh*, core::Vertex*, FiledDecal*, int) {}
void BspNode::FileDecal(Mesh*, FiledDecal*) {}
void BspNode::PassFragments(FragmentList*, FiledDecal*, int) {}

namespace {

// Files one fragment at the node, or adds it to the side it lies on.
void SortDecalFragment(BspSplitNode* node, PolyFragment* fragment, int side, FiledDecal* decal, FragmentList* front,
                       FragmentList* back) {
  switch (side) {
    case kOnPlane: {
      if (!node->decals) {
        node->decals = AllocDecalFragmentList();
        if (!node->decals) return;
      }
      DecalFragment* link = AllocDecalFragment();
      if (!link) return;
      link->decal = decal;
      link->fragment = fragment;
      node->decals->PushFront(link);
      decal->AddLink(link);
      return;
    }
    case kInFront:
      AppendTo(front, fragment);
      return;
    case kBehind:
      AppendTo(back, fragment);
      return;
    default:
      return;  // spans the plane: not shown below this node
  }
}

void PassSide(BspNode* child, FragmentList* list, FiledDecal* decal, int depth) {
  if (!list->head) return;
  if (child && depth < kMaxBspDepth) {
    child->PassFragments(list, decal, depth + 1);
  } else {
    list->Clear();
  }
}

}  // namespace

void BspSplitNode::FileDecal(Mesh* mesh, FiledDecal* decal) {
  if (!mesh || !decal) return;
  FileDecalMesh(mesh, mesh->UpdateForView(), decal, 0);
}

void BspSplitNode::FileDecalMesh(Mesh* mesh, core::Vertex* vertices, FiledDecal* decal, int depth) {
  if (!mesh || !vertices || !decal) return;
  FragmentList front{};
  FragmentList back{};
  for (int i = 0; i < mesh->PolygonCount(); ++i) {
    Polygon* polygon = mesh->GetPolygon(i);
    PolyFragment* fragment = AllocPolyFragment();
    if (!polygon || !fragment || !fragment->InitFromPolygon(polygon, vertices, mesh->VertexCount())) continue;
    SortDecalFragment(this, fragment, polygon->ClassifyPlane(normal, d), decal, &front, &back);
  }
  PassSide(this->front, &front, decal, depth);
  PassSide(this->back, &back, decal, depth);
}

void BspSplitNode::PassFragments(FragmentList* list, FiledDecal* decal, int depth) {
  if (!list || !decal) return;
  FragmentList front{};
  FragmentList back{};
  for (FragmentNode* node = list->head; node; node = node->next) {
    PolyFragment* fragment = node->fragment;
    if (!fragment) continue;
    SortDecalFragment(this, fragment, fragment->ClassifyPlane(normal, d), decal, &front, &back);
  }
  PassSide(this->front, &front, decal, depth);
  PassSide(this->back, &back, decal, depth);
}

}  // namespace world
