// Meshes and movable meshes: construction, loading and saving, the simple
// geometry queries, and the movable mesh's lazy rebuild of its world form.
#include "world/mesh.h"

#include <cmath>

#include "core/log.h"
#include "core/math_util.h"
#include "core/stream.h"
#include "world/class_ids.h"
#include "world/detail/angle.h"
#include "world/detail/geom.h"
#include "world/detail/stream_io.h"
#include "world/model_object.h"
#include "world/world_services.h"

namespace world {

using detail::Sub;

// Holds the vertices and polygons of meshes and, for movable ones, the local form they are rebuilt
// from. A plain mesh keeps world positions, and its MoveTo shifts them at once. A movable mesh
// also keeps local vertices and normals, a position and three angles with their sines and cosines;
// its setters change the pose and raise dirty flags, and UpdateForView turns the pose into matrix,
// vertices and planes. Until that runs, code reading vertices_ or world_ sees the last built pose.
// Loading follows the record's order, because polygon indices are checked against the vertex count
// read before them.
IMPLEMENT_PERSISTENT_CLASS(Mesh, core::NamedNode, kMeshClassId);
IMPLEMENT_PERSISTENT_CLASS(MovableMesh, Mesh, kMovableMeshClassId);

core::ObjectList* MeshList() { return core::DefaultObjectList(core::kListMeshes); }

// The rotation applies roll about y (by the negated angle), then pitch about x, then yaw about z;
// the position follows as the last column. The second column, (-cp * sy, cp * cy, sp), is where
// local +y ends up and serves as the forward vector: LookAlong and SetOrientation solve these
// entries for the angles, so a sign changed here has to change there too.
void BuildPlacementMatrix(core::Matrix4* m, float sy, float cy, float sp, float cp, float sr, float cr,
                          const core::Vec3& position) {
  m->SetIdentity();
  m->Set(0, 0, cr * cy + sr * sp * sy);
  m->Set(0, 1, -cp * sy);
  m->Set(0, 2, cr * sp * sy - sr * cy);
  m->Set(0, 3, position.x);
  m->Set(1, 0, cr * sy - sr * sp * cy);
  m->Set(1, 1, cp * cy);
  m->Set(1, 2, -cr * sp * cy - sr * sy);
  m->Set(1, 3, position.y);
  m->Set(2, 0, sr * cp);
  m->Set(2, 1, sp);
  m->Set(2, 2, cr * cp);
  m->Set(2, 3, position.z);
}

namespace {

void ClearVertex(core::Vertex& v) {
  v.position = core::Vec3(0.0f, 0.0f, 0.0f);
  v.stamp = -1;
  v.second = core::Vec3(0.0f, 0.0f, 0.0f);
  v.aux[0] = v.aux[1] = 0.0f;
}

// The matrix reader does not report a short read, so the data left is
// checked before it runs.
bool ReadMatrix(core::Stream& s, core::Matrix4* m) {
  if (!detail::StreamGood(s)) return false;
  // The matrix is 16 floats of 4 bytes, so 64 bytes must be left; a stream that cannot tell passes
  // unless it is at its end.
  if (s.AtEnd() || !detail::CountFits(s, 16, 4)) {
    core::Log(core::Channel::kWorld, core::Level::kError, "movable mesh: %s ends inside the world matrix", s.Name());
    detail::StreamFail(s);
    return false;
  }
  m->Read(s);
  return detail::StreamGood(s);
}

}  // namespace

// ---------------------------------------------------------------- mesh

Mesh::Mesh(bool attach) : core::NamedNode(false) {
  if (attach) AttachToList(DefaultList());
}

Mesh::~Mesh() {
  // Textures are released while the polygons still exist; the member arrays delete the polygons
  // after this body.
  for (int32_t i = 0; i < polygonCount_; ++i) {
    if (polygons_[i]) polygons_[i]->ReleaseTexture();
  }
}

core::ObjectList* Mesh::DefaultList() { return MeshList(); }

int Mesh::GetByteSize() const {
  // A mesh of 4 vertices and 1 polygon counts 52 + 144 + 4 = 200 bytes plus what the polygon
  // reports for itself.
  int size = 52 + 36 * vertexCount_ + 4 * polygonCount_;
  for (int32_t i = 0; i < polygonCount_; ++i) size += polygons_[i]->GetByteSize();
  return size;
}

void Mesh::SetAnimation(ModelObject*) {}

int Mesh::IsInView(float* depth) {
  if (depth) *depth = 0.0f;
  return 1;
}

void Mesh::AllocVertices(int n) {
  // Works once: with vertices already present, or a count outside 1 to kMaxMeshVertices, nothing
  // changes and nothing is reported, so a caller that needs to know must look at the vertex count.
  if (vertexCount_ > 0 || n <= 0 || n > kMaxMeshVertices) return;
  vertices_ = std::make_unique<core::Vertex[]>(n);
  for (int i = 0; i < n; ++i) ClearVertex(vertices_[i]);
  vertexCount_ = n;
}

void Mesh::AllocPolygons(int n) {
  if (polygonCount_ > 0 || n <= 0 || n > kMaxMeshPolygons) return;
  polygons_ = std::make_unique<std::unique_ptr<Polygon>[]>(n);
  for (int i = 0; i < n; ++i) {
    polygons_[i] = std::make_unique<Polygon>();
    polygons_[i]->SetOwner(this);
    // A polygon's index equals its slot in polygons_; SetPolygon and the loader number theirs the
    // same way.
    polygons_[i]->SetIndex(i);
  }
  polygonCount_ = n;
}

void Mesh::SetPolygon(int i, std::unique_ptr<Polygon> polygon) {
  // The call owns its argument, so a polygon refused here is destroyed on return.
  if (i < 0 || i >= polygonCount_ || !polygon) return;
  polygon->SetOwner(this);
  polygon->SetIndex(i);
  polygons_[i] = std::move(polygon);
}

void Mesh::AllocPolygonVertices(int polygon, int n) {
  if (polygon < 0 || polygon >= polygonCount_) return;
  polygons_[polygon]->AllocVertices(n);
}

void Mesh::SetPolygonVertex(int polygon, int slot, int vertex) {
  if (polygon < 0 || polygon >= polygonCount_ || vertex < 0 || vertex >= vertexCount_) return;
  Polygon* p = polygons_[polygon].get();
  // The slot must exist already, so AllocPolygonVertices has to come before this call.
  if (slot < 0 || slot >= p->VertexCount()) return;
  p->SetVertexIndex(slot, vertex);
}

void Mesh::SetTriangle(int polygon, int a, int b, int c) {
  const auto valid = [this](int v) { return v >= 0 && v < vertexCount_; };
  // Everything is checked before the first write, so a refused call leaves no polygon with only
  // some of its corners changed.
  if (!valid(a) || !valid(b) || !valid(c) || polygon < 0 || polygon >= polygonCount_) return;
  Polygon* p = polygons_[polygon].get();
  if (p->VertexCount() < 3) return;
  p->SetVertexIndex(0, a);
  p->SetVertexIndex(1, b);
  p->SetVertexIndex(2, c);
}

void Mesh::SetQuad(int polygon, int a, int b, int c, int d) {
  const auto valid = [this](int v) { return v >= 0 && v < vertexCount_; };
  if (!valid(a) || !valid(b) || !valid(c) || !valid(d) || polygon < 0 || polygon >= polygonCount_) return;
  Polygon* p = polygons_[polygon].get();
  if (p->VertexCount() < 4) return;
  p->SetVertexIndex(0, a);
  p->SetVertexIndex(1, b);
  p->SetVertexIndex(2, c);
  p->SetVertexIndex(3, d);
  // The plane is computed at this point, so the corner positions must be in place before SetQuad
  // is called; SetTriangle computes none.
  p->ComputePlane();
}

// The index is not checked: the caller keeps it within 0 to vertexCount_ - 1. The write goes to
// vertices_, which a movable mesh's rebuild overwrites from its local vertices.
void Mesh::SetVertexPosition(int i, const core::Vec3& position) { vertices_[i].position = position; }

void Mesh::SetAreaWords(const int32_t* words) {
  // Dropped before the checks, so a null argument clears the words. Otherwise the caller supplies
  // one word per polygon.
  areaWords_.reset();
  if (!words || polygonCount_ <= 0) return;
  areaWords_ = std::make_unique<int32_t[]>(polygonCount_);
  for (int32_t i = 0; i < polygonCount_; ++i) areaWords_[i] = words[i];
}

int Mesh::TestPolygonFlag(int polygon) const {
  // Without area words the answer is 1 for any index, even one out of range. With them it is the
  // bits shared with the mask, not 0 or 1: word 6 under mask 4 gives 4, and a shared bit 31 gives
  // a negative number, so compare with 0 rather than testing for greater.
  if (!areaWords_) return 1;
  if (polygon < 0 || polygon >= polygonCount_) return 0;
  return static_cast<int>(static_cast<uint32_t>(areaWords_[polygon]) & GetCurrentAreaMask());
}

core::Vertex* Mesh::UpdateForView() { return vertices_.get(); }

void Mesh::MoveTo(const core::Vec3& point) {
  if (vertexCount_ <= 0) return;
  core::Vec3 sum(0.0f, 0.0f, 0.0f);
  for (int32_t i = 0; i < vertexCount_; ++i) sum = detail::Add(sum, vertices_[i].position);
  // The reference point is the mean of the vertices, not the box centre GetBounds gives: x values
  // 0, 0 and 3 have mean 1, so a move to x = 5 adds 4 and yields 4, 4 and 7.
  const core::Vec3 mean = detail::Scale(sum, 1.0f / static_cast<float>(vertexCount_));
  const core::Vec3 delta = Sub(point, mean);
  for (int32_t i = 0; i < vertexCount_; ++i) vertices_[i].position = detail::Add(vertices_[i].position, delta);
}

void Mesh::SetOrientation(const core::Vec3&, const core::Vec3*) {}

int Mesh::GetBounds(core::Vec3* centre, core::Vec3* min, core::Vec3* max) {
  // An empty mesh returns 0 with the outputs unwritten; each output pointer may be null.
  if (vertexCount_ <= 0) return 0;
  core::Vec3 lo = vertices_[0].position;
  core::Vec3 hi = lo;
  for (int32_t i = 1; i < vertexCount_; ++i) {
    const core::Vec3& p = vertices_[i].position;
    lo = core::Vec3(std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z));
    hi = core::Vec3(std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z));
  }
  if (min) *min = lo;
  if (max) *max = hi;
  if (centre) *centre = detail::Scale(detail::Add(lo, hi), 0.5f);
  return 1;
}

