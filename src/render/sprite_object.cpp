// Sprite objects: the ring tables, view choice, quad placement, orientation,
// the archive form and the prototypes.
#include "render/sprite_object.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "core/class_registry.h"
#include "core/data_sources.h"
#include "core/file_source.h"
#include "core/files.h"
#include "core/log.h"
#include "core/stream.h"
#include "render/anim_player.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "render/view.h"
#include "world/model_object.h"
#include "world/polygon.h"

namespace render {

using core::Channel;
using core::Level;
using core::Log;
using core::Vec3;

// Draws an animated sprite as one textured quad that UpdateForView places afresh for the camera.
// ChooseView turns the camera's direction into a view number and a picture plane, using elevation
// thresholds and the cosine trees of the ring tables; UpdateForView then takes that view's picture
// from the player and derives the corners and texture coordinates from its extents. flags_ packs
// the shape type and elevation row, and SetShape keeps tableA_ and tableB_ in step with the type.
// The turning methods recompute facing_ and up_ after changing the base class's angles.
// UpdateForView needs a player and the quad made by ResetQuad.
IMPLEMENT_PERSISTENT_CLASS(SpriteObject, world::MovableMesh, kSpriteObjectClassId);

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDeg = kPi / 180.0f;
// Half-side of the square shown for a missing picture.
constexpr float kPlaceholderHalfSide = 3.0f;

// The boundaries cut 0..180 degrees into half-ring views, one more than there are boundaries; the
// nominal angles run on for the mirrored half. kR5 has 2 boundaries, so views 0 to 2 stand at 90,
// 135 and 180 degrees, and MirrorRingView reaches 225 and 270.
struct RingSpec {
  int n;
  std::vector<float> boundaries;  // degrees, ascending
  std::vector<float> nominal;     // degrees, n of them
};

std::vector<float> Steps(int n, float first, float step) {
  std::vector<float> v;
  for (int i = 0; i < n; ++i) v.push_back(first + step * static_cast<float>(i));
  return v;
}

RingSpec SpecFor(Ring ring) {
  switch (ring) {
    case Ring::kR4: return {4, {45, 135}, {0, 90, 180, 270}};
    case Ring::kR5: return {5, {112.5f, 157.5f}, {90, 135, 180, 225, 270}};
    case Ring::kR6: return {6, {30, 90, 150}, Steps(6, 0, 60)};
    case Ring::kR8: return {8, {22.5f, 67.5f, 112.5f, 157.5f}, Steps(8, 0, 45)};
    case Ring::kR9: return {9, {101.25f, 123.75f, 146.25f, 168.75f}, Steps(9, 90, 22.5f)};
    case Ring::kR10: return {10, {22.5f, 67.5f, 105, 135, 165}, {0, 45, 90, 120, 150, 180, 210, 240, 270, 315}};
    case Ring::kR12: return {12, {15, 45, 75, 105, 135, 165}, Steps(12, 0, 30)};
    case Ring::kR16:
      return {16,
              {7.5f, 22.5f, 45, 75, 105, 135, 157.5f, 172.5f},
              {0, 15, 30, 60, 90, 120, 150, 165, 180, 195, 210, 240, 270, 300, 330, 345}};
    case Ring::kR32: return {32, Steps(16, 5.625f, 11.25f), Steps(32, 0, 11.25f)};
    case Ring::kCount: break;
  }
  return {1, {}, {0}};
}

RingTable gTables[static_cast<int>(Ring::kCount)];
std::once_flag gTablesOnce;

// Record c decides between views lo to hi: views up to mid go to the left child, the rest to the
// right, until one is left. Cosine falls as the angle grows, so a larger cosine means left. The
// largest ring, kR32, has 17 half-ring views and its deepest leaves are records 32 and 33, within
// the 64.
void BuildTree(RingTable* t, int c, int lo, int hi, const std::vector<float>& boundaries) {
  RingRecord& r = t->records[c];
  if (lo == hi) {
    r.value = static_cast<uint32_t>(lo);
    r.leaf = 1;
    return;
  }
  const int mid = (lo + hi) / 2;
  r.value = std::bit_cast<uint32_t>(std::cos(boundaries[mid] * kDeg));
  r.leaf = 0;
  BuildTree(t, 2 * c, lo, mid, boundaries);
  BuildTree(t, 2 * c + 1, mid + 1, hi, boundaries);
}

void BuildTables() {
  for (int i = 0; i < static_cast<int>(Ring::kCount); ++i) {
    const RingSpec spec = SpecFor(static_cast<Ring>(i));
    RingTable& t = gTables[i];
    t = RingTable{};
    BuildTree(&t, 1, 0, static_cast<int>(spec.boundaries.size()), spec.boundaries);
    // The tree starts at record 1, which leaves record 0 for the count. The angles below have
    // fields of their own, so they can share records with tree nodes.
    t.records[0].value = static_cast<uint32_t>(spec.n);
    t.records[0].leaf = 0;
    for (int v = 0; v < spec.n; ++v) {
      t.records[v].cosAngle = std::cos(spec.nominal[v] * kDeg);
      t.records[v].sinAngle = std::sin(spec.nominal[v] * kDeg);
    }
  }
}

// Rows: top above about 70 degrees of elevation, upper above 22.5, level to
// -22.5, lower to -70; the upper and lower views lean by the row's tilt.
const float kRows[4][8] = {
    {0.94f, 0.38f, -0.38f, -0.94f, 0.7071068f, 0.7071068f, -0.7071068f, 0.7071068f},
    {0.87f, 0.26f, -0.26f, -0.87f, 0.8660254f, 0.5f, -0.5f, 0.8660254f},
    {0.97f, 0.5f, -0.5f, -0.97f, 0.5f, 0.8660254f, -0.8660254f, 0.5f},
    {2.0f, 0.5f, -0.5f, -2.0f, 0.7071068f, 0.7071068f, -0.7071068f, 0.7071068f},
};

// Ring a serves the level views, ring b both the upper and the lower ones. With top and bottom,
// the default shape has 8 + 2 * 6 + 2 = 22 views, shape 4 has 6 + 2 * 4 + 2 = 16 and shape 3 has
// 12 + 2 * 6 + 2 = 26, the counts ShapeForViewCount tells apart.
struct ShapeTables {
  Ring a, b;
  bool none;
};
ShapeTables TablesForShape(int32_t type) {
  switch (type) {
    case 1: return {Ring::kR8, Ring::kR6, true};
    case 2: return {Ring::kR9, Ring::kR5, false};
    case 3: return {Ring::kR12, Ring::kR6, false};
    case 4: return {Ring::kR6, Ring::kR4, false};
    case 5: return {Ring::kR16, Ring::kR8, false};
    case 6: return {Ring::kR10, Ring::kR6, false};
    case 7: return {Ring::kR4, Ring::kR4, false};
    case 8: return {Ring::kR8, Ring::kR8, false};
    case 9: return {Ring::kR32, Ring::kR32, false};
    default: return {Ring::kR8, Ring::kR6, false};
  }
}

Vec3 Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Mul(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 Unit(Vec3 v) {
  v.Normalize();
  return v;
}

}  // namespace

// The tables are built once, by whichever thread asks first, and only read afterwards. kCount
// gives null because its index lies past the array.
const RingTable* GetRingTable(Ring ring) {
  std::call_once(gTablesOnce, BuildTables);
  return ring == Ring::kCount ? nullptr : &gTables[static_cast<int>(ring)];
}

// For kR8 and a camera at 90 degrees the cosine is 0: it exceeds the root's cos 112.5 (-0.38), so
// c becomes 2; it does not exceed cos 67.5 (0.38), so c becomes 5, the leaf of view 2. A cosine
// equal to a threshold goes to the higher view.
int32_t LookUpRing(const RingTable& table, float azimuthCos) {
  int c = 1;
  for (int depth = 0; depth < 8 && !table.records[c].leaf; ++depth) {
    const float threshold = std::bit_cast<float>(table.records[c].value);
    c = azimuthCos > threshold ? 2 * c : 2 * c + 1;
    if (c >= kRingRecords) return 0;
  }
  return static_cast<int32_t>(table.records[c].value);
}

// An even ring has views at 0 and 180 degrees that mirror onto themselves; the others pair up to
// n, as 1 and 7 of 8. An odd ring runs from 90 to 270, so only the middle view stays and pairs add
// up to n - 1: of 5 views, 0 becomes 4.
int32_t MirrorRingView(int32_t n, int32_t q) {
  if (n % 2 == 0) return q == 0 || q == n / 2 ? q : n - q;
  return q == n / 2 ? q : n - 1 - q;
}

// Rows 0 to 2 tilt by 45, 30 and 60 degrees: column 4 is the cosine, column 5 the sine, and column
// 6 the negated sine, which keeps the picture's up axis at right angles to its normal. Row 3's
// outer thresholds of 2 and -2 are beyond any sine, so it never selects the top or bottom view.
const float* ElevationRow(int row) { return kRows[row & 3]; }

int32_t ShapeForViewCount(int32_t views) {
  switch (views) {
    case 16: return 4;
    case 22: return 0;
    case 26: return 3;
    default: return 1;
  }
}

int32_t ShapeForSpriteSet(SpriteSet* set) { return set ? ShapeForViewCount(set->GetViewCount(0)) : 1; }

void BuildSpriteShapeTables() { std::call_once(gTablesOnce, BuildTables); }

core::ObjectList* SpritePrototypeList() { return core::DefaultObjectList(core::kListSpritePrototypes); }

SpriteObject::SpriteObject(bool attach) : world::MovableMesh(false) {
  (void)attach;  // the default list is none
  SetShape(0);
}

SpriteObject::~SpriteObject() = default;

// The mask keeps the type out of the elevation row bits above it: 33 becomes 1. The tables change
// in the same step because ChooseView relies on them fitting the type.
void SpriteObject::SetShape(int32_t type) {
  flags_ = (flags_ & ~static_cast<uint32_t>(kSpriteShapeTypeMask)) |
           (static_cast<uint32_t>(type) & static_cast<uint32_t>(kSpriteShapeTypeMask));
  const ShapeTables t = TablesForShape(ShapeType());
  tableA_ = t.none ? nullptr : GetRingTable(t.a);
  tableB_ = t.none ? nullptr : GetRingTable(t.b);
}

void SpriteObject::SetElevationRow(int32_t row) {
  flags_ = (flags_ & ~(3u << kSpriteRowShift)) | ((static_cast<uint32_t>(row) & 3u) << kSpriteRowShift);
}

void SpriteObject::ResetQuad() {
  if (vertexCount_ == 0) Mesh::AllocVertices(4);
  if (polygonCount_ == 0) {
    Mesh::AllocPolygons(1);
    AllocPolygonVertices(0, 4);
    SetQuad(0, 0, 1, 2, 3);
  }
  // The quad starts without a texture; UpdateForView sets the current picture.
  if (polygonCount_ > 0) GetPolygon(0)->GetSurface().SetTexture(nullptr);
}

// Scales texels so that view 0's visible rows come out height units tall: 2 units over 40 rows
// give 0.05. Only a missing player returns 0; a picture that cannot be measured gets the default
// scale and still returns 1.
int SpriteObject::FitToSpriteSet(float height) {
  if (!player_) {
    texelScale_ = kDefaultTexelScale;
    return 0;
  }
  player_->Play(0, 0, 1);
  Texture* image = player_->GetFrameImage(0);
  int32_t rows = 0;
  if (image && core::ClassRegistry::IsKindOf(image, kSparseTextureClassId)) {
    auto* sparse = static_cast<SparseTexture*>(image);
    rows = sparse->Top() + sparse->Bottom();
  }
  // A picture without visible rows cannot size the sprite.
  texelScale_ = rows > 0 ? height / static_cast<float>(rows) : kDefaultTexelScale;
  return 1;
}

// The player is borrowed, not owned. A missing owner or a player of another class clears it, and
// UpdateForView then leaves the quad alone.
void SpriteObject::SetAnimation(world::ModelObject* owner) {
  core::NamedNode* p = owner ? owner->GetAnimPlayer() : nullptr;
  player_ = p && core::ClassRegistry::IsKindOf(p, kAnimPlayerClassId) ? static_cast<AnimPlayer*>(p) : nullptr;
}

// Zero angles give facing (0, 1, 0) and up (0, 0, 1), the member defaults. The results are unit
// vectors at right angles to each other, which ChooseView's dot products depend on.
void SpriteObject::RecomputeAxes() {
  const float cy = CosYaw(), sy = SinYaw(), cp = CosPitch(), sp = SinPitch(), cr = CosRoll(), sr = SinRoll();
  facing_ = Vec3(-sy * cp, cy * cp, sp);
  up_ = Vec3(sp * sy * cr - cy * sr, -sy * sr - sp * cy * cr, cp * cr);
}

void SpriteObject::SetAngles(float yaw, float pitch, float roll) {
  // Shape 1 faces the screen, so angles do not matter to it. Calling the base setters directly
  // recomputes the axes once instead of three times.
  if (ShapeType() == 1) return;
  world::MovableMesh::SetYaw(yaw);
  world::MovableMesh::SetPitch(pitch);
  world::MovableMesh::SetRoll(roll);
  RecomputeAxes();
}

void SpriteObject::SetOrientation(const Vec3& forward, const Vec3* up) {
  if (ShapeType() == 1) return;
  world::MovableMesh::SetOrientation(forward, up);
  RecomputeAxes();
}
void SpriteObject::SetYaw(float angle) {
  world::MovableMesh::SetYaw(angle);
  RecomputeAxes();
}
void SpriteObject::RotateYawBy(float cosDelta, float sinDelta) {
  world::MovableMesh::RotateYawBy(cosDelta, sinDelta);
  RecomputeAxes();
}
void SpriteObject::Yaw(float delta) { SetYaw(YawAngle() + delta); }
void SpriteObject::SetPitch(float angle) {
  world::MovableMesh::SetPitch(angle);
  RecomputeAxes();
}
void SpriteObject::Pitch(float delta) { SetPitch(PitchAngle() + delta); }
void SpriteObject::SetYawPitch(float yaw, float pitch) {
  world::MovableMesh::SetYaw(yaw);
  world::MovableMesh::SetPitch(pitch);
  RecomputeAxes();
}
void SpriteObject::SetRoll(float angle) {
  world::MovableMesh::SetRoll(angle);
  RecomputeAxes();
}
void SpriteObject::Roll(float delta) { SetRoll(RollAngle() + delta); }

int SpriteObject::GetPivot(Vec3* out) {
  *out = Position();
  return 1;
}

// The box encloses the corners as last placed, so it varies with the camera. Without vertices the
// centre is still written, but min and max are not.
int SpriteObject::GetBounds(Vec3* centre, Vec3* min, Vec3* max) {
  *centre = Position();
  if (vertexCount_ <= 0) return 0;
  *min = *max = vertices_[0].position;
  for (int i = 1; i < vertexCount_; ++i) {
    const Vec3& p = vertices_[i].position;
    min->x = std::fmin(min->x, p.x), min->y = std::fmin(min->y, p.y), min->z = std::fmin(min->z, p.z);
    max->x = std::fmax(max->x, p.x), max->y = std::fmax(max->y, p.y), max->z = std::fmax(max->z, p.z);
  }
  return 1;
}

int SpriteObject::GetHeight(float* out) {
  *out = size_.z;
  return 1;
}
int SpriteObject::GetWidth(float* out) {
  *out = size_.y;
  return 1;
}

// Tests a sphere of radius size_.z around the position, so the answer does not depend on where the
// corners were last placed.
int SpriteObject::IsInView(float* depth) {
  const Vec3& p = Position();
  float x, y, z;
  TransformToView(p.x, p.y, p.z, &x, &y, &z);
  *depth = z;
  return ClassifySphereInView(Vec3(x, y, z), size_.z) != -1 ? 1 : 0;
}

// Returns the view number and sets g to the plane's normal, h to the picture's up and side to its
// right. Views are numbered level ring, upper ring, lower ring, top, bottom: for shape 0 these are
// 0-7, 8-13, 14-19, 20 and 21. Directional shapes other than 10 need a player.
int32_t SpriteObject::ChooseView(Vec3* g, Vec3* h, Vec3* side) {
  const Vec3 c = Add(Position(), Mul(up_, size_.z * 0.5f));
  const Vec3 d = Unit(Sub(ViewCameraPosition(), c));
  // The sine of the camera's elevation as seen from the sprite's mid-height: 0.5 means 30 degrees
  // above.
  const float e = d.Dot(up_);
  const int32_t type = ShapeType();
  if (type == 1 || !tableA_ || !tableB_) {
    *g = Mul(ViewCameraForward(), -1.0f);
    *side = Unit(Cross(ViewCameraUp(), *g));
    *h = Cross(*g, *side);
    return 0;
  }
  const float* row = ElevationRow(ElevationRowIndex());
  // Shape 10 turns about up_ to follow the camera and has four views: 0 level, 1 upper, 2 lower, 3
  // top. w is the horizontal direction to the camera, and the sign of b leans the plane back for a
  // camera above, forward for one below.
  if (type == 10) {
    if (e > row[0]) {
      *g = up_;
      *h = facing_;
      *side = Cross(facing_, up_);
      return 3;
    }
    *side = Unit(Cross(up_, d));
    const Vec3 w = Cross(*side, up_);
    float a, b;
    int32_t view;
    if (e > row[1]) {
      a = row[4], b = -row[5], view = 1;
    } else if (e > row[2]) {
      a = 1.0f, b = 0.0f, view = 0;
    } else {
      a = row[4], b = row[5], view = 2;
    }
    *h = Add(Mul(up_, a), Mul(w, b));
    *g = Sub(Mul(w, a), Mul(up_, b));
    return view;
  }
  const int32_t nA = tableA_->Count(), nB = tableB_->Count();
  SpriteSet* set = player_->GetSpriteSet();
  // A set may lack the top or bottom picture; view 0 is then shown on the same horizontal plane.
  auto hasPicture = [&](int32_t view) {
    return set && set->GetFrameImage(player_->GetSequence(), view, player_->GetFrame()) != nullptr;
  };
  enum { kLevel, kUpper, kLower } band;
  const RingTable* table;
  int32_t first;
  if (e > row[0]) {
    *g = up_;
    *h = facing_;
    *side = Cross(facing_, up_);
    return hasPicture(nA + 2 * nB) ? nA + 2 * nB : 0;
  } else if (e > row[1]) {
    band = kUpper, table = tableB_, first = nA;
  } else if (e > row[2] || type == 9) {
    // Shape 9 stays on the level ring however low the camera is, so it never uses the lower ring
    // or bottom view.
    band = kLevel, table = tableA_, first = 0;
  } else if (e > row[3]) {
    band = kLower, table = tableB_, first = nA + nB;
  } else {
    const Vec3 down = Mul(up_, -1.0f);
    *g = down;
    *h = facing_;
    *side = Cross(facing_, down);
    return hasPicture(nA + 2 * nB + 1) ? nA + 2 * nB + 1 : 0;
  }
  // Flattening d onto the ring's plane makes its dot product with facing_ the cosine of the
  // azimuth alone. That cosine is the same on both sides, so the sign against s picks the mirrored
  // half.
  const Vec3 dh = Unit(Sub(d, Mul(up_, e)));
  const Vec3 s = Cross(up_, facing_);
  const int32_t n = table->Count();
  int32_t q = LookUpRing(*table, facing_.Dot(dh));
  if (s.Dot(dh) > 0.0f) q = MirrorRingView(n, q);
  if (q < 0 || q >= n) q = 0;
  switch (band) {
    case kLevel: {
      // The level plane stands at the view's nominal angle, so it holds still until the camera
      // crosses a boundary. The upper and lower planes are built from dh and turn with the camera.
      const RingRecord& r = table->records[q];
      *g = Sub(Mul(facing_, r.cosAngle), Mul(s, r.sinAngle));
      *side = Cross(up_, *g);
      *h = up_;
      break;
    }
    case kUpper:
      *g = Add(Mul(dh, row[4]), Mul(up_, row[5]));
      *h = Add(Mul(dh, row[6]), Mul(up_, row[7]));
      *side = Cross(*h, *g);
      break;
    case kLower:
      *g = Sub(Mul(dh, row[4]), Mul(up_, row[5]));
      *h = Add(Mul(dh, -row[6]), Mul(up_, row[7]));
      *side = Cross(*h, *g);
      break;
  }
  return first + q;
}

core::Vertex* SpriteObject::UpdateForView() {
  if (!player_ || vertexCount_ < 4 || polygonCount_ < 1) return vertices_.get();
  Vec3 g, h, side;
  const int32_t view = ChooseView(&g, &h, &side);
  lastView_ = view;
  world::Polygon* polygon = GetPolygon(0);
  Texture* image = player_->GetFrameImage(view);
  const Vec3& p = Position();
  if (!image || !core::ClassRegistry::IsKindOf(image, kSparseTextureClassId)) {
    SpriteSet* set = player_->GetSpriteSet();
    Log(Channel::kRender, Level::kWarn, "sprite: no picture for view %d of set '%.32s'", view,
        set && set->Name() ? set->Name() : "(none)");
    h.Normalize();
    side.Normalize();
    polygon->GetSurface().SetTexture(nullptr);
    const Vec3 hh = Mul(h, kPlaceholderHalfSide), hs = Mul(side, kPlaceholderHalfSide);
    vertices_[0].position = Sub(Add(p, hh), hs);
    vertices_[1].position = Add(Add(p, hh), hs);
    vertices_[2].position = Add(Sub(p, hh), hs);
    vertices_[3].position = Sub(Sub(p, hh), hs);
  } else {
    auto* picture = static_cast<SparseTexture*>(image);
    if (polygon->GetSurface().Texture() != picture) {
      // A set's pictures belong to the set and come without a reference of
      // their own: the first sprite to show one takes the set's reference for
      // it, so that a surface letting go of it never deletes it.
      if (picture->RefCount() == 0) picture->AddRef();
      polygon->GetSurface().SetTexture(picture);
    }
    const float w = static_cast<float>(picture->Width()), ht = static_cast<float>(picture->Height());
    const float fx = picture->ScaleU() != 0.0f ? picture->ScaleU() : 1.0f;
    const float fy = picture->ScaleV() != 0.0f ? picture->ScaleV() : 1.0f;
    const float up = static_cast<float>(picture->Top()), down = static_cast<float>(picture->Bottom());
    const float left = static_cast<float>(picture->Left()), right = static_cast<float>(picture->Right());
    // cu and cv are the picture's middle in texture coordinates, from which the extents count.
    // With width 64, scale 1, left 10 and right 12, u runs from 22 to 43: 22 columns counting both
    // ends, hence the - 1.
    const float cu = (w / 2) / fx, cv = (ht / 2) / fy;
    *polygon->UVPtr(0) = {cu - left, cv - up};
    *polygon->UVPtr(1) = {cu + right - 1, cv - up};
    *polygon->UVPtr(2) = {cu + right - 1, cv + down - 1};
    *polygon->UVPtr(3) = {cu - left, cv + down - 1};
    const float t = texelScale_;
    // The position marks the picture's middle, not the quad's, so m shifts by half the difference
    // of the extents. With up 30, down 10 and 0.05 per texel, m is 0.5 above the position and the
    // half-height is 1: the quad reaches from 0.5 below to 1.5 above.
    const Vec3 m = Add(Add(p, Mul(h, (up - down) * t / 2)), Mul(side, (right - left) * t / 2));
    const Vec3 hh = Mul(h, t * (up + down) / 2), hw = Mul(side, t * (left + right) / 2);
    vertices_[0].position = Sub(Add(m, hh), hw);
    vertices_[1].position = Add(Add(m, hh), hw);
    vertices_[2].position = Add(Sub(m, hh), hw);
    vertices_[3].position = Sub(Sub(m, hh), hw);
  }
  for (int i = 0; i < 4; ++i) vertices_[i].stamp = -1;
  polygon->SetPlane(g, 0.0f);
  // The distance needs a placed corner; any of the four would do, since g is at right angles to
  // both h and side.
  polygon->UpdatePlaneD(vertices_[0].position);
  return vertices_.get();
}

// The player is shared with the prototype. flags_ and the tables are copied together because the
// tables depend on the shape type, and ResetQuad gives the clone a quad of its own.
SpriteObject* SpriteObject::CloneFrom(const SpriteObject& prototype) {
  auto* s = new SpriteObject(false);
  s->AttachToList(world::MeshList());
  s->size_ = prototype.size_;
  s->facing_ = prototype.facing_;
  s->up_ = prototype.up_;
  s->world::MovableMesh::SetPosition(prototype.Position());
  s->player_ = prototype.player_;
  s->flags_ = prototype.flags_;
  s->tableA_ = prototype.tableA_;
  s->tableB_ = prototype.tableB_;
  s->texelScale_ = prototype.texelScale_;
  s->ResetQuad();
  return s;
}

// Fields are read into locals and stored only after the failure check, so a stream that ends early
// leaves placement and look unchanged. Before version 50 the current elevation row is kept. The
// quad is not archived, so ResetQuad makes it.
bool SpriteObject::Load(core::Stream& stream) {
  int32_t spare = 0;
  if (stream.Version() >= 51) stream.ReadInt(&spare);
  if (!core::NamedNode::Load(stream)) return false;
  Vec3 position, facing, up;
  stream.ReadVector(&position);
  stream.ReadVector(&facing);
  stream.ReadVector(&up);
  float scale = 0;
  stream.ReadFloat(&scale);
  int32_t type = 0, row = ElevationRowIndex();
  stream.ReadInt(&type);
  if (stream.Version() >= 50) stream.ReadInt(&row);
  Vec3 size;
  stream.ReadVector(&size);
  if (stream.Failed()) return false;
  world::MovableMesh::SetPosition(position);
  facing_ = facing;
  up_ = up;
  texelScale_ = scale;
  size_ = size;
  SetShape(type);
  SetElevationRow(row);
  ResetQuad();
  return !stream.Failed();
}

bool SpriteObject::Save(core::Stream& stream) {
  stream.WriteInt(0);
  if (!core::NamedNode::Save(stream)) return false;
  stream.WriteVector(Position());
  stream.WriteVector(facing_);
  stream.WriteVector(up_);
  stream.WriteFloat(texelScale_);
  stream.WriteInt(ShapeType());
  stream.WriteInt(ElevationRowIndex());
  stream.WriteVector(size_);
  return !stream.Failed();
}

SpriteObject* FindOrLoadSpritePrototype(const char* name) {
  if (!name || !*name) return nullptr;
  core::ObjectList* list = SpritePrototypeList();
  {
    // The lock covers the search only and is released before any file is read.
    core::ObjectListLock lock(list);
    core::NamedNode* found = core::ObjectList::FindIn(list, name);
    if (found && core::ClassRegistry::IsKindOf(found, kSpriteObjectClassId)) return static_cast<SpriteObject*>(found);
  }
  char fileName[96];
  // A name too long for the buffer is refused because its truncated form could open a different
  // file.
  if (!core::IsSafeRelativeName(name, 64) ||
      std::snprintf(fileName, sizeof fileName, kSpritePrototypePattern, name) >= static_cast<int>(sizeof fileName)) {
    Log(Channel::kRender, Level::kWarn, "sprite prototype: refused name '%.32s'", name);
    return nullptr;
  }
  core::FileSource* source = core::GetDataSource(core::kSourceSpritePrototypes);
  core::PersistentObject* object = nullptr;
  if (source && source->Exists(fileName)) {
    object = source->LoadObjectOfKind(fileName, core::ClassRegistry::GetById(kSpriteObjectClassId));
  }
  if (!object) {
    Log(Channel::kRender, Level::kWarn, "sprite prototype '%.32s' not found or unreadable", name);
    return nullptr;
  }
  auto* sprite = static_cast<SpriteObject*>(object);
  // Listing the sprite lets later calls find it without reading the file again.
  sprite->AttachToList(list);
  return sprite;
}

}  // namespace render
