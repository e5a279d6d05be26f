// Animation players: timing, stepping, the owner's end-of-pass message, the
// state record and the walk of list 9.
#include "render/anim_player.h"

#include <cmath>
#include <cstring>

#include "core/class_registry.h"
#include "core/log.h"
#include "core/stream.h"
#include "render/sprite_set.h"
#include "render/texture.h"
#include "world/class_ids.h"
#include "world/placed_object.h"
#include "world/world_services.h"

namespace render {

using core::Channel;
using core::Level;
using core::Log;

IMPLEMENT_PERSISTENT_CLASS(AnimPlayer, core::NamedNode, kAnimPlayerClassId);

namespace {

FrameSoundPlayer gFrameSound = nullptr;

// Building the value byte by byte makes the record little-endian on any host and needs no
// alignment of p. Bytes 2C 01 00 00 give 0x12C = 300.
int32_t ReadI32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
void WriteI32(uint8_t* p, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}
// The bits are copied with memcpy because reading an integer through a float pointer would break
// the aliasing rules.
float ReadF32(const uint8_t* p) {
  const uint32_t u = static_cast<uint32_t>(ReadI32(p));
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
void WriteF32(uint8_t* p, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  WriteI32(p, static_cast<int32_t>(u));
}

}  // namespace

core::ObjectList* AnimPlayerList() { return core::DefaultObjectList(core::kListAnimPlayers); }

void SetFrameSoundPlayer(FrameSoundPlayer player) { gFrameSound = player; }

AnimPlayer::AnimPlayer(bool attach) : core::NamedNode(false) {
  if (attach) AttachToList(AnimPlayerList());
}

AnimPlayer::~AnimPlayer() = default;

core::ObjectList* AnimPlayer::DefaultList() { return AnimPlayerList(); }

// Also rejects kNoSequence, being negative. The methods that look up frames by a sequence passed
// in or loaded rely on this check first.
bool AnimPlayer::ValidSequence(int32_t sequence) const {
  return set_ && sequence >= 0 && sequence < set_->GetSequenceCount();
}

int32_t AnimPlayer::FrameDuration(int32_t frame) {
  Texture* image = set_ ? set_->GetFrameImage(sequence_, view_, frame) : nullptr;
  const int32_t ms = image ? image->GetFrameDuration() : kDefaultFrameDuration;
  // The floor keeps each added duration positive, so the stepping loop in Update gains time with
  // every frame.
  return ms < kShortestFrameMs ? kShortestFrameMs : ms;
}

void AnimPlayer::PlayFrameSound() {
  if (muted_ || !owner_ || !set_ || !gFrameSound) return;
  const int32_t cue = set_->GetFrameSound(sequence_, frame_);
  if (cue == -1) return;
  core::Vec3 at(0, 0, 0);
  // The cast to PlacedObject is valid only after this class check; for another kind of owner the
  // sound is placed at the origin.
  if (core::ClassRegistry::IsKindOf(owner_, world::kPlacedObjectClassId)) {
    at = static_cast<world::PlacedObject*>(owner_)->Position();
  }
  gFrameSound(cue, at);
}

// After true the caller must return without touching a member, since the owner may have deleted
// this player while handling the message.
bool AnimPlayer::TellOwnerPassEnded() {
  return owner_ && owner_->HandleMessage(kMsgAnimationPassEnded, this, nullptr) == 1;
}

void AnimPlayer::SetSpriteSet(SpriteSet* set) {
  set_ = set;
  view_ = 0;
  frame_ = 0;
  speed_ = 0.0f;
  Play(0, 0, 1);
}

// Asking for the sequence and direction already running only resets the speed factor; frame and
// timer run on, even with restart set. Without restart the old time carries over: 30 ms overdrawn
// and a first frame of 100 ms leave 70 ms, so a change made from the owner's message loses no
// time.
void AnimPlayer::Play(int32_t sequence, int32_t reverse, int32_t restart) {
  if (!ValidSequence(sequence)) return;
  speed_ = 0.0f;
  if (sequence == sequence_ && (reverse != 0) == (reverse_ != 0)) return;
  reverse_ = reverse;
  sequence_ = sequence;
  frameCount_ = set_->GetFrameCount(sequence);
  frame_ = reverse ? frameCount_ - 1 : 0;
  if (frame_ < 0) frame_ = 0;
  PlayFrameSound();
  const int32_t ms = FrameDuration(frame_);
  timeLeft_ = restart ? ms : timeLeft_ + ms;
}

// Unlike Play, this goes back to frame 0 even when the sequence is already current, and it always
// adds to the remaining time.
void AnimPlayer::StartSequence(int32_t sequence) {
  if (!ValidSequence(sequence)) return;
  sequence_ = sequence;
  speed_ = 0.0f;
  frame_ = 0;
  PlayFrameSound();
  timeLeft_ += FrameDuration(0);
  frameCount_ = set_->GetFrameCount(sequence);
}

// Shows one frame without its sound and leaves the timer as it is; a frame the sequence lacks
// becomes 0.
void AnimPlayer::Select(int32_t sequence, int32_t frame) {
  if (!ValidSequence(sequence)) return;
  sequence_ = sequence;
  speed_ = 0.0f;
  frame_ = frame >= 0 && frame < set_->GetFrameCount(sequence) ? frame : 0;
}

void AnimPlayer::SetStartDelay(float seconds) {
  const float ms = seconds * 1000.0f;
  // The bound stays below the int32 limit, as converting a larger or non-finite float would be
  // undefined. A negative delay is stored, but Update ignores it.
  startDelay_ = std::isfinite(ms) && std::fabs(ms) < 2.0e9f ? static_cast<int32_t>(ms) : 0;
}

// Call this after choosing the sequence, because Play, StartSequence and Select reset the factor.
// Ten frames of 100 ms stretched over 2 seconds give 1000 / 2000 = 0.5, so Update counts half of
// each tick. Zero seconds returns to the frames' own timing.
void AnimPlayer::SetPlayDuration(float seconds) {
  if (seconds == 0.0f || !set_ || !ValidSequence(sequence_)) {
    speed_ = 0.0f;
    return;
  }
  int64_t sum = 0;
  const int32_t frames = set_->GetFrameCount(sequence_);
  for (int32_t f = 0; f < frames; ++f) {
    Texture* image = set_->GetFrameImage(sequence_, 0, f);
    sum += image ? image->GetFrameDuration() : kDefaultFrameDuration;
  }
  // Durations up to 0.1 s share one factor, close to the one for 0.1 s, which also keeps the
  // division away from zero.
  speed_ = seconds <= 0.1f ? static_cast<float>(sum) * 0.00999001f
                           : static_cast<float>(sum) / (seconds * 1000.0f);
}

int32_t AnimPlayer::GetFrameCount() const { return set_ && sequence_ >= 0 ? set_->GetFrameCount(sequence_) : 0; }

// Not a plain getter: the view is remembered, and later frame durations are taken from that view's
// pictures.
Texture* AnimPlayer::GetFrameImage(int32_t view) {
  view_ = view;
  return set_ ? set_->GetFrameImage(sequence_, view, frame_) : nullptr;
}

void AnimPlayer::Update(int32_t ms, float seconds) {
  (void)seconds;
  int32_t dt = ms;
  if (startDelay_ > 0) {
    startDelay_ -= dt;
    if (startDelay_ > 0) return;
    // The part of the tick beyond the delay still counts: 30 ms of delay and a 50 ms tick leave 20
    // ms to play.
    dt = -startDelay_;
    startDelay_ = 0;
  }
  if (speed_ != 0.0f) {
    const float scaled = static_cast<float>(dt) * speed_;
    // A slow factor still advances by at least 1 ms per tick; results too large for the conversion
    // also become 1.
    dt = scaled >= 1.0f && scaled < 2.0e9f ? static_cast<int32_t>(scaled) : 1;
  }
  if (!set_) return;
  // The tick is subtracted once, then each step pays off the overdraft with a new frame's
  // duration. With 10 ms left, a 250 ms tick and 100 ms frames, the timer goes -240, -140, -40,
  // 60: three frames on.
  for (int step = 0; step < kMaxFrameStepsPerTick; ++step) {
    const int32_t remembered = sequence_;
    timeLeft_ -= dt;
    dt = 0;
    if (timeLeft_ > 0) return;
    // With fewer than two frames, each expiry counts as a finished pass, told to the owner at most
    // once per tick unless the owner switches sequence.
    if (frameCount_ < 2) {
      if (!owner_) return;
      if (TellOwnerPassEnded()) return;
      if (sequence_ == remembered) {
        timeLeft_ += FrameDuration(0);
        return;
      }
      continue;
    }
    bool wrapped = false;
    if (reverse_) {
      if (--frame_ < 0) {
        frame_ = frameCount_ - 1;
        wrapped = true;
      }
    } else if (++frame_ >= frameCount_) {
      frame_ = 0;
      wrapped = true;
    }
    if (wrapped && owner_) {
      if (TellOwnerPassEnded()) return;
      // The owner chose another sequence, which set its own frame and time; going on would add a
      // second duration.
      if (sequence_ != remembered) continue;
    }
    PlayFrameSound();
    timeLeft_ += FrameDuration(frame_);
  }
  // A tick that would take more steps than the cap drops the rest of its time.
  if (timeLeft_ <= 0) timeLeft_ = FrameDuration(frame_);
}

void AnimPlayer::WriteState(uint8_t record[kAnimStateRecordSize]) const {
  WriteI32(record + 0, startDelay_);
  WriteI32(record + 4, timeLeft_);
  WriteF32(record + 8, speed_);
  record[12] = static_cast<uint8_t>(static_cast<int8_t>(frameCount_));
  record[13] = static_cast<uint8_t>(static_cast<int8_t>(view_));
  record[14] = static_cast<uint8_t>(static_cast<int8_t>(frame_));
  record[15] = static_cast<uint8_t>(static_cast<int8_t>(sequence_));
  // The old flag word is read first to keep its other bits, so the caller must pass an initialised
  // record.
  uint32_t flags = static_cast<uint32_t>(ReadI32(record + 16)) & ~3u;
  if (reverse_) flags |= 1u;
  if (muted_) flags |= 2u;
  WriteI32(record + 16, static_cast<int32_t>(flags));
}

bool AnimPlayer::ReadState(const uint8_t record[kAnimStateRecordSize]) {
  const int32_t delay = ReadI32(record + 0);
  const int32_t left = ReadI32(record + 4);
  const float speed = ReadF32(record + 8);
  // The signed cast turns byte 255 into -1, which the range checks below refuse.
  const int32_t count = static_cast<int8_t>(record[12]);
  const int32_t view = static_cast<int8_t>(record[13]);
  const int32_t frame = static_cast<int8_t>(record[14]);
  const int32_t sequence = static_cast<int8_t>(record[15]);
  const uint32_t flags = static_cast<uint32_t>(ReadI32(record + 16));
  const char* why = nullptr;
  if (!set_) {
    why = "no sprite set";
  } else if (!ValidSequence(sequence)) {
    why = "sequence out of range";
  } else if (count != set_->GetFrameCount(sequence) || frame < 0 || frame >= count) {
    why = "frame out of range";
  } else if (view < 0 || view >= set_->GetViewCount(sequence)) {
    why = "view out of range";
  } else if (!std::isfinite(speed) || speed < 0.0f) {
    why = "bad speed factor";
  }
  if (why) {
    Log(Channel::kRender, Level::kWarn, "animation state refused: %s (sequence %d frame %d view %d)", why, sequence,
        frame, view);
    return false;
  }
  startDelay_ = delay;
  timeLeft_ = left;
  speed_ = speed;
  frameCount_ = count;
  view_ = view;
  frame_ = frame;
  sequence_ = sequence;
  reverse_ = flags & 1u ? 1 : 0;
  muted_ = flags & 2u ? 1 : 0;
  return true;
}

bool AnimPlayer::Load(core::Stream& stream) {
  if (!core::NamedNode::Load(stream)) return false;
  int32_t frame = 0, sequence = 0, left = 0, view = 0;
  stream.ReadInt(&frame);
  stream.ReadInt(&sequence);
  stream.ReadInt(&left);
  stream.ReadInt(&view);
  char name[64];
  stream.ReadStringInto(name, sizeof name);
  if (stream.Failed()) return false;
  SpriteSet* set = name[0] ? FindOrLoadSpriteSet(name, 0) : nullptr;
  if (!set) {
    Log(Channel::kRender, Level::kWarn, "animation player: no sprite set '%.32s'", name);
    stream.SetFailed();
    return false;
  }
  set_ = set;
  sequence_ = sequence;
  // An unknown sequence gives count 0, which in turn forces frame 0 below.
  frameCount_ = ValidSequence(sequence) ? set->GetFrameCount(sequence) : 0;
  frame_ = frame >= 0 && frame < frameCount_ ? frame : 0;
  timeLeft_ = left;
  view_ = view;
  // The archive holds no delay, mute or speed, so these return to their defaults.
  startDelay_ = 0;
  muted_ = 0;
  speed_ = 0.0f;
  return !stream.Failed();
}

bool AnimPlayer::Save(core::Stream& stream) {
  if (!core::NamedNode::Save(stream)) return false;
  stream.WriteInt(frame_);
  stream.WriteInt(sequence_);
  stream.WriteInt(timeLeft_);
  stream.WriteInt(view_);
  stream.WriteString(set_ ? set_->Name() : nullptr);
  return !stream.Failed();
}

void UpdateAnimPlayers(int32_t ms, float seconds) {
  core::ObjectList* list = AnimPlayerList();
  if (!list) return;
  list->Lock();
  core::NamedNode* node = list->FirstMember();
  while (node) {
    // The successor is fetched before the update, as the node may be gone afterwards. The lock is
    // released meanwhile so that owners can change the list.
    core::NamedNode* next = list->MemberAfter(node);
    list->Unlock();
    if (core::ClassRegistry::IsKindOf(node, kAnimPlayerClassId)) static_cast<AnimPlayer*>(node)->Update(ms, seconds);
    list->Lock();
    // If the successor has left the list, the walk ends and the players behind it wait for the
    // next tick.
    if (!next || next->List() != list) break;
    node = next;
  }
  list->Unlock();
}

void InstallAnimPlayerServices() {
  // Starting from the current services keeps the entries that others installed.
  world::WorldServices services = world::GetWorldServices();
  services.animPlayerClassId = kAnimPlayerClassId;
  services.setAnimPlayerOwner = [](core::NamedNode* player, world::ModelObject* owner) {
    if (core::ClassRegistry::IsKindOf(player, kAnimPlayerClassId)) static_cast<AnimPlayer*>(player)->SetOwner(owner);
  };
  world::SetWorldServices(services);
}

}  // namespace render
