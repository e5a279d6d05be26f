// Ground shadows that follow an owner on the client: a BlobShadow, seven
// small squares in a fixed pattern turned with the owner's yaw, and a
// SimpleShadow, one square under its owner. Each frame a square is laid flat
// on the polygon that a ray cast straight down from its spot hits, textured
// with one shared shadow texture; a square with nothing below is parked far
// under the world. Shadows live in the client effects list (6). Main thread.
#pragma once

#include <cstdint>

#include "core/vec3.h"
#include "world/placed_object.h"

namespace world {
class Polygon;
}

namespace render {

class Texture;

inline constexpr int32_t kBlobShadowClassId = 182;
inline constexpr int32_t kSimpleShadowClassId = 173;
inline constexpr const char* kShadowTextureName = "shadow";
inline constexpr int kBlobSquares = 7;
inline constexpr float kShadowHalfSize = 0.5f;
// How far down the ray looks, and the lift: a hit point's z minus the lift
// (negative: the square lies just above the surface it was laid on).
inline constexpr float kShadowRayLength = 64.0f;
inline constexpr float kShadowLift = -0.02f;
// A normal whose z lies outside these limits is taken as a floor or a
// ceiling: its square is turned by the y axis, others by the z axis.
inline constexpr float kShadowNormalZLow = -0.7f;
inline constexpr float kShadowNormalZHigh = 0.7f;
inline constexpr float kShadowParkedZ = -7999.0f;

// What a shadow follows: the own-avatar display and the replicas implement
// it. Not owned.
class ShadowOwner {
 public:
  virtual ~ShadowOwner() = default;
  virtual core::Vec3 ShadowPosition() const = 0;
  virtual float ShadowYaw() const { return 0.0f; }
  virtual bool ShadowOwnerVisible() const { return true; }
  // The own-avatar display's cycle flag: set, its shadow hides.
  virtual bool ShadowCycleFlag() const { return false; }
};

// The horizontal offsets of the blob's squares from the owner.
extern const float kBlobOffsets[kBlobSquares][2];

// The shared shadow texture (or its fallback), found by the first shadow.
Texture* GetShadowTexture();
// Forgets the shared texture (after the texture lists were emptied, and for
// tests); the next shadow looks it up again.
void ResetShadowTexture();

class BlobShadow : public world::PlacedObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  // The registered create function passes no owner and attach set.
  BlobShadow() : BlobShadow(nullptr, true) {}
  BlobShadow(ShadowOwner* owner, bool attach);
  ~BlobShadow() override = default;

  core::ObjectList* DefaultList() override;
  void Update(int32_t ms, float seconds) override;
  // Lays square i at the point on the polygon; without one the square is
  // parked and the point becomes the parking place.
  void PlaceQuad(int i, core::Vec3* point, world::Polygon* polygon);
  ShadowOwner* Owner() const { return owner_; }

 private:
  world::Mesh* mesh_ = nullptr;
  ShadowOwner* owner_ = nullptr;
};

class SimpleShadow : public world::PlacedObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  SimpleShadow() : SimpleShadow(nullptr, true) {}
  // Starts hidden.
  SimpleShadow(ShadowOwner* owner, bool attach);
  ~SimpleShadow() override = default;

  core::ObjectList* DefaultList() override;
  void Update(int32_t ms, float seconds) override;
  // Uses the polygon only while the shadow is visible.
  void PlaceQuad(core::Vec3* point, world::Polygon* polygon);
  ShadowOwner* Owner() const { return owner_; }

 private:
  world::Mesh* mesh_ = nullptr;
  ShadowOwner* owner_ = nullptr;
};

}  // namespace render
