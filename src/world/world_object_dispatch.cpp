// The world-object dispatcher: finds the zone or match controller of the
// destination word and hands it the message, once what the message claims
// about its sender agrees with the connection it came on.
#include "world/world_object_dispatch.h"

#include "core/class_registry.h"
#include "core/log.h"
#include "net/message_bytes.h"
#include "net/net_message.h"
#include "net/player_slot.h"
#include "net/transport.h"
#include "world/world_update.h"
#include "world/world_update_zones.h"

namespace world {

namespace {

// Refusals are logged a limited number of times, so that a hostile peer
// cannot flood the log.
int refusalLines = 200;

bool Refuse(int kind, int connectionIndex, const char* why) {
  if (refusalLines > 0) {
    --refusalLines;
    core::Log(core::Channel::kWorld, core::Level::kWarn, "world object: kind %d from index %d refused: %s", kind,
              connectionIndex, why);
  }
  return false;
}

// Kinds a zone takes from players, with the least length its handler reads.
int LeastLength(int kind) {
  switch (kind) {
    case net::kMsgSubscribeZone: return 8;
    case net::kMsgLeaveZone: return 6;
    case net::kMsgPlayerInput: return 36;
    case net::kMsgFullAvatar: return 416;
    case net::kMsgTravel: return 40;
    case net::kMsgAskDescription: return 12;
    case net::kMsgUnload: return 16;
    case net::kMsgKillOwnAvatar: return 8;
    case net::kMsgBuyUpgrade: return 12;
    default: return net::kNetHeaderBytes;
  }
}

}  // namespace

bool SenderMayAct(const uint8_t* m, int length, int connectionIndex) {
  int kind = (m[3] >> 1) & 0x3F;
  if (length < LeastLength(kind)) return Refuse(kind, connectionIndex, "too short");
  // The host's own session (kind 34) speaks over the local connection only.
  if (kind == net::kMsgUnload) {
    return connectionIndex == net::GetLocalIndex() ? true : Refuse(kind, connectionIndex, "unload from a peer");
  }
  net::PlayerSlot* sender = net::FindPlayerSlotByPeer(connectionIndex);
  int slot = sender ? sender->slotIndex : -1;
  net::NetAddress own = net::ClientAddressOf(static_cast<net::NetAddress>(connectionIndex << 12));
  switch (kind) {
    case net::kMsgSubscribeZone:
      if (!sender) return Refuse(kind, connectionIndex, "no player");
      if (net::GetU16(m + 4) != own || net::GetU16(m + 6) != slot) return Refuse(kind, connectionIndex, "forged sender");
      return true;
    case net::kMsgLeaveZone:
    case net::kMsgTravel:
      if (net::GetU16(m + 4) != own) return Refuse(kind, connectionIndex, "forged client address");
      return true;
    case net::kMsgPlayerInput:
    case net::kMsgKillOwnAvatar:
    case net::kMsgBuyUpgrade:
      if (!sender || (net::GetI32(m + 4) & 0xF) != slot) return Refuse(kind, connectionIndex, "forged slot");
      return true;
    case net::kMsgFullAvatar:
      if (!sender) return Refuse(kind, connectionIndex, "no player");
      return true;
    case net::kMsgAskDescription:
      if (!net::SamePeer(net::GetU16(m + 8), own)) return Refuse(kind, connectionIndex, "answer to another peer");
      return true;
    default:
      return true;
  }
}

void WorldObjectDispatch(const uint8_t* message, int length, int connectionIndex) {
  if (!message || length < net::kNetHeaderBytes) return;
  uint16_t address = net::GetU16(message);
  core::PersistentObject* object = FindWorldObject(address);
  if (!object) return;
  if (IsExactlyZone(object)) {
    if (SenderMayAct(message, length, connectionIndex)) ZoneHandleNetMessage(object, message, length, connectionIndex);
  } else if (core::ClassRegistry::IsExactly(object, kMatchControllerClassId)) {
    const WorldUpdateServices& s = GetWorldUpdateServices();
    if (s.matchControllerMessage) s.matchControllerMessage(object, message, length, connectionIndex);
  }
}

}  // namespace world
