// Animation players: one sequence of a sprite set played at a time (frame,
// view, timer, direction, loop), the end-of-pass message to the owner and the
// frame sounds at the owner's position; the locked list of players and its
// per-update walk; the 20-byte animation state record.
//
// Animation state record (little-endian):
//   0  int32  start delay (ms)       12 int8  frame count   14 int8 frame
//   4  int32  frame time left (ms)   13 int8  view          15 int8 sequence
//   8  float  speed factor           16 u32   bit 0 reverse, bit 1 muted (the
//                                             other bits are left as they were)
// Archive form: the named-node part; int32 frame, sequence, frame time left,
// view; string: the sprite set's name.
#pragma once

#include <cstdint>

#include "core/named_node.h"
#include "core/object_list.h"
#include "core/vec3.h"

namespace world {
class ModelObject;
}

namespace render {

class SpriteSet;
class Texture;

inline constexpr int32_t kAnimPlayerClassId = 101;
inline constexpr int32_t kNoSequence = -99999;
inline constexpr int kAnimStateRecordSize = 20;
// The message a player sends its owner when a pass through the sequence ends.
inline constexpr int kMsgAnimationPassEnded = 11;
// A frame whose picture is missing or says it lasts no time at all lasts this
// long, so that a tick always ends.
inline constexpr int32_t kShortestFrameMs = 1;
// Most frame steps one tick may take (a huge tick from a stalled frame).
inline constexpr int kMaxFrameStepsPerTick = 4096;

// Default object list 9 (with a lock).
core::ObjectList* AnimPlayerList();

// Where frame sounds go: (cue, position). Unset: frame sounds are silent.
using FrameSoundPlayer = void (*)(int32_t cue, const core::Vec3& position);
void SetFrameSoundPlayer(FrameSoundPlayer player);

class AnimPlayer : public core::NamedNode {
 public:
  DECLARE_PERSISTENT_CLASS();
  explicit AnimPlayer(bool attach = false);
  ~AnimPlayer() override;

  bool Load(core::Stream& stream) override;
  bool Save(core::Stream& stream) override;
  core::ObjectList* DefaultList() override;

  void SetSpriteSet(SpriteSet* set);
  void Play(int32_t sequence, int32_t reverse, int32_t restart);
  void StartSequence(int32_t sequence);
  void Select(int32_t sequence, int32_t frame);
  void SetStartDelay(float seconds);
  void SetPlayDuration(float seconds);
  void SetMuted(int32_t muted) { muted_ = muted; }
  void SetOwner(world::ModelObject* owner) { owner_ = owner; }
  SpriteSet* GetSpriteSet() const { return set_; }
  int32_t GetSequence() const { return sequence_; }
  int32_t GetFrame() const { return frame_; }
  int32_t GetFrameCount() const;
  Texture* GetFrameImage(int32_t view);
  void WriteState(uint8_t record[kAnimStateRecordSize]) const;
  // Refuses (false, nothing changed) a record whose sequence, frame or view
  // the set does not have, or whose timer values are not finite.
  bool ReadState(const uint8_t record[kAnimStateRecordSize]);
  void Update(int32_t ms, float seconds);

  int32_t Muted() const { return muted_; }
  int32_t StartDelay() const { return startDelay_; }
  int32_t FrameTimeLeft() const { return timeLeft_; }
  int32_t View() const { return view_; }
  int32_t Reverse() const { return reverse_; }
  float SpeedFactor() const { return speed_; }
  int32_t StoredFrameCount() const { return frameCount_; }
  world::ModelObject* Owner() const { return owner_; }

 private:
  bool ValidSequence(int32_t sequence) const;
  int32_t FrameDuration(int32_t frame);
  void PlayFrameSound();
  // Message 11 to the owner; true when the owner answered 1 (stop at once).
  bool TellOwnerPassEnded();

  int32_t muted_ = 0;
  int32_t startDelay_ = 0;
  int32_t frame_ = 0;
  int32_t sequence_ = kNoSequence;
  int32_t timeLeft_ = 0;
  int32_t view_ = 0;
  int32_t reverse_ = 0;
  SpriteSet* set_ = nullptr;
  int32_t frameCount_ = 0;
  float speed_ = 0.0f;
  world::ModelObject* owner_ = nullptr;
};

// Ticks every player of list 9; a player may delete itself through its owner.
void UpdateAnimPlayers(int32_t ms, float seconds);
// Installs the player class and the owner setter in the world services.
void InstallAnimPlayerServices();

}  // namespace render