int Mesh::GetPivot(core::Vec3* out) {
  core::Vec3 centre, lo, hi;
  if (!GetBounds(&centre, &lo, &hi)) return 0;
  *out = centre;
  return 1;
}

int Mesh::GetHeight(float* out) {
  core::Vec3 centre, lo, hi;
  if (!GetBounds(&centre, &lo, &hi)) return 0;
  *out = hi.z - lo.z;
  return 1;
}

int Mesh::GetWidth(float* out) {
  core::Vec3 centre, lo, hi;
  if (!GetBounds(&centre, &lo, &hi)) return 0;
  *out = hi.x - lo.x;
  return 1;
}

// Copies vertices by value and polygons through Clone, so the meshes share neither array. This
// mesh's name and area words stay as they are.
void Mesh::CopyGeometryFrom(const Mesh& other) {
  vertexCount_ = other.vertexCount_;
  polygonCount_ = other.polygonCount_;
  owner_ = other.owner_;
  vertices_ = vertexCount_ > 0 ? std::make_unique<core::Vertex[]>(vertexCount_) : nullptr;
  for (int32_t i = 0; i < vertexCount_; ++i) vertices_[i] = other.vertices_[i];
  polygons_ = polygonCount_ > 0 ? std::make_unique<std::unique_ptr<Polygon>[]>(polygonCount_) : nullptr;
  for (int32_t i = 0; i < polygonCount_; ++i) {
    polygons_[i].reset(other.polygons_[i]->Clone());
    // The polygon's indices now refer to this mesh's vertices, so its owner has to be this mesh.
    polygons_[i]->SetOwner(this);
  }
}

