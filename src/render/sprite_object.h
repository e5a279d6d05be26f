// Sprite objects: a one-quad mesh showing the current frame of an animation
// player as a flat picture in the world, turned to the screen or, for
// directional sprites, to the view of the sprite set taken from nearest the
// camera's direction (rings of views at three heights, a top and a bottom
// view); the ring tables and their look-up; named sprite prototypes.
//
// Archive form (the mesh parts are neither written nor read):
//   int32 spare word (0; from stream version 51 on); the named-node part;
//   position, facing, up (three floats each); texel scale (float); shape type
//   (int32, low 5 bits); elevation row (int32, low 2 bits; from version 50
//   on); size (three floats).
#pragma once

#include <cstdint>

#include "core/vec3.h"
#include "world/mesh.h"

namespace render {

class AnimPlayer;
class SpriteSet;

inline constexpr int32_t kSpriteObjectClassId = 99;
inline constexpr int kSpriteShapeTypeMask = 31;
inline constexpr int kSpriteRowShift = 5;
inline constexpr float kDefaultTexelScale = 0.05f;
// Where prototypes are read from, by name.
inline constexpr const char* kSpritePrototypePattern = "%s.spr";

// One record of a ring table. Record 0: value = the view count n. Records 1
// on: a decision tree in heap order (children of c at 2c and 2c + 1); an
// inner node's value is the bit pattern of its cosine threshold, a leaf's the
// view. Independently, record i < n holds view i's nominal angle.
struct RingRecord {
  uint32_t value = 0;
  int32_t leaf = 0;
  float cosAngle = 0;
  float sinAngle = 0;
};
inline constexpr int kRingRecords = 64;
struct RingTable {
  RingRecord records[kRingRecords];
  int32_t Count() const { return static_cast<int32_t>(records[0].value); }
};
enum class Ring { kR4, kR5, kR6, kR8, kR9, kR10, kR12, kR16, kR32, kCount };
const RingTable* GetRingTable(Ring ring);
// The half-ring view for the cosine of the azimuth (0..180 degrees).
int32_t LookUpRing(const RingTable& table, float azimuthCos);
// The view of the whole ring: the half-ring view, mirrored when the camera is
// on the far side.
int32_t MirrorRingView(int32_t n, int32_t q);

// Four rows of eight: t0 > t1 > t2 > t3 (thresholds on the sine of the
// camera's elevation), r4, r5 (tilt of the upper and lower views), r6, r7
// (their picture's up axis).
const float* ElevationRow(int row);

void BuildSpriteShapeTables();

class SpriteObject : public world::MovableMesh {
 public:
  DECLARE_PERSISTENT_CLASS();
  explicit SpriteObject(bool attach = false);
  ~SpriteObject() override;

  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  core::ObjectList* DefaultList() override { return nullptr; }

  void SetAnimation(world::ModelObject* owner) override;
  int IsInView(float* depth) override;
  core::Vertex* UpdateForView() override;
  void SetOrientation(const core::Vec3& forward, const core::Vec3* up) override;
  int GetPivot(core::Vec3* out) override;
  int GetBounds(core::Vec3* centre, core::Vec3* min, core::Vec3* max) override;
  int GetHeight(float* out) override;
  int GetWidth(float* out) override;
  void SetYaw(float angle) override;
  void RotateYawBy(float cosDelta, float sinDelta) override;
  void Yaw(float delta) override;
  void SetPitch(float angle) override;
  void Pitch(float delta) override;
  void SetYawPitch(float yaw, float pitch) override;
  void SetRoll(float angle) override;
  void Roll(float delta) override;

  // A new sprite in the mesh list with the prototype's look and player.
  static SpriteObject* CloneFrom(const SpriteObject& prototype);

  void SetShape(int32_t type);
  void SetElevationRow(int32_t row);
  void ResetQuad();
  void SetTexelScale(float scale) { texelScale_ = scale; }
  int FitToSpriteSet(float height);
  void SetAngles(float yaw, float pitch, float roll);
  void SetSize(const core::Vec3& size) { size_ = size; }
  void SetPlayer(AnimPlayer* player) { player_ = player; }

  int32_t ShapeType() const { return static_cast<int32_t>(flags_ & kSpriteShapeTypeMask); }
  int32_t ElevationRowIndex() const { return static_cast<int32_t>((flags_ >> kSpriteRowShift) & 3u); }
  float TexelScale() const { return texelScale_; }
  const core::Vec3& Size() const { return size_; }
  const core::Vec3& Facing() const { return facing_; }
  const core::Vec3& UpAxis() const { return up_; }
  AnimPlayer* Player() const { return player_; }
  const RingTable* TableA() const { return tableA_; }
  const RingTable* TableB() const { return tableB_; }
  // The view chosen by the last UpdateForView (-1 before).
  int32_t LastView() const { return lastView_; }

 private:
  void RecomputeAxes();
  // The view and picture plane for the camera; false without a picture plane.
  int32_t ChooseView(core::Vec3* g, core::Vec3* h, core::Vec3* side);

  core::Vec3 size_{1.0f, 1.0f, 1.0f};
  core::Vec3 facing_{0.0f, 1.0f, 0.0f};
  core::Vec3 up_{0.0f, 0.0f, 1.0f};
  float texelScale_ = 0.0f;
  uint32_t flags_ = 0;
  const RingTable* tableA_ = nullptr;
  const RingTable* tableB_ = nullptr;
  AnimPlayer* player_ = nullptr;
  int32_t lastView_ = -1;
};

// The shape type for a sprite set's pictures, by the views of its first
// sequence: 16 views are shape 4, 22 shape 0, 26 shape 3, and any other
// count (one view above all) is drawn facing the screen (shape 1). Game
// objects that build a sprite on a set choose its outline with this.
int32_t ShapeForViewCount(int32_t views);
int32_t ShapeForSpriteSet(SpriteSet* set);

// Default object list 15 (with a lock).
core::ObjectList* SpritePrototypeList();
// The prototype of that name, read from the prototype source when it is not
// in list 15; null (logged) when there is none.
SpriteObject* FindOrLoadSpritePrototype(const char* name);

}  // namespace render
