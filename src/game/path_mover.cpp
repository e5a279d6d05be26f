// Path movers: loading and saving, the request table, the speed filter and
// stopping, banking, and the saved and network state.
#include "game/path_mover.h"

#include <cmath>
#include <string>

#include "core/log.h"
#include "core/object_ref_registry.h"
#include "core/stream.h"
#include "game/detail/actor_math.h"
#include "game/detail/part_io.h"
#include "game/game_variable.h"
#include "world/detail/stream_io.h"
#include "world/class_ids.h"
#include "world/mesh.h"
#include "world/path.h"

namespace game {

// Moves a placed object along a path through its follower. Messages choose between running on and
// spending a limited distance; each update eases the speed toward a target, advances the follower
// by the resulting step, then takes position, direction and bank from it. Load and Save handle the
// full stored form, WriteState and ReadState the running values, and the packed update carries one
// roll byte followed by the follower's state.
IMPLEMENT_PERSISTENT_CLASS(PathMover, world::PlacedObject, kPathMoverClassId);

namespace io = world::detail;

namespace {

bool AllFinite(std::initializer_list<float> values) {
  for (float v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// A follower's stored form, read and dropped without loading its path.
bool SkipFollowerForm(core::Stream& s) {
  int32_t i = 0;
  float f = 0.0f;
  std::string name;
  bool present = false;
  // The chain stops at the first failed read, and its order is the stored layout: int, int, float,
  // string, int. The locals are reused because every value is thrown away.
  return io::ReadI32(s, &i) && io::ReadI32(s, &i) && io::ReadF32(s, &f) && io::ReadStr(s, &name, &present) &&
         io::ReadI32(s, &i);
}

}  // namespace

PathMover::PathMover() : world::PlacedObject(false) {}

PathMover::~PathMover() { core::RedirectObjectRefs(this, nullptr); }

bool PathMover::Load(core::Stream& s) {
  if (!world::PlacedObject::Load(s)) return false;
  const char* who = Name() ? Name() : "path mover";
  mesh_.reset();
  core::NamedNode* node = nullptr;
  const bool good = s.ReadNamedObjectAndCheck(&node);
  std::unique_ptr<core::NamedNode> owned(node);
  if (!good) return false;
  if (owned) {
    owned->AttachToList(nullptr);
    if (core::ClassRegistry::IsKindOf(owned.get(), world::kMeshClassId)) {
      // Save writes an empty mesh for a mover without one of its own. Taken
      // back as its mesh, it would hide the placed-object meshes the mover
      // shows and stands on: after one save and load it would be gone from
      // view and nothing could ride it. So an empty one is dropped.
      auto* mesh = static_cast<world::Mesh*>(owned.get());
      if (mesh->PolygonCount() > 0 || mesh->VertexCount() > 0) {
        // Ownership passes from the temporary holder to the mover, so the mesh is deleted once.
        mesh_.reset(static_cast<world::Mesh*>(owned.release()));
        mesh_->SetOwner(this);
      }
    } else {
      // An object of another class doesn't fail the load; it is freed when its holder goes out of
      // scope.
      core::Log(core::Channel::kGame, core::Level::kWarn, "%s in %s: dropped a %s for its mesh", who, s.Name(),
                owned->ClassName());
    }
  }
  if (!follower_.Load(s)) return false;
  // These reads follow the order in which Save writes the fields; a change to one needs the same
  // change in the other.
  if (!io::ReadF32(s, &roll_) || !io::ReadF32(s, &speed_) || !io::ReadI32(s, &stopping_) ||
      !io::ReadF32(s, &remaining_) || !io::ReadF32(s, &pitchFactor_) || !io::ReadF32(s, &bankFactor_) ||
      !io::ReadI32(s, &spare_)) {
    return false;
  }
  if (!AllFinite({roll_, speed_, remaining_, pitchFactor_, bankFactor_})) {
    return detail::RefuseLoad(s, who, "values not finite");
  }
  // The toggle message compares with exactly 1, so any nonzero stored value becomes 1. A 5 kept as
  // it is would toggle to 1 instead of 0.
  stopping_ = stopping_ != 0 ? 1 : 0;
  // Older streams hold a further block here. It is read and dropped so that the stream stands
  // behind the mover's data for whatever is read next.
  if (io::StreamVersion(s) < kPathMoverVersion) {
    float f = 0.0f;
    int32_t i = 0;
    std::string text;
    bool present = false;
    if (!io::ReadF32(s, &f) || !io::ReadI32(s, &i) || !io::ReadI32(s, &i) || !SkipFollowerForm(s) ||
        !io::ReadStr(s, &text, &present) || !io::ReadStr(s, &text, &present)) {
      return false;
    }
  }
  return io::StreamGood(s);
}

bool PathMover::Save(core::Stream& s) {
  if (!world::PlacedObject::Save(s)) return false;
  // The stored form always holds a mesh: a mover without one writes an
  // empty mesh in its place.
  if (mesh_) {
    s.WriteObject(mesh_.get());
  } else {
    world::Mesh empty;
    s.WriteObject(&empty);
  }
  follower_.Save(s);
  io::WriteF32(s, roll_);
  io::WriteF32(s, speed_);
  io::WriteI32(s, stopping_);
  io::WriteF32(s, remaining_);
  io::WriteF32(s, pitchFactor_);
  io::WriteF32(s, bankFactor_);
  return io::WriteI32(s, spare_);
}

// A mesh of its own replaces the placed-object meshes entirely; the two sets are never mixed, and
// GetMesh follows the same choice.
int PathMover::GetMeshCount() { return mesh_ ? 1 : world::PlacedObject::GetMeshCount(); }

world::Mesh* PathMover::GetMesh(int index) {
  if (mesh_) return index == 0 ? mesh_.get() : nullptr;
  return world::PlacedObject::GetMesh(index);
}

int PathMover::HandleMessage(int message, core::PersistentObject* sender, void* data) {
  const float* value = static_cast<const float*>(data);
  switch (message) {
    case kMoverToggleStopping:
      stopping_ = stopping_ != 1 ? 1 : 0;
      return 0;
    case kMoverRunSegments: {
      // Without a usable number the mover runs one segment. The limits are tested before the
      // conversion, so a huge value never reaches FloatToInt, and 0.4 gives 1.
      int32_t n = 1;
      if (value && std::isfinite(*value)) {
        const float v = *value;
        // A cyclic path would be walked as far as asked: the count is held.
        n = v >= static_cast<float>(kMaxSegmentsAhead) ? kMaxSegmentsAhead : (v < 1.0f ? 1 : FloatToInt(v));
      }
      if (n < 1) n = 1;
      stopping_ = 1;
      // This distance is the budget that Update spends. An unusable one becomes 0, which keeps the
      // mover where it is while stopping is set.
      remaining_ = follower_.GetDistanceAhead(n);
      if (!std::isfinite(remaining_) || remaining_ < 0.0f) remaining_ = 0.0f;
      return 0;
    }
    case kMoverRunOn:
      // The remaining distance is left alone, so a later toggle picks up what was left of it.
      stopping_ = 0;
      return 0;
    case kMoverReverse:
      follower_.Reverse();
      return 0;
    default:
      return world::PlacedObject::HandleMessage(message, sender, data);
  }
}

// Applies the follower's current point without advancing it, using the stored roll instead of the
// path's turn. Values that aren't finite are skipped, leaving the previous ones in place.
void PathMover::Place(float speed) {
  core::Vec3 position, direction;
  float turn = 0.0f;
  follower_.Evaluate(&position, &direction, &turn, speed);
  if (detail::Finite(position)) SetPosition(position);
  if (detail::Finite(direction)) AimAlongScaled(direction, pitchFactor_);
  if (std::isfinite(roll_)) SetRoll(roll_ * bankFactor_);
}

void PathMover::Update(int32_t, float dt) {
  if (!std::isfinite(dt) || dt < 0.0f) return;
  const float a = follower_.GetSpeed();
  // While stopping, the target also depends on the distance left. The exponential is 1 at distance
  // 0 and about 0.007 at distance 5, so it matters mostly over the last few units.
  const float c = stopping_ ? (a - kMoverK1) * (kMoverK1 - std::exp(-remaining_)) - kMoverK2 : a;
  float used = 0.0f;
  // Easing only approaches its target, so this case sets the speed to exactly zero.
  if (c == kMoverZ && speed_ < kMoverK1) {
    speed_ = 0.0f;
  } else {
    speed_ = speed_ + (c - speed_) * (kMoverK1 - std::exp(kMoverSpeedRate * dt));
    used = speed_;
  }
  // Each frame builds on the previous speed, so a value that isn't finite would otherwise persist.
  if (!std::isfinite(speed_)) speed_ = used = 0.0f;
  if (stopping_ && remaining_ <= kMoverZ) used = 0.0f;
  float step = used * dt;
  if (stopping_) {
    // The step is cut to the budget: with 3 left, a step of 5 moves 3 and leaves 0, while a step
    // of 2 leaves 1.
    if (step <= remaining_) {
      remaining_ -= step;
    } else {
      step = remaining_;
      remaining_ = 0.0f;
    }
  }
  // The follower advances before it is evaluated, so the pose set below belongs to this frame.
  follower_.Advance(step, this);
  core::Vec3 position, direction;
  float turn = 0.0f;
  follower_.Evaluate(&position, &direction, &turn, used);
  if (detail::Finite(position)) SetPosition(position);
  if (detail::Finite(direction)) AimAlongScaled(direction, pitchFactor_);
  float bank = std::isfinite(turn) ? turn : 0.0f;
  if (bank > kMoverBankLimit) bank = kMoverBankLimit;
  if (bank < -kMoverBankLimit) bank = -kMoverBankLimit;
  // The smoothed roll is kept without the bank factor, which is applied once
  // where the mover is turned: kept with it, the factor would compound every
  // frame.
  roll_ = roll_ + (bank - roll_) * (kMoverK1 - std::exp(kMoverRollRate * dt));
  if (!std::isfinite(roll_)) roll_ = 0.0f;
  SetRoll(roll_ * bankFactor_);
}

// The pitch and bank factors are left out, as they come from the stored form. ReadState expects
// exactly this order.
void PathMover::WriteState(core::Stream& s) {
  follower_.Save(s);
  io::WriteF32(s, roll_);
  io::WriteF32(s, speed_);
  io::WriteI32(s, stopping_);
  io::WriteF32(s, remaining_);
  io::WriteI32(s, spare_);
}

void PathMover::ReadState(core::Stream& s) {
  if (io::StreamVersion(s) < kPathMoverVersion) return;
  if (!follower_.Load(s)) return;
  // The fields are read into locals first, so a short record or one with values that aren't finite
  // doesn't overwrite them.
  float roll = 0.0f, speed = 0.0f, remaining = 0.0f;
  int32_t stopping = 0, spare = 0;
  if (!io::ReadF32(s, &roll) || !io::ReadF32(s, &speed) || !io::ReadI32(s, &stopping) ||
      !io::ReadF32(s, &remaining) || !io::ReadI32(s, &spare)) {
    return;
  }
  if (!AllFinite({roll, speed, remaining})) {
    core::Log(core::Channel::kGame, core::Level::kError, "path mover %s: saved state refused",
              Name() ? Name() : "(unnamed)");
    return;
  }
  roll_ = roll;
  speed_ = speed;
  stopping_ = stopping != 0 ? 1 : 0;
  remaining_ = remaining;
  spare_ = spare;
  // Shows the restored place at once instead of waiting for the next update.
  Place(speed_);
}

int PathMover::PackUpdate(uint8_t* buffer) {
  const float f = (RollAngle() - kRollByteOffset) * kRollByteScale;
  // The range is checked before the cast, since converting an out-of-range float to an integer is
  // undefined. A scaled roll of 300 is sent as 255, -3 as 0 and 12.9 as 12.
  buffer[0] = static_cast<uint8_t>(!std::isfinite(f) || f <= 0.0f ? 0 : (f >= 255.0f ? 255 : static_cast<int>(f)));
  follower_.PackState(buffer + 1);
  return kPathMoverStateSize;
}

int PathMover::UnpackUpdate(const uint8_t* buffer) {
  // Inverts the packing, apart from the fraction and range lost in the byte. The bank factor was
  // applied before sending, so the roll is set below without it and the smoothed roll isn't
  // touched.
  const float roll = static_cast<float>(buffer[0]) / kRollByteScale + kRollByteOffset;
  follower_.UnpackState(buffer + 1);
  core::Vec3 position, direction;
  float turn = 0.0f;
  follower_.Evaluate(&position, &direction, &turn, speed_);
  if (detail::Finite(position)) SetPosition(position);
  if (detail::Finite(direction)) AimAlongScaled(direction, pitchFactor_);
  SetRoll(roll);
  return kPathMoverStateSize;
}

}  // namespace game