// Mesh record:
//   the named-node part (name string)
//   int32 vertex count V, V positions (three floats each)
//   int32 polygon count P, P framed polygon objects
//   from version 47 the area words: int32 w; w != 0: it is polygon 0's word
//     and P - 1 further int32 follow; w = 0: no area words
// Counts beyond the limits, objects that are not polygons and vertex indices
// outside the mesh refuse the mesh (left empty).
bool Mesh::LoadMeshPart(core::Stream& s) {
  for (int32_t i = 0; i < polygonCount_; ++i) {
    if (polygons_[i]) polygons_[i]->ReleaseTexture();
  }
  polygons_.reset();
  vertices_.reset();
  areaWords_.reset();
  vertexCount_ = polygonCount_ = 0;

  // Empties the arrays and the counts together, so no later loop runs over a count whose array is
  // gone.
  const auto refuse = [&](const char* why, int32_t value) {
    core::Log(core::Channel::kWorld, core::Level::kError, "mesh %s in %s: %s (%d)", Name() ? Name() : "(unnamed)",
              s.Name(), why, value);
    s.SetFailed();
    polygons_.reset();
    vertices_.reset();
    areaWords_.reset();
    vertexCount_ = polygonCount_ = 0;
    return false;
  };

  if (!core::NamedNode::Load(s)) return refuse("no name part", 0);
  int32_t v = 0;
  if (!detail::ReadI32(s, &v)) return refuse("truncated vertex count", 0);
  // A position takes 12 bytes, so 1000 vertices need 12000 bytes left; this is tested before the
  // allocation.
  if (v < 0 || v > kMaxMeshVertices || !detail::CountFits(s, v, 12)) return refuse("vertex count out of range", v);
  if (v > 0) {
    vertices_ = std::make_unique<core::Vertex[]>(v);
    for (int32_t i = 0; i < v; ++i) {
      ClearVertex(vertices_[i]);
      if (!detail::ReadVec(s, &vertices_[i].position)) return refuse("truncated vertices", i);
    }
  }
  // Set once the positions are complete; the index check on the polygons below compares with it.
  vertexCount_ = v;
  int32_t p = 0;
  if (!detail::ReadI32(s, &p)) return refuse("truncated polygon count", 0);
  // A framed polygon takes at least 33 bytes.
  if (p < 0 || p > kMaxMeshPolygons || !detail::CountFits(s, p, 33)) return refuse("polygon count out of range", p);
  if (p > 0) polygons_ = std::make_unique<std::unique_ptr<Polygon>[]>(p);
  for (int32_t i = 0; i < p; ++i) {
    std::unique_ptr<core::PersistentObject> object = detail::ReadObjectOfKind(s, kPolygonClassId, false, "mesh polygon");
    if (!object) {
      polygonCount_ = i;
      return refuse("polygon not read", i);
    }
    // The cast relies on ReadObjectOfKind having refused any class not derived from the polygon
    // class.
    std::unique_ptr<Polygon> polygon(static_cast<Polygon*>(object.release()));
    if (!polygon->IndicesWithin(vertexCount_)) {
      polygonCount_ = i;
      return refuse("polygon vertex index beyond the vertices at polygon", i);
    }
    polygon->SetOwner(this);
    // Comes after the index check, so a polygon refused there has not attached a texture.
    polygon->AttachTexture();
    polygon->SetIndex(i);
    polygons_[i] = std::move(polygon);
    // Grows with each stored polygon, so the count does not cover a slot that is still empty.
    polygonCount_ = i + 1;
  }
  if (s.Version() >= 47) {
    int32_t w = 0;
    if (!detail::ReadI32(s, &w)) return refuse("truncated area words", 0);
    // In a mesh without polygons a nonzero word is consumed and dropped.
    if (w != 0 && p > 0) {
      areaWords_ = std::make_unique<int32_t[]>(p);
      areaWords_[0] = w;
      for (int32_t i = 1; i < p; ++i) {
        if (!detail::ReadI32(s, &areaWords_[i])) return refuse("truncated area words", i);
      }
    }
  }
  return detail::StreamGood(s);
}

