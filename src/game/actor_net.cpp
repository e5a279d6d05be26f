// What the zone's replication reads of an actor: the send countdown that
// makes its update record due about every 60 ms. The view state inside the
// record, the description and the unit record are written by the actor's
// replication code.
#include "game/actor.h"

namespace game {

namespace {
constexpr int32_t kSendPeriodMs = 60;
}

void Actor::PackNetUpdate(uint8_t* viewState, int32_t ms) {
  (void)viewState;
  if (sendCountdown < 0) sendCountdown += kSendPeriodMs;
  sendCountdown -= ms;
}

uint8_t* Actor::GetDueNetRecord() { return sendCountdown < 0 ? updateRecord.get() : nullptr; }

}  // namespace game
