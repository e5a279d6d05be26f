// Doors: placed objects of the level that open and close on request. Door
// keeps the state machine (closed, opening, open, waiting, closing) with its
// lock, automatic close, four link sets and four sounds; LinearDoor adds the
// straight move between a closed and an open point at a fixed speed, swept
// through the world with the door's collision boxes, turning back on a
// reversing box. Doors belong to their zone part. Main thread (host steps
// them; clients apply their two network bytes).
#pragma once

#include <cstdint>
#include <memory>

#include "core/vec3.h"
#include "world/placed_object.h"

namespace world {
class CollisionBoxList;
}

namespace game {

class EventLinkSet;

inline constexpr int kDoorClassId = 128;
inline constexpr int kLinearDoorClassId = 129;

// Door messages.
inline constexpr int32_t kDoorToggle = 2;
inline constexpr int32_t kDoorOpen = 3;
inline constexpr int32_t kDoorClose = 4;
inline constexpr int32_t kDoorLock = 5;
inline constexpr int32_t kDoorUnlock = 6;

// Within this distance of its goal a door has arrived.
inline constexpr float kDoorArriveDistance = 0.0006f;
// The text a player is shown at a locked door.
inline constexpr const char* kDoorLockedText = "This door is locked";

enum class DoorState : int32_t { kOpen = 0, kClosed = 1, kOpening = 2, kClosing = 3, kWaiting = 4 };

// Stored form, v = stream version, after the placed-object part:
//   v > 60: int32 always moving
//   float spare, float spare, float wait time, float wait timer
//   int32 state (0..4), int32 locked, int32 spare, int32 auto close
//   v > 2: int32 opened, closed, opening, closing sound ids; then for the
//          opened, closed, opening and closing sets: int32 flag, and when it
//          is set one framed link set (other classes dropped)
//   v 20..22: one int32, dropped
// The object's first extra point and a mesh are required. States outside
// 0..4 and non-finite times are refused. Save writes nothing of its own.
class Door : public world::PlacedObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  Door();
  ~Door() override;

  bool Load(core::Stream& stream) override;
  // None: a door belongs to its zone part, which owns it.
  core::ObjectList* DefaultList() override { return nullptr; }
  int HandleMessage(int message, core::PersistentObject* sender, void* data) override;
  void Show() override;
  void Hide() override;
  int GetState() const override { return filingMode_; }
  void Update(int32_t ms, float seconds) override;

  virtual void StepOpen(float dt) { (void)dt; }
  virtual void StepClose(float dt) { (void)dt; }

  DoorState State() const { return static_cast<DoorState>(state_); }
  bool Locked() const { return locked_ != 0; }
  float WaitTimer() const { return waitTimer_; }
  // Settings of a door built by code (tests, sample tools).
  void Configure(float waitTime, bool autoClose, bool locked, DoorState state);
  void SetSounds(int32_t opened, int32_t closed, int32_t opening, int32_t closing);
  // 0 opened, 1 closed, 2 opening, 3 closing; the door becomes the receiver.
  void SetLinks(int which, std::unique_ptr<EventLinkSet> links);
  EventLinkSet* Links(int which) const { return links_[which].get(); }

 protected:
  void StartOpening();
  void StartClosing();
  void ArriveOpen();
  void ArriveClosed();
  void MarkChanged() { changed_ = 1; }
  void SetSavedState(DoorState state, bool locked, float timer) {
    state_ = static_cast<int32_t>(state);
    locked_ = locked ? 1 : 0;
    waitTimer_ = timer;
  }
  // Whether the door already turned back in this update.
  bool reversed_ = false;

 private:
  void Transition(int which, int32_t sound);

  int32_t filingMode_ = 2;
  int32_t changed_ = 1;
  int32_t alwaysMoving_ = 0;
  int32_t state_ = 1;
  float spare0_ = 0.0f;
  float waitTime_ = 0.0f;
  float waitTimer_ = 0.0f;
  core::Vertex* firstExtraPoint_ = nullptr;
  float spare1_ = 0.0f;
  std::unique_ptr<EventLinkSet> links_[4];
  int32_t sounds_[4] = {-1, -1, -1, -1};
  int32_t locked_ = 0;
  int32_t spareInt_ = 0;
  int32_t autoClose_ = 0;
  world::Mesh* mesh_ = nullptr;
};

// Stored form after the door's: the object's next two extra points are the
// closed and open points; float speed (finite; 0 or less: the door arrives
// in one step); v < 7: the mesh is re-centred on its pivot; v > 22: int32
// flag, and when set one framed collision box list (another class is
// dropped with a log line). A non-finite position or travel is refused.
// Saved state: 3 floats position, byte state, float wait timer, byte locked,
// byte visible (read when the version is above 73, else 1).
// Network state: byte visible (0/1), byte travel (0 closed .. 255 open).
class LinearDoor : public Door {
 public:
  DECLARE_PERSISTENT_CLASS();
  LinearDoor();
  ~LinearDoor() override;

  bool Load(core::Stream& stream) override;
  void WriteState(core::Stream& stream) override;
  void ReadState(core::Stream& stream) override;
  int PackUpdate(uint8_t* buffer) override;
  int UnpackUpdate(const uint8_t* buffer) override;
  int UpdateSize() const override { return 2; }
  void StepOpen(float dt) override;
  void StepClose(float dt) override;

  void SetTravel(const core::Vec3& closed, const core::Vec3& open, float speed);
  // Takes the list and places it with the door.
  void SetBoxes(std::unique_ptr<world::CollisionBoxList> boxes);
  const core::Vec3& ClosedPoint() const { return closedPoint_; }
  const core::Vec3& OpenPoint() const { return openPoint_; }
  float Span();

 private:
  void Step(float dt, bool opening);
  void PlaceBoxes();

  core::Vec3 closedPoint_{};
  core::Vec3 openPoint_{};
  float speed_ = 0.0f;
  float span_ = -1.0f;
  std::unique_ptr<world::CollisionBoxList> boxes_;
};

}  // namespace game