// Writes the area word whatever the stream's version, so the layout is that of version 47 and
// later.
bool Mesh::SaveMeshPart(core::Stream& s) {
  if (!core::NamedNode::Save(s)) return false;
  detail::WriteI32(s, vertexCount_);
  for (int32_t i = 0; i < vertexCount_; ++i) detail::WriteVec(s, vertices_[i].position);
  detail::WriteI32(s, polygonCount_);
  for (int32_t i = 0; i < polygonCount_; ++i) {
    if (!detail::WriteObject(s, *polygons_[i])) return false;
  }
  // The format cannot tell a first word of 0 from "no area words".
  if (areaWords_ && polygonCount_ > 0 && areaWords_[0] != 0) {
    for (int32_t i = 0; i < polygonCount_; ++i) detail::WriteI32(s, areaWords_[i]);
  } else {
    detail::WriteI32(s, 0);
  }
  return detail::StreamGood(s);
}

// A failed read reports failure (and leaves the mesh empty), so callers do not
// take a truncated mesh for a loaded one.
bool Mesh::Load(core::Stream& stream) { return LoadMeshPart(stream); }
bool Mesh::Save(core::Stream& stream) { return SaveMeshPart(stream); }

// ---------------------------------------------------------------- movable

MovableMesh::MovableMesh(bool attach) : Mesh(attach) {
  world_.SetIdentity();
  inverse_.SetIdentity();
}

