// Effect objects: short-lived camera-facing sprites on the client (puffs,
// sparks, smoke) that may drift, die on touching the world, wait out a start
// delay and remove themselves after one pass of their animation; the spawn
// limiter that thins them under load; the receivers of the host's effect
// messages.
//
// Effect messages (kind 36; +4 int32 sub-kind; little-endian; names 8 bytes):
//   0 moving (52): +8 size, +12 position, +24 velocity, +36 name, +44 sequence,
//                  +48 play time
//   1 with cue (40): +8 size, +12 position, +24 cue, +28 name, +36 sequence
//   2 plain (40): +8 size, +12 position, +24 name, +32 sequence, +36 play time
//   3 explosion (44): +8 strength, +12 position, +24 cue, +28 piece set,
//                     +36 centre set
//   4 standard explosion (28): +8 strength, +12 position, +24 cue
#pragma once

#include <cstdint>

#include "core/vec3.h"
#include "world/placed_object.h"

namespace world {
class Zone;
}

namespace render {

class AnimPlayer;
class SpriteSet;

inline constexpr int32_t kEffectObjectClassId = 102;
inline constexpr const char* kDefaultMovingEffectSet = "spark";
inline constexpr const char* kDefaultPieceSet = "spark";
// The standard explosion's centre: one of the explosion sets loaded at
// start-up, so the first blast never waits for the loader.
inline constexpr const char* kStandardExplosionSet = "expl01";
// Effects outside this box are removed.
inline constexpr float kEffectWorldBound = 100000.0f;
inline constexpr float kEffectMinimumSpeed = 0.001f;
inline constexpr float kEffectDelayFloor = 0.0f;

class EffectObject : public world::PlacedObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  EffectObject();
  int HandleMessage(int message, core::PersistentObject* sender, void* data) override;
  // The client effects list: a delayed effect joins it when its delay ends.
  core::ObjectList* DefaultList() override;
  void Update(int32_t ms, float seconds) override;
  int AttachSprite(SpriteSet* set, int32_t sequence, float size);
  void MoveWithCollision(const core::Vec3& delta);

  void SetVelocity(const core::Vec3& velocity);
  void SetStartCue(int32_t cue) { startCue_ = cue; }
  void SetStartDelay(float seconds) { startDelay_ = seconds; }
  void SetState(int32_t state) { state_ = state; }
  void SetSize(float size) { size_ = size; }
  void SetRemoveAtEnd(int32_t on) { removeAtEnd_ = on; }
  AnimPlayer* Player() const;
  int32_t State() const { return state_; }
  float Speed() const { return speed_; }
  const core::Vec3& Direction() const { return direction_; }

 private:
  int32_t startCue_ = -1;
  core::Vec3 direction_{0.0f, 0.0f, 1.0f};
  float speed_ = 0.0f;
  int32_t state_ = 0;
  int32_t removeAtEnd_ = 0;
  float size_ = 1.0f;
  float startDelay_ = 0.0f;
};

// The load counter and its decay.
bool EffectSpawnAllowed();
void DecayEffectSpawnLoad(int32_t ms);
int32_t EffectSpawnLoad();
void ResetEffectSpawnLoad();

EffectObject* SpawnEffectObject(float playTime, float size, const core::Vec3& position, const core::Vec3* velocity,
                                SpriteSet* set, int32_t sequence);
EffectObject* SpawnEffectObjectUnlimited(float playTime, float size, const core::Vec3& position, SpriteSet* set,
                                         int32_t sequence);
EffectObject* SpawnNamedEffectObject(float playTime, float size, const core::Vec3& position,
                                     const core::Vec3* velocity, const char* setName, int32_t sequence);
// The client's animation list (the players of active effects) and its tick.
core::ObjectList* ClientAnimationList();
void UpdateClientAnimations(int32_t ms, float seconds);
// An active effect into the client effects list (default list 6), its player
// into the client animation list.
void AddClientObject(EffectObject* effect);

// Kind 36 as a whole message; refuses short records and non-finite values.
void ReceiveEffectMessage(const uint8_t* message, int length);
void ReceiveMovingEffect(const uint8_t* message);
void ReceiveEffectWithCue(const uint8_t* message);
void ReceiveEffect(const uint8_t* message);
void ReceiveExplosion(const uint8_t* message);
void ReceivePlainExplosion(const uint8_t* message);
int MakeExplosion(float strength, const core::Vec3& position, int32_t cue, SpriteSet* pieces, SpriteSet* centre);
int MakeStandardExplosion(float strength, const core::Vec3& position, int32_t cue);
void UpdateEffectObjects(int32_t ms, float seconds);

// Senders: one effect message to every ready subscriber of the zone; a null
// name sends nothing.
void SendEffect(world::Zone* zone, float size, const core::Vec3& position, const char* setName, int32_t sequence);
void SendEffectWithCue(world::Zone* zone, float size, const core::Vec3& position, int32_t cue, const char* setName,
                       int32_t sequence);
void SendExplosion(world::Zone* zone, float strength, const core::Vec3& position, int32_t cue, const char* pieceSet,
                   const char* centreSet);
void SendPlainExplosion(world::Zone* zone, float strength, const core::Vec3& position, int32_t cue);

}  // namespace render
