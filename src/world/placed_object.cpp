// Placed objects: position, angles, the object-to-world matrix and the axis
// records; the angle operations that pass every turn on to the movable meshes;
// loading and saving; removal from the world and zone changes.
#include "world/placed_object.h"

#include <cmath>

#include "core/log.h"
#include "core/math_util.h"
#include "core/trace.h"
#include "world/class_ids.h"
#include "world/detail/angle.h"
#include "world/detail/geom.h"
#include "world/detail/stream_io.h"
#include "world/mesh.h"
#include "world/world_services.h"

namespace world {

// Keeps an object's angles with their sines and cosines, its position, the matrix derived from
// them, and the world values of its points and directions in step. Every turn runs in one order:
// store the angle, hand the turn to the movable meshes, rewrite the affected matrix entries, then
// transform all points and directions. Moves change the translation column, the meshes and the
// points. Loading restores angles and position and recomputes the rest.
IMPLEMENT_PERSISTENT_CLASS(PlacedObject, ModelObject, kPlacedObjectClassId);

namespace {
constexpr float kTurn = 6.2831855f;
}  // namespace

core::ObjectList* RemovedObjectList() { return core::DefaultObjectList(core::kListWorldRemoved); }
core::ObjectList* DeletedObjectList() { return core::DefaultObjectList(core::kListPendingDelete); }

// A record's second vector is its local value and position its world value, so a change made here
// shows after the next transform.
void SetVertexSecond(core::Vertex* record, float x, float y, float z) { record->second = core::Vec3(x, y, z); }

PlacedObject::PlacedObject(bool attach) : ModelObject(attach) {
  matrix_.SetIdentity();
  positionPoint_ = AddPoints(1, nullptr)[0].get();
  auto axes = AddDirections(3, nullptr);
  forward_ = axes[0].get();
  up_ = axes[1].get();
  right_ = axes[2].get();
  SetVertexSecond(positionPoint_, 0.0f, 0.0f, 0.0f);
  SetVertexSecond(forward_, 0.0f, 1.0f, 0.0f);
  SetVertexSecond(up_, 0.0f, 0.0f, 1.0f);
  SetVertexSecond(right_, 1.0f, 0.0f, 0.0f);
  TransformAll();
}

PlacedObject::~PlacedObject() = default;

template <typename Fn>
void PlacedObject::ForEachMovableMesh(Fn fn) {
  for (auto& mesh : MeshesNoWait()) {
    if (mesh && core::ClassRegistry::IsKindOf(mesh.get(), kMovableMeshClassId)) fn(static_cast<MovableMesh*>(mesh.get()));
  }
}

// Computes the complete matrix and copies just the entries a turn can alter, so the part must
// cover every angle changed since the last copy. Yaw turns about the z axis and leaves the third
// row alone; roll turns about the object's forward axis and leaves the middle column alone.
void PlacedObject::UpdateMatrix(Part part) {
  core::Matrix4 full;
  BuildPlacementMatrix(&full, sinYaw_, cosYaw_, sinPitch_, cosPitch_, sinRoll_, cosRoll_, position_);
  const auto copy = [&](int r, int c) { matrix_.Set(r, c, full.Get(r, c)); };
  switch (part) {
    case Part::kRows12:
      for (int c = 0; c < 3; ++c) {
        copy(0, c);
        copy(1, c);
      }
      break;
    case Part::kColumns13:
      for (int r = 0; r < 3; ++r) {
        copy(r, 0);
        copy(r, 2);
      }
      break;
    case Part::kRotation:
    case Part::kWhole:
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) copy(r, c);
      }
      if (part == Part::kWhole) {
        for (int r = 0; r < 3; ++r) copy(r, 3);
      }
      break;
  }
}

void PlacedObject::RebuildMatrix() { UpdateMatrix(Part::kWhole); }

void PlacedObject::SetMatrixTranslation() {
  matrix_.Set(0, 3, position_.x);
  matrix_.Set(1, 3, position_.y);
  matrix_.Set(2, 3, position_.z);
}

// Starts from the unchanged local vectors each time, so rounding errors do not build up over many
// turns.
void PlacedObject::TransformPoints() {
  for (int i = 0; i < PointCount(); ++i) {
    core::Vertex* v = Point(i);
    matrix_.TransformPointVec(v->second, &v->position);
  }
}

