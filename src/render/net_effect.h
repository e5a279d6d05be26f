// The client's replicas of host objects drawn as sprites or beams:
// NetEffect (straight flight with an optional trail), NetEffectB (placed and
// animated by full state records), NetEffectC (compact view states, blinking
// and flashing), NetReplica (flying objects with trails) and Beam (a fast
// projectile as one textured triangle).
//
// Descriptions (offsets from the message start; +4 the network id):
//   27 NetEffect (52): +10 set name (8), +18 height x16, +19 width x16,
//      +20 texel scale x255, +21 shape (bits 0-5) and row (6-7), +25 trail
//      name (8), +33 trail size x16, +34 trail spacing x16, +35/+36 trail
//      play time (whole, /255), +37 start, +44 velocity (PackedPosition),
//      +51 lifetime s.       State (kind 8): +10 5 bytes, +1 flight time.
//   25 NetEffectB (84): +12 name, +20 height, +24 width, +28 texel scale,
//      +36 flags (shape 0-4, row 5-6), +40 first 44-byte state.
//      State (44): +0 position, +12 forward, +24 up, +36 sequence, +37 frame,
//      +40 flags bit 0 shade.
//   26 NetEffectC (43): +10 name, +18 height x16, +19 width x16, +20 texel
//      scale x255, +21 int32 flags (shape 0-5, row 6-7, bit 9 second angle
//      is pitch), +29 shown, +30 hidden (x62.5 ms), +31 lifetime s, +32 the
//      first 11-byte view state.
//   View state (11): +0 PackedPosition, +7 yaw, +8 second angle (x
//      0.0245398767 rad), +9 sequence bits 0-6, flash bit 7, +10 frame bits
//      0-5, animate bit 7.
//   29 NetReplica (54): +10 name, +18 width, +19 height (x1/16), +20 alpha,
//      +21 int32 shape 0-5 and mode 6-7, +25 trail name (8), +33 trail size,
//      +34 trail spacing (x1/16), +35 trail velocity (PackedPosition), +42
//      lifetime s, +43 first view state.
//   28 Beam (26): +10 bit 0 trailing mode, bits 1-4 colour kind, +11 start,
//      +18 velocity (PackedPosition), +25 lifetime byte x 40 ms.
#pragma once

#include <cstdint>

#include "core/vec3.h"
#include "net/replica.h"

namespace world {
class Mesh;
}

namespace render {

class AnimPlayer;
class SpriteObject;
class Texture;

inline constexpr float kViewAngleUnit = 0.0245398767f;
// The textures of the beams of colour kinds 0 and 1, by name.
inline constexpr const char* kBeamTextureNames[2] = {"beam_red", "beam_cyan"};
// Most trail puffs one update may spawn (a long silence, then a far jump).
inline constexpr int kMaxTrailSpawnsPerUpdate = 32;

// Sprite set-up shared by the sprite replicas; false when the set is missing.
class SpriteReplica : public net::Replica {
 public:
  ~SpriteReplica() override;
  int GetMeshCount() override { return sprite_ ? 1 : 0; }
  world::Mesh* GetMesh(int index) override;
  SpriteObject* Sprite() const { return sprite_; }
  AnimPlayer* Player() const;

 protected:
  bool AttachSprite(const char* setName, float height, float width, float texelScale, int32_t shape, int32_t row);
  SpriteObject* sprite_ = nullptr;
};

class NetEffect : public SpriteReplica {
 public:
  DECLARE_PERSISTENT_CLASS();
  bool ReadCreateRecord(const uint8_t* message, int length) override;
  uint8_t* GetBackState() override { return state_[1 - current_]; }
  int StateSize() const override { return 5; }
  void MarkStateReceived() override { fresh_ = 1, stateReceived_ = 1; }
  void FlipState() override;
  void UpdateReplica(int32_t ms) override;
  const core::Vec3& StartPosition() const { return start_; }
  bool HasTrail() const { return trail_ != 0; }

