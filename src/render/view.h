// The 3-D view: the perspective projection of the view size and field of
// view, the view matrix from the camera, the near-to-far walk of the world's
// BSP tree with sphere culling (the view installs itself as the tree's
// renderer), which polygon lists of each node are drawn, the per-frame
// transform of vertices, clipping against the near plane and the four sides,
// projection, and the hand-over of each polygon to the card.
//
// View space: x right, y up, z forward; the eye at the origin, the
// projection plane at distance 1. Screen coordinates are pixels from the
// view's top-left corner, x right, y down. Main thread only; the clipper's
// buffers are shared scratch.
#pragma once

#include <cstdint>

#include "core/vec3.h"
#include "core/vertex.h"
#include "world/polygon.h"

namespace world {
class BspOwner;
class BspSplitNode;
struct PolyFragment;
}  // namespace world

namespace render {

inline constexpr float kNearPlaneDistance = 1.0f / 64.0f;
// The field of view the game starts with and the camera returns to.
inline constexpr float kDefaultFieldOfView = 60.0f;
// Most points a clipped polygon holds (31 vertices and one per plane), and
// most points the clipper may create for one polygon.
inline constexpr int kMaxClippedVertices = 36;
inline constexpr int kClipPoolSize = 20;

struct ProjectionState {
  float width = 0;   // the view's full width at distance 1
  float hx = 0, hy = 0;
  float cx = 0, cy = 0;
  float sx = 0, sy = 0;
  core::Vec3 planes[4];  // left, right, top, bottom; unit normals pointing out
  float ch = 0, sh = 0, cv = 0, sv = 0;
};

void InitView();
// The projection of ViewWidth x ViewHeight with the default field of view.
void SetupProjection();
// The projection for a horizontal field of view in degrees (the view size
// stays).
void SetFieldOfView(float degrees);
// Called by the camera with the field of view when a zoom starts or ends;
// nothing the drawing uses depends on it.
void SetupSecondViewFrustum(float degrees);
const ProjectionState& GetProjection();

// The camera's per-frame inputs: position and forward and up unit vectors.
void SetViewCamera(const core::Vec3& position, const core::Vec3& forward, const core::Vec3& up);
const core::Vec3& ViewCameraPosition();
void SetViewCameraPosition(const core::Vec3& position);
// The camera's forward and up unit vectors (sprites turn to face them).
const core::Vec3& ViewCameraForward();
const core::Vec3& ViewCameraUp();
// The frame stamp the client frame advances once per frame: vertices carry it
// once projected in the frame.
void SetViewFrameStamp(int32_t stamp);
int32_t ViewFrameStamp();

// Rebuilds the view matrix from the camera: rows right = forward x up, up,
// forward, each with minus its dot product with the position.
void UpdateViewPlanes();
void TransformToView(float x, float y, float z, float* ox, float* oy, float* oz);
// -1 outside, 0 partly inside, 1 wholly inside the view.
int ClassifySphereInView(const core::Vec3& centre, float radius);

// Draws the current world's tree (world::GetCurrentWorld) from its root with
// the fully-inside flag 0; nothing without a current world.
void RenderWorld();

// Steps of the walk, also used by the translucent pass and sprite objects.
void TransformPolygonVertices(core::Vertex** vertices, int count);
// Clips the polygon's view positions; on 1 the lists and the count are
// replaced by the clipper's (valid until the next clip), on 0 nothing is left.
int ClipPolygonToView(core::Vertex*** vertices, world::TexCoord*** uvs, int* count);
// Projects the vertices not yet projected in this frame and draws the polygon
// (the current draw polygon) on the card.
void ProjectAndDrawPolygon(core::Vertex** vertices, world::TexCoord** uvs, int count);
// Transforms, clips (unless inside is 1) and draws one fragment.
void DrawFragment(world::PolyFragment* fragment, int inside);
// One split node's decals and polygon lists.
void DrawNodePolygons(world::BspSplitNode* node, int inside);

// Polygons handed to the card since the last reset (tests, benchmarks).
int32_t DrawnPolygonCount();
void ResetDrawnPolygonCount();

}  // namespace render