MovableMesh::MovableMesh(const Mesh& source) : Mesh(false) {
  AttachToList(DefaultList());
  world_.SetIdentity();
  inverse_.SetIdentity();
  CopyGeometryFrom(source);
  if (vertexCount_ > 0) {
    localVertices_ = std::make_unique<core::Vec3[]>(vertexCount_);
    // The vertices just copied become the local form. From a movable source with a rebuild pending
    // they are its last built positions, so run its UpdateForView first if the current pose is
    // wanted.
    for (int32_t i = 0; i < vertexCount_; ++i) localVertices_[i] = vertices_[i].position;
  }
  if (polygonCount_ > 0) {
    localNormals_ = std::make_unique<core::Vec3[]>(polygonCount_);
    for (int32_t i = 0; i < polygonCount_; ++i) localNormals_[i] = polygons_[i]->Normal();
  }
}

MovableMesh::~MovableMesh() = default;

// The local array always matches the vertex count, so a second call on a
// mesh that already has vertices cannot leave it shorter than the vertices.
void MovableMesh::AllocVertices(int n) {
  Mesh::AllocVertices(n);
  localVertices_ = vertexCount_ > 0 ? std::make_unique<core::Vec3[]>(vertexCount_) : nullptr;
  // A repeated call keeps the vertices themselves but sets the local positions back to 0.
  for (int32_t i = 0; i < vertexCount_; ++i) localVertices_[i] = core::Vec3(0.0f, 0.0f, 0.0f);
}

void MovableMesh::BuildMatrix() {
  BuildPlacementMatrix(&world_, sinYaw_, cosYaw_, sinPitch_, cosPitch_, sinRoll_, cosRoll_, position_);
}

