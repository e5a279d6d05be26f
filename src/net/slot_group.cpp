// Slot groups: the process-wide list, slot publishing and search, and the
// kind-41 and kind-39 exchange with the match controllers.
#include "net/slot_group.h"

#include <cmath>
#include <cstring>

#include "core/class_registry.h"
#include "core/log.h"
#include "core/trace.h"
#include "world/class_ids.h"
#include "world/named_ref.h"
#include "world/zone_graph.h"

namespace net {

// Keeps the process-wide linked list of named slot groups, in which positions are published with
// their navigation references and searched for the nearest one. A group enters the list on
// construction and leaves it in its destructor. Its source graph is bound from the first usable
// reference, and its controller's address arrives by name, upon which the group registers its id.
// Each tick counts down to the next sending of changed slots, and the controller's tables, matched
// by that id, overwrite stored slots. The list, the id counter and the sender are shared without a
// lock, so one thread must use them all.
IMPLEMENT_PERSISTENT_CLASS(SlotGroup, core::PersistentObject, kSlotGroupClassId);

namespace {

SlotGroup* gGroups = nullptr;
// Rises with each construction and is not lowered when a group is deleted, so a late table for a
// deleted group finds no other group under its id until ResetSlotGroupIds starts again at 0.
int32_t gNextGroupId = 0;
std::function<int(std::span<const uint8_t>)> gSender;

// Writes the low byte first whatever the machine's own byte order, and drops everything above bit
// 15: 0x0114 becomes 14 01.
void PutU16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Sends the bit pattern, not a converted value: 1.0f is 0x3F800000 and goes out as 00 00 80 3F.
void PutFloat(uint8_t* p, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  PutU32(p, u);
}

uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// The cast through int16_t extends the sign, so FF FF reads as -1 and not 65535; ApplyContents can
// then refuse it as a total.
int32_t GetS16(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

float GetFloat(const uint8_t* p) {
  uint32_t u = GetU32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

int Send(const uint8_t* message, int length) {
  std::span<const uint8_t> bytes(message, static_cast<size_t>(length));
  if (gSender) return gSender(bytes);
  return SendReliable(bytes);
}

void WriteHeader(uint8_t* out, NetAddress to, int length, int kind) {
  NetMessageHeader h;
  h.address = to;
  h.length = length;
  h.kind = kind;
  WriteNetMessageHeader(out, h);
}

// Nulls the caller's pointer as well, so a slot that is released twice deletes its chain once.
void Release(world::NamedRef*& reference) {
  if (reference) reference->DeleteChain();
  reference = nullptr;
}

// A node reference hangs below its entry and the entry below its graph, so two steps up reach the
// graph. Null when either step is missing.
const world::NamedRef* Grandparent(const world::NamedRef* reference) {
  if (!reference || !reference->Parent()) return nullptr;
  return reference->Parent()->Parent();
}

bool IsPathRef(const world::NamedRef* reference) {
  return reference && core::ClassRegistry::IsKindOf(reference, world::kPathNamedRefClassId);
}

// Gives the controller the id that its tables must carry in bytes 4-5 for the dispatcher to find
// this group. A failed send is logged and not repeated here.
void SendRegistration(const SlotGroup& group) {
  uint8_t message[12] = {};
  WriteHeader(message, group.ControllerAddress(), 12, kMsgSlotGroupRegisters);
  PutU16(message + 4, SlotGroupAddress());
  PutU32(message + 8, static_cast<uint32_t>(group.GroupId()));
  if (!Send(message, 12)) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "slot group %s: registration with %s not sent",
              group.GetNameText(), FormatAddressHex(group.ControllerAddress()));
  }
}

}  // namespace

SlotGroup::SlotGroup() {
  groupId_ = gNextGroupId++;
  next_ = gGroups;
  gGroups = this;
}

SlotGroup::~SlotGroup() {
  for (int i = 0; i < kSlotCount; ++i) {
    Release(primaryRef_[i]);
    Release(secondaryRef_[i]);
  }
  // Walking the links instead of the groups lets one assignment unlink the head and a later group
  // alike.
  for (SlotGroup** p = &gGroups; *p; p = &(*p)->next_) {
    if (*p == this) {
      *p = next_;
      break;
    }
  }
}

// The first graph found stays for the group's life. A reference without a grandparent leaves the
// source unbound, so a later call can still bind it.
void SlotGroup::BindSource(const world::NamedRef* reference) {
  if (source_) return;
  const world::NamedRef* graphRef = Grandparent(reference);
  if (!graphRef) return;
  source_ = const_cast<world::NamedRef*>(graphRef)->GetContainer(nullptr);
}

int SlotGroup::AttachSource(const world::NamedRef* reference) {
  BindSource(reference);
  return source_ ? 1 : 0;
}

// The checks come before the first write, so a refused call leaves the slot as it was, though it
// may already have bound the source. With a null reference the position changes and the stored
// references stay.
void SlotGroup::SetSlot(const core::Vec3& position, int32_t index, const world::NamedRef* reference) {
  if (index < 0 || index >= kSlotCount) return;
  BindSource(reference);
  if (reference) {
    const world::NamedRef* graphRef = Grandparent(reference);
    if (!graphRef || !graphRef->Parent()) return;
  }
  primarySet_[index] = secondarySet_[index] = 1;
  primaryChanged_[index] = secondaryChanged_[index] = 1;
  primaryPos_[index] = position;
  secondaryPos_[index] = position;
  if (reference) {
    // The stored references go before the new one is cloned, so the caller must not pass the very
    // reference this slot holds. Each table gets its own clone because each releases its own.
    Release(primaryRef_[index]);
    Release(secondaryRef_[index]);
    primaryRef_[index] = reference->Clone();
    secondaryRef_[index] = reference->Clone();
  }
}

// Position and reference stay stored; only the set flags fall. The changed mark makes SendContents
// report the slot as an empty record.
void SlotGroup::ClearSlot(int32_t index) {
  if (index < 0 || index >= kSlotCount) return;
  primarySet_[index] = 0;
  primaryChanged_[index] = 1;
  // The controller's table may have put another node in the secondary slot; it is cleared only
  // while it still names the same node as the primary one.
  if (secondaryRef_[index] && world::NamedRef::Equals(secondaryRef_[index], primaryRef_[index])) {
    secondarySet_[index] = 0;
    secondaryChanged_[index] = 1;
  }
}

int SlotGroup::FindNearestSlot(core::Vec3* outPosition, int32_t* outIndex, world::NamedRef** outReference,
                               const core::Vec3& from, float radius, bool alsoSecondary) const {
  auto search = [&](const core::Vec3* positions, const int32_t* set) {
    int best = -1;
    // Compares squared distances, which saves the root. With radius 5 the limit starts at 25, so a
    // slot exactly 5 away is not found; each hit lowers the limit to its own distance.
    float limit = radius * radius;
    for (int i = 0; i < kSlotCount; ++i) {
      if (!set[i]) continue;
      float dx = positions[i].x - from.x, dy = positions[i].y - from.y, dz = positions[i].z - from.z;
      float d = dx * dx + dy * dy + dz * dz;
      if (d < limit) {
        best = i;
        limit = d;
      }
    }
    return best;
  };
  int best = search(primaryPos_, primarySet_);
  const core::Vec3* positions = primaryPos_;
  world::NamedRef* const* refs = primaryRef_;
  // The secondary table is a fallback only: a primary slot within the radius wins even when a
  // secondary one is nearer.
  if (best < 0) {
    if (!alsoSecondary) return 0;
    best = search(secondaryPos_, secondarySet_);
    if (best < 0) return 0;
    positions = secondaryPos_;
    refs = secondaryRef_;
  }
  if (outPosition) *outPosition = positions[best];
  if (outIndex) *outIndex = best;
  if (outReference) *outReference = refs[best];
  return 1;
}

// Needs a bound source and a reference with a parent; SendContents checks the first, and SetSlot
// and ApplyRecord store only references that have the second. A reference that is not an object
// handle is sent with handle index 0.
bool SlotGroup::FillRecord(uint8_t* out, int index, const core::Vec3& position,
                           const world::NamedRef* reference) const {
  std::memset(out, 0, kSlotRecordBytes);
  int32_t handleIndex = 0;
  if (core::ClassRegistry::IsKindOf(reference, world::kObjectHandleClassId)) {
    handleIndex = static_cast<const world::ObjectHandle*>(reference)->Index();
  }
  out[0] = static_cast<uint8_t>(index);
  PutFloat(out + 4, position.x);
  PutFloat(out + 8, position.y);
  PutFloat(out + 12, position.z);
  PutU32(out + 16, static_cast<uint32_t>(handleIndex));
  PutU32(out + 20, static_cast<uint32_t>(source_->IndexOfNodeByRef(reference->Parent())));
  return true;
}

void SlotGroup::SendContents() {
  // Without a controller the address would name peer 15's destination 0xFFF.
  if (!source_ || controller_ == kNoAddress) return;
  // Records of both tables in sending order; a cleared slot stays all zeros
  // with its mask bit 0.
  uint8_t records[2 * kSlotCount][kSlotRecordBytes] = {};
  bool hasData[2 * kSlotCount] = {};
  int j = 0;
  int primaryCount = 0;
  for (int table = 0; table < 2; ++table) {
    const int32_t* changed = table == 0 ? primaryChanged_ : secondaryChanged_;
    const int32_t* set = table == 0 ? primarySet_ : secondarySet_;
    const core::Vec3* positions = table == 0 ? primaryPos_ : secondaryPos_;
    world::NamedRef* const* refs = table == 0 ? primaryRef_ : secondaryRef_;
    for (int i = 0; i < kSlotCount; ++i) {
      if (changed[i] != 1) continue;
      if (set[i]) {
        // A set slot without a reference has no node to name. It is left out altogether, since j
        // does not advance, and so does not count as a cleared slot.
        if (!refs[i]) continue;
        hasData[j] = FillRecord(records[j], i, positions[i], refs[i]);
      }
      ++j;
    }
    if (table == 0) primaryCount = j;
  }
  // A message holds at most 20 records: the rest follows in further
  // messages, each with its own counts and mask, so a reader that takes one
  // message at a time sees every slot in its table.
  for (int first = 0; first < j; first += kMaxSlotRecordsPerMessage) {
    int n = j - first < kMaxSlotRecordsPerMessage ? j - first : kMaxSlotRecordsPerMessage;
    // Splits the primary count over the messages. With 25 records, 16 of them primary, the first
    // message has n = 20 and 16 primary; for the second, 16 - 20 = -4 is raised to 0, so its 5
    // records are all secondary.
    int primaryHere = primaryCount - first;
    if (primaryHere < 0) primaryHere = 0;
    if (primaryHere > n) primaryHere = n;
    uint8_t message[kSlotContentsHeaderBytes + kMaxSlotRecordsPerMessage * kSlotRecordBytes] = {};
    int length = kSlotContentsHeaderBytes + n * kSlotRecordBytes;
    WriteHeader(message, controller_, length, kMsgSlotGroupContents);
    PutU16(message + 4, static_cast<uint32_t>(n));
    PutU16(message + 6, static_cast<uint32_t>(primaryHere));
    uint32_t mask = 0;
    for (int k = 0; k < n; ++k) {
      // Bits count from the start of this message, not of the whole list; k stays below 20, so the
      // shift fits the 32-bit mask.
      if (hasData[first + k]) mask |= 1u << k;
      std::memcpy(message + kSlotContentsHeaderBytes + k * kSlotRecordBytes, records[first + k], kSlotRecordBytes);
    }
    PutU32(message + 8, mask);
    Send(message, length);
  }
}

// The tests all come before the first write, so a skipped record leaves the slot's old contents in
// place. Needs a bound source, which ApplyContents has checked.
void SlotGroup::ApplyRecord(const uint8_t* record, bool primary) {
  int index = record[0];
  if (index >= kSlotCount) return;
  core::Vec3 position(GetFloat(record + 4), GetFloat(record + 8), GetFloat(record + 12));
  if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "slot group %s: record for slot %d not finite, skipped",
              GetNameText(), index);
    return;
  }
  int32_t handleIndex = static_cast<int32_t>(GetU32(record + 16));
  int32_t entryIndex = static_cast<int32_t>(GetU32(record + 20));
  world::ZoneNode* entry = source_->GetEntry(entryIndex);
  const world::NamedRef* graphRef = source_->OwnRef();
  // Both references must be path references, because the casts below read their names without a
  // further check.
  if (!entry || !entry->Reference() || !IsPathRef(entry->Reference()) || !IsPathRef(graphRef)) {
    core::Log(core::Channel::kNet, core::Level::kWarn,
              "slot group %s: record for slot %d names entry %d the graph lacks, skipped", GetNameText(), index,
              entryIndex);
    return;
  }
  int32_t* set = primary ? primarySet_ : secondarySet_;
  core::Vec3* positions = primary ? primaryPos_ : secondaryPos_;
  world::NamedRef** refs = primary ? primaryRef_ : secondaryRef_;
  set[index] = 1;
  positions[index] = position;
  Release(refs[index]);
  // Rebuilds the chain from root graph to graph, entry and handle. The ids are computed only when
  // all parents are set, from the graph link down to the handle.
  auto* graphLink = new world::PathNamedRef(static_cast<const world::PathNamedRef*>(graphRef)->GetName());
  graphLink->SetParent(world::GetRootGraphRef(), false);
  auto* entryLink =
      new world::PathNamedRef(static_cast<const world::PathNamedRef*>(entry->Reference())->GetName());
  entryLink->SetParent(graphLink, true);
  auto* handle = new world::ObjectHandle(handleIndex);
  handle->SetParent(entryLink, true);
  graphLink->ComputeId();
  entryLink->ComputeId();
  handle->ComputeId();
  refs[index] = handle;
}

