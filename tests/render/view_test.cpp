// The 3-D view: sphere tests, the clipper, the BSP walk's order and render
// switches, and the sample zone drawn from a fixed camera against a stored
// image of ours (on a difference the frame is written beside it as a BMP).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../../tools/make_sample/sample_zone_layout.h"
#include "core/app_state.h"
#include "core/loader.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "net/client.h"
#include "net/object_records.h"
#include "net/replica.h"
#include "render/card_polygon.h"
#include "render/frame_draw.h"
#include "render/net_avatar.h"
#include "render/texture.h"
#include "render/texture_index.h"
#include "render/view.h"
#include "render_fixture.h"
#include "world/bsp_tree.h"
#include "world/mesh.h"
#include "world/model_group.h"
#include "world/poly_fragment.h"
#include "world/world_services.h"
#include "world/world_update.h"

namespace {

using core::Vec3;
using core::Vertex;
using world::TexCoord;

class ViewTest : public render::testing::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    render::SetDisplayMode(render::kFullViewDisplayMode);
    render::InitView();
    render::SetViewCamera(Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1));
    render::UpdateViewPlanes();
  }
  void TearDown() override {
    world::SetClientWorldBsp(nullptr);
    world::SetRenderLevelZero(true);
    world::SetRenderLevelOne(true);
    RenderTest::TearDown();
  }
};

// ---------------------------------------------------------------- spheres

TEST_F(ViewTest, SpheresAreOutsidePartlyOrWhollyInside) {
  const render::ProjectionState& p = render::GetProjection();
  EXPECT_NEAR(p.hx, std::tan(30.0f * 3.14159265f / 180.0f), 1e-6f);
  EXPECT_FLOAT_EQ(p.hy, p.hx * 480.0f / 640.0f);
  EXPECT_FLOAT_EQ(p.sx, p.sy);
  // The distance to the right plane of a centre on the view axis at depth z.
  const float z = 10.0f;
  const float toRight = -(p.ch * 0.0f - p.sh * z);  // inside, so positive here
  struct Case {
    const char* what;
    Vec3 centre;
    float radius;
    int expected;
  } cases[] = {
      {"ahead and small", {0, 0, z}, 0.5f, 1},
      {"behind the eye", {0, 0, -5}, 1.0f, -1},
      {"r + z = 0 is outside", {0, 0, -2}, 2.0f, -1},
      {"far to the right", {50, 0, z}, 1.0f, -1},
      {"far below", {0, -50, z}, 1.0f, -1},
      {"around the eye", {0, 0, 0}, 3.0f, 0},
      {"touching the right plane from inside", {0, 0, z}, toRight, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render::ClassifySphereInView(c.centre, c.radius), c.expected) << c.what;
  }
}

TEST_F(ViewTest, TheViewMatrixPutsTheEyeAtTheOriginLookingDownZ) {
  render::SetViewCamera(Vec3(10, 20, 3), Vec3(1, 0, 0), Vec3(0, 0, 1));
  render::UpdateViewPlanes();
  struct Case {
    Vec3 world;
    Vec3 view;
  } cases[] = {
      {{10, 20, 3}, {0, 0, 0}},   // the eye
      {{15, 20, 3}, {0, 0, 5}},   // ahead
      {{10, 18, 3}, {2, 0, 0}},   // to the right (forward x up)
      {{10, 20, 7}, {0, 4, 0}},   // above
  };
  for (const Case& c : cases) {
    float x, y, z;
    render::TransformToView(c.world.x, c.world.y, c.world.z, &x, &y, &z);
    EXPECT_FLOAT_EQ(x, c.view.x);
    EXPECT_FLOAT_EQ(y, c.view.y);
    EXPECT_FLOAT_EQ(z, c.view.z);
  }
  // A zoom narrows the view; the size stays.
  render::SetFieldOfView(30.0f);
  EXPECT_NEAR(render::GetProjection().hx, std::tan(15.0f * 3.14159265f / 180.0f), 1e-6f);
  EXPECT_FLOAT_EQ(render::GetProjection().cx, 320.0f);
  render::SetupProjection();
}

