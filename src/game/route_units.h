// What the route units and the path units tell their match controller: a
// route unit's move from one territory node to another (kind 38) and a path
// unit's release of the node it was spawned for (kind 43), both sent
// reliably to the unit's owner address. Tests install their own sender.
// Main thread.
#pragma once

#include <cstdint>
#include <span>

namespace game {

// Kind 38, 12 bytes:
//   0  2  receiver: the unit's owner address
//   2  2  length 12 in bits 0-8, kind 38 in bits 9-14, bit 15 clear (reliable)
//   4  4  old route node index (int32, -1 = none)
//   8  4  new route node index (int32, -1 = none)
inline constexpr int kSlotChangeBytes = 12;
void BuildSlotChange(uint8_t out[kSlotChangeBytes], int16_t owner, int32_t oldIndex, int32_t newIndex);

// Kind 43, 6 bytes:
//   0  2  receiver: the unit's owner address
//   2  2  length 6 in bits 0-8, kind 43 in bits 9-14, bit 15 clear (reliable)
//   4  2  node index, its low 16 bits (-1 goes out as 0xFFFF)
inline constexpr int kSlotReleaseBytes = 6;
void BuildSlotRelease(uint8_t out[kSlotReleaseBytes], int16_t owner, int32_t node);

// The sender of both messages (null: the real reliable send).
using UnitMessageSender = int (*)(std::span<const uint8_t> message);
void SetUnitMessageSender(UnitMessageSender sender);
int SendUnitMessage(std::span<const uint8_t> message);

}  // namespace game