void SlotGroup::ApplyContents(const uint8_t* body, int length) {
  if (!source_) return;
  if (!body || length < 4) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "slot group %s: contents too short (%d bytes)",
              GetNameText(), length);
    return;
  }
  int32_t total = GetS16(body);
  int32_t primaryCount = GetS16(body + 2);
  // The upper limit of 32 is both full tables. A negative primary count is not refused: r <
  // primaryCount then fails throughout and the records go to the secondary table.
  if (total > 2 * kSlotCount || total <= 0) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "slot group %s: contents of %d records ignored",
              GetNameText(), total);
    return;
  }
  // Records start 4 bytes into the body (message byte 12).
  constexpr int kRecordsAt = kSlotContentsHeaderBytes - 8;
  for (int r = 0; r < total; ++r) {
    int at = kRecordsAt + r * kSlotRecordBytes;
    // The stated total is not trusted against the bytes received. A 52-byte body holds records at
    // 4 and 28; a third would end at 76, so the loop stops.
    if (at + kSlotRecordBytes > length) break;
    ApplyRecord(body + at, r < primaryCount);
  }
}

// The timer starts at 0, so the first tick of 0 ms or more sends at once. It also makes the group
// active, even when SendContents has nothing to do, and from then on the dispatcher hands it
// tables.
void SlotGroup::Tick(int32_t ms) {
  timer_ -= ms;
  if (timer_ < 1) {
    active_ = 1;
    SendContents();
    // Set anew, not added to, so an overrun is lost: 10 left less a 30 ms frame gives -20, and the
    // next wait is again 500.
    timer_ = kSlotSendIntervalMs;
  }
}