TEST_F(ViewTest, ProjectionMapsViewPointsToPixelsOncePerFrame) {
  Vertex v[3];
  TexCoord uv[3];
  const render::ProjectionState& p = render::GetProjection();
  v[0].second = Vec3(0, 0, 4);
  v[1].second = Vec3(p.hx * 4, 0, 4);   // the right edge
  v[2].second = Vec3(0, -p.hy * 2, 2);  // the bottom edge
  Vertex* vp[3] = {&v[0], &v[1], &v[2]};
  TexCoord* up[3] = {&uv[0], &uv[1], &uv[2]};
  world::Polygon polygon;
  world::PolyFragment fragment{};
  fragment.source = &polygon;
  render::SetCurrentDrawPolygon(&fragment);
  render::SetViewFrameStamp(7);
  render::ProjectAndDrawPolygon(vp, up, 3);
  EXPECT_FLOAT_EQ(v[0].aux[0], 320.0f);
  EXPECT_FLOAT_EQ(v[0].aux[1], 240.0f);
  EXPECT_FLOAT_EQ(v[1].aux[0], 640.0f);
  EXPECT_FLOAT_EQ(v[2].aux[1], 480.0f);
  EXPECT_EQ(v[0].stamp, 7);
  // Already projected in this frame: the screen position stays.
  v[0].second = Vec3(1, 1, 1);
  render::ProjectAndDrawPolygon(vp, up, 3);
  EXPECT_FLOAT_EQ(v[0].aux[0], 320.0f);
  render::SetCurrentDrawPolygon(nullptr);
}

// ---------------------------------------------------------------- clipper

struct TestPolygon {
  std::vector<Vertex> vertices;
  std::vector<TexCoord> uvs;
  std::vector<Vertex*> vp;
  std::vector<TexCoord*> up;
  explicit TestPolygon(const std::vector<Vec3>& viewPoints) : vertices(viewPoints.size()), uvs(viewPoints.size()) {
    for (size_t i = 0; i < viewPoints.size(); ++i) {
      vertices[i].second = viewPoints[i];
      uvs[i] = {float(i), float(i) * 2};
      vp.push_back(&vertices[i]);
      up.push_back(&uvs[i]);
    }
  }
  int Clip(Vertex*** outV, TexCoord*** outU) {
    *outV = vp.data();
    *outU = up.data();
    int n = static_cast<int>(vp.size());
    return render::ClipPolygonToView(outV, outU, &n) ? n : 0;
  }
};

TEST_F(ViewTest, TheNearPlaneDropsOrCutsPolygons) {
  const float near = render::kNearPlaneDistance;
  Vertex** v = nullptr;
  TexCoord** u = nullptr;
  TestPolygon behind({{0, 0, near}, {0.001f, 0, near * 0.5f}, {0, 0.001f, -1}});
  EXPECT_EQ(behind.Clip(&v, &u), 0);

  // Crossing the near plane close to the view axis, so no side cuts it.
  TestPolygon crossing({{-0.001f, -0.001f, -1}, {0.05f, 0.02f, 10}, {-0.05f, 0.02f, 10}});
  const int n = crossing.Clip(&v, &u);
  ASSERT_EQ(n, 4);
  int onNear = 0;
  for (int i = 0; i < n; ++i) {
    if (v[i]->second.z == near) {
      ++onNear;
      EXPECT_EQ(v[i]->stamp, -1);
    }
  }
  EXPECT_EQ(onNear, 2);
}