core::Vertex* MovableMesh::UpdateForView() {
  // matrixDirty_ is the gate for the whole rebuild: the normal and plane flags are looked at only
  // behind it, so code that raises one of those must raise matrixDirty_ as well.
  if (!matrixDirty_) return vertices_.get();
  matrixDirty_ = 0;
  BuildMatrix();
  if (localVertices_) {
    for (int32_t i = 0; i < vertexCount_; ++i) world_.TransformPointVec(localVertices_[i], &vertices_[i].position);
  }
  // One point on a polygon fixes its plane distance, and the first corner serves. It needs the
  // world vertices and the new normal, so it runs after both. A polygon with no corners or an
  // index outside the mesh keeps its old distance.
  const auto updatePlanes = [this] {
    for (int32_t i = 0; i < polygonCount_; ++i) {
      Polygon* p = polygons_[i].get();
      if (p->VertexCount() > 0 && p->VertexIndex(0) >= 0 && p->VertexIndex(0) < vertexCount_) {
        p->UpdatePlaneD(vertices_[p->VertexIndex(0)].position);
      }
    }
  };
  // A turn changes normals and distances, a move only the distances, so moving a mesh skips the
  // normals. The first branch clears both flags because it updates the distances too.
  if (normalsDirty_) {
    normalsDirty_ = 0;
    planesDirty_ = 0;
    for (int32_t i = 0; i < polygonCount_ && localNormals_; ++i) {
      core::Vec3 n;
      world_.TransformDirectionVec(localNormals_[i], &n);
      // The old distance goes in beside the new normal only until updatePlanes replaces it.
      polygons_[i]->SetPlane(n, polygons_[i]->PlaneD());
    }
    updatePlanes();
  } else if (planesDirty_) {
    planesDirty_ = 0;
    updatePlanes();
  }
  return vertices_.get();
}

int MovableMesh::SetPosition(const core::Vec3& position) {
  position_ = position;
  matrixDirty_ = 1;
  planesDirty_ = 1;
  return 1;
}

int MovableMesh::Translate(const core::Vec3& delta) {
  position_ = detail::Add(position_, delta);
  matrixDirty_ = 1;
  planesDirty_ = 1;
  return 1;
}

// Puts the local origin at the point, where the base class brings the mean of the vertices there.
void MovableMesh::MoveTo(const core::Vec3& point) { SetPosition(point); }

void MovableMesh::SetYaw(float angle) {
  detail::SetAngle(angle, &yaw_, &sinYaw_, &cosYaw_);
  matrixDirty_ = normalsDirty_ = 1;
}

// Takes a fresh sine and cosine of the summed angle, unlike Pitch and Roll, which turn the stored
// pair.
void MovableMesh::Yaw(float delta) { SetYaw(yaw_ + delta); }

void MovableMesh::RotateYawBy(float cosDelta, float sinDelta) {
  detail::TurnSinCos(cosDelta, sinDelta, &sinYaw_, &cosYaw_);
  // The angle is read back from the turned pair, so it lies within -pi to pi and whole turns added
  // up by Yaw are lost.
  yaw_ = std::atan2(sinYaw_, cosYaw_);
  matrixDirty_ = normalsDirty_ = 1;
}

void MovableMesh::SetPitch(float angle) {
  detail::SetAngle(angle, &pitch_, &sinPitch_, &cosPitch_);
  matrixDirty_ = normalsDirty_ = 1;
}

void MovableMesh::Pitch(float delta) {
  detail::TurnAngle(delta, &pitch_, &sinPitch_, &cosPitch_);
  matrixDirty_ = normalsDirty_ = 1;
}

void MovableMesh::SetYawPitch(float yaw, float pitch) {
  SetYaw(yaw);
  SetPitch(pitch);
}

void MovableMesh::LookAlong(const core::Vec3& direction) {
  // h is the squared horizontal length. The direction need not be of unit length, since atan2
  // works on ratios: (-3, 0, 3) gives yaw pi/2 and pitch pi/4. The threshold does depend on
  // length, so a very short direction counts as vertical whatever its slope. The roll is not
  // touched.
  const float h = direction.x * direction.x + direction.y * direction.y;
  if (h >= kVerticalThreshold) {
    SetYaw(std::atan2(-direction.x, direction.y));
    SetPitch(std::atan2(direction.z, std::sqrt(h)));
    return;
  }
  // A vertical direction has no heading, so the yaw is fixed at 0 instead of following rounding
  // noise in x and y.
  detail::SetAngleZero(&yaw_, &sinYaw_, &cosYaw_);
  detail::SetAngleVertical(!(direction.z < kSignThreshold), &pitch_, &sinPitch_, &cosPitch_);
  matrixDirty_ = normalsDirty_ = 1;
}

void MovableMesh::SetRoll(float angle) {
  detail::SetAngle(angle, &roll_, &sinRoll_, &cosRoll_);
  matrixDirty_ = normalsDirty_ = 1;
}

