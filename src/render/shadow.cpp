// Shadow squares: the mesh of each class, the shared texture, the rays down
// and the laying of a square on the polygon hit.
#include "render/shadow.h"

#include <cmath>

#include "core/object_list.h"
#include "core/trace.h"
#include "render/texture.h"
#include "world/bsp_query.h"
#include "world/mesh.h"
#include "world/polygon.h"

namespace render {

IMPLEMENT_PERSISTENT_CLASS(BlobShadow, world::PlacedObject, kBlobShadowClassId);
IMPLEMENT_PERSISTENT_CLASS(SimpleShadow, world::PlacedObject, kSimpleShadowClassId);

// At yaw 0 the squares are 1 unit wide and their centres lie as little as about 0.28 apart, so
// they overlap into one patch about 2.2 units by 1.6.
const float kBlobOffsets[kBlobSquares][2] = {
    {0.0f, 0.0f},           {0.0f, -0.2826843f},      {0.0f, 0.2826843f},      {-0.6123725f, -0.1413421f},
    {-0.6123725f, 0.1413421f}, {0.6123725f, -0.1413421f}, {0.6123725f, 0.1413421f},
};

namespace {

constexpr int kClientEffectsList = 6;

Texture* gShadowTexture = nullptr;
bool gShadowTextureLooked = false;

// The first shadow looks the texture up once; without it the solid colour
// nearest to black stands in, for both classes.
void MakeSharedTexture() {
  if (gShadowTextureLooked) return;
  // Set before the lookup, so a failed one is not repeated for each new shadow; only
  // ResetShadowTexture allows another try.
  gShadowTextureLooked = true;
  Texture* t = FindOrLoadTexture(kShadowTextureName);
  if (!t) t = FindSolidColorTexture(0, 0, 0);
  if (t) t->AddRef();
  gShadowTexture = t;
}

core::Vec3 Cross(const core::Vec3& a, const core::Vec3& b) {
  return core::Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

core::Vec3 Normalised(const core::Vec3& v) {
  float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // Written as a negated test so that a NaN length also gives the zero vector instead of spreading
  // through the corners.
  if (!(len > 0.0f)) return core::Vec3(0, 0, 0);
  return core::Vec3(v.x / len, v.y / len, v.z / len);
}

world::Mesh* BuildMesh(world::PlacedObject* object, int squares) {
  auto meshes = object->AddMeshes(1, nullptr);
  if (meshes.empty()) return nullptr;
  world::Mesh* mesh = meshes[0].get();
  mesh->AllocVertices(4 * squares);
  mesh->AllocPolygons(squares);
  for (int q = 0; q < squares; ++q) {
    mesh->AllocPolygonVertices(q, 4);
    // Squares share no vertices: square q owns 4q to 4q+3, so square 2 has 8 to 11 and can be
    // moved without pulling its neighbours.
    for (int k = 0; k < 4; ++k) mesh->SetPolygonVertex(q, k, 4 * q + k);
  }
  return mesh;
}

// Lays square q of the mesh; a null polygon parks it and writes the parking
// place back into the point.
void LaySquare(world::Mesh* mesh, int q, core::Vec3* point, const world::Polygon* polygon) {
  if (!mesh || q < 0 || q >= mesh->PolygonCount()) return;
  core::Vec3 n, r;
  if (polygon) {
    n = polygon->Normal();
    // The reference axis must not be parallel to the normal, or the cross product below is zero
    // and the square collapses to a point. A floor (0, 0, 1) therefore takes the y axis and a wall
    // (1, 0, 0) the z axis.
    const bool flat = n.z < kShadowNormalZLow || n.z > kShadowNormalZHigh;
    r = flat ? core::Vec3(0, 1, 0) : core::Vec3(0, 0, 1);
  } else {
    n = core::Vec3(0, 0, -1);
    r = core::Vec3(0, 1, 0);
    *point = core::Vec3(0, 0, kShadowParkedZ);
  }
  // e1 and e2 are perpendicular unit vectors lying in the polygon's plane. For a floor normal (0,
  // 0, 1) they are (-1, 0, 0) and (0, 1, 0), so a square at (10, 20, 5) gets the corners (9.5,
  // 20.5), (10.5, 20.5), (10.5, 19.5) and (9.5, 19.5), all at z 5.
  const core::Vec3 e1 = Normalised(Cross(n, r));
  const core::Vec3 e2 = Normalised(Cross(e1, n));
  const core::Vec3 a(kShadowHalfSize * e1.x, kShadowHalfSize * e1.y, kShadowHalfSize * e1.z);
  const core::Vec3 b(kShadowHalfSize * e2.x, kShadowHalfSize * e2.y, kShadowHalfSize * e2.z);
  const core::Vec3& p = *point;
  mesh->SetVertexPosition(4 * q + 0, core::Vec3(p.x + a.x + b.x, p.y + a.y + b.y, p.z + a.z + b.z));
  mesh->SetVertexPosition(4 * q + 1, core::Vec3(p.x - a.x + b.x, p.y - a.y + b.y, p.z - a.z + b.z));
  mesh->SetVertexPosition(4 * q + 2, core::Vec3(p.x - a.x - b.x, p.y - a.y - b.y, p.z - a.z - b.z));
  mesh->SetVertexPosition(4 * q + 3, core::Vec3(p.x + a.x - b.x, p.y + a.y - b.y, p.z + a.z - b.z));
  world::Polygon* square = mesh->GetPolygon(q);
  Texture* texture = GetShadowTexture();
  const float w = texture ? static_cast<float>(texture->Width()) : 1.0f;
  const float t = texture ? static_cast<float>(texture->Height()) : 1.0f;
  if (texture && square->GetSurface().Texture() != texture) square->GetSurface().SetTexture(texture);
  // Texture coordinates run in texels, not 0 to 1, and follow the corner order above.
  square->SetUV(0, 0.0f, 0.0f);
  square->SetUV(1, w, 0.0f);
  square->SetUV(2, w, t);
  square->SetUV(3, 0.0f, t);
  square->SetPlane(n, 0.0f);
  square->UpdatePlaneD(p);
}

// Where a ray straight down from the start meets the world tree (the hit
// point lowered by the lift), or no polygon.
world::Polygon* CastDown(const core::Vec3& start, int all, core::Vec3* point) {
  const core::Vec3 end(start.x, start.y, start.z - kShadowRayLength);
  world::Polygon* polygon = nullptr;
  core::Vec3 hit;
  // The point is written only on a hit, so after a miss the caller still has its start value. The
  // lift is negative: a hit at z 10 gives 10.02.
  if (!world::TraceWorld(0, start, end, &hit, &polygon, all) || !polygon) return nullptr;
  *point = core::Vec3(hit.x, hit.y, hit.z - kShadowLift);
  return polygon;
}

}  // namespace

Texture* GetShadowTexture() { return gShadowTexture; }

void ResetShadowTexture() {
  // Only forgotten: the texture may already be gone with its list.
  gShadowTexture = nullptr;
  gShadowTextureLooked = false;
}

BlobShadow::BlobShadow(ShadowOwner* owner, bool attach) : world::PlacedObject(false), owner_(owner) {
  // Must precede the first LaySquare, which reads the shared texture for the surface and the
  // texture coordinates.
  MakeSharedTexture();
  mesh_ = BuildMesh(this, kBlobSquares);
  // A blob that is never placed keeps its squares parked, out of sight.
  for (int q = 0; q < kBlobSquares; ++q) {
    core::Vec3 p;
    LaySquare(mesh_, q, &p, nullptr);
  }
  if (attach) AttachToList(DefaultList());
}

core::ObjectList* BlobShadow::DefaultList() { return core::DefaultObjectList(kClientEffectsList); }

void BlobShadow::Update(int32_t, float) {
  core::TraceScope scope("BlobShadow::Update");
  // Without an owner the squares stay parked as the constructor left them.
  if (!owner_) return;
  if (!owner_->ShadowOwnerVisible() || owner_->ShadowCycleFlag()) {
    Hide();
    return;
  }
  Show();
  const float yaw = owner_->ShadowYaw();
  const float c = std::cos(yaw), s = std::sin(yaw);
  const core::Vec3 at = owner_->ShadowPosition();
  for (int i = 0; i < kBlobSquares; ++i) {
    const float x = kBlobOffsets[i][0], y = kBlobOffsets[i][1];
    // Turns the offset by the yaw: at 90 degrees (0.61, 0.14) becomes (-0.14, 0.61). Only the
    // centres turn; each square's own orientation comes from the polygon it lands on.
    const core::Vec3 start(at.x + c * x - s * y, at.y + s * x + c * y, at.z);
    core::Vec3 point = start;
    // Each square casts its own ray, so at a ledge some can lie on the upper surface and others
    // below.
    world::Polygon* polygon = CastDown(start, 0, &point);
    PlaceQuad(i, &point, polygon);
  }
}

void BlobShadow::PlaceQuad(int i, core::Vec3* point, world::Polygon* polygon) { LaySquare(mesh_, i, point, polygon); }

SimpleShadow::SimpleShadow(ShadowOwner* owner, bool attach) : world::PlacedObject(false), owner_(owner) {
  MakeSharedTexture();
  mesh_ = BuildMesh(this, 1);
  core::Vec3 p;
  LaySquare(mesh_, 0, &p, nullptr);
  Hide();
  if (attach) AttachToList(DefaultList());
}

core::ObjectList* SimpleShadow::DefaultList() { return core::DefaultObjectList(kClientEffectsList); }

void SimpleShadow::Update(int32_t, float) {
  core::TraceScope scope("SimpleShadow::Update");
  if (!owner_) return;
  core::Vec3 point;
  // Visibility is not asked of the owner here, unlike in BlobShadow: the shadow starts hidden and
  // stays parked until something calls Show.
  if (!IsVisible()) {
    PlaceQuad(&point, nullptr);
    return;
  }
  const core::Vec3 start = owner_->ShadowPosition();
  point = start;
  world::Polygon* polygon = CastDown(start, 1, &point);
  PlaceQuad(&point, polygon);
}

void SimpleShadow::PlaceQuad(core::Vec3* point, world::Polygon* polygon) {
  // A hidden shadow is parked whatever polygon is passed, and the caller's point is overwritten
  // with the parking place.
  LaySquare(mesh_, 0, point, IsVisible() ? polygon : nullptr);
}

}  // namespace render