TEST_F(ViewTest, SidePlanesClipAndAPolygonAlongAPlaneTakesTheMidpoint) {
  Vertex** v = nullptr;
  TexCoord** u = nullptr;
  // A large triangle around the whole view at depth 1 is cut by all four
  // sides (the near plane does not reach it): at most 8 points.
  TestPolygon big({{-100, -100, 1}, {100, -100, 1}, {0, 100, 1}});
  const int n = big.Clip(&v, &u);
  EXPECT_GE(n, 4);
  EXPECT_LE(n, 8);
  const render::ProjectionState& p = render::GetProjection();
  for (int i = 0; i < n; ++i) {
    EXPECT_LE(std::fabs(v[i]->second.x), p.hx * 1.0001f);
    EXPECT_LE(v[i]->second.y, p.hy * 1.0001f);
  }
  // A triangle crossing all five planes.
  TestPolygon five({{0, 0, -1}, {-50, 40, 5}, {50, -40, 5}});
  EXPECT_LE(five.Clip(&v, &u), 8);
  // An edge lying on the left plane counts as inside and stays.
  const float hx = p.hx;
  TestPolygon along({{-hx * 2, 0, 2}, {-hx * 2, 0.5f, 2}, {-3, 0.2f, 1}});
  EXPECT_GE(along.Clip(&v, &u), 3);
}

// The clipper as the rules have it, one plane after another over the whole
// list: the near plane (inside beyond it, the new point put on it), then
// left, right, top and bottom (a point on a plane is inside; a new point at
// t = a / (a - b) of the plane distances, the middle when they are equal).
struct ClipPoint {
  Vec3 p;
  TexCoord uv;
};
std::vector<ClipPoint> ReferenceClip(std::vector<ClipPoint> in) {
  const render::ProjectionState& s = render::GetProjection();
  const float near = render::kNearPlaneDistance;
  auto between = [](const ClipPoint& a, const ClipPoint& b, float t) {
    ClipPoint r;
    r.p = Vec3(a.p.x + (b.p.x - a.p.x) * t, a.p.y + (b.p.y - a.p.y) * t, a.p.z + (b.p.z - a.p.z) * t);
    r.uv = {a.uv.u + (b.uv.u - a.uv.u) * t, a.uv.v + (b.uv.v - a.uv.v) * t};
    return r;
  };
  std::vector<ClipPoint> out;
  for (size_t i = 0; i < in.size(); ++i) {
    const ClipPoint& p = in[i == 0 ? in.size() - 1 : i - 1];
    const ClipPoint& q = in[i];
    const bool pIn = p.p.z > near, qIn = q.p.z > near;
    if (pIn != qIn) {
      ClipPoint r = between(p, q, (p.p.z - near) / (p.p.z - q.p.z));
      r.p.z = near;
      out.push_back(r);
    }
    if (qIn) out.push_back(q);
  }
  if (out.size() < 3) return {};
  auto inside = [&](int plane, const Vec3& v) {
    switch (plane) {
      case 0: return v.x >= -s.hx * v.z;
      case 1: return v.x <= s.hx * v.z;
      case 2: return v.y <= s.hy * v.z;
      default: return v.y >= -s.hy * v.z;
    }
  };
  for (int plane = 0; plane < 4; ++plane) {
    in = out;
    out.clear();
    const Vec3& n = s.planes[plane];
    for (size_t i = 0; i < in.size(); ++i) {
      const ClipPoint& p = in[i];
      const ClipPoint& q = in[i + 1 == in.size() ? 0 : i + 1];
      const bool pIn = inside(plane, p.p), qIn = inside(plane, q.p);
      if (pIn) out.push_back(p);
      if (pIn != qIn) {
        const float a = n.x * p.p.x + n.y * p.p.y + n.z * p.p.z;
        const float b = n.x * q.p.x + n.y * q.p.y + n.z * q.p.z;
        out.push_back(between(p, q, a != b ? a / (a - b) : 0.5f));
      }
    }
    if (out.size() < 3) return {};
  }
  return out;
}

