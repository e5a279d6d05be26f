// Meshes: a named vertex array with polygon faces over it and optional
// per-polygon area bits, carried by one model object; and movable meshes, which
// keep their vertices and normals in local form and rebuild the world form
// lazily after a move or turn.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/class_registry.h"
#include "core/persistent_object.h"
#include "core/matrix4.h"
#include "core/named_node.h"
#include "core/object_list.h"
#include "core/stream.h"
#include "core/vec3.h"
#include "core/vertex.h"
#include "world/polygon.h"

namespace world {

class ModelObject;

// Largest vertex and polygon counts a mesh record may declare; larger counts
// in a file refuse the mesh before anything is allocated.
inline constexpr int32_t kMaxMeshVertices = 1 << 18;
inline constexpr int32_t kMaxMeshPolygons = 1 << 18;

// Default object list 12: loaded and attached meshes (with a lock).
core::ObjectList* MeshList();

class Mesh : public core::NamedNode {
 public:
  explicit Mesh(bool attach = false);
  ~Mesh() override;
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  DECLARE_PERSISTENT_CLASS();
  // Vertices, framed polygons (each must be a polygon whose indices lie within
  // the mesh) and area words; failure on anything else.
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  core::ObjectList* DefaultList() override;

  virtual int GetByteSize() const;
  virtual void SetAnimation(ModelObject* owner);
  virtual int IsInView(float* depth);
  virtual void AllocVertices(int n);
  virtual void AllocPolygons(int n);
  // The vertex array in world space (a movable mesh rebuilds it when stale).
  virtual core::Vertex* UpdateForView();
  virtual void MoveTo(const core::Vec3& point);
  virtual void SetOrientation(const core::Vec3& forward, const core::Vec3* up);
  virtual int GetPivot(core::Vec3* out);
  virtual int GetBounds(core::Vec3* centre, core::Vec3* min, core::Vec3* max);
  virtual int GetHeight(float* out);
  virtual int GetWidth(float* out);
  virtual int TestPolygonFlag(int polygon) const;

  void AllocPolygonVertices(int polygon, int n);
  void SetPolygonVertex(int polygon, int slot, int vertex);
  void SetTriangle(int polygon, int a, int b, int c);
  void SetQuad(int polygon, int a, int b, int c, int d);

  // Plain access; callers pass indices within the counts.
  Polygon* GetPolygon(int i) const { return polygons_[i].get(); }
  core::Vertex* GetVertices() { return vertices_.get(); }
  core::Vertex* GetVertex(int i) { return &vertices_[i]; }
  const core::Vertex* GetVertex(int i) const { return &vertices_[i]; }
  void SetVertexPosition(int i, const core::Vec3& position);

  int32_t VertexCount() const { return vertexCount_; }
  int32_t PolygonCount() const { return polygonCount_; }
  ModelObject* Owner() const { return owner_; }
  void SetOwner(ModelObject* owner) { owner_ = owner; }
  bool HasAreaWords() const { return areaWords_ != nullptr; }
  int32_t AreaWord(int polygon) const { return areaWords_[polygon]; }
  // Area words for every polygon (null clears them).
  void SetAreaWords(const int32_t* words);
  // Adopts a polygon into slot i (index and owner set).
  void SetPolygon(int i, std::unique_ptr<Polygon> polygon);

 protected:
  bool LoadMeshPart(core::Stream& stream);
  bool SaveMeshPart(core::Stream& stream);
  // Copies counts, vertices and cloned polygons of another mesh.
  void CopyGeometryFrom(const Mesh& other);

  std::unique_ptr<core::Vertex[]> vertices_;
  std::unique_ptr<std::unique_ptr<Polygon>[]> polygons_;
  ModelObject* owner_ = nullptr;
  int32_t vertexCount_ = 0;
  int32_t polygonCount_ = 0;
  std::unique_ptr<int32_t[]> areaWords_;
};

class MovableMesh : public Mesh {
 public:
  // Direction tests of SetOrientation and LookAlong.
  static constexpr float kVerticalThreshold = 1.0e-4f;
  static constexpr float kSignThreshold = 0.0f;

  explicit MovableMesh(bool attach = false);
  // A movable copy of a mesh (attached to list 12): vertices become local
  // vertices, polygons are cloned, their normals become local normals.
  explicit MovableMesh(const Mesh& source);
  ~MovableMesh() override;

  DECLARE_PERSISTENT_CLASS();
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  void AllocVertices(int n) override;
  core::Vertex* UpdateForView() override;
  void MoveTo(const core::Vec3& point) override;
  void SetOrientation(const core::Vec3& forward, const core::Vec3* up) override;

  virtual int SetPosition(const core::Vec3& position);
  virtual int Translate(const core::Vec3& delta);
  virtual void SetYaw(float angle);
  virtual void RotateYawBy(float cosDelta, float sinDelta);
  virtual void Yaw(float delta);
  virtual void SetPitch(float angle);
  virtual void Pitch(float delta);
  virtual void SetYawPitch(float yaw, float pitch);
  virtual void LookAlong(const core::Vec3& direction);
  virtual void SetRoll(float angle);
  virtual void Roll(float delta);

  void Recenter();
  void LocalToWorld(const core::Vec3& point, core::Vec3* out) const;
  void WorldToLocal(const core::Vec3& point, core::Vec3* out);

  float YawAngle() const { return yaw_; }
  float PitchAngle() const { return pitch_; }
  float RollAngle() const { return roll_; }
  float CosYaw() const { return cosYaw_; }
  float SinYaw() const { return sinYaw_; }
  float CosPitch() const { return cosPitch_; }
  float SinPitch() const { return sinPitch_; }
  float CosRoll() const { return cosRoll_; }
  float SinRoll() const { return sinRoll_; }
  const core::Vec3& Position() const { return position_; }
  const core::Matrix4& WorldMatrix() const { return world_; }
  bool MatrixDirty() const { return matrixDirty_ != 0; }
  bool NormalsDirty() const { return normalsDirty_ != 0; }
  bool PlanesDirty() const { return planesDirty_ != 0; }
  core::Vec3* LocalVertices() { return localVertices_.get(); }
  core::Vec3* LocalNormals() { return localNormals_.get(); }

 private:
  void BuildMatrix();

  core::Matrix4 world_{};
  core::Matrix4 inverse_{};
  float yaw_ = 0.0f, pitch_ = 0.0f, roll_ = 0.0f;
  core::Vec3 position_{};
  float cosYaw_ = 1.0f, sinYaw_ = 0.0f, cosPitch_ = 1.0f, sinPitch_ = 0.0f, cosRoll_ = 1.0f, sinRoll_ = 0.0f;
  int32_t matrixDirty_ = 1;
  int32_t normalsDirty_ = 1;
  int32_t planesDirty_ = 1;
  int32_t inverseStamp_ = -1;
  std::unique_ptr<core::Vec3[]> localVertices_;
  std::unique_ptr<core::Vec3[]> localNormals_;
};

// The rotation Rz(yaw)·Rx(pitch)·Ry(-roll) with the position in the fourth
// column, from cached sines and cosines (shared with placed objects).
void BuildPlacementMatrix(core::Matrix4* m, float sy, float cy, float sp, float cp, float sr, float cr,
                          const core::Vec3& position);

}  // namespace world