 private:
  uint8_t state_[2][5] = {};
  int32_t current_ = 0, fresh_ = 0, age_ = 0, lifetime_ = 0, stateReceived_ = 0, trail_ = 0;
  core::Vec3 start_{0, 0, 0}, velocity_{0, 0, 0}, lastTrail_{0, 0, 0};
  char trailName_[9] = {};
  float trailSize_ = 0, trailSpacing_ = 0, trailPlay_ = 0;
};

class NetEffectB : public SpriteReplica {
 public:
  DECLARE_PERSISTENT_CLASS();
  bool ReadCreateRecord(const uint8_t* message, int length) override;
  uint8_t* GetBackState() override { return state_[1 - current_]; }
  int StateSize() const override { return 44; }
  void MarkStateReceived() override { fresh_ = 1, sinceState_ = 0; }
  void FlipState() override;
  void UpdateReplica(int32_t ms) override;
  int32_t ShadeFlag() const { return shade_; }

 private:
  uint8_t state_[2][44] = {};
  int32_t current_ = 0, fresh_ = 0, sinceState_ = 0, shade_ = 0;
};

// The view-state replicas share their record layout and double buffer.
class ViewStateReplica : public SpriteReplica {
 public:
  uint8_t* GetBackState() override { return state_[1 - current_]; }
  int StateSize() const override { return 11; }
  void MarkStateReceived() override { fresh_ = 1, sinceState_ = 0; }
  void FlipState() override;
  void KeepAlive() override { sinceState_ = 0; }
  const uint8_t* CurrentState() const { return state_[current_]; }

 protected:
  uint8_t state_[2][11] = {};
  int32_t current_ = 0, fresh_ = 0, sinceState_ = 0, age_ = 0, lifetime_ = 0;
};

class NetEffectC : public ViewStateReplica {
 public:
  DECLARE_PERSISTENT_CLASS();
  bool ReadCreateRecord(const uint8_t* message, int length) override;
  void UpdateReplica(int32_t ms) override;
  int32_t BlinkPhase() const { return phase_; }
  int32_t FlashFlag() const { return flash_; }
  // The description's radar mark: 0 not on the radar, 1 and 2 its two marks.
  int32_t RadarMark() const { return radarMark_; }

 private:
  int32_t radarMark_ = 0;
  int32_t phase_ = 0, shown_ = 0, hidden_ = 0, flashCount_ = 0, pitchSecond_ = 0, lastApplied_ = -1, flash_ = 0;
};

class NetReplica : public ViewStateReplica {
 public:
  DECLARE_PERSISTENT_CLASS();
  bool ReadCreateRecord(const uint8_t* message, int length) override;
  void UpdateReplica(int32_t ms) override;

 private:
  void SpawnTrail();
  char trailName_[9] = {};
  float trailSize_ = 0, trailSpacing_ = 0;
  int32_t trail_ = 0;
  core::Vec3 trailVelocity_{0, 0, 0}, lastTrail_{0, 0, 0};
};

class Beam : public net::Replica {
 public:
  DECLARE_PERSISTENT_CLASS();
  ~Beam() override;
  bool ReadCreateRecord(const uint8_t* message, int length) override;
  uint8_t* GetBackState() override { return state_[1 - current_]; }
  int StateSize() const override { return 5; }
  void MarkStateReceived() override { fresh_ = 1, stateReceived_ = 1; }
  void FlipState() override;
  void UpdateReplica(int32_t ms) override;
  void SetColourKind(int kind);
  int GetMeshCount() override { return mesh_ ? 1 : 0; }
  world::Mesh* GetMesh(int index) override { return index == 0 ? mesh_ : nullptr; }

 private:
  uint8_t state_[2][5] = {};
  int32_t current_ = 0, fresh_ = 0, lifetime_ = 1000, stateReceived_ = 0, trailing_ = 0, age_ = 0;
  core::Vec3 previous_{0, 0, 0}, start_{0, 0, 0}, velocity_{0, 0, 0};
  world::Mesh* mesh_ = nullptr;
};

// Forgets the textures of colour kinds 0 and 1 found by earlier beams:
// they were freed with the object lists, and the next beam finds them anew.
void ResetBeamTextures();
// The texture beams of colour kind 2 draw with: the weapon tables resolve it
// at start-up (null: the solid colour nearest to light grey).
void SetWeaponBeamTexture(Texture* texture);
Texture* GetWeaponBeamTexture();

// Installs the description factories and the effect receiver in the client
// dispatch.
void InstallReplicaKinds();

}  // namespace render