TEST_F(ViewTest, TheClipperKeepsWhatIsInsideAndCutsWhatCrossesAPlaneAsTheRulesHaveIt) {
  const render::ProjectionState& s = render::GetProjection();
  const float near = render::kNearPlaneDistance;
  const float hx = s.hx, hy = s.hy;
  // Quads at depth 4 with one corner moved onto, just inside or just
  // outside each plane in turn (and a few wholly inside or on every plane).
  std::vector<std::vector<Vec3>> cases;
  const std::vector<Vec3> inner = {{-1, -1, 4}, {1, -1, 4}, {1, 1, 4}, {-1, 1, 4}};
  cases.push_back(inner);
  cases.push_back({{-hx * 4, -hy * 4, 4}, {hx * 4, -hy * 4, 4}, {hx * 4, hy * 4, 4}, {-hx * 4, hy * 4, 4}});
  const float nudges[] = {-0.01f, 0.0f, 0.01f};
  for (int corner = 0; corner < 4; ++corner) {
    for (float d : nudges) {
      std::vector<Vec3> q = inner;
      q[corner] = Vec3(-hx * 4 - d, 0.5f, 4);  // left
      cases.push_back(q);
      q[corner] = Vec3(hx * 4 + d, 0.5f, 4);  // right
      cases.push_back(q);
      q[corner] = Vec3(0.5f, hy * 4 + d, 4);  // top
      cases.push_back(q);
      q[corner] = Vec3(0.5f, -hy * 4 - d, 4);  // bottom
      cases.push_back(q);
      q[corner] = Vec3(0.0f, 0.0f, near - d);  // near
      cases.push_back(q);
    }
  }
  // Convex polygons of 3 to 12 points at random places about the view's
  // edges and the near plane.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) / float(1u << 24);
  };
  for (int k = 0; k < 400; ++k) {
    const int points = 3 + k % 10;
    const float z = 0.005f + next() * 6.0f;
    const Vec3 centre((next() * 2.4f - 1.2f) * hx * z, (next() * 2.4f - 1.2f) * hy * z, z);
    const float radius = next() * 2.0f * z;
    const float tilt = next() * 2.0f - 1.0f, turn = next() * 6.28f;
    std::vector<Vec3> poly;
    for (int i = 0; i < points; ++i) {
      const float a = turn + 6.2831853f * float(i) / float(points);
      poly.push_back(Vec3(centre.x + radius * std::cos(a), centre.y + radius * std::sin(a),
                          centre.z + tilt * radius * std::cos(a)));
    }
    cases.push_back(poly);
  }
  int kept = 0, cut = 0;
  for (size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(::testing::Message() << "case " << c);
    TestPolygon poly(cases[c]);
    std::vector<ClipPoint> given;
    for (size_t i = 0; i < cases[c].size(); ++i) given.push_back({poly.vertices[i].second, poly.uvs[i]});
    const std::vector<ClipPoint> want = ReferenceClip(given);
    Vertex** v = nullptr;
    TexCoord** u = nullptr;
    const int n = poly.Clip(&v, &u);
    ASSERT_EQ(n, static_cast<int>(want.size()));
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(v[i]->second.x, want[size_t(i)].p.x) << "point " << i;
      EXPECT_EQ(v[i]->second.y, want[size_t(i)].p.y) << "point " << i;
      EXPECT_EQ(v[i]->second.z, want[size_t(i)].p.z) << "point " << i;
      EXPECT_EQ(u[i]->u, want[size_t(i)].uv.u) << "point " << i;
      EXPECT_EQ(u[i]->v, want[size_t(i)].uv.v) << "point " << i;
    }
    // A polygon kept whole is handed back point for point; the points a cut
    // makes are always projected.
    bool whole = n == static_cast<int>(given.size());
    for (int i = 0; whole && i < n; ++i) whole = v[i] == poly.vp[size_t(i)] && u[i] == poly.up[size_t(i)];
    if (whole) {
      ++kept;
    } else if (n > 0) {
      ++cut;
      for (int i = 0; i < n; ++i) {
        const bool made = std::find(poly.vp.begin(), poly.vp.end(), v[i]) == poly.vp.end();
        if (made) {
          EXPECT_EQ(v[i]->stamp, -1);
        }
      }
    }
  }
  // The table reaches both ways through the clipper.
  EXPECT_GT(kept, 0);
  EXPECT_GT(cut, 0);
}

