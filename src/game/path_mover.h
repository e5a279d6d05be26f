// Path movers: placed objects that travel along a path of Hermite segments
// (trams, carts). They run on at the speeds stored at the path's points,
// smoothed by a first-order filter, or run to a stop a given number of
// segments ahead, slowing before it; they point along the path and bank
// into curves. Event links drive them; a zone part owns each and sends its
// six network bytes. Main thread.
#pragma once

#include <cstdint>
#include <memory>

#include "world/path_follower.h"
#include "world/placed_object.h"

namespace game {

inline constexpr int kPathMoverClassId = 91;

// Messages.
inline constexpr int32_t kMoverToggleStopping = 2;
inline constexpr int32_t kMoverRunSegments = 26;
inline constexpr int32_t kMoverRunOn = 27;
inline constexpr int32_t kMoverReverse = 30;

// Tuning of the speed and roll filters: the target speed while stopping is
// (a - kMoverK1) x (kMoverK1 - exp(-remaining)) - kMoverK2, so a stopping
// mover still crawls at -kMoverK2 and reaches its stop; each filter takes
// the share kMoverK1 - exp(rate x dt) of the gap per frame.
inline constexpr float kMoverK1 = 1.0f;
inline constexpr float kMoverK2 = -2.0f;
inline constexpr float kMoverZ = 0.0f;
inline constexpr float kMoverSpeedRate = -2.0f;
inline constexpr float kMoverRollRate = -3.0f;
inline constexpr float kMoverBankLimit = 0.7f;
// The roll byte: (roll - kRollByteOffset) x kRollByteScale, held in 0..255.
inline constexpr float kRollByteOffset = -0.8f;
inline constexpr float kRollByteScale = 255.0f / 1.6f;
// Saved games and stored movers before this version hold an older form.
inline constexpr int32_t kPathMoverVersion = 87;
// Message 26 looks at most this many segments ahead.
inline constexpr int32_t kMaxSegmentsAhead = 4096;
inline constexpr int32_t kPathMoverStateSize = 1 + world::kPathFollowerStateSize;

// Stored form, v = stream version, after the placed-object part:
//   the mesh as a named object (its owner becomes the mover; an empty one,
//   which Save writes for a mover without a mesh of its own, is dropped, so
//   the mover answers with its placed-object meshes); the follower
//   (its stored form); float roll, speed; int32 stopping; float remaining,
//   pitch factor, bank factor; int32 spare; v < 87: float, 2 int32, a
//   follower's stored form (its path is not loaded), 2 strings, dropped.
// Save writes the current form. Non-finite values refuse the mover.
// Saved state (v >= 87): the follower's stored form, float roll, float
//   speed, int32 stopping, float remaining, int32 spare.
// Network state: byte roll, then the follower's 5 bytes.
class PathMover : public world::PlacedObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  PathMover();
  ~PathMover() override;

  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  core::ObjectList* DefaultList() override { return nullptr; }
  int HandleMessage(int message, core::PersistentObject* sender, void* data) override;
  int GetMeshCount() override;
  world::Mesh* GetMesh(int index) override;
  void WriteState(core::Stream& stream) override;
  void ReadState(core::Stream& stream) override;
  int PackUpdate(uint8_t* buffer) override;
  int UnpackUpdate(const uint8_t* buffer) override;
  int UpdateSize() const override { return kPathMoverStateSize; }
  void Update(int32_t ms, float seconds) override;

  world::PathFollower& Follower() { return follower_; }
  void SetFactors(float pitch, float bank) {
    pitchFactor_ = pitch;
    bankFactor_ = bank;
  }
  void SetRunning(bool stopping, float remaining) {
    stopping_ = stopping ? 1 : 0;
    remaining_ = remaining;
  }
  float Roll() const { return roll_; }
  float Speed() const { return speed_; }
  bool Stopping() const { return stopping_ != 0; }
  float Remaining() const { return remaining_; }

 private:
  // Position, aim and roll from the follower.
  void Place(float speed);

  std::unique_ptr<world::Mesh> mesh_;
  world::PathFollower follower_;
  float roll_ = 0.0f;
  float speed_ = 0.0f;
  int32_t stopping_ = 1;
  float remaining_ = 0.0f;
  float pitchFactor_ = 0.0f;
  float bankFactor_ = 0.0f;
  int32_t spare_ = 0;
};

}  // namespace game
