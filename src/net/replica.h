// Client replicas: the common face of the client-side copies of host objects
// (built from a description message, double-buffered state records, a
// per-frame update), the replica table by network id, the client object list
// they live in, and the PackedPosition of the wire. Main thread.
//
// PackedPosition (7 bytes, most significant bits first): x 19 bits, y 19
// bits, z 18 bits, each in 1/32 units; x and y offset by -8196, z by -512.
#pragma once

#include <cstdint>

#include "core/object_list.h"
#include "core/vec3.h"
#include "world/placed_object.h"

namespace net {

inline constexpr int kPackedPositionSize = 7;
core::Vec3 DecodePackedPosition(const uint8_t b[kPackedPositionSize]);
// The encoder is PackPosition (net/object_records.h).

// Class ids of the replica classes.
inline constexpr int32_t kNetEffectBClassId = 174;
inline constexpr int32_t kNetAvatarClassId = 175;
inline constexpr int32_t kBeamClassId = 181;
inline constexpr int32_t kNetReplicaClassId = 199;
inline constexpr int32_t kNetEffectClassId = 202;
inline constexpr int32_t kNetEffectCClassId = 204;

class Replica : public world::PlacedObject {
 public:
  Replica() : world::PlacedObject(false) {}
  // Sets the replica up from its whole description message; false (logged)
  // when the message is too short or carries values it cannot use.
  virtual bool ReadCreateRecord(const uint8_t* message, int length) = 0;
  // The state record that is not current, and its size.
  virtual uint8_t* GetBackState() = 0;
  virtual int StateSize() const = 0;
  virtual void MarkStateReceived() = 0;
  virtual void FlipState() = 0;
  virtual void UpdateReplica(int32_t ms) = 0;
  // Kind 46: a keep-alive resets the time without state.
  virtual void KeepAlive() {}
  int32_t ReplicaId() const { return replicaId_; }

 protected:
  int32_t replicaId_ = -1;
};

// The factory of each description kind (25 to 29), installed by the layer
// that owns the replica classes.
using ReplicaFactory = Replica* (*)();
void SetReplicaFactory(int descriptionKind, ReplicaFactory factory);

// The own-avatar display: made by the factory its layer installs, one per
// machine, in the client object list from InitClient to ShutdownClient.
void SetOwnAvatarFactory(ReplicaFactory factory);
void CreateOwnAvatar();
Replica* GetOwnAvatar();

// The effect messages (kind 36) go to the effects layer: (message, length).
using EffectReceiver = void (*)(const uint8_t* message, int length);
void SetEffectReceiver(EffectReceiver receiver);

// The client object list: every replica and the own-avatar display (made on
// first use; the client's other objects may join it).
core::ObjectList* ClientObjectList();
// Deletes every replica and the list (client shut-down).
void ShutdownReplicas();

// The table: made on first use, emptied (replicas deleted) by
// ClearReplicaTable.
Replica* FindReplica(int32_t id);
void RemoveReplica(int32_t id);
void ClearReplicaTable();
int32_t ReplicaCount();
// Puts a replica under its id in the table and the client object list (an
// older one of the same id is deleted first).
void InsertReplica(Replica* replica);

void FlipReplicaStates();
// Camera position for the beams comes from the world services.
void UpdateReplicas(int32_t ms);

}  // namespace net

namespace net {
ReplicaFactory GetReplicaFactory(int descriptionKind);
EffectReceiver GetEffectReceiver();
}  // namespace net