TEST_F(ViewTest, PolygonsThatAreNotConvexNeverOverrunTheClipper) {
  // A 31-point zigzag that crosses the right plane at every step.
  std::vector<Vec3> zigzag;
  for (int i = 0; i < 31; ++i) zigzag.push_back(Vec3((i & 1) ? 5.0f : -0.1f, float(i) * 0.01f, 1.0f));
  TestPolygon poly(zigzag);
  Vertex** v = nullptr;
  TexCoord** u = nullptr;
  const int n = poly.Clip(&v, &u);
  EXPECT_LE(n, render::kMaxClippedVertices + 200);  // refused or bounded; never past the pools
}

// ---------------------------------------------------------------- the walk

class RecordingRenderer final : public world::BspRenderer {
 public:
  Vec3 camera;
  std::vector<world::BspSplitNode*> nodes;
  std::vector<world::PolyFragment*> leafFragments;
  int classification = 1;
  const Vec3& ViewCameraPosition() const override { return camera; }
  void TransformToView(const Vec3& w, Vec3* out) const override { *out = w; }
  int ClassifySphereInView(const Vec3&, float) const override { return classification; }
  void DrawNodePolygons(world::BspSplitNode* node, int) override { nodes.push_back(node); }
  void DrawLeafFragment(world::PolyFragment* f) override { leafFragments.push_back(f); }
};

// Three split nodes along x: root at x = 0 with children at x = -5 and 5.
struct ThreeNodes {
  world::BspSplitNode root, front, back;
  world::BspLevelList listRoot{}, listFront{}, listBack{};
  ThreeNodes() {
    for (auto* n : {&root, &front, &back}) {
      n->normal = Vec3(1, 0, 0);
      n->front = n->back = nullptr;
      n->levels = {nullptr, nullptr, nullptr};
      n->decals = nullptr;
      n->areaBits = -1;
    }
    root.d = 0;
    front.d = -5;
    back.d = 5;
    root.front = &front;
    root.back = &back;
    root.levels[0] = &listRoot;
    front.levels[0] = &listFront;
    back.levels[0] = &listBack;
  }
};

TEST_F(ViewTest, TheWalkDrawsTheCameraSideFirstAndNothingOfAPlaneItStandsOn) {
  ThreeNodes t;
  RecordingRenderer r;
  world::SetBspRenderer(&r);
  world::SetCurrentAreaMask(1);
  r.camera = Vec3(1, 0, 0);
  t.root.Render(0);
  ASSERT_EQ(r.nodes.size(), 3u);
  EXPECT_EQ(r.nodes[0], &t.front);
  EXPECT_EQ(r.nodes[1], &t.root);
  EXPECT_EQ(r.nodes[2], &t.back);
  r.nodes.clear();
  r.camera = Vec3(0, 0, 0);  // on the root's plane
  t.root.Render(0);
  ASSERT_EQ(r.nodes.size(), 2u);
  EXPECT_EQ(r.nodes[0], &t.front);
  EXPECT_EQ(r.nodes[1], &t.back);
  // Children outside the view are skipped.
  r.nodes.clear();
  r.classification = -1;
  t.root.Render(0);
  ASSERT_EQ(r.nodes.size(), 0u);
  world::SetCurrentAreaMask(0);
  render::InitView();
}

