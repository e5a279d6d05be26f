// The 3-D view: projection, view matrix, sphere tests, the clipper, the
// projection of vertices and the polygon lists each BSP node draws.
#include "render/view.h"

#include <cmath>

#include "core/trace.h"
#include "render/card_polygon.h"
#include "render/renderer.h"
#include "world/bsp_tree.h"
#include "world/mesh.h"
#include "world/model_group.h"
#include "world/poly_fragment.h"

namespace render {

namespace {

constexpr float kPi = 3.14159265358979f;

struct ViewState {
  ProjectionState projection;
  core::Vec3 cameraPosition{0.0f, 0.0f, 0.0f};
  core::Vec3 forward{0.0f, 1.0f, 0.0f};
  core::Vec3 up{0.0f, 0.0f, 1.0f};
  float matrix[3][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}};
  int32_t frameStamp = 0;
  int32_t drawn = 0;
};

ViewState& V() {
  static ViewState state;
  return state;
}

core::Vec3 Cross(const core::Vec3& a, const core::Vec3& b) {
  return core::Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

core::Vec3 Normalised(const core::Vec3& v) {
  const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return l > 0.0f ? core::Vec3(v.x / l, v.y / l, v.z / l) : v;
}

float Dot(const core::Vec3& a, const core::Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

void BuildProjection(float width) {
  ProjectionState& p = V().projection;
  const float vw = static_cast<float>(ViewWidth() > 0 ? ViewWidth() : kScreenWidth);
  const float vh = static_cast<float>(ViewHeight() > 0 ? ViewHeight() : kScreenHeight);
  p.width = width;
  p.hx = width / 2.0f;
  p.hy = p.hx * vh / vw;
  p.cx = vw / 2.0f;
  p.cy = vh / 2.0f;
  p.sx = p.cx / p.hx;
  p.sy = p.cy / p.hy;
  const float hx = p.hx, hy = p.hy;
  // One eighth of a pixel below the view, so the bottom row is never lost.
  const float e = hy / (4.0f * vh);
  p.planes[0] = Normalised(Cross(core::Vec3(-hx, 0, 1), core::Vec3(-hx, 1, 1)));
  p.planes[1] = Normalised(Cross(core::Vec3(hx, 1, 1), core::Vec3(hx, 0, 1)));
  p.planes[2] = Normalised(Cross(core::Vec3(0, hy, 1), core::Vec3(1, hy, 1)));
  p.planes[3] = Normalised(Cross(core::Vec3(1, -(hy + e), 1), core::Vec3(0, -(hy + e), 1)));
  const float rh = 1.0f / std::sqrt(1.0f + hx * hx);
  const float rv = 1.0f / std::sqrt(1.0f + hy * hy);
  p.ch = rh;
  p.sh = hx * rh;
  p.cv = rv;
  p.sv = hy * rv;
}

// The view as the BSP walk sees it.
class ViewRenderer final : public world::BspRenderer {
 public:
  const core::Vec3& ViewCameraPosition() const override { return V().cameraPosition; }
  void TransformToView(const core::Vec3& w, core::Vec3* out) const override {
    render::TransformToView(w.x, w.y, w.z, &out->x, &out->y, &out->z);
  }
  int ClassifySphereInView(const core::Vec3& c, float r) const override { return render::ClassifySphereInView(c, r); }
  void DrawNodePolygons(world::BspSplitNode* node, int inside) override { render::DrawNodePolygons(node, inside); }
  void DrawLeafFragment(world::PolyFragment* fragment) override { DrawFragment(fragment, 0); }
};

ViewRenderer gViewRenderer;

// ---- The clipper's scratch: two list pairs for the alternating passes and
// the pools of created points. A list holds the input and what the passes
// add; the pools take the points made for one polygon.
constexpr int kClipListCapacity = world::kMaxFragmentVertices + 2 * kClipPoolSize;

struct ClipScratch {
  core::Vertex* vertices[2][kClipListCapacity];
  world::TexCoord* uvs[2][kClipListCapacity];
  core::Vertex pool[kClipPoolSize];
  world::TexCoord uvPool[kClipPoolSize];
  int used = 0;
};

ClipScratch& Clip() {
  static ClipScratch scratch;
  return scratch;
}

// A new point between p and q at t, or null when the pool is used up (only
// polygons that are not convex get there).
bool MakePoint(const core::Vertex* p, const world::TexCoord* pu, const core::Vertex* q, const world::TexCoord* qu,
               float t, core::Vertex** out, world::TexCoord** outUv) {
  ClipScratch& c = Clip();
  if (c.used >= kClipPoolSize) return false;
  core::Vertex& v = c.pool[c.used];
  world::TexCoord& uv = c.uvPool[c.used];
  ++c.used;
  v.second.x = p->second.x + (q->second.x - p->second.x) * t;
  v.second.y = p->second.y + (q->second.y - p->second.y) * t;
  v.second.z = p->second.z + (q->second.z - p->second.z) * t;
  v.position = v.second;
  v.stamp = -1;  // always projected
  uv.u = pu->u + (qu->u - pu->u) * t;
  uv.v = pu->v + (qu->v - pu->v) * t;
  *out = &v;
  *outUv = &uv;
  return true;
}

// Whether a point is on the inner side of a side plane (0 left, 1 right,
// 2 top, 3 bottom). A point on a plane is inside; a NaN coordinate is
// outside every plane it takes part in.
inline bool InsideSide(int plane, const core::Vec3& p, float hx, float hy) {
  switch (plane) {
    case 0: return p.x >= -hx * p.z;
    case 1: return p.x <= hx * p.z;
    case 2: return p.y <= hy * p.z;
    default: return p.y >= -hy * p.z;
  }
}

}  // namespace

void InitView() {
  world::SetBspRenderer(&gViewRenderer);
  // A change of view size recomputes the projection.
  RendererHooks hooks = GetRendererHooks();
  hooks.setupProjection = SetupProjection;
  SetRendererHooks(hooks);
  SetupProjection();
}

void SetupProjection() { BuildProjection(2.0f * std::tan(kDefaultFieldOfView * kPi / 360.0f)); }

void SetFieldOfView(float degrees) { BuildProjection(2.0f * std::tan(degrees * kPi / 360.0f)); }

void SetupSecondViewFrustum(float) {}

const ProjectionState& GetProjection() { return V().projection; }

void SetViewCamera(const core::Vec3& position, const core::Vec3& forward, const core::Vec3& up) {
  V().cameraPosition = position;
  V().forward = forward;
  V().up = up;
}

const core::Vec3& ViewCameraPosition() { return V().cameraPosition; }
void SetViewCameraPosition(const core::Vec3& position) { V().cameraPosition = position; }
const core::Vec3& ViewCameraForward() { return V().forward; }
const core::Vec3& ViewCameraUp() { return V().up; }
void SetViewFrameStamp(int32_t stamp) { V().frameStamp = stamp; }
int32_t ViewFrameStamp() { return V().frameStamp; }

void UpdateViewPlanes() {
  ViewState& s = V();
  const core::Vec3& f = s.forward;
  const core::Vec3& u = s.up;
  const core::Vec3& p = s.cameraPosition;
  const core::Vec3 r = Cross(f, u);
  const core::Vec3 rows[3] = {r, u, f};
  for (int k = 0; k < 3; ++k) {
    s.matrix[k][0] = rows[k].x;
    s.matrix[k][1] = rows[k].y;
    s.matrix[k][2] = rows[k].z;
    s.matrix[k][3] = -Dot(rows[k], p);
  }
}

namespace {
inline void ApplyViewMatrix(const float (&m)[3][4], float x, float y, float z, float* ox, float* oy, float* oz) {
  *ox = m[0][0] * x + m[0][1] * y + m[0][2] * z + m[0][3];
  *oy = m[1][0] * x + m[1][1] * y + m[1][2] * z + m[1][3];
  *oz = m[2][0] * x + m[2][1] * y + m[2][2] * z + m[2][3];
}
}  // namespace

void TransformToView(float x, float y, float z, float* ox, float* oy, float* oz) {
  ApplyViewMatrix(V().matrix, x, y, z, ox, oy, oz);
}

int ClassifySphereInView(const core::Vec3& c, float r) {
  const ProjectionState& p = V().projection;
  if (r + c.z <= 0.0f) return -1;
  const float dr = p.ch * c.x - p.sh * c.z;
  if (dr >= r) return -1;
  const float dl = -p.sh * c.z - p.ch * c.x;
  if (dl >= r) return -1;
  const float db = -p.sv * c.z - p.cv * c.y;
  if (db >= r) return -1;
  const float dt = -p.sv * c.z + p.cv * c.y;
  if (dt >= r) return -1;
  if (dl >= -r || dr >= -r || dt >= -r) return 0;
  return db < -r ? 1 : 0;
}

void RenderWorld() {
  core::TraceScope scope("RenderWorld");
  world::BspOwner* owner = world::GetCurrentWorld();
  if (!owner || !owner->Root()) return;
  world::SetBspRenderer(&gViewRenderer);
  owner->Root()->Render(0);
}

void TransformPolygonVertices(core::Vertex** vertices, int count) {
  const ViewState& s = V();
  const int32_t stamp = s.frameStamp;
  for (int i = count - 1; i >= 0; --i) {
    core::Vertex* v = vertices[i];
    if (v->stamp != stamp) {
      ApplyViewMatrix(s.matrix, v->position.x, v->position.y, v->position.z, &v->second.x, &v->second.y,
                      &v->second.z);
    }
  }
}

int ClipPolygonToView(core::Vertex*** vertices, world::TexCoord*** uvs, int* count) {
  ClipScratch& c = Clip();
  c.used = 0;
  const int n = *count;
  if (n < 3 || n > world::kMaxFragmentVertices) return 0;
  core::Vertex** inV = *vertices;
  world::TexCoord** inU = *uvs;
  const ProjectionState& s = V().projection;
  // A polygon with every point inside every plane (most of a frame's) comes
  // through every pass as it went in, point for point: it is kept as it is.
  {
    const float hx = s.hx, hy = s.hy;
    bool inside = true;
    for (int i = 0; i < n && inside; ++i) {
      const core::Vec3& q = inV[i]->second;
      inside = q.z > kNearPlaneDistance && InsideSide(0, q, hx, hy) && InsideSide(1, q, hx, hy) &&
               InsideSide(2, q, hx, hy) && InsideSide(3, q, hx, hy);
    }
    if (inside) return 1;
  }
  // Near plane.
  core::Vertex** outV = c.vertices[0];
  world::TexCoord** outU = c.uvs[0];
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const int prev = i == 0 ? n - 1 : i - 1;
    const core::Vertex* p = inV[prev];
    const core::Vertex* q = inV[i];
    const bool pIn = p->second.z > kNearPlaneDistance;
    const bool qIn = q->second.z > kNearPlaneDistance;
    if (pIn != qIn) {
      if (m >= kClipListCapacity) return 0;
      const float t = (p->second.z - kNearPlaneDistance) / (p->second.z - q->second.z);
      if (!MakePoint(p, inU[prev], q, inU[i], t, &outV[m], &outU[m])) return 0;
      outV[m]->second.z = kNearPlaneDistance;
      ++m;
    }
    if (qIn) {
      if (m >= kClipListCapacity) return 0;
      outV[m] = inV[i];
      outU[m] = inU[i];
      ++m;
    }
  }
  if (m < 3) return 0;
  // The four sides, alternating between the two list pairs; each point's
  // sides are worked out once per pass.
  int from = 0;
  for (int plane = 0; plane < 4; ++plane) {
    core::Vertex** srcV = c.vertices[from];
    world::TexCoord** srcU = c.uvs[from];
    core::Vertex** dstV = c.vertices[1 - from];
    world::TexCoord** dstU = c.uvs[1 - from];
    const core::Vec3& normal = s.planes[plane];
    bool inside[kClipListCapacity];
    for (int i = 0; i < m; ++i) inside[i] = InsideSide(plane, srcV[i]->second, s.hx, s.hy);
    int k = 0;
    for (int i = 0; i < m; ++i) {
      const int j = i + 1 == m ? 0 : i + 1;
      core::Vertex* p = srcV[i];
      core::Vertex* q = srcV[j];
      const bool pIn = inside[i];
      const bool qIn = inside[j];
      if (pIn) {
        if (k >= kClipListCapacity) return 0;
        dstV[k] = p;
        dstU[k] = srcU[i];
        ++k;
      }
      if (pIn != qIn) {
        if (k >= kClipListCapacity) return 0;
        const float a = Dot(normal, p->second);
        const float b = Dot(normal, q->second);
        const float t = a != b ? a / (a - b) : 0.5f;
        if (!MakePoint(p, srcU[i], q, srcU[j], t, &dstV[k], &dstU[k])) return 0;
        ++k;
      }
    }
    m = k;
    from = 1 - from;
    if (m < 3) return 0;
  }
  *vertices = c.vertices[from];
  *uvs = c.uvs[from];
  *count = m;
  return 1;
}

void ProjectAndDrawPolygon(core::Vertex** vertices, world::TexCoord** uvs, int count) {
  ViewState& s = V();
  const ProjectionState& p = s.projection;
  CardPolygon& card = GetCardPolygon();
  if (count > kMaxCardVertices) return;
  for (int i = 0; i < count; ++i) {
    core::Vertex* v = vertices[i];
    if (v->stamp != s.frameStamp) {
      v->stamp = s.frameStamp;
      const float q = 1.0f / v->second.z;
      v->aux[0] = p.cx + v->second.x * q * p.sx;
      v->aux[1] = p.cy - v->second.y * q * p.sy;
    }
    CardVertexInput& in = card.in[i];
    in.x = v->aux[0];
    in.y = v->aux[1];
    in.z = v->second.z;
    in.u = uvs[i]->u;
    in.v = uvs[i]->v;
  }
  card.count = count;
  ++s.drawn;
  DrawCardPolygon();
}

void DrawFragment(world::PolyFragment* fragment, int inside) {
  if (!fragment || fragment->count < 3 || !fragment->vertices || !fragment->uvs) return;
  core::Vertex** vertices = fragment->vertices;
  world::TexCoord** uvs = fragment->uvs;
  int count = fragment->count;
  TransformPolygonVertices(vertices, count);
  // Unclipped polygons go to the card as they stand; a fragment with more
  // points than the card's vertex array is always clipped, which rejects it.
  if (inside != 1 || count > kMaxCardVertices) {
    if (!ClipPolygonToView(&vertices, &uvs, &count)) return;
  }
  SetCurrentDrawPolygon(fragment);
  ProjectAndDrawPolygon(vertices, uvs, count);
}

namespace {

// Whether the polygon faces the camera: (first vertex - camera) . normal.
float FacingDistance(const world::PolyFragment* f) {
  const core::Vec3& c = V().cameraPosition;
  const core::Vec3& w = f->vertices[0]->position;
  return Dot(core::Vec3(w.x - c.x, w.y - c.y, w.z - c.z), f->source->Normal());
}

}  // namespace

void DrawNodePolygons(world::BspSplitNode* node, int inside) {
  if (!node) return;
  const bool levelZero = world::RenderLevelZero();
  if (levelZero && node->decals) {
    // Taking a link also shows its decal's own frame of a shared texture.
    world::DecalFragmentList* list = node->decals;
    for (world::PolyFragment* f = list->First(); f; f = list->Next()) {
      if (!f->source || f->count < 3) continue;
      if (FacingDistance(f) <= 0.0f) DrawFragment(f, inside);
    }
  }
  int level = 0;
  world::PolyFragment* f = nullptr;
  if (levelZero) {
    f = node->FirstPolygon(&level);
  } else if (world::RenderLevelOne() && node->levels[1]) {
    // Level 1 first and on into level 2; an empty level-1 list draws nothing
    // of this node.
    world::BspLevelList* one = node->levels[1];
    if (one->fragments && one->fragments->head) {
      one->fragments->tail = one->fragments->head;
      level = 1;
      f = one->fragments->head->fragment;
    }
  } else {
    world::BspLevelList* two = node->levels[2];
    if (two && two->fragments && two->fragments->head) {
      two->fragments->tail = two->fragments->head;
      level = 2;
      f = two->fragments->head->fragment;
    }
  }
  for (; f; f = node->NextPolygon(&level)) {
    if (!f->source || f->count < 3) continue;
    if (level == 0) {
      world::Mesh* mesh = f->source->Owner();
      if (mesh && !mesh->TestPolygonFlag(f->source->Index())) continue;
    }
    // Polygons seen from behind are skipped.
    if (FacingDistance(f) < 0.0f) DrawFragment(f, inside);
  }
}

int32_t DrawnPolygonCount() { return V().drawn; }
void ResetDrawnPolygonCount() { V().drawn = 0; }

}  // namespace render
