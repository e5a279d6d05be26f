// Slot groups (host only): named tables of 16 primary and 16 secondary
// position slots, each with a navigation-node reference, shared between the
// actors of the zones whose graph carries the group's name and the match
// controller of that name. Groups exchange their contents with their
// controller every 500 ms (kind 41) and register with it (kind 39). Main
// thread.
//
// Kind-41 record (24 bytes, both directions):
//   byte  0      slot index 0..15
//   bytes 1-3    0
//   bytes 4-15   position, three float32
//   bytes 16-19  int32 the node reference's handle index
//   bytes 20-23  int32 index, in the source graph, of the entry that the
//                reference's parent names
// Kind 41, group -> controller (12 + 24 x n bytes):
//   bytes 4-5 int16 record count n; 6-7 int16 primary record count;
//   8-11 uint32 mask (bit j: record j holds data; a cleared slot has its bit
//   0 and an all-zero record); records from byte 12, primary slots first.
// Kind 41, controller -> group (destination 3):
//   bytes 4-5 int16 group id; 8-9 int16 total count; 10-11 int16 primary
//   count; records from byte 12.
// Kind 39, group -> controller (12 bytes):
//   bytes 4-5 the slot groups' address; 6-7 0; 8-11 int32 group id.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "core/packed_name.h"
#include "core/persistent_object.h"
#include "core/vec3.h"
#include "net/net_message.h"

namespace world {
class NamedRef;
class ZoneGraph;
}  // namespace world

namespace net {

inline constexpr int32_t kSlotGroupClassId = 180;
inline constexpr int kSlotCount = 16;
inline constexpr int kSlotRecordBytes = 24;
inline constexpr int kSlotContentsHeaderBytes = 12;
// Records that fit one message: 12 + 24 x 20 = 492 of the 511 bytes.
inline constexpr int kMaxSlotRecordsPerMessage = 20;
inline constexpr int32_t kSlotSendIntervalMs = 500;

class SlotGroup : public core::PersistentObject {
 public:
  DECLARE_PERSISTENT_CLASS();

  // Takes the next group id and goes to the head of the group list.
  SlotGroup();
  // Releases every node reference and leaves the list.
  ~SlotGroup() override;
  SlotGroup(const SlotGroup&) = delete;
  SlotGroup& operator=(const SlotGroup&) = delete;

  // Publishes a position in slot `index` (0..15; others ignored), primary
  // and secondary, set and changed. A reference is copied (the caller keeps
  // its own); one whose grandparent has no parent sets nothing.
  void SetSlot(const core::Vec3& position, int32_t index, const world::NamedRef* reference);
  void ClearSlot(int32_t index);
  // The nearest set primary slot strictly within the radius (ties keep the
  // lower index); when none and `alsoSecondary`, the nearest set secondary
  // slot. 1 found (outputs filled; the reference stays the group's), 0 none.
  int FindNearestSlot(core::Vec3* outPosition, int32_t* outIndex, world::NamedRef** outReference,
                      const core::Vec3& from, float radius, bool alsoSecondary) const;
  // Binds the source graph from a node reference's grandparent, once. 1 when
  // a source is bound.
  int AttachSource(const world::NamedRef* reference);
  // Sends every changed slot to the controller, at most 20 records per
  // message. Nothing without a source or before the controller's address
  // is known.
  void SendContents();
  // Reads the controller's table: `body` starts at the message's byte 8
  // (total, primary count, reserved to byte 12, records). Nothing without a
  // source; bad counts are logged and ignored; records past the body, with a
  // slot index outside 0..15, a non-finite position or an entry index the
  // source graph lacks are skipped.
  void ApplyContents(const uint8_t* body, int length);

  const char* GetNameText() const { return name_.ToString(); }
  const core::PackedName& Name() const { return name_; }
  void SetName(const char* text) { name_.Set(text); }
  int32_t GroupId() const { return groupId_; }
  int32_t RefCount() const { return refCount_; }
  void AddReference() { ++refCount_; }
  NetAddress ControllerAddress() const { return controller_; }
  void SetControllerAddress(NetAddress address) { controller_ = address; }
  bool IsActive() const { return active_ != 0; }
  void SetActive() { active_ = 1; }
  world::ZoneGraph* Source() const { return source_; }
  SlotGroup* Next() const { return next_; }
  // Counts down the send timer; sends when it drops below 1.
  void Tick(int32_t ms);

  // Slot state, for the controller and the tests.
  bool PrimarySet(int i) const { return primarySet_[i] != 0; }
  bool SecondarySet(int i) const { return secondarySet_[i] != 0; }
  const core::Vec3& PrimaryPosition(int i) const { return primaryPos_[i]; }
  const core::Vec3& SecondaryPosition(int i) const { return secondaryPos_[i]; }
  world::NamedRef* PrimaryRef(int i) const { return primaryRef_[i]; }
  world::NamedRef* SecondaryRef(int i) const { return secondaryRef_[i]; }

 private:
  void BindSource(const world::NamedRef* reference);
  // Fills record j of `out` for a slot; false when the slot has no data.
  bool FillRecord(uint8_t* out, int index, const core::Vec3& position, const world::NamedRef* reference) const;
  void ApplyRecord(const uint8_t* record, bool primary);

  core::Vec3 primaryPos_[kSlotCount];
  core::Vec3 secondaryPos_[kSlotCount];
  int32_t primarySet_[kSlotCount] = {};
  int32_t secondarySet_[kSlotCount] = {};
  int32_t primaryChanged_[kSlotCount] = {};
  int32_t secondaryChanged_[kSlotCount] = {};
  int32_t timer_ = 0;
  world::NamedRef* primaryRef_[kSlotCount] = {};
  world::NamedRef* secondaryRef_[kSlotCount] = {};
  world::ZoneGraph* source_ = nullptr;
  NetAddress controller_ = kNoAddress;
  SlotGroup* next_ = nullptr;
  core::PackedName name_;
  int32_t groupId_ = 0;
  int32_t refCount_ = 0;
  int32_t active_ = 0;
};

// Finds the group named like the graph reference (a path reference's name)
// or creates one; one more reference on it. Called on zone activation.
SlotGroup* AcquireSlotGroup(const world::NamedRef* graphReference);
// The first group of that name takes the address as its controller and
// registers with it (kind 39).
void BindSlotGroupAddress(const core::PackedName& name, NetAddress address);
SlotGroup* FindSlotGroup(NetAddress address);
SlotGroup* FindSlotGroupByName(const char* name);
SlotGroup* FirstSlotGroup();
// Per host frame.
void UpdateSlotGroups(int ms);
void DeleteAllSlotGroups();
// Where the groups' messages go: SendReliable unless a test replaces it
// (an empty function restores it).
void SetSlotGroupSender(std::function<int(std::span<const uint8_t>)> sender);
// Tests: the next group id.
void ResetSlotGroupIds();

}  // namespace net
