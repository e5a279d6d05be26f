// The session dispatcher: names and addresses, the welcome on a client, player
// input, upgrade purchases and chat forwarded to the sender's zone or avatar.
#include "net/session_dispatch.h"

#include <cstring>

#include "core/log.h"
#include "core/trace.h"
#include "net/detail/session_state.h"
#include "net/message_bytes.h"
#include "net/net_log.h"
#include "net/player_slot.h"
#include "net/session.h"
#include "net/transport.h"

namespace net {

namespace {

constexpr int kChatTextOffset = 5;
constexpr int kChatTextMax = 69;

void Refuse(const ReceivedMessage& m, const char* why) {
  core::Log(core::Channel::kNet, core::Level::kWarn, "session: kind %d from index %d refused: %s", m.header.kind,
            m.connectionIndex, why);
}

// The catalogue's length of fixed kinds is the least a handler reads.
bool LongEnough(const ReceivedMessage& m, int least) {
  if (m.length >= least) return true;
  Refuse(m, "too short");
  return false;
}

// Host-side kinds come from a player of this session: the host itself over
// its loopback connection or a welcomed client.
bool FromPlayerOnHost(const ReceivedMessage& m) {
  if (!IsSessionHost() || GetLocalIndex() != 0) {
    // A client whose host was lost sends its input on through its own
    // loopback every frame: nobody's attack, and no log line each time.
    if (m.connectionIndex == GetLocalIndex()) return false;
    Refuse(m, "not the host");
    return false;
  }
  if (SenderSlot(m) < 0) {
    Refuse(m, "sender has no player slot");
    return false;
  }
  return true;
}

// Kinds the host's session sends arrive on a client from connection 0.
bool FromHostOnClient(const ReceivedMessage& m) {
  if (GetLocalIndex() == 0 || m.connectionIndex != 0) {
    Refuse(m, "not from the host");
    return false;
  }
  return true;
}

// The slot a message names in bits 0-3 of the int at byte 4 must be the
// sender's own.
bool NamesOwnSlot(const ReceivedMessage& m, int claimed) {
  int own = SenderSlot(m);
  if (claimed == own) return true;
  core::Log(core::Channel::kNet, core::Level::kWarn, "session: kind %d from slot %d names slot %d: dropped",
            m.header.kind, own, claimed);
  return false;
}

void HandleWelcome(const ReceivedMessage& m) {
  if (!FromHostOnClient(m) || !LongEnough(m, 20)) return;
  NetAddress hostAddress = GetU16(m.data + 4);
  NetAddress peer = GetU16(m.data + 6);
  int32_t counter = GetI32(m.data + 8);
  int32_t slot = GetI32(m.data + 12);
  int32_t id = GetI32(m.data + 16);
  if (PeerOfAddress(peer) != GetLocalIndex() || slot != GetLocalIndex() || (counter & 0xF) == 0) {
    Refuse(m, "welcome does not fit this peer");
    return;
  }
  SessionState& s = Session();
  const SessionServices& services = GetSessionServices();
  s.localSlot = slot;
  s.localId = id;
  if (services.setLocalPlayerSlot) services.setLocalPlayerSlot(slot, id);
  s.ownClientAddress = ClientAddressOf(peer);
  if (services.setClientAddress) services.setClientAddress(s.ownClientAddress);
  s.host = 0;
  s.hostSessionAddress = hostAddress;
  s.localPeerAddress = peer;
  // Unsigned, within 4 bits: a client's stamp is never the host's 0.
  s.stamp = static_cast<uint32_t>(counter & 0xF) << 28;
  core::Log(core::Channel::kNet, core::Level::kInfo, "session: welcomed as %s in slot %d", FormatAddressHex(peer),
            slot);
  if (services.startNetworkGame) services.startNetworkGame();
}

void HandleLookup(const ReceivedMessage& m) {
  if (!FromPlayerOnHost(m) || !LongEnough(m, 16)) return;
  core::PackedName name = GetName(m.data + 4);
  SessionState& s = Session();
  NetAddress known = LookupNameAddress(name);
  if (known != kNoAddress) {
    AnnounceNameAddress(name, known);
    return;
  }
  // A peer's name becomes an address only for a zone that exists.
  const SessionServices& services = GetSessionServices();
  if (name.IsEmpty() || !services.findZone || !services.findZone(name, 1)) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "session: index %d looks up %s, which is no zone",
              m.connectionIndex, name.ToString());
    return;
  }
  (void)s;
  detail::GiveNameAddress(name);
}

