// Moving parts: loading, the request table, the step through the stops with
// its box sweep and turning back, the jump, and the saved and network state.
#include "game/moving_part.h"

#include <cmath>

#include "core/log.h"
#include "core/object_ref_registry.h"
#include "core/stream.h"
#include "game/detail/actor_math.h"
#include "game/detail/part_io.h"
#include "game/event_link.h"
#include "game/game_variable.h"
#include "world/collision_box.h"
#include "world/detail/stream_io.h"
#include "world/mesh.h"
#include "world/world_update.h"

namespace game {

IMPLEMENT_PERSISTENT_CLASS(MovingPart, world::PlacedObject, kMovingPartClassId);

namespace io = world::detail;
using detail::Add;
using detail::Finite;
using detail::Length;
using detail::Scale;
using detail::Sub;

namespace {

// Sweeps report this when a plate of the reversing kind stopped the move.
constexpr int32_t kReversingStop = 2;
// The gates are compared in different ways in Load: recentring applies below version 7, the extra
// field is read from version 5 up, the sounds from 18 up and the boxes from 20 up.
constexpr int32_t kRecenterVersion = 7;
constexpr int32_t kExtraVersion = 4;
constexpr int32_t kSoundsVersion = 17;
constexpr int32_t kBoxesVersion = 20;

}  // namespace

MovingPart::MovingPart() : world::PlacedObject(false) {}

// The body runs before the members are destroyed, so the part is unregistered as a mover and
// references to it are redirected to null while it is still whole.
MovingPart::~MovingPart() {
  world::UnregisterBspMover(this);
  core::RedirectObjectRefs(this, nullptr);
}

// Fields are overwritten as they are read, so a false return can leave the part half loaded. The
// stops and the position have to be in place before the boxes, because PlaceBoxes works from both.
bool MovingPart::Load(core::Stream& s) {
  if (!world::PlacedObject::Load(s)) return false;
  const char* who = Name() ? Name() : "moving part";
  const int32_t version = io::StreamVersion(s);
  int32_t count = 0;
  if (!io::ReadF32(s, &speed_) || !io::ReadI32(s, &current_) || !io::ReadI32(s, &count) ||
      !io::ReadI32(s, &target_) || !io::ReadI32(s, &state_)) {
    return false;
  }
  // The count is checked before the resize, so a damaged stream cannot ask for a huge allocation.
  if (count < 0 || count > kMaxPartStops || !io::CountFits(s, count, 20)) {
    return detail::RefuseLoad(s, who, "stop count refused");
  }
  stops_.clear();
  stops_.resize(static_cast<size_t>(count));
  for (Stop& stop : stops_) {
    if (!io::ReadVec(s, &stop.point)) return false;
    if (!detail::ReadFlaggedLinks(s, who, &stop.stopLinks)) return false;
    if (!detail::ReadFlaggedLinks(s, who, &stop.passLinks)) return false;
    if (stop.stopLinks) stop.stopLinks->SetReceiver(this);
    if (stop.passLinks) stop.passLinks->SetReceiver(this);
    stop.extra = -1;
    if (version > kExtraVersion && !io::ReadI32(s, &stop.extra)) return false;
    if (!Finite(stop.point)) return detail::RefuseLoad(s, who, "stop not finite");
  }
  // A part without stops must have both numbers at 0; with stops, both must name an existing one.
  const bool stopsOk = count == 0 ? current_ == 0 && target_ == 0 : ValidStop(current_) && ValidStop(target_);
  if (!stopsOk) return detail::RefuseLoad(s, who, "current or target stop out of range");
  if (state_ < 0 || state_ > 2) return detail::RefuseLoad(s, who, "state out of range");
  if (!std::isfinite(speed_) || !Finite(Position())) return detail::RefuseLoad(s, who, "speed or place not finite");
  mesh_ = NextMesh();
  if (version < kRecenterVersion) {
    // For these older streams the pivot of the first mesh replaces the loaded position. It is
    // fetched before Recenter is called. Without a movable mesh, or with a pivot that is not
    // finite, the position stays as read.
    auto* mesh = GetMeshCount() > 0 ? dynamic_cast<world::MovableMesh*>(MeshesNoWait()[0].get()) : nullptr;
    core::Vec3 pivot;
    if (mesh && mesh->GetPivot(&pivot) && Finite(pivot)) {
      mesh->Recenter();
      SetPosition(pivot);
    }
  }
  startSound_ = arrivalSound_ = -1;
  if (version > kSoundsVersion) {
    if (!io::ReadI32(s, &startSound_) || !io::ReadI32(s, &arrivalSound_)) return false;
    // An unknown sound does not fail the load; it becomes -1, which PlaySound treats as silence.
    if (!IsValidSoundId(startSound_)) startSound_ = -1;
    if (!IsValidSoundId(arrivalSound_)) arrivalSound_ = -1;
  }
  boxes_.reset();
  if (version >= kBoxesVersion) {
    if (!detail::ReadFlaggedBoxes(s, who, &boxes_)) return false;
    if (boxes_) PlaceBoxes();
  }
  // A pending jump is not part of the stream, so a loaded part starts without one. The change flag
  // makes the next Update report the world as changed.
  jumpPending_ = 0;
  changed_ = 1;
  return io::StreamGood(s);
}

bool MovingPart::Save(core::Stream& s) {
  if (!world::PlacedObject::Save(s)) return false;
  WriteFields(s);
  return io::StreamGood(s);
}

// The fields follow the order in which Load reads them, and all are written without regard to the
// version gates, so the result only reads back from a stream of version 20 or later.
void MovingPart::WriteFields(core::Stream& s) const {
  io::WriteF32(s, speed_);
  io::WriteI32(s, current_);
  io::WriteI32(s, StopCount());
  io::WriteI32(s, target_);
  io::WriteI32(s, state_);
  for (const Stop& stop : stops_) {
    io::WriteVec(s, stop.point);
    detail::WriteFlaggedLinks(s, stop.stopLinks.get());
    detail::WriteFlaggedLinks(s, stop.passLinks.get());
    io::WriteI32(s, stop.extra);
  }
  io::WriteI32(s, startSound_);
  io::WriteI32(s, arrivalSound_);
  io::WriteI32(s, 0);  // boxes are written by the tools that make them
}

// Stops beyond kMaxPartStops are dropped. Clearing the list also destroys the links of the old
// stops, and the boxes are not moved here, so links and boxes have to be set after the stops.
void MovingPart::SetStops(const std::vector<core::Vec3>& stops) {
  stops_.clear();
  stops_.resize(stops.size() > static_cast<size_t>(kMaxPartStops) ? static_cast<size_t>(kMaxPartStops) : stops.size());
  for (size_t i = 0; i < stops_.size(); ++i) stops_[i].point = stops[i];
  current_ = target_ = 0;
  state_ = 0;
  if (!stops_.empty()) SetPosition(stops_[0].point);
}

// The set is owned by the argument, so a stop number out of range destroys it on return.
void MovingPart::SetStopLinks(int32_t stop, std::unique_ptr<EventLinkSet> links) {
  if (!ValidStop(stop)) return;
  if (links) links->SetReceiver(this);
  stops_[static_cast<size_t>(stop)].stopLinks = std::move(links);
}

void MovingPart::SetPassLinks(int32_t stop, std::unique_ptr<EventLinkSet> links) {
  if (!ValidStop(stop)) return;
  if (links) links->SetReceiver(this);
  stops_[static_cast<size_t>(stop)].passLinks = std::move(links);
}

void MovingPart::SetSounds(int32_t start, int32_t arrival) {
  startSound_ = start;
  arrivalSound_ = arrival;
}

void MovingPart::SetBoxes(std::unique_ptr<world::CollisionBoxList> boxes) {
  boxes_ = std::move(boxes);
  if (boxes_) PlaceBoxes();
}

// Boxes are placed by their offset from stop 0, or by none when there are no stops. With stop 0 at
// x = 10 and the part at x = 25 the offset is 15. Jump, ReadState and UnpackUpdate restore the
// same offset.
void MovingPart::PlaceBoxes() {
  const core::Vec3 base = stops_.empty() ? Position() : stops_[0].point;
  boxes_->Place(this, Sub(Position(), base));
}

void MovingPart::PlaySound(int32_t id) {
  if (id != -1) PlayGameSound(id, Position());
}

void MovingPart::FireStopLinks(int32_t stop) {
  if (!ValidStop(stop) || !stops_[static_cast<size_t>(stop)].stopLinks) return;
  const core::Vec3 at = Position();
  float zero = 0.0f;
  stops_[static_cast<size_t>(stop)].stopLinks->Fire(&at, kEventTriggered, nullptr, &zero);
}

void MovingPart::FirePassLinks(int32_t stop) {
  if (!ValidStop(stop) || !stops_[static_cast<size_t>(stop)].passLinks) return;
  const core::Vec3 at = Position();
  float zero = 0.0f;
  stops_[static_cast<size_t>(stop)].passLinks->Fire(&at, kEventTriggered, nullptr, &zero);
}

void MovingPart::PassStop() { FirePassLinks(current_); }

// The pass links fire at the final stop too, ahead of its stop links. Both use current_, so
// callers must set it to the reached stop first.
void MovingPart::ArriveAtStop() {
  PassStop();
  FireStopLinks(current_);
}

// While moving up, current_ is the stop last left and the part is heading for current_ + 1; while
// moving down it is heading for current_ - 1. A change of direction therefore has to renumber
// current_ as well as change the state.
void MovingPart::Retarget() {
  const int32_t last = StopCount() - 1;
  switch (static_cast<PartState>(state_)) {
    case PartState::kRest:
      if (current_ != target_) {
        state_ = current_ < target_ ? 1 : 2;
        PlaySound(startSound_);
      } else {
        // A request for the stop the part already rests on moves nothing but still fires that
        // stop's links.
        ArriveAtStop();
      }
      break;
    case PartState::kUp:
      // Equality counts as a turn, since the part has already left current_. Between stops 2 and 3
      // with a new target of 1, current_ becomes 3 and the state down, so StepDown aims at 2.
      if (target_ <= current_) {
        if (current_ + 1 <= last) ++current_;
        state_ = 2;
      }
      break;
    case PartState::kDown:
      // The mirror case: heading from 3 to 2 with a new target of 3, current_ becomes 2 and the
      // part goes up towards 3 again.
      if (target_ >= current_) {
        if (current_ - 1 >= 0) --current_;
        state_ = 1;
      }
      break;
  }
}

// Returns 0 for a handled message and 2 when the data is missing, not finite or, for a stop, out
// of range. Up and down requests stay within the list but call Retarget even at its ends.
int MovingPart::HandleMessage(int message, core::PersistentObject* sender, void* data) {
  const int32_t last = StopCount() - 1;
  const float* value = static_cast<const float*>(data);
  auto stopFromData = [&](int32_t* out) {
    if (!value || !std::isfinite(*value)) return false;
    const float v = *value;
    // The range is tested as a float first, so the conversion never gets a huge value. ValidStop
    // then checks the result, which covers rounding at the edges: with 4 stops, 3.9 passes here
    // and is refused later if it becomes 4.
    if (v <= -1.0f || v >= static_cast<float>(StopCount())) return false;
    *out = FloatToInt(v);
    return ValidStop(*out);
  };
  switch (message) {
    case kPartStopUp:
      if (target_ < last) ++target_;
      Retarget();
      return 0;
    case kPartStopDown:
      if (target_ > 0) --target_;
      Retarget();
      return 0;
    case kPartGoToStop: {
      int32_t n = 0;
      if (!stopFromData(&n)) return 2;
      target_ = n;
      Retarget();
      return 0;
    }
    case kPartJumpToStop: {
      int32_t n = 0;
      if (!stopFromData(&n)) return 2;
      target_ = n;
      // The jump waits for the next Update. The state is set to rest because only the rest branch
      // carries it out.
      jumpPending_ = 1;
      state_ = 0;
      return 0;
    }
    case kPartSetSpeed:
      if (!value || !std::isfinite(*value)) return 2;
      // Zero and negative speeds are accepted. The part then keeps its state but stands still, as
      // the steps need a positive travel.
      speed_ = *value;
      return 0;
    default:
      return world::PlacedObject::HandleMessage(message, sender, data);
  }
}

void MovingPart::Show() {
  world::PlacedObject::Show();
  changed_ = 1;
}

void MovingPart::Hide() {
  world::PlacedObject::Hide();
  changed_ = 1;
}

// Clearing reversed_ here limits the part to one turn back per update. Each call either rests,
// with a possible jump, or steps one way, and then reports any change to the world once.
void MovingPart::Update(int32_t, float dt) {
  reversed_ = false;
  switch (static_cast<PartState>(state_)) {
    case PartState::kRest:
      if (jumpPending_) Jump();
      if (filingMode_ == 2) {
        filingMode_ = 1;
        changed_ = 1;
      }
      break;
    case PartState::kUp:
    case PartState::kDown:
      if (state_ == 1) {
        StepUp(dt);
      } else {
        StepDown(dt);
      }
      // The mode switches between 1 at rest and 2 in motion; other values are left alone. A part
      // that arrives during this very step still gets 2 and returns to 1 on the next update.
      if (filingMode_ == 1) {
        filingMode_ = 2;
        changed_ = 1;
      }
      break;
  }
  if (changed_ == 1) {
    world::SetWorldChanged();
    changed_ = 0;
  }
}

// The part is put straight on the target without a sweep, so nothing can block it. A target out of
// range just drops the request.
void MovingPart::Jump() {
  jumpPending_ = 0;
  if (!ValidStop(target_)) return;
  SetPosition(stops_[static_cast<size_t>(target_)].point);
  changed_ = 1;
  // Position and stop number are both set before ArriveAtStop, which fires the links of current_
  // at the present position.
  current_ = target_;
  state_ = 0;
  ArriveAtStop();
  PlaySound(arrivalSound_);
  if (boxes_) {
    // Translate adds to where the boxes are, so they go back to their base first; otherwise the
    // offsets of successive jumps would pile up.
    boxes_->ResetPosition();
    boxes_->Translate(Sub(Position(), stops_[0].point));
  }
}

// The rest of a frame in which a reversing blocker stopped the part: it
// backs off along its segment towards the stop it came from, stops there at
// the latest, and keeps its state, so it tries again next frame. (Stepping
// the other way with the stop numbers of this direction would aim past that
// stop, or put the part on stop 0 at once.)
void MovingPart::BackOff(float dt) {
  if (!ValidStop(current_)) return;
  const core::Vec3 seg = Sub(stops_[static_cast<size_t>(current_)].point, Position());
  const float d = Length(seg);
  const float budget = speed_ * dt;
  // Written as negated comparisons so that NaN is refused along with zero and negative values.
  if (!(budget > 0.0f) || !std::isfinite(budget) || !(d > 0.0f)) return;
  // The move is capped at the distance to the stop: a travel of 2 with 50 to go moves 2, with 1 to
  // go moves 1.
  core::Vec3 move = Scale(seg, (budget < d ? budget : d) / d);
  if (boxes_) {
    float t = 1.0f;
    int32_t stopped = 0;
    const core::Vec3 from = Position();
    boxes_->Sweep(from, Add(from, move), dt, &t, &stopped);
    // A NaN from the sweep becomes 0, so the part stays put. What stopped this sweep is ignored,
    // so backing off never turns the part again.
    if (!(t >= 0.0f)) t = 0.0f;
    if (t < 1.0f) move = Scale(move, t);
    boxes_->Translate(move);
  }
  Translate(move);
}

void MovingPart::StepUp(float dt) {
  const int32_t last = StopCount() - 1;
  if (last < 0) {
    state_ = 0;
    return;
  }
  if (current_ >= last) {
    current_ = target_ = last;
    state_ = 2;
    return;
  }
  if (current_ < 0) current_ = 0;
  core::Vec3 seg = Sub(stops_[static_cast<size_t>(current_ + 1)].point, Position());
  float d = Length(seg);
  float budget = speed_ * dt;
  // No travel this frame (speed or time 0 or below): nothing moves and
  // nothing arrives.
  if (!(budget > 0.0f) || !std::isfinite(budget)) return;
  float r = 1.0f;
  const float share = d < budget ? d / budget : 1.0f;
  // One frame can cross several stops. With stops at x = 0, 10 and 30, target 2, the part at x = 8
  // and a travel of 5, the first pass moves 2 to stop 1 and fires its pass links; the second
  // spends the remaining 3 and ends at x = 13.
  while (budget > 0.0f) {
    // The comparison is strict: a travel that exactly equals the distance puts the part on the
    // stop, but the arrival comes on the next update through a move of length 0. That is why the
    // division by d is guarded.
    bool reached = d < budget;
    const float step = reached ? d : budget;
    core::Vec3 move = d > 0.0f ? Scale(seg, step / d) : core::Vec3(0.0f, 0.0f, 0.0f);
    float t = 1.0f;
    int32_t stopped = 0;
    if (boxes_) {
      const core::Vec3 from = Position();
      boxes_->Sweep(from, Add(from, move), dt, &t, &stopped);
      if (!(t >= 0.0f)) t = 0.0f;
      if (t < 1.0f) {
        move = Scale(move, t);
        // A blocked move did not reach the stop, however close it came, so it must not count as an
        // arrival.
        reached = false;
      }
      boxes_->Translate(move);
    }
    Translate(move);
    r -= share * t;
    // The target is tested before the stop is counted as passed, so its pass links fire once, from
    // ArriveAtStop. current_ is still one short here and is raised after the loop.
    if (reached && current_ + 1 >= target_) break;
    if (t < 1.0f) {
      // Turning back happens once per update, so two reversing blockers
      // cannot bounce the part between the two steps without end.
      if (stopped == kReversingStop && !reversed_) {
        reversed_ = true;
        // The target's stop links fire although the part has not got there, so they also signal a
        // blocked trip.
        FireStopLinks(target_);
        BackOff(dt * (r > 0.0f ? r : 0.0f));
      }
      return;
    }
    budget -= step;
    if (!reached) return;
    ++current_;
    PassStop();
    if (current_ + 1 > last) break;
    seg = Sub(stops_[static_cast<size_t>(current_ + 1)].point, stops_[static_cast<size_t>(current_)].point);
    d = Length(seg);
  }
  if (current_ + 1 <= last) ++current_;
  // The part is at rest under its new stop number before the links fire, so a link that messages
  // it at once would start a fresh move. Travel left over is dropped.
  state_ = 0;
  ArriveAtStop();
  PlaySound(arrivalSound_);
}

void MovingPart::StepDown(float dt) {
  const int32_t last = StopCount() - 1;
  if (last < 0) {
    state_ = 0;
    return;
  }
  // Moving down with no stop below goes through Jump, which sets the part exactly on stop 0 and
  // fires its links and arrival sound.
  if (current_ <= 0) {
    target_ = 0;
    Jump();
    return;
  }
  if (current_ > last) current_ = last;
  core::Vec3 seg = Sub(stops_[static_cast<size_t>(current_ - 1)].point, Position());
  float d = Length(seg);
  float budget = speed_ * dt;
  if (!(budget > 0.0f) || !std::isfinite(budget)) return;
  float r = 1.0f;
  const float share = d < budget ? d / budget : 1.0f;
  while (budget > 0.0f) {
    bool reached = d < budget;
    const float step = reached ? d : budget;
    core::Vec3 move = d > 0.0f ? Scale(seg, step / d) : core::Vec3(0.0f, 0.0f, 0.0f);
    float t = 1.0f;
    int32_t stopped = 0;
    if (boxes_) {
      const core::Vec3 from = Position();
      boxes_->Sweep(from, Add(from, move), dt, &t, &stopped);
      if (!(t >= 0.0f)) t = 0.0f;
      if (t < 1.0f) {
        move = Scale(move, t);
        reached = false;
      }
      boxes_->Translate(move);
    }
    Translate(move);
    r -= share * t;
    // The mirror of the test in StepUp: going from 3 to target 2, reaching stop 2 ends the loop
    // with current_ still 3, and it is lowered afterwards.
    if (reached && target_ >= current_ - 1) break;
    if (t < 1.0f) {
      if (stopped == kReversingStop && !reversed_) {
        reversed_ = true;
        FireStopLinks(target_);
        BackOff(dt * (r > 0.0f ? r : 0.0f));
      }
      return;
    }
    budget -= step;
    if (!reached) return;
    --current_;
    PassStop();
    if (current_ - 1 < 0) break;
    seg = Sub(stops_[static_cast<size_t>(current_ - 1)].point, stops_[static_cast<size_t>(current_)].point);
    d = Length(seg);
  }
  // At stop 0 the boxes' offset is zero, so a reset replaces the sum of many small translations
  // and rounding errors do not build up from trip to trip.
  if (target_ == 0 && boxes_) boxes_->ResetPosition();
  if (current_ - 1 >= 0) --current_;
  state_ = 0;
  ArriveAtStop();
  PlaySound(arrivalSound_);
}

// Only what changes during play is written; stops, links, sounds and a pending jump are not.
// ReadState expects this order.
void MovingPart::WriteState(core::Stream& s) {
  io::WriteF32(s, speed_);
  io::WriteI32(s, current_);
  io::WriteI32(s, target_);
  io::WriteVec(s, Position());
  io::WriteI32(s, state_);
}

// Everything is read into locals and checked first, so a short or refused state leaves the part as
// it was.
void MovingPart::ReadState(core::Stream& s) {
  float speed = 0.0f;
  int32_t current = 0, target = 0, state = 0;
  core::Vec3 position;
  if (!io::ReadF32(s, &speed) || !io::ReadI32(s, &current) || !io::ReadI32(s, &target) ||
      !io::ReadVec(s, &position) || !io::ReadI32(s, &state)) {
    return;
  }
  const bool stopsOk = StopCount() == 0 ? current == 0 && target == 0 : ValidStop(current) && ValidStop(target);
  if (!stopsOk || state < 0 || state > 2 || !std::isfinite(speed) || !Finite(position)) {
    core::Log(core::Channel::kGame, core::Level::kError, "moving part %s: saved state refused",
              Name() ? Name() : "(unnamed)");
    return;
  }
  speed_ = speed;
  current_ = current;
  target_ = target;
  state_ = state;
  SetPosition(position);
  if (boxes_ && !stops_.empty()) {
    boxes_->ResetPosition();
    boxes_->Translate(Sub(position, stops_[0].point));
  }
  changed_ = 1;
}

// Two bytes give the place: the lower stop of the segment and the way from it in 255ths. With
// stops at x = 0 and 100 and the part at x = 40 on its way down, current_ is 1, but stop 0 and 102
// are sent.
int MovingPart::PackUpdate(uint8_t* buffer) {
  const int32_t last = StopCount() - 1;
  int32_t i = current_;
  bool between = false;
  if (state_ == 2) {
    i = current_ - 1;
    between = true;
  } else if (state_ == 1 && current_ < last) {
    between = true;
  }
  // Moving down from stop 0 (saved or sent data can say so) is at stop 0.
  if (i < 0) {
    i = 0;
    between = false;
  }
  if (i > last) {
    i = last < 0 ? 0 : last;
    between = false;
  }
  int32_t travel = 0;
  if (between && i + 1 <= last) {
    const core::Vec3& a = stops_[static_cast<size_t>(i)].point;
    const float span = Length(Sub(stops_[static_cast<size_t>(i + 1)].point, a));
    // Coincident stops have no way between them.
    if (span > 0.0f) {
      const float f = Length(Sub(Position(), a)) / span * 255.0f;
      // The limits are applied to the float, because converting an out-of-range value to an
      // integer is undefined.
      travel = std::isfinite(f) ? (f >= 255.0f ? 255 : (f <= 0.0f ? 0 : static_cast<int32_t>(f))) : 0;
    }
  }
  buffer[0] = static_cast<uint8_t>(i > 255 ? 255 : i);
  buffer[1] = static_cast<uint8_t>(travel);
  return 2;
}

// Two bytes are consumed even when the stop is refused, so the caller stays in step with the
// message. Neither state nor target is carried; current_ becomes the lower stop, which for a part
// moving down is one less than the sender's. Stop 0 with 102 gives x = 40 again.
int MovingPart::UnpackUpdate(const uint8_t* buffer) {
  const int32_t i = buffer[0];
  const int32_t travel = buffer[1];
  if (!ValidStop(i)) return 2;
  current_ = i;
  core::Vec3 at = stops_[static_cast<size_t>(i)].point;
  if (travel != 0 && ValidStop(i + 1)) {
    at = Add(at, Scale(Sub(stops_[static_cast<size_t>(i + 1)].point, at), static_cast<float>(travel) / 255.0f));
  }
  SetPosition(at);
  if (boxes_) {
    boxes_->ResetPosition();
    boxes_->Translate(Sub(at, stops_[0].point));
  }
  return 2;
}

}  // namespace game
