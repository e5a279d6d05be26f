// Moving parts: placed objects of the level that travel at constant speed
// along a row of stop points (lifts, trams between fixed stations). Event
// links send them up or down a stop, to a given stop, make them jump there,
// or change their speed; on the way they sweep their collision boxes through
// the world, fire a pass link set at every stop they reach and a stop link
// set where they come to rest. Owned by a zone part. Main thread (the host
// steps them; clients apply their two network bytes).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/vec3.h"
#include "world/placed_object.h"

namespace world {
class CollisionBoxList;
}

namespace game {

class EventLinkSet;

inline constexpr int kMovingPartClassId = 89;

// Messages.
inline constexpr int32_t kPartStopUp = 8;
inline constexpr int32_t kPartStopDown = 9;
inline constexpr int32_t kPartGoToStop = 10;
inline constexpr int32_t kPartJumpToStop = 28;
inline constexpr int32_t kPartSetSpeed = 31;

// The stop number travels in one byte of the network state, and so does the
// stop after it: more stops are refused.
inline constexpr int32_t kMaxPartStops = 255;

enum class PartState : int32_t { kRest = 0, kUp = 1, kDown = 2 };

// Stored form, v = stream version, after the placed-object part:
//   float speed; int32 current stop, stop count (0..kMaxPartStops), target
//   stop, state (0..2); per stop: 3 floats position, int32 flag and when set
//   a framed link set (stop links), int32 flag and when set a framed link set
//   (pass links), v > 4: int32 extra (else -1); v < 7: the mesh is
//   re-centred on its pivot and the part placed there; v > 17: int32 start
//   sound, arrival sound; v >= 20: int32 flag and when set a framed
//   collision box list, placed at (position - stop 0).
// Stops out of range and non-finite values are refused.
// Saved state: float speed, int32 current, int32 target, 3 floats position,
// int32 state.
// Network state: byte stop i, byte travel from stop i towards i + 1 (0..255).
class MovingPart : public world::PlacedObject {
 public:
  DECLARE_PERSISTENT_CLASS();
  MovingPart();
  ~MovingPart() override;

  bool Load(core::Stream& stream) override;
  // The placed-object part and the fields (what the level tools write).
  bool Save(core::Stream& stream) override;
  core::ObjectList* DefaultList() override { return nullptr; }
  int HandleMessage(int message, core::PersistentObject* sender, void* data) override;
  void Show() override;
  void Hide() override;
  int GetState() const override { return filingMode_; }
  void WriteState(core::Stream& stream) override;
  void ReadState(core::Stream& stream) override;
  int PackUpdate(uint8_t* buffer) override;
  int UnpackUpdate(const uint8_t* buffer) override;
  int UpdateSize() const override { return 2; }
  void Update(int32_t ms, float seconds) override;

  virtual void StepUp(float dt);
  virtual void StepDown(float dt);
  virtual void Jump();
  virtual void ArriveAtStop();
  virtual void PassStop();

  // The fields of the stored form after the placed-object part, in the
  // current version (what the level tools write after WriteObject).
  void WriteFields(core::Stream& stream) const;

  // Built by code (tests, sample tools): the stops, with no links.
  void SetStops(const std::vector<core::Vec3>& stops);
  void SetStopLinks(int32_t stop, std::unique_ptr<EventLinkSet> links);
  void SetPassLinks(int32_t stop, std::unique_ptr<EventLinkSet> links);
  void SetSounds(int32_t start, int32_t arrival);
  void SetSpeed(float speed) { speed_ = speed; }
  // Takes the list and places it with the part.
  void SetBoxes(std::unique_ptr<world::CollisionBoxList> boxes);

  PartState State() const { return static_cast<PartState>(state_); }
  int32_t CurrentStop() const { return current_; }
  int32_t TargetStop() const { return target_; }
  int32_t StopCount() const { return static_cast<int32_t>(stops_.size()); }
  float Speed() const { return speed_; }
  bool JumpPending() const { return jumpPending_ != 0; }
  const core::Vec3& StopPoint(int32_t i) const { return stops_[static_cast<size_t>(i)].point; }
  EventLinkSet* StopLinks(int32_t i) const { return stops_[static_cast<size_t>(i)].stopLinks.get(); }
  EventLinkSet* PassLinks(int32_t i) const { return stops_[static_cast<size_t>(i)].passLinks.get(); }
  world::CollisionBoxList* Boxes() const { return boxes_.get(); }

 private:
  struct Stop {
    core::Vec3 point{};
    std::unique_ptr<EventLinkSet> stopLinks;
    std::unique_ptr<EventLinkSet> passLinks;
    int32_t extra = -1;
  };
  void Retarget();
  void BackOff(float dt);
  void FireStopLinks(int32_t stop);
  void FirePassLinks(int32_t stop);
  void PlaySound(int32_t id);
  void PlaceBoxes();
  bool ValidStop(int32_t i) const { return i >= 0 && i < StopCount(); }

  int32_t filingMode_ = 2;
  int32_t changed_ = 1;
  int32_t state_ = 0;
  float speed_ = 1.0f;
  int32_t current_ = 0;
  std::vector<Stop> stops_;
  int32_t target_ = 0;
  int32_t jumpPending_ = 0;
  int32_t startSound_ = -1;
  int32_t arrivalSound_ = -1;
  world::Mesh* mesh_ = nullptr;
  std::unique_ptr<world::CollisionBoxList> boxes_;
  // Whether the part already turned back in this update.
  bool reversed_ = false;
};

}  // namespace game
