// Trail emitters: puffs at exact spacing points along an owner's path, and
// the emitter's stream form.
#include "render/trail_emitter.h"

#include <cmath>

#include "core/files.h"
#include "core/loader.h"
#include "core/log.h"
#include "render/effect_object.h"
#include "render/sprite_set.h"

namespace render {

// Turns an owner's movements into effect puffs, carrying the leftover distance from call to call.
// Set or Load must first give the emitter a sprite set; while set_ is null, Advance returns at
// once. Advance finds the spacing points on the path, and Step decides which of them spawn. Save
// and Load must keep the same field order.
IMPLEMENT_PERSISTENT_CLASS(TrailEmitter, core::PersistentObject, kTrailEmitterClassId);

namespace {

bool Finite(float f) { return std::isfinite(f); }
bool Finite(const core::Vec3& v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }
// Infinity would pass the comparison alone, hence the finite test.
bool UsableSpacing(float spacing) { return Finite(spacing) && spacing >= kTrailMinSpacing; }

bool ReadVec(core::Stream& s, core::Vec3* v) { return s.ReadFloat(&v->x) && s.ReadFloat(&v->y) && s.ReadFloat(&v->z); }

}  // namespace

SpriteSet* FindTrailSpriteSet(const char* name) {
  if (!name || !name[0]) return nullptr;
  if (!core::IsSafeRelativeName(name, core::kMaxLoadNameLength)) {
    core::Log(core::Channel::kRender, core::Level::kWarn, "trail: sprite-set name refused");
    return nullptr;
  }
  return FindOrLoadSpriteSet(name, 0);
}

TrailEmitter::TrailEmitter(const char* setName, float spacing, const core::Vec3& position,
                           const core::Vec3* velocity) {
  Set(0.0f, setName, spacing, position, 0, velocity);
}

void TrailEmitter::Set(float playTime, const char* setName, float spacing, const core::Vec3& position,
                       int32_t skip, const core::Vec3* velocity) {
  if (!setName) {
    set_ = nullptr;
    return;
  }
  // Checked before any field but set_ changes, so a refused call keeps the old spacing and
  // position and only turns the emitter off.
  if (!UsableSpacing(spacing) || !Finite(position) || (velocity && !Finite(*velocity)) || !Finite(playTime)) {
    core::Log(core::Channel::kRender, core::Level::kWarn, "trail %s: spacing %g or a position refused", setName,
              static_cast<double>(spacing));
    set_ = nullptr;
    return;
  }
  SpriteSet* set = FindTrailSpriteSet(setName);
  if (!set) {
    set_ = nullptr;
    return;
  }
  set_ = set;
  spacing_ = spacing;
  skip_ = skip;
  playTime_ = playTime;
  stepCounter_ = 0;
  carried_ = 0.0f;
  position_ = position;
  velocity_ = velocity ? *velocity : core::Vec3(0.0f, 0.0f, 0.0f);
}

void TrailEmitter::Step(const core::Vec3& at) {
  // Testing before counting makes the first point of each group spawn. With skip_ 2 the counter
  // goes 0, 1, 2 and wraps, so one point in three spawns; a negative skip_ acts like 0.
  if (stepCounter_ == 0) (void)SpawnEffectObject(playTime_, spacing_, at, &velocity_, set_, 0);
  ++stepCounter_;
  if (stepCounter_ > skip_) stepCounter_ = 0;
}

void TrailEmitter::Advance(const core::Vec3& m) {
  if (!set_ || !Finite(m)) return;
  const float length = m.Length();
  if (length >= kTrailMinMovement && length <= kTrailMaxMovement) {
    const core::Vec3 u(m.x / length, m.y / length, m.z / length);
    const float t = carried_ + length;
    // A movement ending exactly on a point stores carried_ equal to spacing_; that point is
    // stepped at the start of the next counted movement.
    if (t <= spacing_) {
      carried_ = t;
    } else {
      core::Vec3 q = position_;
      // With spacing_ 10, carried_ 4 and length 27, t is 31: the points lie 6, 16 and 26 along the
      // movement, and carried_ ends at 1.
      q.AddScaled(u, spacing_ - carried_);
      carried_ = t - spacing_;
      Step(q);
      while (carried_ >= spacing_) {
        q.AddScaled(u, spacing_);
        Step(q);
        carried_ -= spacing_;
      }
    }
  }
  // Short movements and jumps also move the position, but leave carried_ as it was.
  position_.x += m.x;
  position_.y += m.y;
  position_.z += m.z;
}

bool TrailEmitter::Save(core::Stream& s) {
  s.WriteFloat(spacing_);
  s.WriteFloat(carried_);
  s.WriteVectorXyz(position_.x, position_.y, position_.z);
  s.WriteVectorXyz(velocity_.x, velocity_.y, velocity_.z);
  s.WriteFloat(playTime_);
  s.WriteInt(skip_);
  s.WriteString(set_ && set_->Name() ? set_->Name() : nullptr);
  return !s.Failed();
}

bool TrailEmitter::Load(core::Stream& s) {
  // Read into locals, so a refused record leaves the members untouched.
  float spacing = 0.0f, carried = 0.0f, playTime = 0.0f;
  core::Vec3 position(0, 0, 0), velocity(0, 0, 0);
  int32_t skip = 0;
  char name[kTrailNameSize] = {};
  if (!s.ReadFloat(&spacing) || !s.ReadFloat(&carried) || !ReadVec(s, &position) || !ReadVec(s, &velocity) ||
      !s.ReadFloat(&playTime) || !s.ReadInt(&skip)) {
    s.SetFailed();
    return false;
  }
  s.ReadStringInto(name, kTrailNameSize);
  if (s.Failed()) return false;
  // A carried distance equal to the spacing is valid, since Advance can leave it so.
  if (!UsableSpacing(spacing) || !Finite(carried) || carried < 0.0f || carried > spacing || !Finite(position) ||
      !Finite(velocity) || !Finite(playTime)) {
    core::Log(core::Channel::kRender, core::Level::kWarn, "trail emitter record refused: spacing %g, carried %g",
              static_cast<double>(spacing), static_cast<double>(carried));
    s.SetFailed();
    return false;
  }
  spacing_ = spacing;
  carried_ = carried;
  position_ = position;
  velocity_ = velocity;
  playTime_ = playTime;
  skip_ = skip;
  stepCounter_ = 0;
  // A set that is not found leaves the emitter inactive.
  set_ = FindTrailSpriteSet(name);
  return !s.Failed();
}

}  // namespace render
