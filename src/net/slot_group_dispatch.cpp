// The slot groups' dispatcher: the controllers' tables (kind 41) reach the
// group whose id they carry.
#include "net/slot_group_dispatch.h"

#include "core/log.h"
#include "net/slot_group.h"
#include "net/transport.h"

namespace net {

void SlotGroupDispatch(const ReceivedMessage& message) {
  if (message.header.kind != kMsgSlotGroupContents) return;
  // The controllers run on the host itself: a table arriving over any other
  // connection is forged.
  if (message.connectionIndex != GetLocalIndex()) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "slot groups: contents from index %d ignored",
              message.connectionIndex);
    return;
  }
  if (!message.data || message.length < 12) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "slot groups: contents of %d bytes too short",
              message.length);
    return;
  }
  int32_t id = static_cast<int16_t>(static_cast<uint16_t>(message.data[4] | (message.data[5] << 8)));
  for (SlotGroup* g = FirstSlotGroup(); g; g = g->Next()) {
    if (g->GroupId() != id) continue;
    if (g->IsActive()) {
      g->ApplyContents(message.data + 8, message.length - 8);
    } else {
      core::Log(core::Channel::kNet, core::Level::kInfo, "slot group %d is not active yet", id);
    }
  }
}

}  // namespace net
