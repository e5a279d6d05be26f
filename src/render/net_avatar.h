// The own-avatar display: the local player's avatar as the host reports it
// in the 52-byte own-state record (kind 0) every frame. The camera, the input
// sender and the palette effects read its position and angles.
//
// The record is the host's kind-0 message from byte 4 on (one layout: each
// offset below is the message offset less 4). The display mode is the
// avatar's death state (0 alive, 1 dead, 2 gibbed); the host writes the look
// flag as 0, and the first position is the aim ray's start.
//
// Own-state record (offsets in the record):
//   0-6   PackedPosition of the avatar        16    bits 6-7 display mode
//   20-21 yaw, 22-23 pitch (angle words)      24-27 bits 16-26 damage value,
//   36    bit 0 low stance, bit 1 pulse flash       bit 4 look flag
//   40-46 PackedPosition of the model         47, 48 model angle bytes
//   49    bits 0-6 sequence, bit 7 cycle      50    bits 0-5 frame
#pragma once

#include <cstdint>

#include "core/vec3.h"
#include "net/replica.h"

namespace render {

class AnimPlayer;
class SpriteObject;

inline constexpr int kOwnStateSize = 52;
// Where the model's PackedPosition sits in the own-state record.
inline constexpr int kOwnModelPlaceOffset = 40;
// The own display wears the avatar's model and sprite set, the look other
// machines see of the same player.
inline constexpr const char* kDefaultAvatarModel = "avatar";
// Angle words are radians x 10432 (as the client's input sends them).
inline constexpr float kAngleWordScale = 1.0f / 10432.0f;
// How far below the reported position the eye is, standing and low.
inline constexpr float kStandingEyeDrop = 0.15f;
inline constexpr float kLowStanceEyeDrop = 0.6f;
inline constexpr int kSwimmingSequenceA = 14;
inline constexpr int kSwimmingSequenceB = 15;
inline constexpr uint32_t kWaterMaterialBits = 0x22;

class NetAvatar : public net::Replica {
 public:
  DECLARE_PERSISTENT_CLASS();
  NetAvatar();
  ~NetAvatar() override;
  // The own-state record is not described: nothing to read.
  bool ReadCreateRecord(const uint8_t*, int) override { return false; }
  uint8_t* GetBackState() override { return records_[1 - current_]; }
  int StateSize() const override { return kOwnStateSize; }
  void MarkStateReceived() override { fresh_ = 1, noStateYet_ = 0; }
  void FlipState() override;
  void UpdateReplica(int32_t ms) override;
  int GetMeshCount() override { return model_ ? 1 : 0; }
  world::Mesh* GetMesh(int index) override;

  void SetModel(const char* modelName, const char* setName);
  void UpdatePaletteCycle();
  core::Vec3 GetPosition() const;
  core::Vec3 GetEyePoint() const;
  float GetYaw() const;
  float GetPitch() const;
  SpriteObject* Model() const { return model_; }
  AnimPlayer* Player() const;
  int32_t CycleFlag() const { return cycleFlag_; }
  int32_t LookFlag() const { return look_; }
  static int32_t CycleCounter();
  const uint8_t* CurrentRecord() const { return records_[current_]; }
  float viewYaw = 0.0f;
  float viewPitch = 0.0f;

 private:
  uint8_t records_[2][kOwnStateSize] = {};
  int32_t current_ = 0, fresh_ = 0, noStateYet_ = 1, cycleFlag_ = 0, look_ = 0, lastDamage_ = 0;
  SpriteObject* model_ = nullptr;
};

// The own-avatar display of this machine (null before InitClient).
NetAvatar* OwnAvatar();

}  // namespace render
