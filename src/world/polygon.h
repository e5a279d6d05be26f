// Polygons: the convex faces of a mesh with their vertex indices, texture
// coordinates, plane and surface; the flagged, named (portal) and trigger
// polygons of zone geometry; the per-material tables and the current-area mask.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/class_registry.h"
#include "core/persistent_object.h"
#include "core/packed_name.h"
#include "core/stream.h"
#include "core/vec3.h"

namespace core {
class NamedNode;
}

namespace world {

class Mesh;

// One texture-coordinate pair.
struct TexCoord {
  float u = 0.0f;
  float v = 0.0f;
};

inline constexpr int kMaxPolygonVertices = 31;
inline constexpr int kMaterialCount = 21;  // entries of the material tables
inline constexpr int kMaxMaterial = 31;    // what the five material bits can hold

// How a polygon looks and what it is made of. The flags word keeps its stored
// meaning (bit 0 textured, bits 1-5 material, bit 6 counted texture); the data
// word's three meanings are kept in separate members so none is misread.
class Surface {
 public:
  static constexpr uint32_t kTextured = 1u << 0;
  static constexpr uint32_t kCounted = 1u << 6;

  Surface() = default;
  ~Surface() { Release(); }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  bool IsTextured() const { return (flags_ & kTextured) != 0; }
  bool HoldsCountedTexture() const { return (flags_ & (kTextured | kCounted)) == (kTextured | kCounted); }
  bool HoldsTextureName() const { return IsTextured() && !(flags_ & kCounted) && hasName_; }
  int Material() const { return static_cast<int>((flags_ >> 1) & 31u); }
  void SetMaterial(int material) { flags_ = (flags_ & ~(31u << 1)) | ((static_cast<uint32_t>(material) & 31u) << 1); }
  uint32_t Flags() const { return flags_; }

  // Texture with one reference held; null with none (the caller's reference is
  // not taken: a new one is added). Null clears the textured and counted bits.
  void SetTexture(core::NamedNode* texture);
  core::NamedNode* Texture() const { return HoldsCountedTexture() ? texture_ : nullptr; }
  // A loaded texture name waiting for AttachTexture.
  void SetTextureName(const std::string& name);
  const std::string& TextureName() const { return name_; }
  // Untextured colour: red, green, blue and a palette index.
  void SetColour(uint8_t r, uint8_t g, uint8_t b, uint8_t index);
  void SetUntextured();
  const std::array<uint8_t, 4>& Colour() const { return colour_; }
  // A counted texture is released, a held name is dropped.
  void Release();

 private:
  friend class Polygon;
  uint32_t flags_ = 0;
  core::NamedNode* texture_ = nullptr;
  std::string name_;
  bool hasName_ = false;
  std::array<uint8_t, 4> colour_{1, 2, 3, 0};
};

// Classification codes shared by polygons and fragments against a plane.
enum PlaneSide : int {
  kSpanningMany = 0,  // both sides, three or more vertices on the plane (polygon form)
  kSpanningOne = 1,   // both sides, one vertex on the plane
  kSpanning = 2,      // both sides, no vertex on the plane
  kBehind = 3,
  kInFront = 4,
  kOnPlane = 5,
};

class Polygon : public core::PersistentObject {
 public:
  Polygon();
  ~Polygon() override;
  Polygon(const Polygon&) = delete;
  Polygon& operator=(const Polygon&) = delete;

  DECLARE_PERSISTENT_CLASS();
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  int HandleMessage(int message, core::PersistentObject* sender, void* data) override;
  // A new polygon of the clone's class with this one's geometry and surface.
  virtual Polygon* Clone() const;
  // Resolves a loaded texture name (untextured, colour 0, when none matches).
  virtual void AttachTexture();
  virtual void ReleaseTexture();

  // Caps n at 31; drops the current arrays; zeroed indices and coordinates.
  void AllocVertices(int n);
  // No checks: callers pass i below the vertex count.
  void SetVertexIndex(int i, int32_t index) { indices_[i] = index; }
  void SetUV(int i, float u, float v) { uvs_[i].u = u; uvs_[i].v = v; }