void PlacedObject::TransformAll() {
  TransformPoints();
  for (int i = 0; i < DirectionCount(); ++i) {
    core::Vertex* v = Direction(i);
    matrix_.TransformDirectionVec(v->second, &v->position);
  }
}

// A null array asks for n new movable meshes. The caller's own meshes go in unconverted, and those
// that are not movable will not follow later turns.
std::span<const std::unique_ptr<Mesh>> PlacedObject::AddMeshes(int n, Mesh* const* meshes) {
  if (meshes) return ModelObject::AddMeshes(n, meshes);
  std::vector<Mesh*> made;
  for (int i = 0; i < n; ++i) made.push_back(new MovableMesh(true));
  return ModelObject::AddMeshes(n, made.data());
}

// newMesh is deleted whether or not the swap succeeds, so the caller must go on with the returned
// pointer. A null newMesh goes straight to the base.
Mesh* PlacedObject::ReplaceMesh(Mesh* oldMesh, Mesh* newMesh) {
  if (!newMesh) return ModelObject::ReplaceMesh(oldMesh, nullptr);
  auto* copy = new MovableMesh(*newMesh);
  delete newMesh;
  Mesh* result = ModelObject::ReplaceMesh(oldMesh, copy);
  // When the old mesh is not ours nothing took the copy.
  if (result != copy) delete copy;
  return result;
}

Mesh* PlacedObject::ReplacePart(Mesh* oldMesh, Mesh* newMesh) { return ModelObject::ReplaceMesh(oldMesh, newMesh); }

void PlacedObject::SetPosition(const core::Vec3& position) {
  position_ = position;
  SetMatrixTranslation();
  ForEachMovableMesh([&](MovableMesh* m) { m->SetPosition(position); });
  TransformPoints();
}

// Shifts the world points directly instead of using the matrix, so they must be up to date
// beforehand. A point at (2, 0, 0) moved by (1, 0, 0) ends at (3, 0, 0).
void PlacedObject::Translate(const core::Vec3& delta) {
  position_ = detail::Add(position_, delta);
  SetMatrixTranslation();
  ForEachMovableMesh([&](MovableMesh* m) { m->Translate(delta); });
  for (int i = 0; i < PointCount(); ++i) Point(i)->position = detail::Add(Point(i)->position, delta);
}

// Wraps by at most one turn, so the step has to stay within one turn for yaw_ to end between 0 and
// kTurn. For example 6.0 + 0.5 = 6.5 becomes about 0.217, and 0.0 - 0.1 becomes about 6.183.
void PlacedObject::Yaw(float delta) {
  yaw_ += delta;
  if (yaw_ > kTurn) {
    yaw_ -= kTurn;
  } else if (yaw_ < 0.0f) {
    yaw_ += kTurn;
  }
  sinYaw_ = core::SinF(yaw_);
  cosYaw_ = core::CosF(yaw_);
  ForEachMovableMesh([&](MovableMesh* m) { m->Yaw(delta); });
  UpdateMatrix(Part::kRows12);
  TransformAll();
}

void PlacedObject::SetYaw(float angle) {
  sinYaw_ = core::SinF(angle);
  cosYaw_ = core::CosF(angle);
  // Removing whole turns keeps the sign: 7.0 becomes about 0.717 and -7.0 about -0.717. Smaller
  // negative angles are stored unchanged, so yaw_ can be negative after this call.
  if (angle > kTurn || angle < kYawLowerBound) {
    const float turns = std::trunc(angle * (1.0f / kTurn));
    yaw_ = angle - kTurn * turns;
  } else {
    yaw_ = angle;
  }
  ForEachMovableMesh([&](MovableMesh* m) { m->SetYaw(angle); });
  UpdateMatrix(Part::kRows12);
  TransformAll();
}

void PlacedObject::Pitch(float delta) {
  detail::TurnAngle(delta, &pitch_, &sinPitch_, &cosPitch_);
  ForEachMovableMesh([&](MovableMesh* m) { m->Pitch(delta); });
  UpdateMatrix(Part::kWhole);
  TransformAll();
}

void PlacedObject::SetPitch(float angle) {
  detail::SetAngle(angle, &pitch_, &sinPitch_, &cosPitch_);
  ForEachMovableMesh([&](MovableMesh* m) { m->SetPitch(angle); });
  UpdateMatrix(Part::kWhole);
  TransformAll();
}