SlotGroup* AcquireSlotGroup(const world::NamedRef* graphReference) {
  if (!IsPathRef(graphReference)) {
    core::Log(core::Channel::kNet, core::Level::kWarn, "slot group: graph reference without a name");
    return nullptr;
  }
  const auto* path = static_cast<const world::PathNamedRef*>(graphReference);
  SlotGroup* group = nullptr;
  for (SlotGroup* g = gGroups; g; g = g->Next()) {
    if (g->Name().Equals(path->Name())) {
      group = g;
      break;
    }
  }
  if (!group) {
    // The constructor has already put the group in the list, so naming it is enough for the next
    // call to find it.
    group = new SlotGroup();
    group->SetName(path->GetName());
  }
  group->AddReference();
  return group;
}

SlotGroup* FindSlotGroupByName(const char* name) {
  if (!name) return nullptr;
  core::PackedName wanted;
  wanted.Set(name);
  for (SlotGroup* g = gGroups; g; g = g->Next()) {
    if (g->Name().Equals(wanted)) return g;
  }
  return nullptr;
}

void BindSlotGroupAddress(const core::PackedName& name, NetAddress address) {
  SlotGroup* group = nullptr;
  for (SlotGroup* g = gGroups; g && !group; g = g->Next()) {
    if (g->Name().Equals(name)) group = g;
  }
  if (!group) return;
  group->SetControllerAddress(address);
  SendRegistration(*group);
}

// Groups not yet bound hold kNoAddress, so asking for that value yields the first unbound group.
SlotGroup* FindSlotGroup(NetAddress address) {
  for (SlotGroup* g = gGroups; g; g = g->Next()) {
    if (g->ControllerAddress() == address) return g;
  }
  return nullptr;
}

SlotGroup* FirstSlotGroup() { return gGroups; }

// Next is read after the tick, so a tick must not delete its own group.
void UpdateSlotGroups(int ms) {
  for (SlotGroup* g = gGroups; g; g = g->Next()) {
    char name[9];
    g->Name().ToBuffer(name);
    core::TraceScope scope(name);
    g->Tick(ms);
  }
}

// Ends because each destructor moves the list head on. Reference counts are not looked at, so no
// holder may use its group afterwards.
void DeleteAllSlotGroups() {
  while (gGroups) delete gGroups;
}

void SetSlotGroupSender(std::function<int(std::span<const uint8_t>)> sender) { gSender = std::move(sender); }

void ResetSlotGroupIds() { gNextGroupId = 0; }

}  // namespace net
