// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "player/inventory.h"

#include "player/player_records.h"

namespace player {

void Inventory::Update(float, int32_t) {}
void Inventory::SelectNext() {}
void Inventory::SelectPrevious() {}
void Inventory::FillAll() {}
// Nothing of the inventory is stored yet.
bool Inventory::Load(core::Stream&) { return true; }
bool Inventory::Save(core::Stream&) { return true; }

void Inventory::PackNet(uint8_t record[20]) const {
  InventoryRecord r;
  r.itemLevel = itemLevel_;
  r.item3Active = shieldActive_ != 0;
  PackInventoryRecord(r, record);
}

void Inventory::UnpackNet(const uint8_t record[20], Player* owner) {
  InventoryRecord r;
  UnpackInventoryRecord(record, &r);
  itemLevel_ = r.itemLevel;
  shieldActive_ = r.item3Active ? 1 : 0;
  owner_ = owner;
}

}  // namespace player
