// Trail emitters: a trail of effect puffs behind a moving object. The owner
// tells the emitter each frame how far it moved; the emitter spawns a puff
// (through the effect spawn limiter) each time `spacing` has been covered
// along the path, at the exact points, however the distance falls across
// frames, and on every (skip + 1)-th such step only. A movement shorter than
// kTrailMinMovement or longer than kTrailMaxMovement (a jump) makes no puffs.
//
// Stream layout (after the persistent part, which holds nothing):
//   float spacing; float carried; 3 floats position; 3 floats velocity;
//   float play time; int32 skip; string sprite-set name ("none" when the
//   emitter has no set), at most kTrailNameSize - 1 characters.
// The step counter is not stored. Load refuses a spacing below
// kTrailMinSpacing or not finite, and a carried distance outside
// 0..spacing.
#pragma once

#include <cstdint>

#include "core/persistent_object.h"
#include "core/stream.h"
#include "core/vec3.h"

namespace render {

class SpriteSet;

inline constexpr int32_t kTrailEmitterClassId = 178;
inline constexpr float kTrailMinMovement = 0.001f;
inline constexpr float kTrailMaxMovement = 50.0f;
// Below this a single movement would make a puff count without bound.
inline constexpr float kTrailMinSpacing = 0.01f;
inline constexpr int32_t kTrailNameSize = 32;

class TrailEmitter : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  // The registered create function: an inactive emitter.
  TrailEmitter() = default;
  // Set (play time 0, name, spacing, position, skip 0, velocity).
  TrailEmitter(const char* setName, float spacing, const core::Vec3& position, const core::Vec3* velocity);
  ~TrailEmitter() override = default;

  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;

  // Without a name the emitter becomes inactive. Otherwise the set is found
  // (loading it when needed; only names that may be file names); with no
  // set, or a spacing it cannot use, the emitter is inactive and nothing
  // else changes.
  void Set(float playTime, const char* setName, float spacing, const core::Vec3& position, int32_t skip,
           const core::Vec3* velocity);
  // The owner calls it before moving itself by the movement. An inactive
  // emitter does not move; a movement that is not finite makes no puffs and
  // leaves the emitter where it is.
  void Advance(const core::Vec3& movement);

  bool IsActive() const { return set_ != nullptr; }
  SpriteSet* GetSpriteSet() const { return set_; }
  const core::Vec3& Position() const { return position_; }
  float Spacing() const { return spacing_; }
  float Carried() const { return carried_; }
  int32_t Skip() const { return skip_; }
  int32_t StepCounter() const { return stepCounter_; }
  float PlayTime() const { return playTime_; }
  const core::Vec3& Velocity() const { return velocity_; }

 private:
  void Step(const core::Vec3& at);

  core::Vec3 position_{0.0f, 0.0f, 0.0f};
  SpriteSet* set_ = nullptr;
  float spacing_ = 1.0f;
  int32_t skip_ = 0;
  int32_t stepCounter_ = 0;
  float playTime_ = 0.0f;
  float carried_ = 0.0f;
  core::Vec3 velocity_{0.0f, 0.0f, 0.0f};
};

// The set for a name from data or a peer: null for a name that may not
// become a file name.
SpriteSet* FindTrailSpriteSet(const char* name);

}  // namespace render