void MovableMesh::Roll(float delta) {
  detail::TurnAngle(delta, &roll_, &sinRoll_, &cosRoll_);
  matrixDirty_ = normalsDirty_ = 1;
}

// The arc sines and cosines go through the clamping wrappers, so a forward
// vector a rounding step longer than 1 cannot give NaN angles. A new
// orientation turns the polygons too, so their normals are rebuilt as after
// any other turn.
void MovableMesh::SetOrientation(const core::Vec3& f, const core::Vec3* up) {
  matrixDirty_ = 1;
  normalsDirty_ = 1;
  const auto clamp1 = [](float x) { return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); };
  // The forward vector's z is the sine of the pitch, so f has to be of unit length. The arc sine
  // stays within -pi/2 to pi/2, which keeps cosPitch_ from going clearly negative, and the
  // divisions below run only when it reaches the threshold.
  sinPitch_ = clamp1(f.z);
  pitch_ = core::AsinF(sinPitch_);
  cosPitch_ = core::CosF(pitch_);
  const bool normal = cosPitch_ >= kVerticalThreshold;
  if (up) {
    if (normal) {
      yaw_ = std::atan2(-f.x, f.y);
      sinYaw_ = core::SinF(yaw_);
      cosYaw_ = core::CosF(yaw_);
      // The placement matrix has cosRoll * cosPitch as the z of its up column: with cosPitch 0.8
      // and up z 0.4, cosRoll is 0.5 and the roll pi/3.
      cosRoll_ = clamp1(up->z / cosPitch_);
      roll_ = core::AcosF(cosRoll_);
      sinRoll_ = core::SinF(roll_);
    } else {
      // Near the vertical, yaw and roll turn about the same axis, so one has to be given up: the
      // yaw is taken from the up vector and the roll set to 0.
      yaw_ = std::atan2(up->x, -up->y);
      sinYaw_ = core::SinF(yaw_);
      cosYaw_ = core::CosF(yaw_);
      roll_ = 0.0f;
      cosRoll_ = 1.0f;
      sinRoll_ = 0.0f;
    }
    return;
  }
  // Without an up vector the roll is kept, and near the vertical the yaw is kept too.
  if (!normal) return;
  // The arc cosine gives only 0 to pi, so the side comes from f.x, which is -cosPitch * sinYaw.
  // For f = (0.6, 0.8, 0) the cosine is 0.8 and the angle about 0.6435; an x above kSignThreshold
  // makes it -0.6435.
  cosYaw_ = clamp1(f.y / cosPitch_);
  yaw_ = core::AcosF(cosYaw_);
  if (f.x > kSignThreshold) yaw_ = -yaw_;
  sinYaw_ = core::SinF(yaw_);
}

void MovableMesh::Recenter() {
  // The pivot is measured on the world vertices, so a pending rebuild has to be done first.
  UpdateForView();
  core::Vec3 pivot;
  if (!GetPivot(&pivot)) return;
  for (int32_t i = 0; i < vertexCount_ && localVertices_; ++i) localVertices_[i] = Sub(localVertices_[i], pivot);
  matrixDirty_ = 1;
  planesDirty_ = 1;
}

// Uses the matrix of the last rebuild: after a setter, UpdateForView must run before this gives
// the new pose.
void MovableMesh::LocalToWorld(const core::Vec3& point, core::Vec3* out) const { world_.TransformPointVec(point, out); }

