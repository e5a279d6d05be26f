// Debris: short-lived client-side pieces, small animated sprites that fly
// off under gravity when something breaks or bursts, do not bounce, leave a
// kind-0 decal where they land and may draw a trail of puffs. A breakable
// object shatters its polygons locally on every machine; host game code asks
// every subscriber of a zone for a burst of pieces at a point (message kind
// 48), and each client makes the pieces itself, thinned by a load counter.
// Pieces are never replicated. Main thread only.
//
// Message kind 48 (28 bytes, little-endian, sent unreliably):
//   +0 u16 receiver address (0xFFFF until sent); +2 u16 header word (length
//   bits 0-8, kind bits 9-14, unreliable bit 15); +4 u8 debris kind 0..17;
//   +5 u8 pieces asked for; +6 2 bytes unused; +8 3 floats position;
//   +20 packed trail sprite-set name (u32 first, u32 second), empty = none.
#pragma once

#include <array>
#include <cstdint>

#include "core/vec3.h"
#include "render/decal.h"
#include "world/placed_object.h"

namespace world {
class BspOwner;
class Polygon;
class Zone;
}  // namespace world

namespace render {

class SpriteObject;
class SpriteSet;
class TrailEmitter;

inline constexpr int32_t kDebrisClassId = 177;
inline constexpr int kDebrisKindCount = 18;
inline constexpr int kDebrisMaxLooks = 7;
inline constexpr int kDebrisThinningSize = 70;
inline constexpr int kDebrisMessageSize = 28;
inline constexpr int kDebrisMessageKind = 48;
inline constexpr float kDebrisLifetime = 5.0f;
inline constexpr float kDebrisGravity = -32.0f;
// A shatter stops at a corner farther than this / 0.2 from the centre.
inline constexpr float kShatterLimit = 20.0f;
// The animation player's end of a pass; debris answers 2 (loop on).
inline constexpr int kMessagePassEnded = 11;

struct DebrisLook {
  char name[12];
  float size;
  float texelScale;
  SpriteSet* set;  // found on first use and kept
};

struct DebrisKind {
  int32_t count;
  std::array<DebrisLook, kDebrisMaxLooks> looks;
};

class Debris : public world::PlacedObject {
 public:
  enum State : int32_t { kFlying = 0, kLanded = 1, kFinished = 3 };

  DECLARE_PERSISTENT_CLASS();
  // The registered create function: no sprite, no trail.
  Debris();
  // Deletes the trail; the sprite goes with the meshes.
  ~Debris() override;

  int HandleMessage(int message, core::PersistentObject* sender, void* data) override;
  int GetMeshCount() override { return 1; }
  world::Mesh* GetMesh(int index) override;
  void Update(int32_t ms, float seconds) override;

  // Sets the new piece up and hands it to the client effects list; false
  // (logged) when the look's sprite set is not loaded: the caller deletes
  // the piece.
  bool Launch(DebrisLook* look, const core::Vec3& start, const core::Vec3& direction, float speed,
              const char* trailName);

  // A breakable object's polygon in flying pieces, on every machine.
  static void ShatterPolygon(int kind, const world::Polygon* polygon, const char* trailName);

  SpriteObject* Sprite() const { return sprite_; }
  const core::Vec3& Velocity() const { return velocity_; }
  float TimeLeft() const { return timeLeft_; }
  int32_t PieceState() const { return state_; }
  const core::Vec3& HitPoint() const { return hitPoint_; }
  const DebrisLook* Look() const { return look_; }
  TrailEmitter* Trail() const { return trail_; }

 private:
  SpriteObject* sprite_ = nullptr;
  core::Vec3 velocity_{0.0f, 0.0f, 0.0f};
  float timeLeft_ = 0.0f;
  int32_t state_ = kFlying;
  core::Vec3 hitPoint_{0.0f, 0.0f, 0.0f};
  // The landing polygon as the mark needs it, and the world it lay in: the
  // polygon itself is not kept past the frame it was found in.
  DecalSurface hitSurface_;
  world::BspOwner* hitWorld_ = nullptr;
  DebrisLook* look_ = nullptr;
  TrailEmitter* trail_ = nullptr;
};

// The look table, the thinning table and the load counter.
DebrisKind& GetDebrisKind(int kind);
const std::array<int32_t, kDebrisThinningSize>& DebrisThinningTable();
int32_t DebrisLoad();
void SetDebrisLoad(int32_t load);
// Once per client frame while no menu shows: one step down per 100 ms.
void DecayDebrisLoad(int32_t ms);
// Forgets the sets the looks found (their sets may be gone) and the load.
void ResetDebrisState();

// The 28-byte burst message; false for a kind outside 0..17 or a position
// that is not finite.
bool BuildDebrisMessage(int kind, const core::Vec3& position, int count, const char* trailName,
                        uint8_t out[kDebrisMessageSize]);
// Host game code: a burst at the point, sent to every subscriber of the
// zone; nothing without a zone, for a kind outside 0..17 or a position that
// is not finite.
void SpawnDebris(world::Zone* zone, int kind, const core::Vec3& position, int count, const char* trailName);
// The client dispatch's handler of kind 48 (the whole message): a short
// message, a kind outside 0..17 or a position that is not finite is refused
// with a log line.
void ReceiveDebris(const uint8_t* message, int length);
// The client dispatch hands kind 48 to ReceiveDebris; installed at start-up.
void InstallDebrisServices();

}  // namespace render
