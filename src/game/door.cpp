// Doors: loading, the request table, the per-frame state machine, the linear
// move with its box sweep, and the saved and network state.
#include "game/door.h"

#include <cmath>

#include "core/log.h"
#include "core/object_ref_registry.h"
#include "core/stream.h"
#include "game/event_link.h"
#include "game/game_variable.h"
#include "world/collision_box.h"
#include "world/detail/stream_io.h"
#include "world/mesh.h"
#include "world/world_update.h"

namespace game {

// Runs doors as a state machine: messages start a movement, the per-frame update carries it on,
// and arriving ends it. Door holds the states, sounds and link sets and leaves the travel to
// StepOpen and StepClose; LinearDoor fills these with a straight move between two points, swept
// with its collision boxes. A step that reaches its goal calls back into ArriveOpen or
// ArriveClosed, after which an auto-closing door waits and then closes by itself. The boxes are
// kept at the door's offset from its closed point, so code that moves the door must move them too.
IMPLEMENT_PERSISTENT_CLASS(Door, world::PlacedObject, kDoorClassId);
IMPLEMENT_PERSISTENT_CLASS(LinearDoor, Door, kLinearDoorClassId);

namespace io = world::detail;

namespace {

constexpr int32_t kPlayerClassId = 50;
// Indexes into sounds_ and links_, in the order the stream stores them. They are not DoorState
// values.
constexpr int kOpened = 0, kClosed = 1, kOpeningSet = 2, kClosingSet = 3;
// Sweeps report this when a plate of the reversing kind stopped the move.
constexpr int32_t kReversingStop = 2;

const char* DoorName(const Door& d) { return d.Name() ? d.Name() : "(unnamed)"; }

// Failing the stream stops the enclosing load as well. The result is false so that callers can
// return it directly.
bool Refuse(core::Stream& s, const Door& d, const char* why) {
  core::Log(core::Channel::kGame, core::Level::kError, "door %s in %s: %s", DoorName(d), s.Name(), why);
  s.SetFailed();
  return false;
}

bool Finite(const core::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

core::Vec3 Sub(const core::Vec3& a, const core::Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
core::Vec3 Add(const core::Vec3& a, const core::Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
core::Vec3 Scale(const core::Vec3& a, float f) { return {a.x * f, a.y * f, a.z * f}; }

float Length(const core::Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

// ---- Door ----

Door::Door() : world::PlacedObject(false) {}

Door::~Door() {
  world::UnregisterBspMover(this);
  // Clears the references other objects hold to this door before its memory goes.
  core::RedirectObjectRefs(this, nullptr);
}

bool Door::Load(core::Stream& s) {
  if (!world::PlacedObject::Load(s)) return false;
  const int32_t version = io::StreamVersion(s);
  // Set before the version test, so that streams up to version 60 give a defined value.
  alwaysMoving_ = 0;
  if (version > 60 && !io::ReadI32(s, &alwaysMoving_)) return false;
  if (!io::ReadF32(s, &spare0_) || !io::ReadF32(s, &spare1_) || !io::ReadF32(s, &waitTime_) ||
      !io::ReadF32(s, &waitTimer_) || !io::ReadI32(s, &state_) || !io::ReadI32(s, &locked_) ||
      !io::ReadI32(s, &spareInt_) || !io::ReadI32(s, &autoClose_)) {
    return false;
  }
  // The number is later cast to DoorState and switched on, so it is checked at the door's way in.
  if (state_ < 0 || state_ > 4) return Refuse(s, *this, "state out of range");
  if (!std::isfinite(waitTime_) || !std::isfinite(waitTimer_)) return Refuse(s, *this, "times not finite");
  // Sounds and links are cleared first because streams of version 2 and older store neither. -1
  // stands for no sound.
  for (auto& sound : sounds_) sound = -1;
  for (auto& links : links_) links.reset();
  if (version > 2) {
    for (auto& sound : sounds_) {
      if (!io::ReadI32(s, &sound)) return false;
      // A bad sound costs the door that sound and not its loading.
      if (!IsValidSoundId(sound)) {
        core::Log(core::Channel::kGame, core::Level::kWarn, "door %s in %s: sound %d is no sound", DoorName(*this),
                  s.Name(), static_cast<int>(sound));
        sound = -1;
      }
    }
    for (int i = 0; i < 4; ++i) {
      int32_t flag = 0;
      if (!io::ReadI32(s, &flag)) return false;
      if (flag == 0) continue;
      core::PersistentObject* object = nullptr;
      const bool good = s.ReadObject(&object);
      // Ownership is taken before the result is tested, so an object that was partly read is freed
      // on failure too.
      std::unique_ptr<core::PersistentObject> owned(object);
      if (!good) return false;
      if (!owned) return Refuse(s, *this, "link set missing");
      if (!core::ClassRegistry::IsKindOf(owned.get(), kEventLinkSetClassId)) {
        core::Log(core::Channel::kGame, core::Level::kWarn, "door %s in %s: dropped a %s for links", DoorName(*this),
                  s.Name(), owned->ClassName());
        // The object has been read completely, so the stream stands at the next flag and loading
        // can go on.
        continue;
      }
      SetLinks(i, std::unique_ptr<EventLinkSet>(static_cast<EventLinkSet*>(owned.release())));
    }
  }
  // The extra points are handed out one after another. Door takes the first, and LinearDoor::Load
  // takes the next two for its closed and open points, so this order must not change.
  firstExtraPoint_ = NextExtraPoint();
  mesh_ = NextMesh();
  if (!firstExtraPoint_ || !mesh_) return Refuse(s, *this, "lacks its extra point or mesh");
  // Streams of these three versions hold one more number here. It is read and thrown away to keep
  // the following fields in step.
  if (version >= 20 && version <= 22) {
    int32_t dropped = 0;
    if (!io::ReadI32(s, &dropped)) return false;
  }
  return io::StreamGood(s);
}

// Sets the fields silently: no links fire and no sound plays, unlike a change of state by message.
void Door::Configure(float waitTime, bool autoClose, bool locked, DoorState state) {
  waitTime_ = waitTime;
  autoClose_ = autoClose ? 1 : 0;
  locked_ = locked ? 1 : 0;
  state_ = static_cast<int32_t>(state);
}

void Door::SetSounds(int32_t opened, int32_t closed, int32_t opening, int32_t closing) {
  sounds_[kOpened] = opened;
  sounds_[kClosed] = closed;
  sounds_[kOpeningSet] = opening;
  sounds_[kClosingSet] = closing;
}

void Door::SetLinks(int which, std::unique_ptr<EventLinkSet> links) {
  // The set reports to this door from now on. A null argument removes the set.
  if (links) links->SetReceiver(this);
  links_[which] = std::move(links);
}

void Door::Transition(int which, int32_t sound) {
  // Copied before the links fire, so the sound plays at the same point even if a link's effect
  // moves the door.
  const core::Vec3 at = Position();
  if (links_[which]) {
    float zero = 0.0f;
    links_[which]->Fire(&at, kEventTriggered, nullptr, &zero);
  }
  if (sound != -1) PlayGameSound(sound, at);
}

void Door::StartOpening() {
  // The state changes before the links fire, so a message that they send back to this door meets
  // the new state.
  state_ = static_cast<int32_t>(DoorState::kOpening);
  Transition(kOpeningSet, sounds_[kOpeningSet]);
}

void Door::StartClosing() {
  state_ = static_cast<int32_t>(DoorState::kClosing);
  Transition(kClosingSet, sounds_[kClosingSet]);
}

void Door::ArriveOpen() {
  int32_t sound = -1;
  // The sound belongs to the change of state, while the links fire on any arrival.
  if (state_ != static_cast<int32_t>(DoorState::kOpen)) {
    state_ = static_cast<int32_t>(DoorState::kOpen);
    sound = sounds_[kOpened];
  }
  Transition(kOpened, sound);
}

void Door::ArriveClosed() {
  int32_t sound = -1;
  if (state_ != static_cast<int32_t>(DoorState::kClosed)) {
    state_ = static_cast<int32_t>(DoorState::kClosed);
    sound = sounds_[kClosed];
  }
  Transition(kClosed, sound);
}

// Door messages answer 0 when handled and 2 when the lock refuses them. They start a movement at
// most; the travel itself happens in Update.
int Door::HandleMessage(int message, core::PersistentObject* sender, void* data) {
  const auto state = static_cast<DoorState>(state_);
  switch (message) {
    case kDoorToggle:
      if (locked_) return 2;
      if (state == DoorState::kOpen || state == DoorState::kOpening) {
        StartClosing();
      } else if (state == DoorState::kClosed || state == DoorState::kClosing) {
        // A moving door is turned round where it stands. A waiting door matches neither branch and
        // goes on counting down.
        StartOpening();
      }
      return 0;
    case kDoorOpen:
      if (locked_) {
        if (sender && core::ClassRegistry::IsExactly(sender, kPlayerClassId)) ShowPlayerText(sender, kDoorLockedText);
        return 2;
      }
      if (state == DoorState::kOpen) {
        // A door that is already open fires its opened links again, but without the sound.
        Transition(kOpened, -1);
      } else {
        // This also takes a waiting door. It has no way left to travel, so the next update arrives
        // at once and, with auto-close, starts the full wait again.
        StartOpening();
      }
      return 0;
    case kDoorClose:
      if (locked_) return 2;
      if (state == DoorState::kClosed) {
        Transition(kClosed, -1);
      } else {
        StartClosing();
      }
      return 0;
    case kDoorLock:
      // The state is kept, so a door locked halfway stands still and travels on after unlocking.
      locked_ = 1;
      return 0;
    case kDoorUnlock:
      locked_ = 0;
      return 0;
    default:
      return world::PlacedObject::HandleMessage(message, sender, data);
  }
}

void Door::Show() {
  // A repeated call does not mark the door as changed.
  if (!IsVisible()) {
    world::PlacedObject::Show();
    changed_ = 1;
  }
}

void Door::Hide() {
  if (IsVisible()) {
    world::PlacedObject::Hide();
    changed_ = 1;
  }
}

void Door::Update(int32_t, float dt) {
  // Allows one turn back per update; Step sets it when a reversing plate stops the door.
  reversed_ = false;
  // A locked door neither moves nor counts down its wait.
  if (!locked_) {
    switch (static_cast<DoorState>(state_)) {
      case DoorState::kWaiting:
        // The mode is 2 while the door travels and goes back to 1 at rest, unless the door is
        // flagged as always moving.
        if (filingMode_ == 2 && !alwaysMoving_) {
          filingMode_ = 1;
          changed_ = 1;
        }
        waitTimer_ -= dt;
        if (waitTimer_ <= 0.0f) {
          // Only the state changes here. The first closing step is made by the next update.
          StartClosing();
          changed_ = 1;
          filingMode_ = 2;
        }
        break;
      case DoorState::kOpen:
      case DoorState::kClosed:
        if (filingMode_ == 2 && !alwaysMoving_) {
          filingMode_ = 1;
          changed_ = 1;
        }
        break;
      case DoorState::kOpening:
        StepOpen(dt);
        // StepOpen may have reached the open point. The opened links and sound have then run
        // already, and the open state is replaced by the wait.
        if (autoClose_ && state_ == static_cast<int32_t>(DoorState::kOpen)) {
          waitTimer_ = waitTime_;
          state_ = static_cast<int32_t>(DoorState::kWaiting);
        }
        if (filingMode_ == 1) {
          filingMode_ = 2;
          changed_ = 1;
        }
        break;
      case DoorState::kClosing:
        StepClose(dt);
        if (filingMode_ == 1) {
          filingMode_ = 2;
          changed_ = 1;
        }
        break;
    }
  }
  // Several changes in one update are reported once. The test stands outside the lock test so that
  // showing or hiding a locked door is reported too.
  if (changed_ == 1) {
    world::SetWorldChanged();
    changed_ = 0;
  }
}

// ---- LinearDoor ----

LinearDoor::LinearDoor() = default;

LinearDoor::~LinearDoor() = default;

bool LinearDoor::Load(core::Stream& s) {
  if (!Door::Load(s)) return false;
  // The closed point comes first in the stream's order, then the open one.
  core::Vertex* closed = NextExtraPoint();
  core::Vertex* open = NextExtraPoint();
  if (!closed || !open) return Refuse(s, *this, "lacks its closed and open points");
  closedPoint_ = closed->position;
  openPoint_ = open->position;
  // Negative means not measured yet; Span works it out on first use.
  span_ = -1.0f;
  if (!io::ReadF32(s, &speed_)) return false;
  if (!std::isfinite(speed_) || !Finite(closedPoint_) || !Finite(openPoint_) || !Finite(Position())) {
    return Refuse(s, *this, "travel not finite");
  }
  const int32_t version = io::StreamVersion(s);
  if (version < 7) {
    auto* mesh = GetMeshCount() > 0 ? dynamic_cast<world::MovableMesh*>(MeshesNoWait()[0].get()) : nullptr;
    core::Vec3 pivot;
    if (mesh && mesh->GetPivot(&pivot) && Finite(pivot)) {
      // The travel is kept and both end points are shifted so that the end the door stands at
      // falls on the pivot. Closed at 0, open at 100 and a pivot at 10 give a closed door the ends
      // 10 and 110.
      const core::Vec3 travel = Sub(openPoint_, closedPoint_);
      if (State() == DoorState::kClosed) {
        closedPoint_ = pivot;
        openPoint_ = Add(pivot, travel);
      } else {
        openPoint_ = pivot;
        closedPoint_ = Sub(pivot, travel);
      }
      mesh->Recenter();
      SetPosition(pivot);
    }
  }
  boxes_.reset();
  if (version > 22) {
    int32_t flag = 0;
    if (!io::ReadI32(s, &flag)) return false;
    if (flag != 0) {
      core::PersistentObject* object = nullptr;
      const bool good = s.ReadObject(&object);
      std::unique_ptr<core::PersistentObject> owned(object);
      if (!good) return false;
      if (!owned) return Refuse(s, *this, "collision boxes missing");
      if (core::ClassRegistry::IsKindOf(owned.get(), world::kCollisionBoxListClassId)) {
        boxes_.reset(static_cast<world::CollisionBoxList*>(owned.release()));
        PlaceBoxes();
      } else {
        core::Log(core::Channel::kGame, core::Level::kWarn, "door %s in %s: dropped a %s for boxes", DoorName(*this),
                  s.Name(), owned->ClassName());
      }
    }
  }
  return io::StreamGood(s);
}

void LinearDoor::SetTravel(const core::Vec3& closed, const core::Vec3& open, float speed) {
  closedPoint_ = closed;
  openPoint_ = open;
  speed_ = speed;
  // The kept length belongs to the old points and must be measured again.
  span_ = -1.0f;
}

// The closed point must be set before this call, because the boxes are placed by the door's offset
// from it.
void LinearDoor::SetBoxes(std::unique_ptr<world::CollisionBoxList> boxes) {
  boxes_ = std::move(boxes);
  if (boxes_) PlaceBoxes();
}

void LinearDoor::PlaceBoxes() { boxes_->Place(this, Sub(Position(), closedPoint_)); }

float LinearDoor::Span() {
  if (span_ < 0.0f) span_ = Length(Sub(openPoint_, closedPoint_));
  return span_;
}

void LinearDoor::StepOpen(float dt) { Step(dt, true); }

void LinearDoor::StepClose(float dt) { Step(dt, false); }

void LinearDoor::Step(float dt, bool opening) {
  const core::Vec3 goal = opening ? openPoint_ : closedPoint_;
  const core::Vec3 d = Sub(goal, Position());
  // Compares the time still needed with the frame. At speed 100 with 40 units left and a frame of
  // 0.1 seconds, 0.4 is more than 0.1, so the door moves a quarter of the way, 10 units. With 5
  // units left it arrives.
  const float length = Length(d);
  core::Vec3 move = d;
  bool arrived = true;
  // A speed of 0 or less cannot be travelled at: such a door arrives at once.
  if (speed_ > 0.0f && length > kDoorArriveDistance && length / speed_ > dt) {
    move = Scale(d, speed_ * dt / length);
    arrived = false;
  }
  float t = 1.0f;
  int32_t stopped = 0;
  if (boxes_) {
    const core::Vec3 from = Position();
    // Sweeps before anything moves; t comes back as the part of the move that is free.
    boxes_->Sweep(from, Add(from, move), dt, &t, &stopped);
    if (!(t >= 0.0f)) t = 0.0f;  // a NaN fraction makes no move
    if (t < 1.0f) {
      move = Scale(move, t);
      // A blocked last step is no arrival, so the state stays and the next update tries again.
      arrived = false;
    }
    // The boxes take the shortened move, the same one the door makes below.
    boxes_->Translate(move);
  }
  if (arrived) {
    // The last step lands on the goal exactly, not at position + move.
    SetPosition(goal);
    if (opening) {
      ArriveOpen();
    } else {
      ArriveClosed();
      // The closed position is the boxes' starting place, so the reset drops any rounding gathered
      // over many small moves.
      if (boxes_) boxes_->ResetPosition();
    }
    return;
  }
  Translate(move);
  // Turning back happens once per update, so two reversing plates cannot
  // bounce the door between the two steps without end.
  if (t < 1.0f && stopped == kReversingStop && !reversed_) {
    reversed_ = true;
    // The unused part of the frame is spent going the other way. Stopped at a quarter of a 0.1
    // second frame, the door travels back for 0.075 seconds.
    const float rest = dt * (1.0f - t);
    if (opening) {
      StartClosing();
      StepClose(rest);
    } else {
      StartOpening();
      StepOpen(rest);
    }
  }
}

// The order and widths must match ReadState field by field.
void LinearDoor::WriteState(core::Stream& s) {
  io::WriteVec(s, Position());
  io::WriteU8(s, static_cast<uint8_t>(State()));
  io::WriteF32(s, WaitTimer());
  io::WriteU8(s, Locked() ? 1 : 0);
  io::WriteU8(s, IsVisible() ? 1 : 0);
}

void LinearDoor::ReadState(core::Stream& s) {
  core::Vec3 position;
  // Everything is read into locals first, so a short or refused record leaves the door as it was.
  // Streams up to version 73 store no visibility, and such a door counts as visible.
  uint8_t state = 0, locked = 0, visible = 1;
  float timer = 0.0f;
  if (!io::ReadVec(s, &position) || !io::ReadU8(s, &state) || !io::ReadF32(s, &timer) || !io::ReadU8(s, &locked)) {
    return;
  }
  if (io::StreamVersion(s) > 73 && !io::ReadU8(s, &visible)) return;
  if (state > 4 || !Finite(position) || !std::isfinite(timer)) {
    core::Log(core::Channel::kGame, core::Level::kError, "door %s: saved state refused", DoorName(*this));
    return;
  }
  SetSavedState(static_cast<DoorState>(state), locked != 0, timer);
  Translate(Sub(position, Position()));
  if (boxes_) {
    // Back to the closed place first, then out by the new offset, so the result does not depend on
    // where the boxes were before.
    boxes_->ResetPosition();
    boxes_->Translate(Sub(Position(), closedPoint_));
  }
  if (visible) {
    Show();
  } else {
    Hide();
  }
  MarkChanged();
}

// Two bytes: visibility, and the distance from the closed point as a share of the travel. A door
// 40 units along a span of 200 sends about 51, which the receiver turns back into 40.
int LinearDoor::PackUpdate(uint8_t* buffer) {
  buffer[0] = IsVisible() ? 1 : 0;
  const float span = Span();
  int32_t travel = 0;
  // A door whose two points coincide has no share to send; it stays at 0 and the division is
  // skipped.
  if (span > 0.0f) travel = FloatToInt(Length(Sub(Position(), closedPoint_)) / span * 255.0f);
  buffer[1] = static_cast<uint8_t>(travel < 0 ? 0 : (travel > 255 ? 255 : travel));
  return 2;
}

int LinearDoor::UnpackUpdate(const uint8_t* buffer) {
  const int visible = buffer[0] != 0 ? 1 : 0;
  if (visible != (IsVisible() ? 1 : 0)) {
    if (visible) {
      Show();
    } else {
      Hide();
    }
  }
  const core::Vec3 travel = Sub(openPoint_, closedPoint_);
  const core::Vec3 at =
      buffer[1] == 255 ? openPoint_ : Add(closedPoint_, Scale(travel, static_cast<float>(buffer[1]) / 255.0f));
  // Sets the place directly. The state is not part of the update, and no links fire or sounds play
  // for the movement.
  SetPosition(at);
  if (boxes_) {
    boxes_->ResetPosition();
    boxes_->Translate(Sub(Position(), closedPoint_));
  }
  return 2;
}

}  // namespace game