void MovableMesh::WorldToLocal(const core::Vec3& point, core::Vec3* out) {
  const int32_t frame = GetWorldFrameCounter();
  // The inverse is kept for the frame it was built in, so a pose changed later in that frame shows
  // here from the next one; a negative frame counter rebuilds it on each call.
  if (frame < 0 || inverseStamp_ != frame) {
    core::Matrix4 rotation;
    BuildPlacementMatrix(&rotation, sinYaw_, cosYaw_, sinPitch_, cosPitch_, sinRoll_, cosRoll_, position_);
    inverse_.SetIdentity();
    // The placement has no scale, so the inverse of its rotation is the transpose.
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) inverse_.Set(r, c, rotation.Get(c, r));
    }
    for (int r = 0; r < 3; ++r) {
      // Minus the transposed rotation times the position: with yaw pi/2 and position (5, 0, 0) it
      // is (0, 5, 0), which takes the world point (5, 0, 0) back to the local origin.
      const float t = -(inverse_.Get(r, 0) * position_.x + inverse_.Get(r, 1) * position_.y +
                        inverse_.Get(r, 2) * position_.z);
      inverse_.Set(r, 3, t);
    }
    inverseStamp_ = frame;
  }
  inverse_.TransformPointVec(point, out);
}

// Movable mesh record: the mesh part; V local vertices; the world matrix (16
// floats); from version 5 yaw, pitch, roll, the position and, when P > 0, P
// local normals (versions up to 16 recompute the planes and use their normals
// instead of the stored ones); before 5 angles and position 0 and the local
// normals are the polygons' normals.
bool MovableMesh::Load(core::Stream& s) {
  // Dropped before the mesh part is read, so a failure there does not leave arrays sized for the
  // previous counts.
  localVertices_.reset();
  localNormals_.reset();
  if (!LoadMeshPart(s)) return false;
  if (vertexCount_ > 0) localVertices_ = std::make_unique<core::Vec3[]>(vertexCount_);
  for (int32_t i = 0; i < vertexCount_; ++i) {
    if (!detail::ReadVec(s, &localVertices_[i])) return false;
  }
  if (!ReadMatrix(s, &world_)) return false;
  if (polygonCount_ > 0) localNormals_ = std::make_unique<core::Vec3[]>(polygonCount_);
  yaw_ = pitch_ = roll_ = 0.0f;
  position_ = core::Vec3(0.0f, 0.0f, 0.0f);
  if (s.Version() >= 5) {
    if (!detail::ReadF32(s, &yaw_) || !detail::ReadF32(s, &pitch_) || !detail::ReadF32(s, &roll_) ||
        !detail::ReadVec(s, &position_)) {
      return false;
    }
    for (int32_t i = 0; i < polygonCount_; ++i) {
      if (!detail::ReadVec(s, &localNormals_[i])) return false;
    }
    // Versions 5 to 16 carry stored normals too; the loop above still reads them so that the
    // stream ends up past the record.
    if (s.Version() <= 16) {
      for (int32_t i = 0; i < polygonCount_; ++i) {
        polygons_[i]->ComputePlane();
        localNormals_[i] = polygons_[i]->Normal();
      }
    }
  } else {
    for (int32_t i = 0; i < polygonCount_; ++i) localNormals_[i] = polygons_[i]->Normal();
  }
  // The record holds only the angles, so the pairs the matrix is built from are derived here.
  sinYaw_ = core::SinF(yaw_);
  cosYaw_ = core::CosF(yaw_);
  sinPitch_ = core::SinF(pitch_);
  cosPitch_ = core::CosF(pitch_);
  sinRoll_ = core::SinF(roll_);
  cosRoll_ = core::CosF(roll_);
  // The matrix read from the file lasts only until the first UpdateForView, which builds one from
  // the angles and position.
  matrixDirty_ = 1;
  normalsDirty_ = 1;
  return detail::StreamGood(s);
}

bool MovableMesh::Save(core::Stream& s) {
  if (!SaveMeshPart(s)) return false;
  for (int32_t i = 0; i < vertexCount_; ++i) {
    detail::WriteVec(s, localVertices_ ? localVertices_[i] : vertices_[i].position);
  }
  // Goes out as last built, while the angles and position are current; after loading, those decide
  // the pose.
  world_.Write(s);
  detail::WriteF32(s, yaw_);
  detail::WriteF32(s, pitch_);
  detail::WriteF32(s, roll_);
  detail::WriteVec(s, position_);
  for (int32_t i = 0; i < polygonCount_; ++i) {
    detail::WriteVec(s, localNormals_ ? localNormals_[i] : polygons_[i]->Normal());
  }
  return detail::StreamGood(s);
}

}  // namespace world
