// The world's side of a decal: a model object whose square is filed into BSP
// trees as DecalFragment links, with the chain of its filing places, and the
// trees that hold decal lists (every one of them forgets its lists before the
// decal pools are reset, so no node keeps a list head the reset hands out
// again).
#pragma once

#include "world/bsp_pools.h"
#include "world/model_object.h"

namespace world {

class BspOwner;

class FiledDecal : public ModelObject {
 public:
  FiledDecal() = default;
  // Takes every link out of its node's list.
  ~FiledDecal() override;

  // A new filing place, at the head of the chain.
  void AddLink(DecalFragment* link);
  // Removes the link from the chain and from its node's list; a link that is
  // not in the chain changes nothing.
  void UnlinkFragment(DecalFragment* link);
  void UnlinkAll();
  int LinkCount() const;
  DecalFragment* FirstLink() const { return links_ ? links_->link : nullptr; }

  // Called as the view takes one of the decal's links: a decal whose texture
  // is shared shows its own frame here.
  virtual void ShowOwnFrame() {}

 private:
  struct LinkNode {
    LinkNode* next;
    DecalFragment* link;
  };
  LinkNode* links_ = nullptr;
};

// Trees that were given decal lists; a tree leaves when it is deleted.
void NoteDecalTree(BspOwner* owner);
void ForgetDecalTree(BspOwner* owner);
// Every tree that holds decal lists forgets them.
void ClearDecalsInEveryTree();

}  // namespace world
