// Placed objects: model objects with a place in the world (position, three
// angles with cached sines and cosines, the object-to-world matrix, three axis
// directions and the owning zone). Every game object derives from them; their
// meshes are movable meshes that follow every move and turn.
#pragma once

#include <cstdint>

#include "core/matrix4.h"
#include "core/object_list.h"
#include "core/vec3.h"
#include "world/model_object.h"

namespace world {

class Zone;

// Default object lists 1 (objects removed from the world outside a zone) and
// 2 (removed objects waiting for deletion), both with a lock.
core::ObjectList* RemovedObjectList();
core::ObjectList* DeletedObjectList();

class PlacedObject : public ModelObject {
 public:
  // x² + y² below this counts as a vertical direction.
  static constexpr float kVerticalThreshold = 1.0e-6f;
  // SetYaw reduces angles below this (or above one turn) by whole turns.
  static constexpr float kYawLowerBound = -6.2831855f;
  // Pitches of AimAlongScaled for a vertical direction.
  static constexpr float kScaledUpPitch = 1.570796f;
  static constexpr float kScaledDownPitch = -1.570796f;

  explicit PlacedObject(bool attach = false);
  ~PlacedObject() override;

  DECLARE_PERSISTENT_CLASS();
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  std::span<const std::unique_ptr<Mesh>> AddMeshes(int n, Mesh* const* meshes) override;
  // Consumes newMesh: a movable copy of it takes the old mesh's slot.
  Mesh* ReplaceMesh(Mesh* oldMesh, Mesh* newMesh) override;

  virtual void WriteState(core::Stream& stream) { (void)stream; }
  virtual void ReadState(core::Stream& stream) { (void)stream; }
  virtual int PackUpdate(uint8_t* buffer) { (void)buffer; return 0; }
  virtual int UnpackUpdate(const uint8_t* buffer) { (void)buffer; return 0; }
  // How many bytes UnpackUpdate reads (and PackUpdate writes).
  virtual int UpdateSize() const { return 0; }
  virtual void RemoveFromWorld();
  virtual void SetZone(Zone* zone);
  virtual void Update(int32_t ms, float seconds) { (void)ms; (void)seconds; }

  // Replaces a mesh without the movable copy.
  Mesh* ReplacePart(Mesh* oldMesh, Mesh* newMesh);

  void SetPosition(const core::Vec3& position);
  void Translate(const core::Vec3& delta);
  void Yaw(float delta);
  void SetYaw(float angle);
  void Pitch(float delta);
  void SetPitch(float angle);
  void Roll(float delta);
  void SetRoll(float angle);
  void FaceDirection(const core::Vec3& direction);
  void FaceDirectionWithPitch(const core::Vec3& direction, float pitch);
  void AimAlong(const core::Vec3& direction);
  void AimAlongScaled(const core::Vec3& direction, float factor);
  void PitchAlong(const core::Vec3& direction);

  void TransformPoint(const core::Vec3& local, core::Vec3* out) const;
  void GetPosition(core::Vec3* out) const;

  float YawAngle() const { return yaw_; }
  float PitchAngle() const { return pitch_; }
  float RollAngle() const { return roll_; }
  float SinYaw() const { return sinYaw_; }
  float CosYaw() const { return cosYaw_; }
  float SinPitch() const { return sinPitch_; }
  float CosPitch() const { return cosPitch_; }
  float SinRoll() const { return sinRoll_; }
  float CosRoll() const { return cosRoll_; }
  const core::Vec3& Position() const { return position_; }
  const core::Matrix4& Matrix() const { return matrix_; }
  Zone* GetZone() const { return zone_; }
  core::Vertex* PositionPoint() const { return positionPoint_; }
  core::Vertex* Forward() const { return forward_; }
  core::Vertex* Up() const { return up_; }
  core::Vertex* Right() const { return right_; }

 protected:
  // The whole rotation and the fourth column from the cached values.
  void RebuildMatrix();
  // World positions of every point and world directions of every direction.
  void TransformAll();
  void TransformPoints();

 private:
  enum class Part { kRows12, kColumns13, kRotation, kWhole };
  // A fresh position point and axes with their default local values, angles
  // and position 0, the identity matrix.
  void ResetPlacement();
  void UpdateMatrix(Part part);
  // The matrix's translation column from position_.
  void SetMatrixTranslation();
  // Yaw (and pitch) from a direction; returns false for a vertical direction.
  static bool AnglesFrom(const core::Vec3& direction, float* yaw, float* pitch);
  template <typename Fn>
  void ForEachMovableMesh(Fn fn);

  core::Vertex* positionPoint_ = nullptr;
  core::Vertex* forward_ = nullptr;
  core::Vertex* up_ = nullptr;
  core::Vertex* right_ = nullptr;
  float yaw_ = 0.0f;
  float pitch_ = 0.0f;
  float roll_ = 0.0f;
  float sinRoll_ = 0.0f, cosRoll_ = 1.0f;
  float sinYaw_ = 0.0f, cosYaw_ = 1.0f;
  float sinPitch_ = 0.0f, cosPitch_ = 1.0f;
  core::Vec3 position_{};
  core::Matrix4 matrix_{};
  Zone* zone_ = nullptr;
};

// Sets a point record's local position.
void SetVertexSecond(core::Vertex* record, float x, float y, float z);

}  // namespace world
