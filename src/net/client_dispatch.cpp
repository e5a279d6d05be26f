// The client dispatcher. Zone confirmations and zone change orders go to the
// zone travel; descriptions, states and deletions to the replica table; the
// own player's state to the own-avatar display; effects to the effects
// layer; threat reports to the client layer; texts to the message lines;
// sub-object states to the current zone.
// Every message is checked for the length of what its kind reads.
#include "net/client_dispatch.h"

#include <cstring>

#include "core/class_registry.h"
#include "core/overlay.h"
#include "core/sound_system.h"
#include "net/client.h"
#include "net/client_zones.h"
#include "net/message_bytes.h"
#include "net/net_log.h"
#include "net/replica.h"
#include "world/model_group.h"
#include "world/polygon.h"
#include "world/zone.h"
#include "world/zone_net.h"

namespace net {

namespace {

// Bytes each update kind copies, and where from.
struct UpdateLayout {
  int offset;
  int size;
};
bool UpdateLayoutOf(int kind, UpdateLayout* out) {
  switch (kind) {
    case kMsgNetEffectBState: *out = {12, 44}; return true;
    case kMsgObjectView: *out = {10, 11}; return true;
    case kMsgBeamState:
    case kMsgEffectState: *out = {10, 5}; return true;
    case kMsgFlyingObjectView: *out = {10, 11}; return true;
    case kMsgKeepAlive: *out = {10, 0}; return true;
    default: return false;
  }
}

bool KindTakes(int kind, const Replica* r) {
  switch (kind) {
    case kMsgNetEffectBState: return core::ClassRegistry::IsExactly(r, kNetEffectBClassId);
    case kMsgObjectView:
    case kMsgKeepAlive: return core::ClassRegistry::IsExactly(r, kNetEffectCClassId);
    case kMsgBeamState:
    case kMsgEffectState:
      return core::ClassRegistry::IsExactly(r, kBeamClassId) || core::ClassRegistry::IsExactly(r, kNetEffectClassId);
    case kMsgFlyingObjectView: return core::ClassRegistry::IsExactly(r, kNetReplicaClassId);
    default: return false;
  }
}

bool Refuse(const ReceivedMessage& m, int needed) {
  if (m.length >= needed) return false;
  NetLogPrintf("client: kind %d of %d bytes refused (needs %d)\n", m.header.kind, m.length, needed);
  return true;
}

void AskForDescription(const ReceivedMessage& m, int32_t id) {
  uint8_t out[12] = {};
  const uint16_t zone = GetU16(m.data + 8);
  NetMessageHeader h;
  h.address = zone;
  h.length = 12;
  h.kind = kMsgAskDescription;
  h.unreliable = true;
  WriteNetMessageHeader(out, h);
  PutI32(out + 4, id);
  PutU16(out + 8, GetClientAddress());
  SendUnreliable(out);
}

void CreateReplica(const ReceivedMessage& m) {
  if (Refuse(m, 8)) return;
  ReplicaFactory factory = GetReplicaFactory(m.header.kind);
  if (!factory) {
    NetLogPrintf("client: no replica class for kind %d\n", m.header.kind);
    return;
  }
  const int32_t id = GetI32(m.data + 4);
  if (FindReplica(id)) RemoveReplica(id);
  Replica* r = factory();
  if (!r->ReadCreateRecord(m.data, m.length)) {
    delete r;
    return;
  }
  InsertReplica(r);
}

void ApplyReplicaUpdate(const ReceivedMessage& m) {
  UpdateLayout layout;
  if (!UpdateLayoutOf(m.header.kind, &layout) || Refuse(m, layout.offset + layout.size)) return;
  const int32_t id = GetI32(m.data + 4);
  const unsigned zone = GetU16(m.data + 8);
  Replica* r = FindReplica(id);
  if (!r) {
    NetLogPrintf("client: update kind %d from zone %04X for unknown %04X; asking\n", m.header.kind, zone,
                 static_cast<unsigned>(id) & 0xFFFFu);
    AskForDescription(m, id);
    return;
  }
  if (!KindTakes(m.header.kind, r)) return;
  if (m.header.kind == kMsgKeepAlive) {
    r->KeepAlive();
    return;
  }
  NetLogPrintf("client: update kind %d from zone %04X for %04X\n", m.header.kind, zone,
               static_cast<unsigned>(id) & 0xFFFFu);
  if (r->StateSize() != layout.size) return;
  std::memcpy(r->GetBackState(), m.data + layout.offset, static_cast<size_t>(layout.size));
  r->MarkStateReceived();
}

void DeleteReplica(const ReceivedMessage& m) {
  if (Refuse(m, 8)) return;
  const int32_t id = GetI32(m.data + 4);
  if (FindReplica(id)) RemoveReplica(id);
}

void ThreatReport(const ReceivedMessage& m) {
  if (Refuse(m, 8)) return;
  const uint32_t word = GetU32(m.data + 4);
  const int count = static_cast<int>((word >> 16) & 0x7FFFu);
  if (count >= 1) ReportThreat(static_cast<float>(word & 0xFFFFu), count);
}

// The own player's records come from the host alone: connection 0, on the
// host's own machine as on a client.
constexpr int kOwnRecordsConnection = 0;
OwnStateReceiver gOwnStateReceiver = nullptr;

bool FromHost(const ReceivedMessage& m) {
  if (m.connectionIndex == kOwnRecordsConnection) return true;
  NetLogPrintf("client: kind %d from index %d refused (not the host)\n", m.header.kind, m.connectionIndex);
  return false;
}

// Kind 0: the own player's state goes to the own-avatar display and the
// status panel; the record is read only at its full length.
void OwnPlayerState(const ReceivedMessage& m) {
  constexpr int kRecord = 52;
  if (Refuse(m, kOwnStateRecordSize) || !FromHost(m)) return;
  NetLogPrintf("client: own player state\n");
  if (Replica* avatar = GetOwnAvatar()) {
    if (avatar->StateSize() == kRecord) {
      std::memcpy(avatar->GetBackState(), m.data + 4, kRecord);
      avatar->MarkStateReceived();
    }
  }
  world::SetCurrentAreaMask(1u << (GetU32(m.data + 20) & 31u));
  if (gOwnStateReceiver) gOwnStateReceiver(m.data, kOwnStateRecordSize);
}

// Kind 37: a text from byte 8; the reader stops at its zero, at the end of
// the message or after kTextRecordMaxChars characters, whichever comes first.
void Text(const ReceivedMessage& m) {
  if (Refuse(m, 8)) return;
  char text[kTextRecordMaxChars + 1];
  int n = 0;
  while (n < kTextRecordMaxChars && 8 + n < m.length && m.data[8 + n] != 0) {
    text[n] = static_cast<char>(m.data[8 + n]);
    ++n;
  }
  text[n] = 0;
  core::ShowMessage(static_cast<int>(GetU32(m.data + 4) & 1u), text);
}

// Kind 1: the status panel's counters, kept for the panel and handed to the
// front end's receiver.
uint8_t gStatusRecord[kStatusRecordSize] = {};
int gStatusRecordsSeen = 0;
StatusReceiver gStatusReceiver = nullptr;

void StatusPanel(const ReceivedMessage& m) {
  if (Refuse(m, kStatusRecordSize) || !FromHost(m)) return;
  std::memcpy(gStatusRecord, m.data, kStatusRecordSize);
  ++gStatusRecordsSeen;
  if (gStatusReceiver) gStatusReceiver(gStatusRecord, kStatusRecordSize);
}

// Kind 50: sub-object states of the current zone, named in bytes 4-11.
void ZoneSubObjectStates(const ReceivedMessage& m) {
  if (Refuse(m, 12)) return;
  world::Zone* zone = world::GetCurrentZone();
  if (zone && GetName(m.data + 4).Equals(zone->GetNameId())) world::ApplySubObjectState(zone, m.data, m.length);
}

// The kinds of the replicas, effects and threats; false for other kinds.
bool DispatchReplicaKinds(const ReceivedMessage& m) {
  switch (m.header.kind) {
    case kMsgNetEffectBState:
    case kMsgObjectView:
    case kMsgBeamState:
    case kMsgEffectState:
    case kMsgFlyingObjectView:
    case kMsgKeepAlive:
      ApplyReplicaUpdate(m);
      return true;
    case kMsgDescribeNetEffectB:
    case kMsgDescribeNetEffectC:
    case kMsgDescribeNetEffect:
    case kMsgDescribeBeam:
    case kMsgDescribeNetReplica:
      CreateReplica(m);
      return true;
    case kMsgDeleteReplica:
      DeleteReplica(m);
      return true;
    case kMsgEffect:
      if (!Refuse(m, 8)) {
        if (EffectReceiver receive = GetEffectReceiver()) receive(m.data, m.length);
      }
      return true;
    case kMsgThreatReport:
      ThreatReport(m);
      return true;
    case kMsgOwnPlayerState:
      OwnPlayerState(m);
      return true;
    case kMsgText:
      Text(m);
      return true;
    case kMsgStatusPanel:
      StatusPanel(m);
      return true;
    case kMsgZoneSubObjectStates:
      ZoneSubObjectStates(m);
      return true;
    default:
      return false;
  }
}

// ---- Debris bursts ----
DebrisReceiver gDebrisReceiver = nullptr;

// The host sends on connection 0, on the host's own machine as on a client.
constexpr int kHostConnectionIndex = 0;

void ReceiveDebrisBurst(const ReceivedMessage& m) {
  if (m.connectionIndex != kHostConnectionIndex) {
    NetLogPrintf("client: debris from index %d refused (not the host)\n", m.connectionIndex);
    return;
  }
  if (gDebrisReceiver) gDebrisReceiver(m.data, m.length);
}

CameraShakeReceiver gShakeReceiver = nullptr;

void ReceiveCameraShakeMessage(const ReceivedMessage& m) {
  if (m.connectionIndex != kHostConnectionIndex) {
    NetLogPrintf("client: camera shake from index %d refused (not the host)\n", m.connectionIndex);
    return;
  }
  if (Refuse(m, 5)) return;
  if (gShakeReceiver) gShakeReceiver(m.data, m.length);
}

}  // namespace

void SetDebrisReceiver(DebrisReceiver receiver) { gDebrisReceiver = receiver; }
void SetCameraShakeReceiver(CameraShakeReceiver receiver) { gShakeReceiver = receiver; }

void SetStatusReceiver(StatusReceiver receiver) { gStatusReceiver = receiver; }
void SetOwnStateReceiver(OwnStateReceiver receiver) { gOwnStateReceiver = receiver; }
const uint8_t* GetLastStatusRecord() { return gStatusRecordsSeen ? gStatusRecord : nullptr; }
void ResetStatusRecordForTests() {
  std::memset(gStatusRecord, 0, sizeof gStatusRecord);
  gStatusRecordsSeen = 0;
  gStatusReceiver = nullptr;
}

void ClientDispatch(const ReceivedMessage& message) {
  if (!message.data || message.length < 4) return;
  if (DispatchReplicaKinds(message)) return;
  switch (message.header.kind) {
    case kMsgZoneSubscribed:
      HandleZoneSubscribed(message);
      return;
    case kMsgZoneChangeOrder:
      HandleZoneChangeOrder(message);
      return;
    case kMsgDebris:
      ReceiveDebrisBurst(message);
      return;
    case kMsgCameraShake:
      ReceiveCameraShakeMessage(message);
      return;
    case kMsgPositionalSound:
      // A sound the host heard; it sounds here at the place it was made.
      core::HandlePositionalSoundMessage(message.data, message.length);
      return;
    default:
      NetLogPrintf("client: kind %d, %d bytes from index %d dropped\n", message.header.kind, message.length,
                   message.connectionIndex);
      return;
  }
}

}  // namespace net