void PlacedObject::Roll(float delta) {
  detail::TurnAngle(delta, &roll_, &sinRoll_, &cosRoll_);
  ForEachMovableMesh([&](MovableMesh* m) { m->Roll(delta); });
  UpdateMatrix(Part::kColumns13);
  TransformAll();
}

void PlacedObject::SetRoll(float angle) {
  detail::SetAngle(angle, &roll_, &sinRoll_, &cosRoll_);
  ForEachMovableMesh([&](MovableMesh* m) { m->SetRoll(angle); });
  UpdateMatrix(Part::kColumns13);
  TransformAll();
}

// Yaw 0 looks along +y and a positive yaw turns towards -x: (-1, 1, 0) gives about 0.785. The
// threshold applies to the squared horizontal length, so a very short vector also counts as
// vertical. Both outputs stay untouched on false.
bool PlacedObject::AnglesFrom(const core::Vec3& v, float* yaw, float* pitch) {
  const float h = v.x * v.x + v.y * v.y;
  if (h < kVerticalThreshold) return false;
  *yaw = std::atan2(-v.x, v.y);
  *pitch = std::atan2(v.z, std::sqrt(h));
  return true;
}

void PlacedObject::FaceDirection(const core::Vec3& direction) {
  float yaw = 0.0f, pitch = 0.0f;
  if (AnglesFrom(direction, &yaw, &pitch)) {
    detail::SetAngle(yaw, &yaw_, &sinYaw_, &cosYaw_);
  } else {
    detail::SetAngleZero(&yaw_, &sinYaw_, &cosYaw_);
  }
  ForEachMovableMesh([&](MovableMesh* m) { m->SetYaw(yaw_); });
  UpdateMatrix(Part::kRows12);
  TransformAll();
}

void PlacedObject::FaceDirectionWithPitch(const core::Vec3& direction, float pitch) {
  float yaw = 0.0f, unused = 0.0f;
  if (AnglesFrom(direction, &yaw, &unused)) {
    detail::SetAngle(yaw, &yaw_, &sinYaw_, &cosYaw_);
  } else {
    detail::SetAngleZero(&yaw_, &sinYaw_, &cosYaw_);
  }
  detail::SetAngle(pitch, &pitch_, &sinPitch_, &cosPitch_);
  ForEachMovableMesh([&](MovableMesh* m) { m->SetYawPitch(yaw_, pitch_); });
  UpdateMatrix(Part::kRotation);
  TransformAll();
}

void PlacedObject::AimAlong(const core::Vec3& direction) { AimAlongScaled(direction, 1.0f); }

// The factor scales the pitch while the yaw is applied in full: direction (0, 1, 1) with factor
// 0.5 gives yaw 0 and pitch about 0.393.
void PlacedObject::AimAlongScaled(const core::Vec3& direction, float factor) {
  if (factor < 0.0f) factor = 0.0f;
  if (factor > 1.0f) factor = 1.0f;
  float yaw = 0.0f, pitch = 0.0f;
  if (AnglesFrom(direction, &yaw, &pitch)) {
    detail::SetAngle(yaw, &yaw_, &sinYaw_, &cosYaw_);
    detail::SetAngle(pitch * factor, &pitch_, &sinPitch_, &cosPitch_);
  } else {
    detail::SetAngleZero(&yaw_, &sinYaw_, &cosYaw_);
    // The exact comparison works because AimAlong passes 1.0 and larger factors were clamped to
    // that same value. A z of 0 counts as up.
    if (factor == 1.0f) {
      // Straight up or down: the exact pitch with its exact sine and cosine.
      detail::SetAngleVertical(direction.z >= 0.0f, &pitch_, &sinPitch_, &cosPitch_);
    } else {
      detail::SetAngle(factor * (direction.z < 0.0f ? kScaledDownPitch : kScaledUpPitch), &pitch_, &sinPitch_,
                       &cosPitch_);
    }
  }
  ForEachMovableMesh([&](MovableMesh* m) { m->SetYawPitch(yaw_, pitch_); });
  UpdateMatrix(Part::kWhole);
  TransformAll();
}

