// The 3-D view's walk of a BSP tree: near to far from the camera, subtrees
// culled by their bounding spheres, each split node's own polygons drawn
// between its children, and the render switches.
#include <cmath>

#include "world/bsp_tree.h"
#include "world/polygon.h"

namespace world {

namespace {

BspRenderer* gRenderer = nullptr;
bool gLevelZero = true;
bool gLevelOne = true;

// A child is drawn whole when its parent lies wholly in the view, else by its
// own sphere: skipped outside, drawn without clipping inside.
void RenderChild(BspNode* child, int inside) {
  if (!child) return;
  if (inside == 1) {
    child->Render(1);
    return;
  }
  const int c = child->ClassifySphere();
  if (c < 0) return;
  child->Render(c == 1 ? 1 : 0);
}

}  // namespace

void SetBspRenderer(BspRenderer* renderer) { gRenderer = renderer; }
BspRenderer* GetBspRenderer() { return gRenderer; }
bool RenderLevelZero() { return gLevelZero; }
void SetRenderLevelZero(bool on) { gLevelZero = on; }
bool RenderLevelOne() { return gLevelOne; }
void SetRenderLevelOne(bool on) { gLevelOne = on; }

void BspNode::Render(int) {}
int BspNode::ClassifySphere() { return 0; }

void BspLeaf::Render(int) {
  if (!gRenderer) return;
  for (FragmentNode* n = fragments.head; n; n = n->next) {
    if (n->fragment) gRenderer->DrawLeafFragment(n->fragment);
  }
}

int BspSplitNode::ClassifySphere() {
  if (!gRenderer) return 0;
  const int k = GetHighestLevel();
  if (!levels[k]) return 0;
  core::Vec3 a, b;
  gRenderer->TransformToView(levels[k]->min, &a);
  gRenderer->TransformToView(levels[k]->max, &b);
  const core::Vec3 centre((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f);
  // The sum of the absolute half extents is never less than the true half
  // diagonal and needs no square root.
  const float radius = std::fabs((b.x - a.x) * 0.5f) + std::fabs((b.y - a.y) * 0.5f) + std::fabs((b.z - a.z) * 0.5f);
  return gRenderer->ClassifySphereInView(centre, radius);
}

void BspSplitNode::Render(int inside) {
  if (!gRenderer) return;
  // Level 0 is drawn only in subtrees that touch the current area.
  const bool areaOff = gLevelZero && (static_cast<uint32_t>(areaBits) & GetCurrentAreaMask()) == 0;
  if (areaOff) gLevelZero = false;
  const float s = Side(gRenderer->ViewCameraPosition());
  if (s > 0.0f) {
    RenderChild(front, inside);
    gRenderer->DrawNodePolygons(this, inside);
    RenderChild(back, inside);
  } else if (s < 0.0f) {
    RenderChild(back, inside);
    gRenderer->DrawNodePolygons(this, inside);
    RenderChild(front, inside);
  } else {
    RenderChild(front, inside);
    RenderChild(back, inside);
  }
  if (areaOff) gLevelZero = true;
}

}  // namespace world