  int VertexCount() const { return static_cast<int>(countWord_ & 31u); }
  int32_t VertexIndex(int i) const { return indices_[i]; }
  const TexCoord& UV(int i) const { return uvs_[i]; }
  TexCoord* UVPtr(int i) { return &uvs_[i]; }

  const core::Vec3& Normal() const { return normal_; }
  float PlaneD() const { return d_; }
  void SetPlane(const core::Vec3& normal, float d) { normal_ = normal; d_ = d; }
  void UpdatePlaneD(const core::Vec3& point);
  // 1 with a plane from three usable vertices, 0 (normal (0,0,1), d 1) else.
  int ComputePlane();
  // Classification code of the polygon's vertices against (n, d).
  int ClassifyPlane(const core::Vec3& n, float d) const;

  float GetMaterialParamA() const;
  float GetMaterialParamB() const;
  int GetByteSize() const { return 48 + 12 * VertexCount(); }
  void CopyFrom(const Polygon& other);

  Surface& GetSurface() { return surface_; }
  const Surface& GetSurface() const { return surface_; }
  Mesh* Owner() const { return owner_; }
  void SetOwner(Mesh* owner) { owner_ = owner; }
  int32_t Index() const { return index_; }
  void SetIndex(int32_t index) { index_ = index; }

  // Whether every vertex index lies in 0..vertexCount-1 (checked by the mesh
  // that loads the polygon, since indices come from files).
  bool IndicesWithin(int32_t vertexCount) const;
  // Vertex position i through the owner mesh (owner and index must be valid).
  const core::Vec3& VertexPosition(int i) const;
  // The sum of the squared edge lengths, closing edge included.
  float PerimeterMeasure() const;

 protected:
  bool LoadPolygonPart(core::Stream& stream);
  bool SavePolygonPart(core::Stream& stream);

 private:
  int32_t index_ = -1;
  uint32_t countWord_ = 0;
  std::unique_ptr<int32_t[]> indices_;
  std::unique_ptr<TexCoord[]> uvs_;
  float d_ = 0.0f;
  core::Vec3 normal_{};
  Surface surface_;
  Mesh* owner_ = nullptr;
};

class FlaggedPolygon : public Polygon {
 public:
  DECLARE_PERSISTENT_CLASS();
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  Polygon* Clone() const override;

  int32_t AreaBits() const { return areaBits_; }
  void SetAreaBits(int32_t bits) { areaBits_ = bits; }

 protected:
  bool LoadFlaggedPart(core::Stream& stream);
  bool SaveFlaggedPart(core::Stream& stream);

 private:
  int32_t areaBits_ = 1;
};

// A portal to another zone. Its clone is a FlaggedPolygon (no name).
class NamedPolygon : public FlaggedPolygon {
 public:
  DECLARE_PERSISTENT_CLASS();
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;

  const core::PackedName& ZoneName() const { return zoneName_; }
  void SetZoneName(const char* name) { zoneName_.Set(name); }

 private:
  core::PackedName zoneName_;
  [[maybe_unused]] int32_t unused_ = 0;  // kept in the record, read by nothing
};

// A polygon whose messages fire event links.
class TriggerPolygon : public Polygon {
 public:
  // Throttled firings (message 2) repeat at most this often, in game seconds.
  static constexpr float kRepeatInterval = 1.0f;

  ~TriggerPolygon() override;
  DECLARE_PERSISTENT_CLASS();
  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  int HandleMessage(int message, core::PersistentObject* sender, void* data) override;

  core::PersistentObject* EventLinks() const { return links_.get(); }
  void SetEventLinks(std::unique_ptr<core::PersistentObject> links) { links_ = std::move(links); }

 private:
  int Fire(int event, core::PersistentObject* sender, void* data);

  std::unique_ptr<core::PersistentObject> links_;
  // Far in the past, so the first throttled message fires.
  float lastFiring_ = -1.0e30f;
};

// Per-material tables (friction factor and floor damage rate of the player
// movement), filled by InitMaterialTables at start-up.
void InitMaterialTables();
float MaterialParamA(int material);
float MaterialParamB(int material);

// The process-wide current-area mask (0 until the first zone is entered).
void SetCurrentAreaMask(uint32_t mask);
uint32_t GetCurrentAreaMask();
// 1-based position of the mask's lowest set bit, -1 for 0.
int GetCurrentAreaIndex();

}  // namespace world
