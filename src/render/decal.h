// Decals: textured squares laid flat on the wall or floor polygon something
// hit. Each decal is a model object with a one-quad mesh in default list 4;
// it is not drawn as an object but filed into the current zone's world tree,
// where the view draws its links with the node's polygons. A decal lives as
// long as its texture's display time (or one pass of an animated texture).
// Every kDecalRefilePeriod ms all links are dropped, the decal pools reset and
// every decal filed again. Decals stay on the machine that makes them; main
// thread only.
#pragma once

#include <array>
#include <cstdint>

#include "core/vec3.h"
#include "world/filed_decal.h"
#include "world/polygon.h"

namespace world {
class Zone;
}  // namespace world

namespace render {

class Texture;

inline constexpr int32_t kDecalClassId = 170;
inline constexpr int kDecalKindCount = 8;
inline constexpr int32_t kDecalRefilePeriod = 15000;
// Above this |N.z| (or |N.y|) a surface counts as a floor (or a wall facing y).
inline constexpr float kDecalAxisLimit = 0.69f;
inline constexpr int kDecalTurnCount = 32;
inline constexpr int kDecalSizeFactorCount = 8;
// The decal textures: plain marks, the larger scorch, the mark on water and
// the animated ripple that only water takes.
inline constexpr const char* kDecalScorchTexture = "dcl_scorch";
inline constexpr const char* kDecalMarkTexture = "dcl_mark";
inline constexpr const char* kDecalWaterTexture = "dcl_wet";
inline constexpr const char* kDecalRippleTexture = "dcl_ripple";
// The material whose slot each kind fills from its own table column.
inline constexpr int kDecalWaterMaterial = 17;

// One decal kind: a texture per material (each holding one reference; null
// makes no decal there), the base size and whether the turn is random.
struct DecalKindEntry {
  std::array<Texture*, world::kMaterialCount> textures{};
  float size = 0.0f;
  int32_t randomOrientation = 0;

  // Fills the entry from the kind table (textures found or loaded by name).
  void Init(int kind);
  // Gives back the references (shut-down, tests).
  void Release();
};

// The kind table, filled by the first decal of the run.
const DecalKindEntry& GetDecalKind(int kind);
const std::array<std::array<float, 2>, kDecalTurnCount>& DecalTurnTable();
const std::array<float, kDecalSizeFactorCount>& DecalSizeFactors();

// What a decal needs of the polygon it lies on, copied when the hit is found
// (the polygon itself may be gone by the time the decal is made).
struct DecalSurface {
  core::Vec3 normal{0.0f, 0.0f, 0.0f};
  int material = 0;
  bool movable = false;  // part of a movable mesh: takes no decal

  static DecalSurface Of(const world::Polygon* polygon);
};

class Decal : public world::FiledDecal {
 public:
  DECLARE_PERSISTENT_CLASS();
  // The registered create function: no mesh, no links, not in list 4.
  Decal() = default;
  // Takes the links out, then the model-object part deletes the mesh and
  // takes the decal out of list 4.
  ~Decal() override;

  // A decal of the kind at the point on the hit polygon, filed into the
  // current zone's world tree and put at the head of list 4; null (nothing
  // made, nothing reported) for a kind outside 0..7 or without textures, a
  // polygon of a movable mesh, a material whose slot is empty, a zero or
  // non-finite normal or point, or no current zone with a world tree. The
  // caller keeps no pointer: the decal deletes itself when its time is up.
  static Decal* Make(int kind, const core::Vec3& point, const world::Polygon* hit);
  static Decal* Make(int kind, const core::Vec3& point, const DecalSurface& surface);

  core::ObjectList* DefaultList() override;
  // The lifetime step; true when the decal deleted itself.
  bool Update(int32_t ms);
  // A decal on a shared animated texture shows its own frame when drawn.
  void ShowOwnFrame() override;

  world::Polygon* Quad() const { return quad_; }
  world::Mesh* DecalMesh() const { return mesh_; }
  int32_t TimeLeft() const { return timeLeft_; }
  int32_t Frame() const { return frame_; }

 private:
  bool Build(int kind, const core::Vec3& point, const DecalSurface& surface);
  Texture* QuadTexture() const;

  world::Polygon* quad_ = nullptr;
  int32_t timeLeft_ = 0;
  int32_t frame_ = 0;
  world::Mesh* mesh_ = nullptr;
};

// Files every decal of list 4 into the zone's world tree (the current zone's
// for null). Only adds links: earlier ones stay until the next clearing.
void RefileDecals(world::Zone* zone);
// Once per client frame: each decal's lifetime step, and the periodic clearing
// and refiling. Nothing without a current world.
void UpdateDecals(int32_t ms, float seconds);
// The refiling countdown (tests).
int32_t DecalRefileCountdown();
void SetDecalRefileCountdown(int32_t ms);
// Zone entry refiles the decals; installed at start-up.
void InstallDecalServices();
// Deletes every decal and gives the kind table's references back
// (tests; at shut-down the object lists take the decals).
void FreeDecals();

}  // namespace render