void HandleUpgrade(const ReceivedMessage& m) {
  if (!FromPlayerOnHost(m) || !LongEnough(m, 12)) return;
  if (!NamesOwnSlot(m, GetI32(m.data + 4) & 0xF)) return;
  // The price is the host's: what the client wrote there is replaced.
  const SessionServices& services = GetSessionServices();
  int price = services.upgradePrice ? services.upgradePrice(m.data[8], m.data[9]) : -1;
  if (price < 0) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "session: no upgrade %d level %d for slot %d", m.data[8],
              m.data[9], SenderSlot(m));
    return;
  }
  uint8_t copy[12];
  std::memcpy(copy, m.data, sizeof copy);
  WriteNetMessageHeader(copy, {m.header.address, 12, kMsgBuyUpgrade, m.header.unreliable});
  PutU16(copy + 10, static_cast<uint16_t>(price));
  ReceivedMessage forwarded = m;
  forwarded.data = copy;
  forwarded.length = 12;
  forwarded.header.length = 12;
  ForwardToPlayerZone(forwarded);
}

}  // namespace

int SenderSlot(const ReceivedMessage& m) {
  PlayerSlot* record = FindPlayerSlotByPeer(m.connectionIndex);
  return record ? record->slotIndex : -1;
}

void SessionDispatch(const ReceivedMessage& m) {
  core::TraceScope scope("SessionDispatch");
  if (!m.data || m.length < kNetHeaderBytes) return;
  switch (m.header.kind) {
    case kMsgPlayerInput:
      if (!FromPlayerOnHost(m) || !LongEnough(m, 36)) return;
      if (!NamesOwnSlot(m, GetI32(m.data + 4) & 0xF)) return;
      ForwardToPlayerZone(m);
      return;
    case kMsgReleaseName:
      if (!FromPlayerOnHost(m) || !LongEnough(m, 12)) return;
      detail::ReleaseNameFor(GetName(m.data + 4), SenderSlot(m));
      return;
    case kMsgAcquireName:
      if (!FromPlayerOnHost(m) || !LongEnough(m, 12)) return;
      detail::AcquireNameFor(GetName(m.data + 4), SenderSlot(m));
      return;
    case kMsgNameAddress:
      if (!FromHostOnClient(m) || !LongEnough(m, 16)) return;
      StoreNameAddress(GetName(m.data + 4), GetU16(m.data + 12));
      return;
    case kMsgWelcome:
      HandleWelcome(m);
      return;
    case kMsgLookupName:
      HandleLookup(m);
      return;
    case kMsgBuyUpgrade:
      HandleUpgrade(m);
      return;
    case kMsgChatLine:
      if (!FromPlayerOnHost(m) || !LongEnough(m, kChatTextOffset + 1)) return;
      if (!NamesOwnSlot(m, m.data[4])) return;
      HandleChatMessage(m);
      return;
    default:
      NetLogPrintf("session: kind %d from index %d ignored\n", m.header.kind, m.connectionIndex);
      return;
  }
}

void ForwardToPlayerZone(const ReceivedMessage& m) {
  if (m.length < 8) return;
  int slot = GetI32(m.data + 4) & 0xF;
  PlayerSlot* record = GetPlayerSlot(slot);
  if (!record) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "session: no player slot %d", slot);
    return;
  }
  if (record->zoneName.IsEmpty()) {
    // Purchases come from the shop between zones; only input is worth a line.
    if (m.header.kind != kMsgBuyUpgrade) {
      core::Log(core::Channel::kNet, core::Level::kDebug, "session: slot %d has no zone name", slot);
    }
    return;
  }
  const SessionServices& services = GetSessionServices();
  world::Zone* zone = services.findZone ? services.findZone(record->zoneName, 0) : nullptr;
  if (!zone) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "session: no zone %s", record->zoneName.ToString());
    return;
  }
  if (services.zoneMessage) services.zoneMessage(zone, m);
}

void HandleChatMessage(const ReceivedMessage& m) {
  if (m.length < kChatTextOffset) return;
  int slot = m.data[4];
  PlayerSlot* record = GetPlayerSlot(slot);
  if (!record) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "session: chat from slot %d without a record", slot);
    return;
  }
  // The text ends at its zero or at the end of the message, whichever comes
  // first, and is never longer than a chat line.
  char text[kChatTextMax + 1] = {};
  int available = m.length - kChatTextOffset;
  int n = 0;
  while (n < available && n < kChatTextMax && m.data[kChatTextOffset + n] != 0) {
    text[n] = static_cast<char>(m.data[kChatTextOffset + n]);
    ++n;
  }
  world::PlacedObject* avatar = record->FindAvatar();
  if (!avatar) return;
  const SessionServices& services = GetSessionServices();
  if (text[0] == '.') {
    if (services.chatCommand) services.chatCommand(avatar, slot == 0 ? 1 : 0, text);
  } else if (services.chatLine) {
    services.chatLine(avatar, text);
  }
}

}  // namespace net