TEST_F(ViewTest, OutsideTheCurrentAreaNoLevelZeroIsDrawn) {
  // With level 0 off a node draws neither its level-0 list nor its decals.
  world::Mesh mesh;
  mesh.AllocVertices(3);
  mesh.AllocPolygons(1);
  mesh.AllocPolygonVertices(0, 3);
  // Wound to face the camera at the origin (normal toward -y).
  mesh.SetVertexPosition(0, Vec3(-1, 5, -1));
  mesh.SetVertexPosition(1, Vec3(0, 5, 1));
  mesh.SetVertexPosition(2, Vec3(1, 5, -1));
  for (int k = 0; k < 3; ++k) mesh.SetPolygonVertex(0, k, k);
  mesh.GetPolygon(0)->ComputePlane();
  if (mesh.GetPolygon(0)->Normal().y > 0) {
    mesh.SetPolygonVertex(0, 1, 2);
    mesh.SetPolygonVertex(0, 2, 1);
    mesh.GetPolygon(0)->ComputePlane();
  }
  world::BspOwner owner;
  owner.InsertMeshAtLevel(0, &mesh, 0);
  ASSERT_TRUE(owner.Root());
  world::SetCurrentAreaMask(1);
  world::SetClientWorldBsp(&owner);
  render::ResetDrawnPolygonCount();
  render::RenderWorld();
  EXPECT_EQ(render::DrawnPolygonCount(), 1);
  owner.Root()->areaBits = 2;  // not the current area
  render::ResetDrawnPolygonCount();
  render::RenderWorld();
  EXPECT_EQ(render::DrawnPolygonCount(), 0);
  EXPECT_TRUE(world::RenderLevelZero());  // back on after the subtree
  world::SetCurrentAreaMask(0);
}

// ---------------------------------------------------------------- the sample zone

std::vector<uint8_t> Bmp24(const uint32_t* pixels) {
  std::vector<uint8_t> b;
  auto u16 = [&](uint32_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
  b.push_back('B');
  b.push_back('M');
  u32(54 + 640 * 480 * 3);
  u32(0);
  u32(54);
  u32(40);
  u32(640);
  u32(480);
  u16(1);
  u16(24);
  u32(0);
  u32(640 * 480 * 3);
  u32(0);
  u32(0);
  u32(0);
  u32(0);
  for (int y = 479; y >= 0; --y) {
    for (int x = 0; x < 640; ++x) {
      const uint32_t p = pixels[y * 640 + x];
      b.push_back(uint8_t(p));
      b.push_back(uint8_t(p >> 8));
      b.push_back(uint8_t(p >> 16));
    }
  }
  return b;
}

class SampleZoneViewTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    core::ResetObjectListsForTests();
    render::ResetSolidColorTextures();
    world::ResetWorldServices();
    InstallRamp();
    UseDataDirectory(GAME_SAMPLE_DIR);
    render::CreateTextureIndex();
    ASSERT_NE(render::GetTextureIndex(), nullptr);
    render::InstallTextureServices();
    const std::string dir = GAME_SAMPLE_DIR;
    core::Stream meshStream;
    ASSERT_TRUE(meshStream.OpenRead((dir + "/" + sample::kSampleZoneMeshFile).c_str()));
    world::Mesh* mesh = nullptr;
    ASSERT_TRUE(meshStream.ReadObjectAs<world::Mesh>(&mesh));
    mesh_.reset(mesh);
    core::Stream bspStream;
    ASSERT_TRUE(bspStream.OpenRead((dir + "/" + sample::kSampleZoneBspFile).c_str()));
    owner_ = std::make_unique<world::BspOwner>();
    ASSERT_TRUE(owner_->Load(bspStream, mesh_.get()));
    world::SetCurrentAreaMask(1);
    world::SetClientWorldBsp(owner_.get());
  }
  void TearDown() override {
    owner_.reset();
    mesh_.reset();
    world::SetCurrentAreaMask(0);
    world::ResetWorldServices();
    render::SetTextureIndex(nullptr);
    render::FlushTextureCache();
    render::InitTextureCache();
    core::ResetObjectListsForTests();
    ViewTest::TearDown();
  }
  void DrawFrom(const Vec3& eye, const Vec3& forward, int stamp) {
    render::SetViewCamera(eye, forward, Vec3(0, 0, 1));
    render::SetViewFrameStamp(stamp);
    render::UpdateViewPlanes();
    render::ClearFrameBuffer();
    render::RenderWorld();
  }

  std::unique_ptr<world::Mesh> mesh_;
  std::unique_ptr<world::BspOwner> owner_;
};

