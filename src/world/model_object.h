// Model objects: named objects that carry meshes, three lists of point
// records (points, directions, extra points), an optional animation player and
// a visible flag. Objects of this family are often filled on the loader
// thread; every accessor that hands out meshes first waits for the loaded flag.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/class_registry.h"
#include "core/persistent_object.h"
#include "core/named_node.h"
#include "core/stream.h"
#include "core/vec3.h"
#include "core/vertex.h"

namespace world {

class Mesh;

// Most records of each list and most meshes a model-object record may declare.
inline constexpr int32_t kMaxModelPoints = 4096;
inline constexpr int32_t kMaxModelMeshes = 4096;

class ModelObject : public core::NamedNode {
 public:
  explicit ModelObject(bool attach = false);
  ~ModelObject() override;
  ModelObject(const ModelObject&) = delete;
  ModelObject& operator=(const ModelObject&) = delete;

  DECLARE_PERSISTENT_CLASS();
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  int HandleMessage(int message, core::PersistentObject* sender, void* data) override;

  virtual int IsVisible() const { return visible_; }
  virtual void Show() { visible_ = 1; }
  virtual void Hide() { visible_ = 0; }
  virtual int IsFinished() const { return 0; }
  // 1 static (filed once per world change), 2 dynamic (refiled every frame).
  virtual int GetState() const { return 2; }
  virtual core::PersistentObject* BuildNetState(void* arg) { (void)arg; return nullptr; }
  virtual void SetNetId(int32_t id) { (void)id; }
  virtual int32_t GetNetId() const { return -1; }
  virtual int GetMeshCount();
  virtual Mesh* GetMesh(int index);
  // Returns the new slots; given meshes are adopted and named, with null n new
  // empty meshes are made.
  virtual std::span<const std::unique_ptr<Mesh>> AddMeshes(int n, Mesh* const* meshes);
  virtual Mesh* ReplaceMesh(Mesh* oldMesh, Mesh* newMesh);

  // Each returns the new records (n of them); positions, when given, become
  // their world positions.
  std::span<const std::unique_ptr<core::Vertex>> AddPoints(int n, const core::Vec3* const* positions);
  std::span<const std::unique_ptr<core::Vertex>> AddDirections(int n, const core::Vec3* const* positions);
  std::span<const std::unique_ptr<core::Vertex>> AddExtraPoints(int n, const core::Vec3* const* positions);

  // Takes ownership; placed objects become the player's owner.
  void SetAnimPlayer(std::unique_ptr<core::NamedNode> player);
  core::NamedNode* GetAnimPlayer() const { return animPlayer_.get(); }

  // Records in load order for the subclass loaders; null once a list is used
  // up (a file that holds fewer records than its class needs).
  // The cursors are per thread (each thread's loads are its own).
  Mesh* NextMesh();
  core::Vertex* NextPoint();
  core::Vertex* NextDirection();
  core::Vertex* NextExtraPoint();

  int32_t PointCount() const { return static_cast<int32_t>(points_.size()); }
  int32_t DirectionCount() const { return static_cast<int32_t>(directions_.size()); }
  int32_t ExtraPointCount() const { return static_cast<int32_t>(extraPoints_.size()); }
  core::Vertex* Point(int i) const { return points_[i].get(); }
  core::Vertex* Direction(int i) const { return directions_[i].get(); }
  core::Vertex* ExtraPoint(int i) const { return extraPoints_[i].get(); }

 protected:
  // Mesh access without waiting (the object's own loading code).
  std::vector<std::unique_ptr<Mesh>>& MeshesNoWait() { return meshes_; }
  void WaitLoaded();
  // Forgets the player without deleting it (a list has taken it).
  void ReleaseAnimPlayerToList() { (void)animPlayer_.release(); }
  // Adopts a mesh: this object becomes its owner; a mesh without a name is
  // named after this object.
  void AdoptMesh(Mesh* mesh);
  bool IsPlaced() const;

 private:
  void FreeRecords();

  std::vector<std::unique_ptr<Mesh>> meshes_;
  std::vector<std::unique_ptr<core::Vertex>> points_;
  std::vector<std::unique_ptr<core::Vertex>> directions_;
  std::vector<std::unique_ptr<core::Vertex>> extraPoints_;
  std::unique_ptr<core::NamedNode> animPlayer_;
  int32_t visible_ = 1;
};

}  // namespace world