void PlacedObject::PitchAlong(const core::Vec3& direction) {
  float yaw = 0.0f, pitch = 0.0f;
  if (AnglesFrom(direction, &yaw, &pitch)) {
    detail::SetAngle(pitch, &pitch_, &sinPitch_, &cosPitch_);
  } else {
    detail::SetAngleVertical(direction.z >= 0.0f, &pitch_, &sinPitch_, &cosPitch_);
  }
  ForEachMovableMesh([&](MovableMesh* m) { m->SetPitch(pitch_); });
  UpdateMatrix(Part::kWhole);
  TransformAll();
}

void PlacedObject::TransformPoint(const core::Vec3& local, core::Vec3* out) const {
  matrix_.TransformPointVec(local, out);
}

// Returns the transformed position point, which matches position_ as long as that point's local
// value is zero.
void PlacedObject::GetPosition(core::Vec3* out) const { *out = positionPoint_->position; }

// Hands the object on without deleting it: to the zone's handler when both zone and handler exist,
// otherwise to the removed list.
void PlacedObject::RemoveFromWorld() {
  core::TraceScope trace("PlacedObject::RemoveFromWorld");
  const WorldServices& services = GetWorldServices();
  if (zone_ && services.discardZoneMember) {
    services.discardZoneMember(zone_, this);
  } else {
    AttachToList(RemovedObjectList());
  }
  if (core::NamedNode* player = GetAnimPlayer()) {
    player->AttachToList(RemovedObjectList());
    ReleaseAnimPlayerToList();
  }
}

void PlacedObject::SetZone(Zone* zone) {
  if (zone == zone_) return;
  Zone* old = zone_;
  // Stored before the handler runs, so a handler that asks for the zone gets the new one. Coming
  // from or going to no zone calls no handler.
  zone_ = zone;
  const WorldServices& services = GetWorldServices();
  if (old && zone && services.moveZoneMember) services.moveZoneMember(old, this, zone);
}

// Placed-object record: the model-object part, then from version 5 pitch,
// roll and yaw (floats) and the position (three floats). A record without
// the position point and the three axes is refused.
bool PlacedObject::Load(core::Stream& s) {
  if (!ModelObject::Load(s)) return false;
  // Older records hold no placement: the angles become 0 and position_ keeps its value, which is
  // zero on a new object.
  const bool old = s.Version() < 5;
  if (old) {
    pitch_ = roll_ = yaw_ = 0.0f;
  } else if (!detail::ReadF32(s, &pitch_) || !detail::ReadF32(s, &roll_) || !detail::ReadF32(s, &yaw_) ||
             !detail::ReadVec(s, &position_)) {
    return false;
  }
  sinRoll_ = core::SinF(roll_);
  cosRoll_ = core::CosF(roll_);
  sinYaw_ = core::SinF(yaw_);
  cosYaw_ = core::CosF(yaw_);
  sinPitch_ = core::SinF(pitch_);
  cosPitch_ = core::CosF(pitch_);
  // Taken in the order the constructor adds them; swapping two of the direction calls would swap
  // the axes.
  positionPoint_ = NextPoint();
  forward_ = NextDirection();
  up_ = NextDirection();
  right_ = NextDirection();
  if (!positionPoint_ || !forward_ || !up_ || !right_) {
    core::Log(core::Channel::kWorld, core::Level::kError,
              "placed object %s in %s lacks its position point or axes", Name() ? Name() : "(unnamed)", s.Name());
    s.SetFailed();
    return false;
  }
  if (old) {
    SetVertexSecond(positionPoint_, 0.0f, 0.0f, 0.0f);
    SetVertexSecond(forward_, 0.0f, 1.0f, 0.0f);
    SetVertexSecond(up_, 0.0f, 0.0f, 1.0f);
    SetVertexSecond(right_, 1.0f, 0.0f, 0.0f);
  }
  RebuildMatrix();
  TransformAll();
  return detail::StreamGood(s);
}

// The order pitch, roll, yaw, position must match Load, which recomputes the sines, cosines and
// matrix.
bool PlacedObject::Save(core::Stream& s) {
  if (!ModelObject::Save(s)) return false;
  detail::WriteF32(s, pitch_);
  detail::WriteF32(s, roll_);
  detail::WriteF32(s, yaw_);
  detail::WriteVec(s, position_);
  return detail::StreamGood(s);
}

}  // namespace world
