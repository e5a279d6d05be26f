// What an actor tells the replication and the unit files: its send
// countdown and 11-byte view state (sent as kind 6 about every 60 ms), its
// kind-26 description, and the unit record a match controller writes for each
// of a player's units and reads back. The actor class calls these with its
// own fields; nothing here keeps state. Main thread.
//
// Unit record (archive stream fields, in order):
//   vector  feet position (the position with z lowered by the half height)
//   vector  facing (the forward direction)
//   string  look (the sprite set's name)
//   byte    has route node (1 or 0)
//   ...     the route node's reference body (ObjectHandle) when 1
//   byte    has patrol path (1 or 0)
//   integer patrol index        (when 1)
//   string  patrol path name    (when 1)
//   packed name  the zone the actor belongs to
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/packed_name.h"
#include "core/vec3.h"
#include "net/object_records.h"

namespace core {
class Stream;
}
namespace world {
class NamedRef;
class ObjectHandle;
class ZoneNode;
}  // namespace world

namespace game {

// An actor's record goes out when its countdown is below 0; 60 ms is added
// each time it has gone out.
inline constexpr int32_t kActorSendIntervalMs = 60;
// The actor kind that is never marked on the radar.
inline constexpr int32_t kUnmarkedActorClassId = 112;
// The look written for an actor without an animation player.
inline constexpr const char* kDefaultUnitLook = "unit";
// Longest look or patrol path name a unit record may carry.
inline constexpr int kMaxUnitNameLength = 63;

// Step 1 of the update pack: the countdown after ms more milliseconds.
int32_t StepSendCountdown(int32_t countdown, int32_t ms);
// True when the countdown says a record is due.
inline bool IsNetRecordDue(int32_t countdown) { return countdown < 0; }

// What the actor's view state is made of: its position, the model's three
// angles, and its animation player's sequence and frame.
struct ActorView {
  core::Vec3 position{0, 0, 0};
  std::array<float, 3> angles{};  // yaw, second, third
  int32_t sequence = 0;
  int32_t frame = 0;
};
// The yaw byte; the second angle when it is exactly 0 (bit 6 of the last
// byte set), else the third angle; sequence and frame with bits 7 clear.
// False (logged, out untouched) when a value cannot be encoded.
bool PackActorViewState(const ActorView& view, uint8_t out[net::kViewStateBytes]);

// What the description needs besides the view.
struct ActorLook {
  const char* setName = nullptr;  // the sprite set; null: no description
  float heightScale = 0.0f;
  float widthScale = 0.0f;
  float alpha = 0.0f;
  uint32_t lookWord = 0;  // the model's flags: shape bits 0-4, row bits 5-6
  bool unmarked = false;   // a kind of class id 112
};
// Kind 26, 43 bytes, into out; false (logged) without a sprite set or when a
// value cannot be encoded. The delivery bit of the header is left as it was.
bool BuildActorDescription(const ActorLook& look, const ActorView& view, uint32_t netId, uint16_t value,
                           uint8_t out[net::kDescribeCompactSpriteBytes]);

// The unit record.
struct UnitRecord {
  core::Vec3 feet{0, 0, 0};
  core::Vec3 facing{0, 1, 0};
  std::string look;
  bool hasRoute = false;
  std::unique_ptr<world::ObjectHandle> route;  // read through a handle
  bool hasPatrol = false;
  int32_t patrolIndex = 0;
  std::string patrolPath;
  core::PackedName zone;

  UnitRecord();
  ~UnitRecord();
  UnitRecord(UnitRecord&&) noexcept;
  UnitRecord& operator=(UnitRecord&&) noexcept;
};

// Writes the record. Without a route node (null) the byte 0 goes out with a
// log line; a null look is the default look, also logged.
bool WriteUnitRecord(core::Stream& stream, const core::Vec3& feet, const core::Vec3& facing, const char* look,
                     world::NamedRef* routeNode, bool hasPatrol, int32_t patrolIndex, const char* patrolPath,
                     const core::PackedName& zone);

enum class UnitReadResult {
  kRead,     // every field read and usable
  kRefused,  // every field read, the unit cannot be made (logged)
  kBroken,   // the stream failed inside the record: nothing after it can be read
};
// Reads every field of one record, whatever an earlier one held, so that a
// refused unit leaves the stream at the next record. A unit is refused
// without a route node, with a look or patrol path name that is not a safe
// file name, or with a patrol index below 0.
UnitReadResult ReadUnitRecord(core::Stream& stream, UnitRecord* out);

// The route node a read record names, resolved in the loaded graphs; null
// (logged) when it does not resolve.
world::ZoneNode* ResolveUnitRoute(const UnitRecord& record);

// The patrol path's resource name: prefix, '_' and path name, bounded; a
// path name that already starts with the prefix and '_' (the loaded path's
// name, as unit records carry it) is taken as it is. False (out empty) when
// the result does not fit or the name is not safe.
bool FormatPatrolResourceName(const char* prefix, const char* pathName, char* out, int size);

}  // namespace game
