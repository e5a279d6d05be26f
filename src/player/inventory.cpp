// Stand-in until its subsystem is built: the least behaviour that keeps start-up, the frame loop and shut-down running.
#include "player/inventory.h"

namespace player {

void Inventory::Update(float, int32_t) {}
void Inventory::SelectNext() {}
void Inventory::SelectPrevious() {}
void Inventory::FillAll() {}
// Nothing of the inventory is stored yet.
bool Inventory::Load(core::Stream&) { return true; }
bool Inventory::Save(core::Stream&) { return true; }

}  // namespace player
