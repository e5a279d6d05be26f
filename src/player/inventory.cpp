/*
 * Keeps the avatar's item counts, selection, timers, level and keys, and spends items on use.
 * Update counts the timers down first and then uses the selected item, while pickups and records
 * change the counts within each slot's cap. Sounds, searches and rays go through one table of
 * function pointers that all inventories share, so replacing it affects each of them. Network
 * records with bad values are corrected, but a stored inventory with a bad value is refused whole.
 */
#include "player/inventory.h"

#include <cmath>
#include <cstring>

#include "core/class_registry.h"
#include "core/log.h"
#include "core/overlay.h"
#include "core/sound_system.h"
#include "core/stream.h"
#include "game/actor.h"
#include "player/player.h"
#include "player/player_host.h"
#include "player/player_records.h"
#include "world/collidable_object.h"
#include "world/collision_query.h"
#include "world/ray_query.h"

namespace player {

namespace {

constexpr float kNoScore = 1e30f;
// Seven probe points of item 5's sight test: the centre, then plus and minus
// half the size along each axis.
constexpr float kProbe[7][3] = {{0, 0, 0}, {0.5f, 0, 0}, {-0.5f, 0, 0}, {0, 0.5f, 0},
                                {0, -0.5f, 0}, {0, 0, 0.5f}, {0, 0, -0.5f}};

bool RealClearRay(Player* owner, const core::Vec3& from, const core::Vec3& to, world::CollidableObject* target) {
  world::RayQuery q;
  q.Set(from, to, owner, 1);
  if (!q.Run(owner ? owner->WorldHost().WorldBsp() : nullptr)) return true;
  // Ending on a surface or on another object counts as blocked.
  return q.result == world::RayQuery::kObject && q.hitObject == target;
}

// The entries are plain function pointers, so the outer lambdas capture nothing and a search
// carries its state through the context pointer. refillMeter stays null, which fits a meter that
// answers off: PickUp asks isMeterActive first.
InventoryServices DefaultServices() {
  InventoryServices s;
  s.playSound = [](int32_t id, const core::Vec3& at) {
    const float p[3] = {at.x, at.y, at.z};
    core::PlaySoundAt(id, p);
  };
  s.forEachInCone = [](float halfAngle, const core::Vec3& apex, const core::Vec3& axis, float range, void* context,
                       int32_t (*visit)(void*, world::CollidableObject*)) {
    world::ForEachInCone(halfAngle, apex, axis, range,
                         [&](world::CollidableObject* object) { return visit(context, object); });
  };
  s.clearRay = &RealClearRay;
  // The chosen creature turns against the nearest other actor.
  s.acquireTarget = [](world::CollidableObject* creature, Player*) -> int32_t {
    // The kind check must come before the cast, which checks nothing itself. A 0 here makes
    // UseItem5 keep the item.
    if (!core::ClassRegistry::IsKindOf(creature, world::kActorClassId)) return 0;
    return static_cast<game::Actor*>(creature)->AcquireTarget();
  };
  s.freezeTimedItems = &core::ItemTimerFreeze;
  // The meters of the creatures' subsystem are not built: refills answer
  // that the meter is off.
  s.isMeterActive = [] { return false; };
  return s;
}

InventoryServices services = DefaultServices();

int32_t Ticks(float time) { return static_cast<int32_t>(time * kItemTickScale); }

// The fixed name may be null, because kItemNames has empty places for slots 0, 1 and 6; name
// itself must not be.
bool IsNamed(const char* name, const char* fixed) { return fixed && std::strcmp(name, fixed) == 0; }

struct Item5Search {
  Inventory* inventory;
  Player* owner;
  core::Vec3 centre, axis;
  world::CollidableObject* best = nullptr;
  float bestScore = kNoScore;
};

// Keeps the lowest-scoring creature in sight. It returns 1 even after a find, because a later
// object can still score lower; between equal scores the first stays.
int32_t ConsiderCreature(void* context, world::CollidableObject* object) {
  auto* s = static_cast<Item5Search*>(context);
  if (!object || object == s->owner || !core::ClassRegistry::IsKindOf(object, world::kActorClassId)) return 1;
  const core::Vec3 p = object->Position();
  const core::Vec3 d(p.x - s->centre.x, p.y - s->centre.y, p.z - s->centre.z);
  const float length = d.Length();
  if (!(length > 0.0f) || !std::isfinite(length)) return 1;
  // Squared distance times the cosine off the view direction: a creature
  // off the axis scores lower, as the item was always aimed.
  const float score = length * length * ((s->axis.x * d.x + s->axis.y * d.y + s->axis.z * d.z) / length);
  // The cheap score test comes before the sight test, which can cost seven rays. With an axis of
  // length 1, a creature straight ahead at distance 100 scores 10000 and one at 200 scores 40000,
  // so the nearer one wins.
  if (!(score < s->bestScore)) return 1;
  const core::Vec3 size(object->Width(), object->Depth(), object->Height());
  for (const auto& k : kProbe) {
    const core::Vec3 q(p.x + k[0] * size.x, p.y + k[1] * size.y, p.z + k[2] * size.z);
    // One clear probe is enough, so a half-covered creature still counts. The score is stored only
    // here, or a hidden creature would shut out a visible one with a higher score.
    if (services.clearRay && services.clearRay(s->owner, s->centre, q, object)) {
      s->best = object;
      s->bestScore = score;
      break;
    }
  }
  return 1;
}

}  // namespace

const InventoryServices& GetInventoryServices() { return services; }
void SetInventoryServices(const InventoryServices& s) { services = s; }
void ResetInventoryServices() { services = DefaultServices(); }

int32_t Inventory::GetCount(int slot) const {
  if (slot < 0 || slot >= kInventorySlots || slot == 1) return 0;
  return counts_[static_cast<size_t>(slot)];
}

// Times are cut to whole numbers, so 0.9 seconds left reads as 0; Select relies on this for slot
// 2.
int32_t Inventory::GetItemValue(int slot) const {
  if (slot == 2) return static_cast<int32_t>(item2Time_ * kItemDisplayScale);
  if (slot == 3) return static_cast<int32_t>(item3Time_ * kItemDisplayScale);
  if (slot == 1) return itemLevel_;
  return 0;
}

void Inventory::SetCount(int slot, int32_t count) {
  if (slot < 0 || slot >= kInventorySlots) return;
  const int32_t cap = kItemCaps[static_cast<size_t>(slot)];
  counts_[static_cast<size_t>(slot)] = count < 0 ? 0 : count > cap ? cap : count;
}

void Inventory::Sound(int32_t id) {
  if (owner_ && services.playSound) services.playSound(id, owner_->Movement().Data().centre);
}

void Inventory::Text(int32_t style, const char* text) {
  if (owner_) owner_->ShowMessage(style, text);
}

// Runs the timers, then the warnings, then the use, so an item started in this call first loses
// time in the next. A step that is not finite drops the whole call, use included.
void Inventory::Update(float seconds, int32_t use) {
  if (!std::isfinite(seconds)) return;
  const bool frozen = services.freezeTimedItems && services.freezeTimedItems();
  const float before2 = item2Time_, before3 = item3Time_;
  if (item2Active_) {
    if (!frozen) item2Time_ -= seconds;
    if (!(item2Time_ > 0.0f)) {
      item2Time_ = 0;
      item2Active_ = 0;
      Sound(kTimedItemSound);
      if (counts_[2] == 0) selection_ = 1;
    }
  }
  if (item3Active_) {
    if (!frozen) item3Time_ -= seconds;
    if (!(item3Time_ > 0.0f)) {
      item3Time_ = 0;
      item3Active_ = 0;
    }
  }
  // Expiry has already cleared the active flag, so the end is not sounded twice. Below 5 seconds,
  // a change of whole tick sounds: 5.01 to 4.99 goes from 5 to 4 and does, 4.9 to 4.8 does not.
  // Frozen timers do not change and stay silent.
  if (item2Active_ && item2Time_ < kItemWarningSeconds && Ticks(before2) != Ticks(item2Time_)) {
    Sound(kTimedItemSound);
  }
  if (item3Active_ && item3Time_ < kItemWarningSeconds && Ticks(before3) != Ticks(item3Time_)) Sound(kShieldSound);
  if (!use) return;
  switch (selection_) {
    case 2:
      // Using item 2 while it runs pauses it: the remaining time stays, and the next use resumes
      // it without spending another. Only with no time left is one taken from the count for a new
      // 20 seconds.
      if (item2Active_) {
        item2Active_ = 0;
        break;
      }
      if (item2Time_ > 0.0f) {
        item2Active_ = 1;
      } else if (counts_[2] >= 1) {
        --counts_[2];
        item2Time_ = kTimedItemSeconds;
        item2Active_ = 1;
      } else {
        break;
      }
      Sound(kTimedItemSound);
      break;
    case 3:
      // Unlike item 2, a running shield is not switched off by use. Time left on an inactive
      // shield is used before another item is spent.
      if (item3Active_) break;
      if (!(item3Time_ > 0.0f) && counts_[3] >= 1) {
        item3Time_ = kTimedItemSeconds;
        --counts_[3];
      } else if (!(item3Time_ > 0.0f)) {
        break;
      }
      item3Active_ = 1;
      Sound(kShieldSound);
      break;
    case 4:
      if (counts_[4] >= 1) {
        --counts_[4];
        if (owner_) owner_->HealBy(kHealAmount);
      }
      if (counts_[4] <= 0) selection_ = 1;
      break;
    case 5:
      if (counts_[5] >= 1) UseItem5();
      break;
    default: break;
  }
}

// The item is spent only after a creature was found and acquireTarget answered non-zero; the
// earlier returns leave the count alone. Update has checked that at least one is held, which keeps
// the decrement from going below 0.
void Inventory::UseItem5() {
  if (!owner_ || !services.forEachInCone) return;
  const MovementData& d = owner_->Movement().Data();
  Item5Search s{this, owner_, d.centre, d.aimDirection};
  services.forEachInCone(kItemConeDegrees, d.centre, d.aimDirection, kItemConeRange, &s, &ConsiderCreature);
  if (!s.best) return;
  const int32_t taken = services.acquireTarget ? services.acquireTarget(s.best, owner_) : 0;
  if (taken == 0) return;
  --counts_[5];
  if (counts_[5] <= 0) selection_ = 1;
}

void Inventory::Select(int direction) {
  const int start = selection_;
  int slot = start;
  for (int i = 0; i < kInventorySlots; ++i) {
    // Adding the number of slots keeps the remainder from going negative: one step back from slot
    // 0 gives (0 - 1 + 7) % 7 = 6.
    slot = (slot + direction + kInventorySlots) % kInventorySlots;
    if (slot == start) break;
    // Item 2 can be chosen with a count of 0 while at least one whole second remains, so a paused
    // one can be resumed.
    if (counts_[static_cast<size_t>(slot)] > 0 || (slot == 2 && GetItemValue(2) > 0)) {
      selection_ = slot;
      return;
    }
  }
  if (counts_[static_cast<size_t>(start)] == 0) selection_ = 0;
}

void Inventory::SelectNext() { Select(1); }

void Inventory::SelectPrevious() {
  if (selection_ == 0) return;
  Select(-1);
}

bool Inventory::IsItemName(const char* name) {
  if (!name) return false;
  if (IsNamed(name, kItemLevelName) || IsNamed(name, kKeyItemName) || IsNamed(name, kRefusedItemName) ||
      IsNamed(name, kMeterRefillName)) {
    return true;
  }
  for (const char* item : kItemNames) {
    if (IsNamed(name, item)) return true;
  }
  return false;
}

int32_t Inventory::PickUp(Player* avatar, const char* name, int32_t n) {
  // The meaning of n depends on the name: a level, a key number, a count or a refill amount. A
  // null avatar keeps the earlier owner.
  if (!name) return 2;
  if (avatar) owner_ = avatar;
  if (IsNamed(name, kRefusedItemName)) {
    Text(0, "You cannot take that.");
    return 2;
  }
  // Stands after the refused item, whose message appears for any n, and guards the key shift
  // below, which needs n to be at least 1.
  if (n <= 0) return 2;
  if (IsNamed(name, kItemLevelName)) {
    if (n > kMaxItemLevel || itemLevel_ >= n) return 2;
    if (owner_) owner_->ShowMessageF(1, "Item level %d.", n);
    itemLevel_ = n;
    if (selection_ == 0) selection_ = 1;
    return 0;
  }
  if (IsNamed(name, kKeyItemName)) {
    if (n > kMaxKey) return 2;
    // Key 1 is bit 0 and key 9 is bit 8. A key already held still answers 0 but does not lower the
    // counter again.
    const uint32_t bit = 1u << (n - 1);
    if (!(keyBits_ & bit)) {
      keyBits_ |= bit;
      // The counter of keys still to find stops at none left.
      if (counts_[6] > 0) --counts_[6];
    }
    return 0;
  }
  for (int slot = 2; slot <= 5; ++slot) {
    if (!IsNamed(name, kItemNames[slot])) continue;
    const int32_t cap = kItemCaps[static_cast<size_t>(slot)];
    int32_t& count = counts_[static_cast<size_t>(slot)];
    if (count >= cap) {
      Text(1, "You cannot carry more of these.");
      return 2;
    }
    // Compares n with the room left instead of adding first, so a huge n cannot overflow: with 7
    // of 10 held, 5 is at least 3 and the count becomes 10.
    count = n >= cap - count ? cap : count + n;
    if (selection_ == 0) selection_ = slot;
    Text(1, "Item taken.");
    return 0;
  }
  if (IsNamed(name, kMeterRefillName)) {
    if (services.isMeterActive && services.isMeterActive()) {
      if (services.refillMeter) services.refillMeter(n);
      if (owner_) owner_->ShowMessageF(1, "Meter refilled by %d.", n);
      return 0;
    }
    Text(1, "The meter is off.");
    return 2;
  }
  return 2;
}

void Inventory::FillAll() {
  // Added to what is held, up to the cap. The key counter in slot 6 and the key bits stay as they
  // are.
  const int32_t adds[kInventorySlots] = {0, 1, 99, 99, 4, 99, 0};
  for (int slot = 1; slot <= 5; ++slot) {
    int32_t& count = counts_[static_cast<size_t>(slot)];
    const int32_t cap = kItemCaps[static_cast<size_t>(slot)];
    const int32_t before = count;
    count = adds[slot] >= cap - count ? cap : count + adds[slot];
    if (count > before && selection_ == 0) selection_ = slot;
  }
  itemLevel_ = kMaxItemLevel;
  if (owner_) {
    owner_->SendChatText(1, "All items given.");
    owner_->ShowMessage(0, "All items given.");
  }
}

void Inventory::PackNet(InventoryRecord* out) const {
  out->selection = selection_;
  for (int i = 0; i < kInventorySlots; ++i) out->count[static_cast<size_t>(i)] = i < 2 ? 0 : counts_[static_cast<size_t>(i)];
  out->item2Active = item2Active_ != 0;
  out->item3Active = item3Active_ != 0;
  out->itemLevel = itemLevel_;
  out->keyBits = keyBits_;
  out->item2Time = item2Time_;
  out->item3Time = item3Time_;
}

void Inventory::UnpackNet(const InventoryRecord& in, Player* owner) {
  owner_ = owner;
  SetSelection(in.selection);
  for (int i = 2; i < kInventorySlots; ++i) SetCount(i, in.count[static_cast<size_t>(i)]);
  item2Active_ = in.item2Active ? 1 : 0;
  item3Active_ = in.item3Active ? 1 : 0;
  SetItemLevel(in.itemLevel);
  keyBits_ = in.keyBits & ((1u << kMaxKey) - 1u);
  // A time of 35 becomes 20, and NaN or a negative time becomes 0; Load refuses such values
  // instead.
  item2Time_ = std::isfinite(in.item2Time) && in.item2Time > 0.0f ? std::fmin(in.item2Time, kTimedItemSeconds) : 0.0f;
  item3Time_ = std::isfinite(in.item3Time) && in.item3Time > 0.0f ? std::fmin(in.item3Time, kTimedItemSeconds) : 0.0f;
}

bool Inventory::Save(core::Stream& s) {
  // The order must match Load. The constant 0 fills the place that Load reads and drops, and the
  // first failed write stops the rest.
  bool ok = s.WriteInt(selection_) && s.WriteInt(item2Active_) && s.WriteFloat(item2Time_) &&
            s.WriteInt(item3Active_) && s.WriteFloat(item3Time_) && s.WriteInt(0) && s.WriteInt(itemLevel_);
  for (int i = 2; i <= 6; ++i) ok = ok && s.WriteInt(counts_[static_cast<size_t>(i)]);
  return ok && s.WriteInt(static_cast<int32_t>(keyBits_));
}

bool Inventory::Load(core::Stream& s) {
  // Everything is read into locals and checked first, so a short or refused stream leaves the
  // inventory unchanged. The owner is not stored and keeps its value.
  int32_t selection = 0, active2 = 0, active3 = 0, ignored = 0, level = 0;
  float time2 = 0, time3 = 0;
  std::array<int32_t, kInventorySlots> counts{};
  uint32_t keys = 0;
  bool ok = s.ReadInt(&selection) && s.ReadInt(&active2) && s.ReadFloat(&time2) && s.ReadInt(&active3) &&
            s.ReadFloat(&time3) && s.ReadInt(&ignored) && s.ReadInt(&level);
  for (int i = 2; i <= 5; ++i) ok = ok && s.ReadInt(&counts[static_cast<size_t>(i)]);
  if (s.Version() < 89) ok = ok && s.ReadInt(&ignored);
  if (s.Version() < 68) ok = ok && s.ReadInt(&ignored);
  ok = ok && s.ReadInt(&counts[6]) && s.ReadUInt(&keys);
  if (!ok || s.Failed()) {
    core::LogPrintf("inventory: the stored inventory ends early\n");
    return false;
  }
  const char* bad = nullptr;
  if (selection < 0 || selection >= kInventorySlots) bad = "selection";
  else if ((active2 != 0 && active2 != 1) || (active3 != 0 && active3 != 1)) bad = "active flag";
  else if (!std::isfinite(time2) || !std::isfinite(time3) || time2 < 0.0f || time3 < 0.0f ||
           time2 > kTimedItemSeconds || time3 > kTimedItemSeconds) bad = "item time";
  else if (level < 0 || level > kMaxItemLevel) bad = "item level";
  else if (keys >> kMaxKey) bad = "key bits";
  // Slots 0 and 1 are not stored, so the check starts at 2. It stops once a fault is named, and
  // the log shows the first one.
  for (int i = 2; i <= 6 && !bad; ++i) {
    if (counts[static_cast<size_t>(i)] < 0 || counts[static_cast<size_t>(i)] > kItemCaps[static_cast<size_t>(i)]) {
      bad = "item count";
    }
  }
  if (bad) {
    core::LogPrintf("inventory: the stored inventory is refused: bad %s\n", bad);
    s.SetFailed();
    return false;
  }
  selection_ = selection;
  item2Active_ = active2;
  item2Time_ = time2;
  item3Active_ = active3;
  item3Time_ = time3;
  itemLevel_ = level;
  counts_ = counts;
  counts_[0] = counts_[1] = 0;
  keyBits_ = keys;
  return true;
}

}  // namespace player