TEST_F(SampleZoneViewTest, TheFixedCameraSeesTheStoredImage) {
  // From room A's corner down the length of the zone, through both halls.
  DrawFrom(Vec3(1.5f, 4.2f, 1.8f), Vec3(0.995f, 0.0998f, 0.0f), 1);
  EXPECT_GT(render::DrawnPolygonCount(), 10);
  const uint32_t* frame = card_->ColorBuffer(platform::card::Buffer::kBack);
  const std::vector<uint8_t> actual = Bmp24(frame);
  const std::filesystem::path here = std::filesystem::path(__FILE__).parent_path() / "data";
  const std::filesystem::path stored = here / "sample_zone_view.bmp";
  std::vector<uint8_t> expected;
  {
    std::ifstream f(stored, std::ios::binary);
    expected.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // Builds differ in the last bit of a few interpolations: a pixel may be off
  // by a level or two, and a handful along polygon edges may change hands.
  bool same = expected.size() == actual.size();
  int offPixels = 0;
  for (size_t i = 54; same && i + 2 < actual.size(); i += 3) {
    int worst = 0;
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(expected[i + c]) - int(actual[i + c])));
    if (worst > 2) ++offPixels;
  }
  same = same && offPixels <= 32;
  if (!same) {
    const std::filesystem::path out = here / "sample_zone_view.actual.bmp";
    std::filesystem::create_directories(here);
    std::ofstream f(out, std::ios::binary);
    f.write(reinterpret_cast<const char*>(actual.data()), std::streamsize(actual.size()));
    ADD_FAILURE() << "The frame differs from " << stored << " (" << offPixels << " pixels off); it was written to "
                  << out;
  }
}

TEST_F(SampleZoneViewTest, EveryRoomIsDrawnWithoutMissingTextures) {
  const auto& boxes = sample::SampleZoneBoxes();
  int stamp = 10;
  for (const auto& box : boxes) {
    SCOPED_TRACE(box.name);
    const Vec3 centre((box.min[0] + box.max[0]) * 0.5f, (box.min[1] + box.max[1]) * 0.5f, 1.5f);
    for (const Vec3& forward : {Vec3(1, 0, 0), Vec3(-1, 0, 0), Vec3(0, 1, 0), Vec3(0, -1, 0)}) {
      render::ResetDrawnPolygonCount();
      DrawFrom(centre, forward, ++stamp);
      EXPECT_GT(render::DrawnPolygonCount(), 0);
      // The sealed zone covers every pixel but the grille's keyed holes, and
      // no face shows the missing-texture colour.
      const uint32_t* frame = card_->ColorBuffer(platform::card::Buffer::kBack);
      int black = 0, missing = 0;
      for (int i = 0; i < 640 * 480; ++i) {
        if (frame[i] == 0) ++black;
        if (frame[i] == 0xFF00FFu) ++missing;
      }
      EXPECT_LT(black, 640 * 480 / 10);
      EXPECT_EQ(missing, 0);
    }
  }
}

// The client frame's object pass files the replicas and the own avatar into
// the world it draws: the avatar standing ahead of the camera is drawn from
// the sample's avatar pictures (not a placeholder) over the room behind it.
TEST_F(SampleZoneViewTest, TheOwnAvatarAheadOfTheCameraIsDrawn) {
  const net::ClientServices savedClient = net::GetClientServices();
  render::InstallFrameDrawingServices();
  static world::BspOwner* tree = nullptr;
  tree = owner_.get();
  world::WorldUpdateServices w = world::GetWorldUpdateServices();
  ASSERT_NE(w.currentWorld, nullptr) << "the object pass would never run";
  w.clientWorldBsp = [] { return tree; };
  world::SetWorldUpdateServices(w);

  const Vec3 eye(22.0f, 5.0f, 1.5f);
  const Vec3 forward(1, 0, 0);
  auto frame = [&](int stamp) {
    render::SetViewCamera(eye, forward, Vec3(0, 0, 1));
    render::SetViewFrameStamp(stamp);
    render::UpdateViewPlanes();
    render::ClearFrameBuffer();
    world::UpdateObjectLists(16, 0.016f);
    render::RenderWorld();
    const uint32_t* p = card_->ColorBuffer(platform::card::Buffer::kBack);
    return std::vector<uint32_t>(p, p + 640 * 480);
  };
  const std::vector<uint32_t> empty = frame(1);

  ASSERT_EQ(core::InitLoader(), 1);
  auto* avatar = new render::NetAvatar();
  ASSERT_NE(avatar->Model(), nullptr) << "the sample has the avatar's prototype and sprite set";
  uint8_t* record = avatar->GetBackState();
  ASSERT_TRUE(net::PackPosition(Vec3(eye.x + 3.0f, eye.y, eye.z), record + render::kOwnModelPlaceOffset));
  avatar->MarkStateReceived();
  avatar->FlipState();
  avatar->UpdateReplica(16);
  avatar->AttachToList(net::ClientObjectList());
  const std::vector<uint32_t> seen = frame(2);
  delete avatar;
  core::StopLoader();
  world::ResetWorldUpdateServices();
  net::SetClientServices(savedClient);

  EXPECT_FALSE(Logged("no picture")) << "the avatar's pictures must be sparse pictures a sprite can show";
  // The figure stands at the middle of the view.
  int changed = 0, changedAtCentre = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      if (empty[y * 640 + x] == seen[y * 640 + x]) continue;
      ++changed;
      if (std::abs(x - 320) < 20 && std::abs(y - 240) < 20) ++changedAtCentre;
    }
  }
  EXPECT_GT(changedAtCentre, 100);
  // A figure, not a screen-filling square: it leaves most of the room.
  EXPECT_LT(changed, 640 * 480 / 2);
}

TEST_F(SampleZoneViewTest, EachClientFrameProjectsTheRoomFromItsOwnCamera) {
  net::ClientServices services;
  services.renderFrame = [] { render::DrawWorldFrame(); };
  net::SetClientServices(services);
  core::SetMainLoopRunning(true);
  // The frame is presented, so the picture is read from the front buffer.
  auto frameFrom = [&](const Vec3& eye, const Vec3& forward) {
    render::SetViewCamera(eye, forward, Vec3(0, 0, 1));
    net::ClientFrame(16, 0.016f);
    const uint32_t* p = card_->ColorBuffer(platform::card::Buffer::kFront);
    return std::vector<uint32_t>(p, p + 640 * 480);
  };
  // Room B seen down the zone, then turned about, then down the zone again:
  // the last frame must not keep the turned frame's screen positions.
  const Vec3 eye(22.0f, 5.0f, 1.5f);
  const std::vector<uint32_t> first = frameFrom(eye, Vec3(1, 0, 0));
  const std::vector<uint32_t> turned = frameFrom(eye, Vec3(-1, 0, 0));
  const std::vector<uint32_t> again = frameFrom(eye, Vec3(1, 0, 0));
  net::SetClientServices(net::ClientServices());
  core::SetMainLoopRunning(false);
  EXPECT_NE(first, turned);
  int differ = 0;
  for (size_t i = 0; i < first.size(); ++i) differ += first[i] != again[i];
  EXPECT_EQ(differ, 0);
}

}  // namespace
